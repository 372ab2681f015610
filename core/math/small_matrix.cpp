#include "small_matrix.h"

#include <crvmath/linear_algebra.h>

namespace Vudaviz {

double small_matrix_determinant(const Matrix<double>& a) {
    double* const* m = a.data;
    switch (a.rows) {
    case 0:
        return 0.0;
    case 1:
        return m[0][0];
    case 2:
        return m[0][0] * m[1][1] - m[0][1] * m[1][0];
    case 3:
        return (m[1][1] * m[2][2] - m[2][1] * m[1][2]) * m[0][0] -
               (m[0][1] * m[2][2] - m[0][2] * m[2][1]) * m[1][0] +
               (m[0][1] * m[1][2] - m[1][1] * m[0][2]) * m[2][0];
    default:
        break;
    }
    Matrix<double> lu_form;
    Vector<int> index;
    int parity = 1;
    if (lu(a, &lu_form, &index, &parity) != RESULT_SUCCESS) {
        return 0.0;
    }
    double det = parity;
    for (uint32_t i = 0; i < a.rows; ++i) {
        det *= lu_form.data[i][i];
    }
    return det;
}

void small_matrix_inverse(const Matrix<double>& a, Matrix<double>* out) {
    const uint32_t n = a.rows;
    out->resize(n, n);
    double* const* m = a.data;
    double** r = out->data;
    if (n == 1) {
        r[0][0] = 1.0 / m[0][0];
    } else if (n == 2) {
        const double det = small_matrix_determinant(a);
        r[0][0] = m[1][1] / det;
        r[0][1] = -m[0][1] / det;
        r[1][0] = -m[1][0] / det;
        r[1][1] = m[0][0] / det;
    } else if (n == 3) {
        const double det = small_matrix_determinant(a);
        r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
        r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
        r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
        r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
        r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
        r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
        r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
        r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
        r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    } else if (n > 3) {
        invert(a, out);
    }
}

} // namespace Vudaviz
