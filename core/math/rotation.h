#pragma once

namespace Vudaviz {

// R (row-major 3 x 3) of a rotation vector; the identity below an angle of 1e-8.
void rotation_vector_to_matrix(const double* r, double theta, double* R);

// The rotation vector of R. The cosine is clamped to [-1, 1] so that rounding near a half
// turn cannot make the angle NaN.
void rotation_matrix_to_vector(const double* R, double* r);

} // namespace Vudaviz
