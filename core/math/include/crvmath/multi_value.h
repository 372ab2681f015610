#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <type_traits>

namespace Vudaviz {

// An evenly sampled range: start, start + step, ... up to end (an end met up to rounding counts).
class CRVMATH_API Interval {
public:
    Interval() = default;
    Interval(double start, double step, double end) { set_interval(start, step, end); }
    void set_interval(double start, double step, double end);

    uint32_t get_point_count() const { return point_count; }
    double get_start() const { return start; }
    double get_step() const { return step; }
    double get_end() const { return end; }
    unsigned long real_to_index(double x) const;
    double index_to_real(unsigned long i) const { return double(i) * step + start; }
    // Start, step and end each within the double epsilon.
    bool operator==(const Interval& o) const;
    bool operator!=(const Interval& o) const { return !(*this == o); }

private:
    void update_point_count();

    double start = 0.0;
    double step = 0.0;
    double end = 0.0;
    uint32_t point_count = 1;
};

// A dense grid of doubles over Interval axes, row-major with the first axis slowest. Values
// start at 0. Indices are checked: one outside its axis reads 0 and writes nothing.
class CRVMATH_API MultiValue {
public:
    template <class Grid, class Value> class BasicIterator {
    public:
        BasicIterator() = default;
        BasicIterator(Grid* grid, Value* element) : grid_(grid), element_(element) {}
        BasicIterator& operator++() {
            ++element_;
            return *this;
        }
        bool operator==(const BasicIterator& o) const { return element_ == o.element_; }
        bool operator!=(const BasicIterator& o) const { return element_ != o.element_; }
        double get_value() const { return *element_; }
        void set_position(Grid* grid, Value* element) {
            grid_ = grid;
            element_ = element;
        }
        void get_current_indices(unsigned long* out) const {
            grid_->raw_index_to_indices(static_cast<unsigned long>(element_ - grid_->data_.get()),
                                        out);
        }

    protected:
        Grid* grid_ = nullptr;
        Value* element_ = nullptr;
    };
    class Iterator : public BasicIterator<MultiValue, double> {
    public:
        using BasicIterator::BasicIterator;
        void set_value(double v) { *element_ = v; }
    };
    using ConstIterator = BasicIterator<const MultiValue, const double>;

    MultiValue() = default;
    // n axes given by address.
    template <class... Axes> explicit MultiValue(unsigned long n, Axes... axes) {
        set_dimensionality(n, axes...);
    }
    MultiValue(const MultiValue& other) { copy(other); }
    MultiValue& operator=(const MultiValue& other) {
        copy(other);
        return *this;
    }
    ~MultiValue() = default;

    void clear();
    // False (nothing changed) when the number of axes given is not n.
    template <class... Axes> bool set_dimensionality(unsigned long n, Axes... axes) {
        static_assert((std::is_convertible_v<Axes, const Interval*> && ...),
                      "axes are given as const Interval*");
        const Interval* list[] = {static_cast<const Interval*>(axes)..., nullptr};
        return sizeof...(Axes) == n && set_dimensionality_array(n, list);
    }
    bool set_dimensionality_array(unsigned long n, const Interval* const* axes);

    unsigned long get_dimension_count() const { return dimension_count_; }
    const Interval& get_interval(unsigned long k) const { return intervals_[k]; }
    unsigned long get_raw_size() const { return raw_size_; }
    double* get_raw_data() { return data_.get(); }
    double get_raw_value(unsigned long raw) const { return raw < raw_size_ ? data_[raw] : 0.0; }
    void set_raw_value(double v, unsigned long raw) {
        if (raw < raw_size_) {
            data_[raw] = v;
        }
    }

    template <class... Index> double get_value(Index... idx) const {
        const unsigned long list[] = {static_cast<unsigned long>(idx)..., 0};
        return sizeof...(Index) == dimension_count_ ? get_value(list) : 0.0;
    }
    template <class... Index> double& operator()(Index... idx) {
        const unsigned long list[] = {static_cast<unsigned long>(idx)..., 0};
        unsigned long raw = 0;
        if (sizeof...(Index) == dimension_count_ && raw_index(list, &raw)) {
            return data_[raw];
        }
        scratch_ = 0.0;
        return scratch_;
    }
    template <class... Index> double operator()(Index... idx) const { return get_value(idx...); }
    template <class... Index> void set_value(double v, Index... idx) {
        const unsigned long list[] = {static_cast<unsigned long>(idx)..., 0};
        if (sizeof...(Index) == dimension_count_) {
            set_value(v, list);
        }
    }
    double get_value(const unsigned long* indices) const;
    void set_value(double v, const unsigned long* indices);

    double index_to_point(unsigned long index, unsigned long axis) const {
        return intervals_[axis].index_to_real(index);
    }
    bool is_compatible(const MultiValue& other) const;
    bool operator==(const MultiValue& other) const;
    bool operator!=(const MultiValue& other) const { return !(*this == other); }
    MultiValue& operator+=(const MultiValue& other);
    MultiValue& operator*=(double f);
    void copy(const MultiValue& other);

    Iterator begin() { return Iterator(this, data_.get()); }
    Iterator end() { return Iterator(this, data_.get() + raw_size_); }
    ConstIterator begin() const { return ConstIterator(this, data_.get()); }
    ConstIterator end() const { return ConstIterator(this, data_.get() + raw_size_); }

    void raw_index_to_indices(unsigned long raw, unsigned long* out) const;
    void print(std::ostream& os) const;

private:
    bool raw_index(const unsigned long* indices, unsigned long* raw) const;

    unsigned long dimension_count_ = 0;
    std::unique_ptr<Interval[]> intervals_;
    unsigned long raw_size_ = 0;
    std::unique_ptr<double[]> data_;
    double scratch_ = 0.0;
};

} // namespace Vudaviz
