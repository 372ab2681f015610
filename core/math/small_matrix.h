#pragma once

#include <crvmath/matrix.h>

namespace Vudaviz {

// Determinant and inverse of a square matrix written out for sizes 1 to 3 and by LU decomposition
// above; shared by the Gaussian and the Kalman filter.
double small_matrix_determinant(const Matrix<double>& a);
// The output is reshaped to n x n first. A singular matrix of size 1 to 3 gives infinities, as
// the written-out formulas do; callers check the determinant first.
void small_matrix_inverse(const Matrix<double>& a, Matrix<double>* out);

} // namespace Vudaviz
