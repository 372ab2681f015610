#include "crvmath/clustering.h"

#include <crvbase/result_code.h>
#include <crvmath/numeric.h>

#include <cmath>
#include <cstring>
#include <new>
#include <tuple>

namespace Vudaviz {

bool RowSlice::sort_less(const RowSlice& a, const RowSlice& b) {
    return std::make_tuple(a.y_, a.start_, a.stop_) < std::make_tuple(b.y_, b.start_, b.stop_);
}

bool RowSlice::sort_greater(const RowSlice& a, const RowSlice& b) {
    return std::make_tuple(a.y_, a.start_, a.stop_) > std::make_tuple(b.y_, b.start_, b.stop_);
}

RowSliceArray::RowSliceArray(const RowSliceArray& other) {
    *this = other;
}

RowSliceArray& RowSliceArray::operator=(const RowSliceArray& other) {
    if (this == &other) {
        return *this;
    }
    std::unique_ptr<RowSlice[]> copy;
    if (other.capacity_ > 0) {
        copy.reset(new (std::nothrow) RowSlice[other.capacity_]);
        if (!copy) {
            clear();
            return *this;
        }
        for (unsigned i = 0; i < other.capacity_; ++i) {
            copy[i] = other.slices_[i];
        }
    }
    slices_ = std::move(copy);
    count_ = other.count_;
    capacity_ = other.capacity_;
    return *this;
}

unsigned long RowSliceArray::resize(unsigned n) {
    if (n < capacity_) {
        return RESULT_PRECONDITION_ERROR;
    }
    if (n == capacity_) {
        return RESULT_SUCCESS;
    }
    std::unique_ptr<RowSlice[]> grown(new (std::nothrow) RowSlice[n]);
    if (!grown) {
        return RESULT_OUT_OF_MEMORY;
    }
    for (unsigned i = 0; i < capacity_; ++i) {
        grown[i] = slices_[i];
    }
    slices_ = std::move(grown);
    capacity_ = n;
    return RESULT_SUCCESS;
}

void RowSliceArray::clear() {
    slices_.reset();
    count_ = capacity_ = 0;
}

void Cluster::set(std::vector<RowSlice>& component) {
    *this = Cluster();
    if (component.empty()) {
        return;
    }
    xl = component.front().get_start();
    xh = component.front().get_stop();
    yl = yh = component.front().get_y();
    double sum_x = 0.0, sum_y = 0.0;
    for (const RowSlice& s : component) {
        xl = std::min(xl, s.get_start());
        xh = std::max(xh, s.get_stop());
        yl = std::min(yl, s.get_y());
        yh = std::max(yh, s.get_y());
        for (int x = s.get_start(); x < s.get_stop(); ++x) {
            xvec.push_back(x);
            yvec.push_back(s.get_y());
            sum_x += x;
            sum_y += s.get_y();
        }
    }
    size_ = int(xvec.size());
    if (size_ == 0) {
        return;
    }
    xcm = int(sum_x) / size_;
    ycm = int(sum_y) / size_;
    double sxx = 0.0, sxy = 0.0, syy = 0.0;
    for (int i = 0; i < size_; ++i) {
        const int dx = xvec[i] - xcm;
        const int dy = yvec[i] - ycm;
        sxx += double(dx) * dx;
        sxy += double(dx) * dy;
        syy += double(dy) * dy;
    }
    cov.set(sxx / size_, sxy / size_, sxy / size_, syy / size_);
}

Clustering::Clustering(const Clustering& other)
    : ObjectImpl(other), cluster_set(other.cluster_set), raw_cluster_set(other.raw_cluster_set),
      width(other.width), height(other.height) {}

Clustering& Clustering::operator=(const Clustering& other) {
    if (this != &other) {
        cluster_set = other.cluster_set;
        raw_cluster_set = other.raw_cluster_set;
        width = other.width;
        height = other.height;
    }
    return *this;
}

unsigned long Clustering::obtain_interface(unsigned long, const char* id, void** out) {
    if (id != nullptr && out != nullptr && std::strcmp(id, INTERFACE_ID) == 0) {
        *out = this;
        add_ref();
        return RESULT_SUCCESS;
    }
    return RESULT_NOT_IMPLEMENTED;
}

void Clustering::clear() {
    cluster_set.clear();
    raw_cluster_set.clear();
    width = height = 0;
}

unsigned long Clustering::slice_matrix_row(const Matrix<double>& m, unsigned row, double threshold,
                                           RowSliceArray* out, unsigned* count) {
    if (out == nullptr || count == nullptr || row >= m.rows || m.data == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    unsigned n = 0;
    bool open = false;
    const int cols = int(m.cols);
    for (int c = 0; c < cols; ++c) {
        const bool on = m.data[row][c] > threshold;
        if (on && !open) {
            if (n >= out->get_capacity() && out->resize(n + 1) != RESULT_SUCCESS) {
                return RESULT_OUT_OF_MEMORY;
            }
            out->at(n).set_start(c);
            open = true;
        } else if (!on && open) {
            out->at(n).set_stop(c);
            out->at(n).set_y(int(row));
            ++n;
            open = false;
        }
    }
    if (open) {
        out->at(n).set_stop(cols);
        out->at(n).set_y(int(row));
        ++n;
    }
    out->set_count(n);
    *count = n;
    return RESULT_SUCCESS;
}

unsigned long Clustering::slice_up_entire_matrix(const Matrix<double>& m, double threshold,
                                                 RowSliceArray** rows, unsigned* row_count) {
    if (rows == nullptr || row_count == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    RowSliceArray* arrays = new (std::nothrow) RowSliceArray[m.rows];
    if (arrays == nullptr && m.rows > 0) {
        return RESULT_OUT_OF_MEMORY;
    }
    for (unsigned r = 0; r < m.rows; ++r) {
        unsigned count = 0;
        if (arrays[r].resize((m.cols + 1) / 2) != RESULT_SUCCESS ||
            slice_matrix_row(m, r, threshold, &arrays[r], &count) != RESULT_SUCCESS) {
            delete[] arrays;
            return RESULT_OUT_OF_MEMORY;
        }
    }
    *rows = arrays;
    *row_count = m.rows;
    return RESULT_SUCCESS;
}

unsigned long Clustering::find_component(int row, int slice, RowSliceArray* rows,
                                         unsigned row_count, unsigned long flag,
                                         std::vector<RowSlice>* out) {
    if (flag == 0 || out == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    // An explicit stack in the order a recursion would take, so a large region cannot
    // exhaust the thread's stack: each frame walks the row above, then the row below.
    struct Frame {
        int row;
        int slice;
        int side; // 0 above, 1 below, 2 done
        unsigned next;
        bool started;
    };
    auto visit = [&](int r, int s, std::vector<Frame>* stack) {
        RowSlice& slice_ref = rows[r].at(unsigned(s));
        if (slice_ref.get_start() == -1 || slice_ref.get_flag() != 0) {
            return;
        }
        slice_ref.set_flag(uint32_t(flag));
        out->push_back(slice_ref);
        stack->push_back({r, s, 0, 0, false});
    };
    std::vector<Frame> stack;
    if (row < 0 || unsigned(row) >= row_count || slice < 0 ||
        unsigned(slice) >= rows[row].get_capacity()) {
        return RESULT_SUCCESS;
    }
    visit(row, slice, &stack);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.side == 2) {
            stack.pop_back();
            continue;
        }
        const int other = f.side == 0 ? f.row - 1 : f.row + 1;
        if (other < 0 || unsigned(other) >= row_count) {
            ++f.side;
            f.started = false;
            continue;
        }
        const RowSlice me = rows[f.row].at(unsigned(f.slice));
        RowSliceArray& line = rows[other];
        if (!f.started) {
            unsigned j = 0;
            while (j < line.get_count() && line.at(j).get_stop() <= me.get_start()) {
                ++j;
            }
            f.next = j;
            f.started = true;
        }
        if (f.next < line.get_count() && line.at(f.next).adjacent(me)) {
            const unsigned j = f.next++;
            if (line.at(j).get_flag() == 0) {
                const int r = other;
                visit(r, int(j), &stack); // f may be invalid after this
            }
            continue;
        }
        ++f.side;
        f.started = false;
    }
    return RESULT_SUCCESS;
}

unsigned long Clustering::generate_components(const Matrix<double>& m, double fraction) {
    const size_t cells = size_t(m.rows) * m.cols;
    if (cells == 0 || m.data == nullptr) {
        width = int(m.cols);
        height = int(m.rows);
        return RESULT_SUCCESS;
    }
    std::vector<double> values(m.data[0], m.data[0] + cells);
    // The rank stays inside the values whatever fraction is asked for.
    double rank = std::trunc(double(cells) * fraction);
    rank = std::min(std::max(rank, 0.0), double(cells - 1));
    const double threshold = kth_smallest(values.data(), int(cells), int(rank));
    RowSliceArray* rows = nullptr;
    unsigned row_count = 0;
    if (slice_up_entire_matrix(m, threshold, &rows, &row_count) != RESULT_SUCCESS) {
        return RESULT_OUT_OF_MEMORY;
    }
    std::unique_ptr<RowSliceArray[]> owned(rows);
    width = int(m.cols);
    height = int(m.rows);
    for (unsigned i = 0; i < row_count; ++i) {
        for (unsigned j = 0; j < rows[i].get_count(); ++j) {
            std::vector<RowSlice> component;
            find_component(int(i), int(j), rows, row_count, 1 + i * m.rows + j, &component);
            if (!component.empty()) {
                Cluster c;
                c.set(component);
                cluster_set.push_back(c);
                raw_cluster_set.push_back(component);
            }
        }
    }
    return RESULT_SUCCESS;
}

unsigned long Clustering::get_clusters_from_matrix(const Matrix<double>& m, double) {
    return generate_components(m, 0.5);
}

} // namespace Vudaviz
