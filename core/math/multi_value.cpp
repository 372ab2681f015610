#include "crvmath/multi_value.h"

#include <crvmath/numeric.h>

#include <cfloat>
#include <cmath>
#include <new>

namespace Vudaviz {

void Interval::set_interval(double s, double st, double e) {
    start = s;
    step = st;
    end = e;
    update_point_count();
}

void Interval::update_point_count() {
    if (step <= 0.0) {
        point_count = 1;
        return;
    }
    double q = (end - start) / step;
    const double n = std::trunc(q) + 1.0;
    if (std::fabs(end - (n * step + start)) < std::fabs(step) * 1e-8) {
        q = q + 1.0;
    }
    point_count = uint32_t(std::trunc(q) + 1.0);
}

unsigned long Interval::real_to_index(double x) const {
    return static_cast<unsigned long>(std::trunc((x - start) / step));
}

bool Interval::operator==(const Interval& o) const {
    return std::fabs(start - o.start) <= DBL_EPSILON && std::fabs(step - o.step) <= DBL_EPSILON &&
           std::fabs(end - o.end) <= DBL_EPSILON;
}

void MultiValue::clear() {
    dimension_count_ = 0;
    intervals_.reset();
    raw_size_ = 0;
    data_.reset();
}

bool MultiValue::set_dimensionality_array(unsigned long n, const Interval* const* axes) {
    for (unsigned long k = 0; k < n; ++k) {
        if (axes[k] == nullptr) {
            return false;
        }
    }
    std::unique_ptr<Interval[]> copies(n > 0 ? new (std::nothrow) Interval[n] : nullptr);
    if (n > 0 && !copies) {
        return false;
    }
    unsigned long size = n > 0 ? 1 : 0;
    for (unsigned long k = 0; k < n; ++k) {
        copies[k] = *axes[k];
        size *= copies[k].get_point_count();
    }
    if (size != raw_size_ || (size > 0 && !data_)) {
        std::unique_ptr<double[]> values(size > 0 ? new (std::nothrow) double[size]() : nullptr);
        if (size > 0 && !values) {
            return false;
        }
        data_ = std::move(values);
        raw_size_ = size;
    }
    intervals_ = std::move(copies);
    dimension_count_ = n;
    return true;
}

bool MultiValue::raw_index(const unsigned long* indices, unsigned long* raw) const {
    unsigned long r = 0;
    for (unsigned long k = 0; k < dimension_count_; ++k) {
        if (indices[k] >= intervals_[k].get_point_count()) {
            return false;
        }
        r = r * intervals_[k].get_point_count() + indices[k];
    }
    *raw = r;
    return dimension_count_ > 0;
}

double MultiValue::get_value(const unsigned long* indices) const {
    unsigned long raw = 0;
    return raw_index(indices, &raw) ? data_[raw] : 0.0;
}

void MultiValue::set_value(double v, const unsigned long* indices) {
    unsigned long raw = 0;
    if (raw_index(indices, &raw)) {
        data_[raw] = v;
    }
}

void MultiValue::raw_index_to_indices(unsigned long raw, unsigned long* out) const {
    for (unsigned long k = dimension_count_; k-- > 0;) {
        const unsigned long count = intervals_[k].get_point_count();
        out[k] = raw % count;
        raw /= count;
    }
}

bool MultiValue::is_compatible(const MultiValue& other) const {
    if (dimension_count_ != other.dimension_count_) {
        return false;
    }
    for (unsigned long k = 0; k < dimension_count_; ++k) {
        if (intervals_[k] != other.intervals_[k]) {
            return false;
        }
    }
    return true;
}

bool MultiValue::operator==(const MultiValue& other) const {
    if (!is_compatible(other)) {
        return false;
    }
    for (unsigned long i = 0; i < raw_size_; ++i) {
        if (!double_equal(data_[i], other.data_[i])) {
            return false;
        }
    }
    return true;
}

MultiValue& MultiValue::operator+=(const MultiValue& other) {
    if (is_compatible(other)) {
        for (unsigned long i = 0; i < raw_size_; ++i) {
            data_[i] += other.data_[i];
        }
    }
    return *this;
}

MultiValue& MultiValue::operator*=(double f) {
    for (unsigned long i = 0; i < raw_size_; ++i) {
        data_[i] *= f;
    }
    return *this;
}

void MultiValue::copy(const MultiValue& other) {
    if (this == &other) {
        return;
    }
    std::unique_ptr<const Interval*[]> axes(new const Interval*[other.dimension_count_ + 1]);
    for (unsigned long k = 0; k < other.dimension_count_; ++k) {
        axes[k] = &other.intervals_[k];
    }
    if (!set_dimensionality_array(other.dimension_count_, axes.get())) {
        clear();
        return;
    }
    for (unsigned long i = 0; i < raw_size_; ++i) {
        data_[i] = other.data_[i];
    }
}

void MultiValue::print(std::ostream& os) const {
    for (unsigned long k = 0; k < dimension_count_; ++k) {
        os << "[ " << intervals_[k].get_start() << ": " << intervals_[k].get_step() << ": "
           << intervals_[k].get_end() << " ] ";
    }
    std::unique_ptr<unsigned long[]> idx(new unsigned long[dimension_count_ + 1]);
    for (unsigned long i = 0; i < raw_size_; ++i) {
        raw_index_to_indices(i, idx.get());
        for (unsigned long k = dimension_count_; k-- > 0 && idx[k] == 0;) {
            os << "( ";
        }
        os << data_[i] << " ";
        for (unsigned long k = dimension_count_;
             k-- > 0 && idx[k] == intervals_[k].get_point_count() - 1;) {
            os << ") ";
        }
    }
}

} // namespace Vudaviz
