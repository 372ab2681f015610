#pragma once

#include "crvmath/matrix.h"
#include "crvmath/matrix2.h"

#include <crvbase/object.h>

#include <memory>
#include <vector>

namespace Vudaviz {

// A run of on cells in one row: columns start .. stop - 1.
class CRVMATH_API RowSlice {
public:
    RowSlice() = default;
    RowSlice(int y, int start, int stop) : y_(y), start_(start), stop_(stop) {}

    void set_y(int y) { y_ = y; }
    void set_start(int s) { start_ = s; }
    void set_stop(int s) { stop_ = s; }
    void set_flag(uint32_t f) { flag_ = f; }
    int& get_y() { return y_; }
    int& get_start() { return start_; }
    int& get_stop() { return stop_; }
    uint32_t& get_flag() { return flag_; }
    int get_y() const { return y_; }
    int get_start() const { return start_; }
    int get_stop() const { return stop_; }
    uint32_t get_flag() const { return flag_; }

    bool operator==(const RowSlice& o) const {
        return y_ == o.y_ && start_ == o.start_ && stop_ == o.stop_;
    }
    bool operator!=(const RowSlice& o) const { return !(*this == o); }
    bool operator>(const RowSlice& o) const { return start_ > o.stop_; }
    bool operator<(const RowSlice& o) const { return stop_ < o.start_; }
    static bool sort_less(const RowSlice& a, const RowSlice& b);
    static bool sort_greater(const RowSlice& a, const RowSlice& b);
    bool xpoint_contained(int x) const { return start_ <= x && x < stop_; }
    bool points_contained(int x, int y) const { return y == y_ && xpoint_contained(x); }
    // Neighbouring rows whose column ranges overlap; a diagonal touch is not adjacency.
    bool adjacent(const RowSlice& o) const {
        return (y_ - o.y_ == 1 || o.y_ - y_ == 1) && start_ < o.stop_ && o.start_ < stop_;
    }

private:
    uint32_t flag_ = 0;
    int y_ = -1;
    int start_ = -1;
    int stop_ = -1;
};

// The slices of one row; copies hold slices of their own.
class CRVMATH_API RowSliceArray {
public:
    RowSliceArray() = default;
    RowSliceArray(const RowSliceArray& other);
    RowSliceArray& operator=(const RowSliceArray& other);
    ~RowSliceArray() = default;

    RowSlice& at(unsigned i) { return slices_[i]; }
    const RowSlice& at(unsigned i) const { return slices_[i]; }
    unsigned get_count() const { return count_; }
    void set_count(unsigned n) { count_ = n; }
    unsigned get_capacity() const { return capacity_; }
    // RESULT_PRECONDITION_ERROR below the capacity; RESULT_OUT_OF_MEMORY when none can be had.
    unsigned long resize(unsigned n);
    void clear();

private:
    unsigned count_ = 0;
    unsigned capacity_ = 0;
    std::unique_ptr<RowSlice[]> slices_;
};

// Summary of one connected component.
class CRVMATH_API Cluster {
public:
    // Fills the cluster from a component; an empty one leaves it cleared.
    void set(std::vector<RowSlice>& component);
    void clear() { *this = Cluster(); }

    int& get_xcm() { return xcm; }
    int& get_ycm() { return ycm; }
    int& get_xl() { return xl; }
    int& get_yl() { return yl; }
    int& get_xh() { return xh; }
    int& get_yh() { return yh; }
    Matrix2& get_cov() { return cov; }
    std::vector<int>& get_xvec() { return xvec; }
    std::vector<int>& get_yvec() { return yvec; }
    int& size() { return size_; }

private:
    int xcm = 0, ycm = 0;
    int xl = 0, yl = 0;
    int xh = 0, yh = 0; // xh one past the last column, yh the last row
    Matrix2 cov{0.0, 0.0, 0.0, 0.0};
    std::vector<int> xvec, yvec;
    int size_ = 0;
};

// Connected regions of a matrix above the value at a quantile of its own values.
class CRVMATH_API Clustering : public ObjectImpl {
public:
    Clustering() = default;
    Clustering(const Clustering& other);
    Clustering& operator=(const Clustering& other);

    unsigned long obtain_interface(unsigned long ticket, const char* id, void** out) override;

    std::vector<Cluster>& get_cluster_set() { return cluster_set; }
    std::vector<std::vector<RowSlice>>& get_raw_cluster_set() { return raw_cluster_set; }
    int get_width() const { return width; }
    int get_height() const { return height; }
    void clear();

    static unsigned long slice_matrix_row(const Matrix<double>& m, unsigned row, double threshold,
                                          RowSliceArray* out, unsigned* count);
    // rows receives row_count arrays allocated with new[]; the caller deletes them.
    static unsigned long slice_up_entire_matrix(const Matrix<double>& m, double threshold,
                                                RowSliceArray** rows, unsigned* row_count);
    // Collects the component of slice `slice` of row `row` depth first: the slice, then what
    // is reached above it, then what is reached below.
    static unsigned long find_component(int row, int slice, RowSliceArray* rows, unsigned row_count,
                                        unsigned long flag, std::vector<RowSlice>* out);

    // On cells are those above the value of rank trunc(cells * fraction).
    unsigned long generate_components(const Matrix<double>& m, double fraction);
    unsigned long get_clusters_from_matrix(const Matrix<double>& m, double unused);

    static constexpr const char* INTERFACE_ID = "Vudaviz.Core.Math.Clustering";

protected:
    ~Clustering() override = default;

private:
    std::vector<Cluster> cluster_set;
    std::vector<std::vector<RowSlice>> raw_cluster_set;
    int width = 0;
    int height = 0;
};

} // namespace Vudaviz
