#pragma once

#include "crvmath/numeric.h"
#include "crvmath/vector3.h"

#include <crvbase/result_code.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace Vudaviz {

template <class T> class Vector;

// A dense matrix: row pointers into ONE contiguous row-major block, so a whole matrix can be
// walked through data[0] as a flat array. After a failed allocation the matrix has no storage
// (data is null) while rows and cols keep the requested shape; callers test for storage.
template <class T> class Matrix {
public:
    uint32_t rows = 0;
    uint32_t cols = 0;
    T** data = nullptr;

    Matrix() = default;
    Matrix(uint32_t r, uint32_t c, const T& value) {
        allocate(r, c);
        fill(value);
    }
    Matrix(const Matrix& other) {
        allocate(other.rows, other.cols);
        copy_elements(other);
    }
    Matrix(Matrix&& other) noexcept { swap(other); }
    Matrix& operator=(const Matrix& other) {
        if (this == &other) {
            return *this;
        }
        if (data == nullptr || rows != other.rows || cols != other.cols) {
            release();
            allocate(other.rows, other.cols);
        }
        copy_elements(other);
        return *this;
    }
    ~Matrix() { release(); }

    void release() {
        if (data != nullptr) {
            delete[] data[0];
            delete[] data;
        }
        rows = cols = 0;
        data = nullptr;
    }

    // Keeps the contents when the shape is unchanged; new elements are not initialised.
    void resize(uint32_t r, uint32_t c) {
        if (data != nullptr && rows == r && cols == c) {
            return;
        }
        release();
        allocate(r, c);
    }
    void resize(uint32_t r, uint32_t c, const T& value) {
        resize(r, c);
        fill(value);
    }

    // Copies r x c elements from a flat row-major block.
    void assign(const T* block, uint32_t r, uint32_t c) {
        if (data != nullptr && block == data[0]) {
            return;
        }
        resize(r, c);
        if (data != nullptr && block != nullptr) {
            std::copy(block, block + element_count(), data[0]);
        }
    }

    void transpose() {
        if (data == nullptr) {
            std::swap(rows, cols);
            return;
        }
        Matrix t;
        t.allocate(cols, rows);
        if (t.data == nullptr) {
            return;
        }
        for (uint32_t i = 0; i < rows; ++i) {
            for (uint32_t j = 0; j < cols; ++j) {
                t.data[j][i] = data[i][j];
            }
        }
        swap(t);
    }

    // The largest (smallest) element; a later one replaces the first only when strictly
    // greater (smaller). 0 for a matrix without elements.
    T max() const {
        return extreme([](const T& a, const T& b) { return a > b; });
    }
    T min() const {
        return extreme([](const T& a, const T& b) { return a < b; });
    }

    // Correlation of an odd-length kernel with row `row` centred at column `col`; kernel
    // entries that fall outside the matrix are skipped, without renormalising.
    double row_window_product(int row, int col, const double* kernel, int length) const {
        return window_product(col, static_cast<int>(cols), kernel, length,
                              [&](int j) { return data[row][j]; });
    }
    double column_window_product(int row, int col, const double* kernel, int length) const {
        return window_product(row, static_cast<int>(rows), kernel, length,
                              [&](int i) { return data[i][col]; });
    }

    // this * m. Operands whose inner sizes do not match give an empty matrix.
    Matrix operator*(const Matrix& m) const {
        Matrix out;
        if (cols != m.rows || data == nullptr || m.data == nullptr) {
            return out;
        }
        out.allocate(rows, m.cols);
        if (out.data == nullptr) {
            return out;
        }
        for (uint32_t i = 0; i < rows; ++i) {
            for (uint32_t j = 0; j < m.cols; ++j) {
                T sum = 0.0;
                for (uint32_t k = 0; k < cols; ++k) {
                    sum += data[i][k] * m.data[k][j];
                }
                out.data[i][j] = sum;
            }
        }
        return out;
    }
    // this * v. A vector whose size is not cols gives an empty vector.
    Vector<T> operator*(const Vector<T>& v) const;
    // this * values, values holding cols elements.
    Vector<T> operator*(const T* values) const;

    unsigned long get_row(int row, Vector3* out) const {
        if (out == nullptr) {
            return RESULT_INVALID_ARGUMENT;
        }
        if (cols != 3) {
            return RESULT_PRECONDITION_ERROR;
        }
        if (row < 0 || static_cast<uint32_t>(row) >= rows) {
            return RESULT_INVALID_ARGUMENT;
        }
        if (data != nullptr) {
            out->set(data[row][0], data[row][1], data[row][2]);
        }
        return RESULT_SUCCESS;
    }

    bool square_elements() {
        for (std::size_t i = 0, n = data ? element_count() : 0; i < n; ++i) {
            data[0][i] *= data[0][i];
        }
        return true;
    }

    // Adds values[i] to every element of row i.
    void add_to_rows(const double* values) {
        if (data == nullptr) {
            return;
        }
        for (uint32_t i = 0; i < rows; ++i) {
            for (uint32_t j = 0; j < cols; ++j) {
                data[i][j] += values[i];
            }
        }
    }

    void swap(Matrix& other) noexcept {
        std::swap(rows, other.rows);
        std::swap(cols, other.cols);
        std::swap(data, other.data);
    }

private:
    std::size_t element_count() const { return std::size_t(rows) * cols; }

    // Gives storage to a matrix that has none.
    void allocate(uint32_t r, uint32_t c) {
        rows = r;
        cols = c;
        data = nullptr;
        if (r == 0 || c == 0) {
            return;
        }
        T** pointers = new (std::nothrow) T*[r];
        if (pointers == nullptr) {
            return;
        }
        pointers[0] = new (std::nothrow) T[std::size_t(r) * c];
        if (pointers[0] == nullptr) {
            delete[] pointers;
            return;
        }
        for (uint32_t i = 1; i < r; ++i) {
            pointers[i] = pointers[i - 1] + c;
        }
        data = pointers;
    }

    void fill(const T& value) {
        if (data != nullptr) {
            std::fill(data[0], data[0] + element_count(), value);
        }
    }

    void copy_elements(const Matrix& other) {
        if (data != nullptr && other.data != nullptr && rows == other.rows && cols == other.cols) {
            std::copy(other.data[0], other.data[0] + element_count(), data[0]);
        }
    }

    template <class Better> T extreme(Better better) const {
        if (data == nullptr) {
            return T{};
        }
        T best = data[0][0];
        for (std::size_t i = 1, n = element_count(); i < n; ++i) {
            if (better(data[0][i], best)) {
                best = data[0][i];
            }
        }
        return best;
    }

    template <class Element>
    double window_product(int centre, int extent, const double* kernel, int length,
                          Element element) const {
        if (data == nullptr) {
            return 0.0;
        }
        const int h = (length - 1) / 2;
        const int first = std::max(centre - h, 0);
        const int last = std::min(centre + h, extent - 1);
        int k = centre < h ? h - centre : 0;
        double sum = 0.0;
        for (int j = first; j <= last; ++j, ++k) {
            sum += kernel[k] * element(j);
        }
        return sum;
    }
};

// A dense vector owning one block of `size` elements. After a failed allocation the size is 0.
template <class T> class Vector {
public:
    uint32_t size = 0;
    T* data = nullptr;

    Vector() = default;
    explicit Vector(uint32_t n) { allocate(n); }
    Vector(uint32_t n, const T& value) {
        allocate(n);
        fill(value);
    }
    Vector(const Vector& other) {
        allocate(other.size);
        copy_elements(other);
    }
    Vector(Vector&& other) noexcept { swap(other); }
    Vector& operator=(const Vector& other) {
        if (this == &other) {
            return *this;
        }
        release();
        allocate(other.size);
        copy_elements(other);
        return *this;
    }
    ~Vector() { release(); }

    // Old contents are not kept when the size changes; every element becomes value.
    void resize(uint32_t n, const T& value) {
        if (n != size || data == nullptr) {
            release();
            allocate(n);
        }
        fill(value);
    }

    void release() {
        delete[] data;
        data = nullptr;
        size = 0;
    }

    // The median, computed on copies; the vector keeps its order. 0 for an empty vector.
    double median() const {
        if (size == 0 || data == nullptr) {
            return 0.0;
        }
        const int n = static_cast<int>(size);
        if (n % 2 == 1) {
            return kth_of_copy(n / 2);
        }
        return (kth_of_copy(n / 2 - 1) + kth_of_copy(n / 2)) / 2.0;
    }

    void swap(Vector& other) noexcept {
        std::swap(size, other.size);
        std::swap(data, other.data);
    }

private:
    void allocate(uint32_t n) {
        size = 0;
        data = nullptr;
        if (n == 0) {
            return;
        }
        data = new (std::nothrow) T[n];
        if (data != nullptr) {
            size = n;
        }
    }

    void fill(const T& value) {
        if (data != nullptr) {
            std::fill(data, data + size, value);
        }
    }

    void copy_elements(const Vector& other) {
        if (data != nullptr && other.data != nullptr && size == other.size) {
            std::copy(other.data, other.data + size, data);
        }
    }

    double kth_of_copy(int k) const {
        Vector copy(*this);
        if (copy.data == nullptr) {
            return 0.0;
        }
        return kth_smallest(copy.data, static_cast<int>(copy.size), k);
    }
};

template <class T> Vector<T> Matrix<T>::operator*(const Vector<T>& v) const {
    if (v.size != cols || v.data == nullptr) {
        return Vector<T>();
    }
    return *this * static_cast<const T*>(v.data);
}

template <class T> Vector<T> Matrix<T>::operator*(const T* values) const {
    Vector<T> out(data != nullptr ? rows : 0);
    if (out.data == nullptr) {
        return out;
    }
    for (uint32_t i = 0; i < rows; ++i) {
        T sum = 0.0;
        for (uint32_t j = 0; j < cols; ++j) {
            sum += data[i][j] * values[j];
        }
        out.data[i] = sum;
    }
    return out;
}

} // namespace Vudaviz
