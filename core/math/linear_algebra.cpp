#include "crvmath/linear_algebra.h"

#include "crvmath/numeric.h"
#include "math_log.h"
#include "scratch_buffer.h"
#include "svd_core.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Vudaviz {

namespace {

std::atomic<LoggingCategory*> g_matrix_log{nullptr};
const char* const kMatrixCategory = "Vudaviz.Core.Math.Matrix";

bool has_storage(const Matrix<double>& m) {
    return m.data != nullptr || m.rows * m.cols == 0;
}

// Reshapes out to rows x cols filled with zeros unless it already has that shape.
bool reshape_zeroed(Matrix<double>* out, uint32_t rows, uint32_t cols) {
    if (out->data == nullptr || out->rows != rows || out->cols != cols) {
        out->resize(rows, cols, 0.0);
    }
    return has_storage(*out);
}

// double_equal(x, 0.0), written out so that the decomposition's tests need no call into the
// library's exported helper.
inline bool equals_zero(double x) {
    return std::fabs(x) < 1e-13 || std::fabs(x - 0.0) <= 1e-7 * std::fabs(x);
}

// The size of a square matrix: fixed when compiling the small cases (a 3 x 3 inverse is the
// common one, and known bounds let its loops unroll), given at run time otherwise. The routines
// below run the same operations in the same order either way.
template <uint32_t N> struct FixedSize { static constexpr uint32_t value = N; };
struct RuntimeSize {
    uint32_t value;
};

template <class Rows, class Size>
unsigned long lu_in_place(Rows a, Size size, int* index, double* scale, int* parity,
                          bool* substituted);

// The decomposition behind lu; *substituted tells whether a zero pivot had to be replaced,
// which means the matrix is singular.
unsigned long lu_decompose(const Matrix<double>& A, Matrix<double>* LU, Vector<int>* index,
                           int* parity, bool* substituted) {
    if (LU == nullptr || index == nullptr || parity == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    if (A.rows != A.cols || !has_storage(A)) {
        return RESULT_INVALID_ARGUMENT;
    }
    const uint32_t n = A.rows;
    *LU = A;
    index->resize(n, 0);
    ScratchBuffer<double> scale(n);
    if (!has_storage(*LU) || index->size != n || !scale.ok()) {
        return RESULT_OUT_OF_MEMORY;
    }
    return lu_in_place(LU->data, RuntimeSize{n}, index->data, scale.get(), parity, substituted);
}

// The decomposition on the n rows of a, in place; scale has room for n.
template <class Rows, class Size>
unsigned long lu_in_place(Rows a, Size size, int* index, double* scale, int* parity,
                          bool* substituted) {
    const uint32_t n = size.value;
    *parity = 1;
    *substituted = false;
    for (uint32_t i = 0; i < n; ++i) {
        double big = 0.0;
        for (uint32_t j = 0; j < n; ++j) {
            big = std::max(big, std::fabs(a[i][j]));
        }
        if (equals_zero(big)) {
            math_warn(&g_matrix_log, kMatrixCategory, "The matrix is singular");
            return RESULT_FAILURE;
        }
        scale[i] = 1.0 / big;
    }
    for (uint32_t j = 0; j < n; ++j) {
        for (uint32_t i = 0; i < j; ++i) {
            double sum = 0.0;
            for (uint32_t k = 0; k < i; ++k) {
                sum += a[i][k] * a[k][j];
            }
            a[i][j] -= sum;
        }
        double best = 0.0;
        uint32_t pivot = j;
        for (uint32_t i = j; i < n; ++i) {
            double sum = 0.0;
            for (uint32_t k = 0; k < j; ++k) {
                sum += a[i][k] * a[k][j];
            }
            a[i][j] -= sum;
            const double candidate = scale[i] * std::fabs(a[i][j]);
            // Greater or equal: among equal candidates the last row wins.
            if (candidate >= best) {
                best = candidate;
                pivot = i;
            }
        }
        if (pivot != j) {
            std::swap_ranges(a[pivot], a[pivot] + n, a[j]);
            *parity = -*parity;
            scale[pivot] = scale[j];
        }
        index[j] = static_cast<int>(pivot);
        if (equals_zero(a[j][j])) {
            a[j][j] = 1e-13;
            *substituted = true;
        }
        if (j != n - 1) {
            const double inverse = 1.0 / a[j][j];
            for (uint32_t i = j + 1; i < n; ++i) {
                a[i][j] *= inverse;
            }
        }
    }
    return RESULT_SUCCESS;
}

// Solves LU x = e_j for every column j, x into column j of out (n rows of n). The columns'
// operations interleave, each column's in the order of a solve of its own, so that the
// processor overlaps the columns' divisions.
template <class Rows, class OutRows, class Size>
void lu_solve_identity(Rows a, Size size, const int* index, OutRows out, int* first) {
    const uint32_t n = size.value;
    for (uint32_t i = 0; i < n; ++i) {
        std::fill(out[i], out[i] + n, 0.0);
        out[i][i] = 1.0;
    }
    std::fill(first, first + n, -1);
    for (uint32_t i = 0; i < n; ++i) {
        const int p = index[i];
        for (uint32_t j = 0; j < n; ++j) {
            double sum = out[p][j];
            out[p][j] = out[i][j];
            if (first[j] >= 0) {
                double s = 0.0;
                for (uint32_t k = static_cast<uint32_t>(first[j]); k < i; ++k) {
                    s += a[i][k] * out[k][j];
                }
                sum -= s;
            } else if (sum != 0.0) {
                first[j] = static_cast<int>(i);
            }
            out[i][j] = sum;
        }
    }
    for (uint32_t i = n; i-- > 0;) {
        for (uint32_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (uint32_t k = i + 1; k < n; ++k) {
                s += a[i][k] * out[k][j];
            }
            out[i][j] = (out[i][j] - s) / a[i][i];
        }
    }
}

// invert after its checks, on a copy of A in `a`: the decomposition, the determinant test
// with its fallback to the pseudo-inverse, and the solve into `out`, the rows of Ainv.
template <class Rows, class OutRows, class Size>
unsigned long invert_in_place(Rows a, Size size, const Matrix<double>& A, OutRows out,
                              Matrix<double>* Ainv, int* index, double* scale, int* first) {
    const uint32_t n = size.value;
    int parity = 1;
    bool substituted = false;
    unsigned long result = lu_in_place(a, size, index, scale, &parity, &substituted);
    if (result != RESULT_SUCCESS) {
        math_warn(&g_matrix_log, kMatrixCategory,
                  "Failed computing the LU decomposition of the matrix");
        return result;
    }
    double det = parity;
    for (uint32_t i = 0; i < n; ++i) {
        det *= a[i][i];
    }
    // A zero pivot replaced by 1e-13 leaves a determinant that may still pass the test, but the
    // solution would have huge elements that are no inverse at all: that matrix is singular too.
    if (equals_zero(det) || substituted) {
        math_warn(&g_matrix_log, kMatrixCategory,
                  "The matrix is singular to machine precission. Using the pseudo-inverse "
                  "instead.");
        result = pinvert(A, Ainv);
        if (result != RESULT_SUCCESS) {
            math_warn(&g_matrix_log, kMatrixCategory,
                      "Failed computing the pseudo-inverse of the matrix.");
            return result;
        }
        return RESULT_SUCCESS;
    }
    lu_solve_identity(a, size, index, out, first);
    return RESULT_SUCCESS;
}

// invert of an N x N matrix with every bound known and its storage on the stack.
template <uint32_t N> unsigned long invert_fixed(const Matrix<double>& A, Matrix<double>* Ainv) {
    double a[N][N];
    int index[N];
    double scale[N];
    int first[N];
    for (uint32_t i = 0; i < N; ++i) {
        std::copy(A.data[i], A.data[i] + N, a[i]);
    }
    return invert_in_place(a, FixedSize<N>{}, A, Ainv->data, Ainv, index, scale, first);
}

} // namespace

unsigned long matrix_multiply(const Matrix<double>& A, const Matrix<double>& B, Matrix<double>* C) {
    if (C == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    if (A.cols != B.rows) {
        return RESULT_PRECONDITION_ERROR;
    }
    if (!has_storage(A) || !has_storage(B)) {
        return RESULT_INVALID_ARGUMENT;
    }
    // An output that is also an operand would be overwritten while it is read.
    Matrix<double> separate;
    Matrix<double>* out = (C == &A || C == &B) ? &separate : C;
    out->resize(A.rows, B.cols);
    if (!has_storage(*out)) {
        return RESULT_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < A.rows; ++i) {
        for (uint32_t j = 0; j < B.cols; ++j) {
            double sum = 0.0;
            for (uint32_t k = 0; k < A.cols; ++k) {
                sum += A.data[i][k] * B.data[k][j];
            }
            out->data[i][j] = sum;
        }
    }
    if (out != C) {
        C->swap(separate);
    }
    return RESULT_SUCCESS;
}

unsigned long svd(const Matrix<double>& A, Matrix<double>* U, Vector<double>* W,
                  Matrix<double>* V) {
    if (U == nullptr || W == nullptr || V == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    const uint32_t m = A.rows;
    const uint32_t n = A.cols;
    // The decomposition's loops run over n columns of m rows; a wide matrix would run off them.
    if (m < n) {
        math_warn(&g_matrix_log, kMatrixCategory,
                  "Cannot compute the SVD of a matrix with fewer rows (%u) than columns (%u)", m,
                  n);
        return RESULT_INVALID_ARGUMENT;
    }
    if (!has_storage(A)) {
        return RESULT_INVALID_ARGUMENT;
    }
    *U = A;
    W->resize(n, 0.0);
    V->resize(n, n, 0.0);
    ScratchBuffer<double> work(n);
    if (!has_storage(*U) || W->size != n || !has_storage(*V) || !work.ok()) {
        return RESULT_OUT_OF_MEMORY;
    }
    if (n == 0) {
        return RESULT_SUCCESS;
    }
    const svd_detail::SvdRules rules{true, true};
    if (!svd_detail::golub_reinsch(U->data[0], static_cast<int>(m), static_cast<int>(n), W->data,
                                   V->data[0], work.get(), rules)) {
        math_warn(&g_matrix_log, kMatrixCategory, "No convergence after gzillion iterations");
        return RESULT_FAILURE;
    }
    return RESULT_SUCCESS;
}

unsigned long lu(const Matrix<double>& A, Matrix<double>* LU, Vector<int>* index, int* parity) {
    bool substituted = false;
    return lu_decompose(A, LU, index, parity, &substituted);
}

unsigned long pinvert(const Matrix<double>& A, const Matrix<double>& U, const Vector<double>& W,
                      const Matrix<double>& V, Matrix<double>* Ainv) {
    if (Ainv == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    const uint32_t m = A.rows;
    const uint32_t n = A.cols;
    if (U.rows != m || U.cols != n || W.size != n || V.rows != n || V.cols != n ||
        !has_storage(U) || !has_storage(V) || (n > 0 && W.data == nullptr)) {
        math_warn(&g_matrix_log, kMatrixCategory, "Improper SVD argument sizes to pinvert().");
        return RESULT_INVALID_ARGUMENT;
    }
    if (!reshape_zeroed(Ainv, n, m)) {
        return RESULT_OUT_OF_MEMORY;
    }
    // The cut-off is relative to the largest singular value, wherever the decomposition put it.
    const double largest = n > 0 ? *std::max_element(W.data, W.data + n) : 0.0;
    const double t = std::min(m, n) * largest * 1e-7;
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < m; ++j) {
            double sum = 0.0;
            for (uint32_t k = 0; k < n; ++k) {
                if (W.data[k] > t) {
                    sum += (V.data[i][k] / W.data[k]) * U.data[j][k];
                }
            }
            Ainv->data[i][j] = sum;
        }
    }
    return RESULT_SUCCESS;
}

unsigned long pinvert(const Matrix<double>& A, Matrix<double>* Ainv) {
    if (Ainv == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    Matrix<double> U;
    Vector<double> W;
    Matrix<double> V;
    const unsigned long result = svd(A, &U, &W, &V);
    if (result != RESULT_SUCCESS) {
        math_warn(&g_matrix_log, kMatrixCategory,
                  "Failed computing the SVD decomposition of the matrix");
        return result;
    }
    return pinvert(A, U, W, V, Ainv);
}

unsigned long invert(const Matrix<double>& A, Matrix<double>* Ainv) {
    if (Ainv == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    if (A.rows != A.cols) {
        return RESULT_INVALID_ARGUMENT;
    }
    const uint32_t n = A.rows;
    if (!reshape_zeroed(Ainv, n, n)) {
        return RESULT_OUT_OF_MEMORY;
    }
    if (!has_storage(A)) {
        math_warn(&g_matrix_log, kMatrixCategory,
                  "Failed computing the LU decomposition of the matrix");
        return RESULT_INVALID_ARGUMENT;
    }
    if (n == 3) {
        return invert_fixed<3>(A, Ainv);
    }
    // The decomposition in scratch storage, on the stack for small matrices.
    ScratchBuffer<double> values(size_t(n) * n);
    ScratchBuffer<double*, 8> rows(n);
    ScratchBuffer<int, 8> index(n);
    ScratchBuffer<double, 8> scale(n);
    ScratchBuffer<int, 8> first(n);
    if (!values.ok() || !rows.ok() || !index.ok() || !scale.ok() || !first.ok()) {
        math_warn(&g_matrix_log, kMatrixCategory,
                  "Failed computing the LU decomposition of the matrix");
        return RESULT_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < n; ++i) {
        rows[i] = values.get() + size_t(i) * n;
        std::copy(A.data[i], A.data[i] + n, rows[i]);
    }
    return invert_in_place(rows.get(), RuntimeSize{n}, A, Ainv->data, Ainv, index.get(),
                           scale.get(), first.get());
}

} // namespace Vudaviz
