#pragma once

// Singular value decomposition of row-major arrays: a (m x n, m >= n) becomes U, w receives the
// n singular values in decreasing order and v (n x n) receives V, so that a = U diag(w) V^T.
// Returns 1 on success; 0 when m < n (arrays untouched) or when the iteration does not
// converge, with a message on standard error.
CRVMATH_API int dsvd(double* a, unsigned m, unsigned n, double* w, double* v);
CRVMATH_API int fsvd(float* a, unsigned m, unsigned n, float* w, float* v);

// Reorders w decreasing, moving the columns of u (m x n) and v (n x n) along.
CRVMATH_API void dsvd_sort_results(double* u, unsigned m, unsigned n, double* w, double* v);
CRVMATH_API void fsvd_sort_results(float* u, unsigned m, unsigned n, float* w, float* v);
