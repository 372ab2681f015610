#pragma once

#include "crvmath/matrix.h"

namespace Vudaviz {

// Outputs are reshaped by the routines and must be other objects than the inputs. Results are
// the codes of the base library's table.

// C = A * B; RESULT_PRECONDITION_ERROR when A.cols != B.rows (C untouched).
CRVMATH_API unsigned long matrix_multiply(const Matrix<double>& A, const Matrix<double>& B,
                                          Matrix<double>* C);

// A (m x n, m >= n) = U diag(W) V^T with U m x n, W of n values >= 0 (NOT sorted) and V n x n.
// RESULT_INVALID_ARGUMENT when A has fewer rows than columns, RESULT_FAILURE when a value does
// not converge.
CRVMATH_API unsigned long svd(const Matrix<double>& A, Matrix<double>* U, Vector<double>* W,
                              Matrix<double>* V);

// Crout decomposition with partial pivoting on implicitly scaled rows: LU holds L (unit
// diagonal) below and U on and above the diagonal of the row-permuted A. RESULT_FAILURE when a
// row is zero; RESULT_INVALID_ARGUMENT when A is not square.
CRVMATH_API unsigned long lu(const Matrix<double>& A, Matrix<double>* LU, Vector<int>* index,
                             int* parity);

// The pseudo-inverse from a given decomposition of A; singular values at or below
// min(m, n) * largest * 1e-7 are left out.
CRVMATH_API unsigned long pinvert(const Matrix<double>& A, const Matrix<double>& U,
                                  const Vector<double>& W, const Matrix<double>& V,
                                  Matrix<double>* Ainv);
CRVMATH_API unsigned long pinvert(const Matrix<double>& A, Matrix<double>* Ainv);

// The inverse by LU. A singular matrix (its determinant below 1e-13 in magnitude, or a zero
// pivot met on the way) gets its pseudo-inverse instead, with a warning and RESULT_SUCCESS; a
// matrix with a row of zeros gives RESULT_FAILURE as lu does.
CRVMATH_API unsigned long invert(const Matrix<double>& A, Matrix<double>* Ainv);

} // namespace Vudaviz
