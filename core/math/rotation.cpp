#include "rotation.h"

#include "crvmath/array_math.h"

#include <algorithm>
#include <cmath>

namespace Vudaviz {

void rotation_vector_to_matrix(const double* r, double theta, double* R) {
    if (theta < 1e-8) {
        for (int i = 0; i < 9; ++i) {
            R[i] = (i % 4 == 0) ? 1.0 : 0.0;
        }
        return;
    }
    const double kx = r[0] / theta, ky = r[1] / theta, kz = r[2] / theta;
    const double c = std::cos(theta), s = std::sin(theta), v = 1.0 - c;
    R[0] = kx * kx * v + c;
    R[4] = ky * ky * v + c;
    R[8] = kz * kz * v + c;
    R[1] = kx * ky * v - kz * s;
    R[3] = kx * ky * v + kz * s;
    R[2] = kx * kz * v + ky * s;
    R[6] = kx * kz * v - ky * s;
    R[5] = ky * kz * v - kx * s;
    R[7] = ky * kz * v + kx * s;
}

void rotation_matrix_to_vector(const double* R, double* r) {
    const double x = std::clamp((R[0] + R[4] + R[8] - 1.0) * 0.5, -1.0, 1.0);
    const double theta = std::acos(x);
    const double s = std::sin(theta);
    if (s >= 1e-5) {
        const double k = theta / s * 0.5;
        r[0] = (R[7] - R[5]) * k;
        r[1] = (R[2] - R[6]) * k;
        r[2] = (R[3] - R[1]) * k;
    } else if (x > 0.0) {
        r[0] = r[1] = r[2] = 0.0;
    } else {
        // Near a half turn; a diagonal element a hair below -1 must not make the root NaN.
        auto half_root = [](double d) { return std::sqrt(std::max(0.0, (d + 1.0) * 0.5)); };
        r[0] = half_root(R[0]) * theta;
        r[1] = half_root(R[4]) * theta;
        r[2] = half_root(R[8]) * theta;
        if (R[1] < 0.0) {
            r[1] = -r[1];
        }
        if (R[2] < 0.0) {
            r[2] = -r[2];
        }
    }
}

} // namespace Vudaviz

void rodrigues_to_matrix(const double* r, double* R) {
    const double theta = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    Vudaviz::rotation_vector_to_matrix(r, theta, R);
}

void rodrigues_to_vector(const double* R, double* r) {
    Vudaviz::rotation_matrix_to_vector(R, r);
}

void rodrigues_to_matrix_with_derivs(const double* r, double* R, double* J) {
    const double theta = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    Vudaviz::rotation_vector_to_matrix(r, theta, R);
    if (theta < 1e-8) {
        // Derivative of I + [r]x.
        matrix_zero(J, 9, 3);
        J[1 * 3 + 2] = -1.0;
        J[2 * 3 + 1] = 1.0;
        J[3 * 3 + 2] = 1.0;
        J[5 * 3 + 0] = -1.0;
        J[6 * 3 + 1] = -1.0;
        J[7 * 3 + 0] = 1.0;
        return;
    }
    const double w[3] = {r[0] / theta, r[1] / theta, r[2] / theta};
    const double c = std::cos(theta), s = std::sin(theta), C = 1.0 - c;
    // [x]x of a vector, element (a, b).
    auto skew = [](const double* x, int a, int b) {
        const double m[9] = {0.0, -x[2], x[1], x[2], 0.0, -x[0], -x[1], x[0], 0.0};
        return m[a * 3 + b];
    };
    // Derivatives of R's elements with respect to (w1, w2, w3, theta): 9 x 4.
    double dR_dw[36];
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            double* row = dR_dw + (a * 3 + b) * 4;
            for (int i = 0; i < 3; ++i) {
                const double e[3] = {i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0};
                row[i] = C * (e[a] * w[b] + w[a] * e[b]) + s * skew(e, a, b);
            }
            row[3] = (a == b ? -s : 0.0) + s * w[a] * w[b] + c * skew(w, a, b);
        }
    }
    // Derivatives of (w1, w2, w3, theta) with respect to r: 4 x 3.
    double dw_dr[12];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            dw_dr[i * 3 + j] = ((i == j ? 1.0 : 0.0) - w[i] * w[j]) / theta;
        }
        dw_dr[9 + i] = w[i];
    }
    matrix_mult(dR_dw, dw_dr, 9, 4, 3, J);
}
