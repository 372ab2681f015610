#include "crvmath/array_math.h"

#include "crvmath/array_svd.h"
#include "scratch_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

using Vudaviz::ScratchBuffer;

double vector_norm(const double* v, int n) {
    return std::sqrt(vector_dot(v, v, n));
}

double vector_dot(const double* a, const double* b, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

double vector_dist(const double* a, const double* b, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = a[i] - b[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

void vector_cross(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

void matrix_zero(double* A, int m, int n) {
    std::fill(A, A + std::ptrdiff_t(m) * n, 0.0);
}

void matrix_add(const double* A, const double* B, int m, int n, double* C) {
    for (std::ptrdiff_t i = 0, count = std::ptrdiff_t(m) * n; i < count; ++i) {
        C[i] = A[i] + B[i];
    }
}

void matrix_subtract(const double* A, const double* B, int m, int n, double* C) {
    for (std::ptrdiff_t i = 0, count = std::ptrdiff_t(m) * n; i < count; ++i) {
        C[i] = A[i] - B[i];
    }
}

namespace {
// One inner product of length n, from k = 0 upward, with strides through both operands.
double inner(const double* a, std::ptrdiff_t a_step, const double* b, std::ptrdiff_t b_step,
             int n) {
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
        sum += a[k * a_step] * b[k * b_step];
    }
    return sum;
}
} // namespace

void matrix_mult(const double* A, const double* B, int m, int n, int p, double* C) {
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < p; ++j) {
            C[i * p + j] = inner(A + i * n, 1, B + j, p, n);
        }
    }
}

void matrix_mult_normal_transpose(const double* A, const double* B, int m, int n, int p,
                                  double* C) {
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < p; ++j) {
            C[i * p + j] = inner(A + i * n, 1, B + j * n, 1, n);
        }
    }
}

void matrix_mult_transpose_normal(const double* A, const double* B, int m, int n, int p,
                                  double* C) {
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < p; ++j) {
            C[i * p + j] = inner(A + i, m, B + j, p, n);
        }
    }
}

void matrix_symmetric_product(const double* A, int m, int n, double* C) {
    for (int i = 0; i < n; ++i) {
        for (int j = i; j < n; ++j) {
            C[i * n + j] = C[j * n + i] = inner(A + i, n, A + j, n, m);
        }
    }
}

void matrix_transpose(const double* A, int m, int n, double* B) {
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) {
            B[j * m + i] = A[i * n + j];
        }
    }
}

void matrix_transpose_inplace(double* A, int m, int n) {
    if (m < 2 || n < 2) {
        return;
    }
    if (m == n) {
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) {
                std::swap(A[i * n + j], A[j * n + i]);
            }
        }
        return;
    }
    const std::size_t count = std::size_t(m) * n;
    ScratchBuffer<double> t(count);
    if (!t.ok()) {
        return;
    }
    matrix_transpose(A, m, n, t.get());
    std::copy(t.get(), t.get() + count, A);
}

void matrix_threshold(double* A, int m, int n, double t) {
    for (std::ptrdiff_t i = 0, count = std::ptrdiff_t(m) * n; i < count; ++i) {
        if (-t < A[i] && A[i] < t) {
            A[i] = 0.0;
        }
    }
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The SVD of A (rows x cols, rows >= cols) in temporaries that live as long as the object.
class Decomposition {
public:
    // With transposed set, the transpose of A is decomposed (A wider than tall): then
    // A = V diag(w) U^T.
    Decomposition(const double* A, int rows, int cols, bool transposed)
        : rows_(transposed ? cols : rows), cols_(transposed ? rows : cols),
          u_(std::size_t(rows) * cols), w_(cols_), v_(std::size_t(cols_) * cols_) {
        if (!u_.ok() || !w_.ok() || !v_.ok()) {
            return;
        }
        if (transposed) {
            matrix_transpose(A, rows, cols, u_.get());
        } else {
            std::copy(A, A + std::size_t(rows) * cols, u_.get());
        }
        ok_ = dsvd(u_.get(), rows_, cols_, w_.get(), v_.get()) == 1;
    }

    bool ok() const { return ok_; }
    double u(int i, int k) { return u_[std::size_t(i) * cols_ + k]; }
    double w(int k) { return w_[k]; }
    double v(int i, int k) { return v_[std::size_t(i) * cols_ + k]; }
    double* u_data() { return u_.get(); }
    double* v_data() { return v_.get(); }
    int rows() const { return rows_; }
    int cols() const { return cols_; }

private:
    int rows_;
    int cols_;
    ScratchBuffer<double> u_;
    ScratchBuffer<double> w_;
    ScratchBuffer<double> v_;
    bool ok_ = false;
};

void fill_nan(double* A, std::size_t count) {
    std::fill(A, A + count, kNaN);
}

} // namespace

void matrix_invert(const double* A, int n, double* B) {
    if (n <= 0) {
        return;
    }
    Decomposition d(A, n, n, false);
    if (!d.ok()) {
        fill_nan(B, std::size_t(n) * n);
        return;
    }
    double* v = d.v_data();
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            v[i * n + j] /= d.w(j);
        }
    }
    matrix_mult_normal_transpose(v, d.u_data(), n, n, n, B);
}

void matrix_pinvert(const double* A, int m, int n, double* P) {
    if (m <= 0 || n <= 0) {
        return;
    }
    // A wide matrix is decomposed through its transpose: A = V diag(w) U^T, so the roles of
    // the two factors swap.
    const bool wide = m < n;
    Decomposition d(A, m, n, wide);
    if (!d.ok()) {
        fill_nan(P, std::size_t(m) * n);
        return;
    }
    const int ranks = d.cols();
    const double tol = d.w(0) * std::min(m, n) * 1e-7;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < m; ++j) {
            double sum = 0.0;
            for (int k = 0; k < ranks; ++k) {
                if (d.w(k) > tol) {
                    sum += wide ? d.u(i, k) * d.v(j, k) / d.w(k) : d.v(i, k) * d.u(j, k) / d.w(k);
                }
            }
            P[i * m + j] = sum;
        }
    }
}

double matrix_cond(const double* A, int m, int n) {
    if (m <= 0 || n <= 0) {
        return kNaN;
    }
    Decomposition d(A, m, n, m < n);
    if (!d.ok()) {
        return kNaN;
    }
    double largest = std::fabs(d.w(0));
    double smallest = largest;
    for (int k = 1; k < d.cols(); ++k) {
        largest = std::max(largest, std::fabs(d.w(k)));
        smallest = std::min(smallest, std::fabs(d.w(k)));
    }
    return largest / smallest;
}
