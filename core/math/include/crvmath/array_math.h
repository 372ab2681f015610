#pragma once

// Vectors and matrices held in plain arrays of doubles; an m x n matrix is row-major. Outputs of
// the products, transposes and rotation routines must not overlap their inputs.

// Rotation vector (axis times angle) to rotation matrix and back.
CRVMATH_API void rodrigues_to_matrix(const double* r, double* R);
CRVMATH_API void rodrigues_to_vector(const double* R, double* r);
// Also J (9 x 3): J[3a + b][c] = dR[a][b] / dr[c].
CRVMATH_API void rodrigues_to_matrix_with_derivs(const double* r, double* R, double* J);

CRVMATH_API double vector_norm(const double* v, int n);
CRVMATH_API double vector_dot(const double* a, const double* b, int n);
CRVMATH_API double vector_dist(const double* a, const double* b, int n);
CRVMATH_API void vector_cross(const double* a, const double* b, double* c);

CRVMATH_API void matrix_zero(double* A, int m, int n);
CRVMATH_API void matrix_add(const double* A, const double* B, int m, int n, double* C);
CRVMATH_API void matrix_subtract(const double* A, const double* B, int m, int n, double* C);
// C (m x p) = A (m x n) * B (n x p).
CRVMATH_API void matrix_mult(const double* A, const double* B, int m, int n, int p, double* C);
// C (m x p) = A (m x n) * B^T, B stored p x n.
CRVMATH_API void matrix_mult_normal_transpose(const double* A, const double* B, int m, int n, int p,
                                              double* C);
// C (m x p) = A^T * B, A stored n x m, B stored n x p.
CRVMATH_API void matrix_mult_transpose_normal(const double* A, const double* B, int m, int n, int p,
                                              double* C);
// C (n x n) = A^T * A for A (m x n).
CRVMATH_API void matrix_symmetric_product(const double* A, int m, int n, double* C);
CRVMATH_API void matrix_transpose(const double* A, int m, int n, double* B);
CRVMATH_API void matrix_transpose_inplace(double* A, int m, int n);
// Elements strictly between -t and t become 0.
CRVMATH_API void matrix_threshold(double* A, int m, int n, double t);

// B (n x n) = A^-1 through the SVD. A singular A gives infinite elements; when the
// decomposition fails B is all NaN.
CRVMATH_API void matrix_invert(const double* A, int n, double* B);
// P (n x m) = pseudo-inverse of A (m x n); singular values at or below
// largest * min(m, n) * 1e-7 are dropped. When the decomposition fails P is all NaN.
CRVMATH_API void matrix_pinvert(const double* A, int m, int n, double* P);
// Largest over smallest singular value; NaN when the decomposition fails.
CRVMATH_API double matrix_cond(const double* A, int m, int n);
