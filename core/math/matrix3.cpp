#include "crvmath/matrix3.h"

#include "crvmath/numeric.h"
#include "math_log.h"
#include "rotation.h"

#include <crvbase/result_code.h>

#include <cmath>
#include <utility>

namespace Vudaviz {

VIZI_LOG_DEFINE(Matrix3, "Vudaviz.Core.Math.Matrix3")

void Matrix3::init() {
    rows_[0] = m_;
    rows_[1] = m_ + 3;
    rows_[2] = m_ + 6;
}

Matrix3::Matrix3() : m_{} {
    init();
}

Matrix3::Matrix3(double m00, double m01, double m02, double m10, double m11, double m12, double m20,
                 double m21, double m22)
    : m_{m00, m01, m02, m10, m11, m12, m20, m21, m22} {
    init();
}

Matrix3::Matrix3(const double* values) {
    for (int i = 0; i < 9; ++i) {
        m_[i] = values[i];
    }
    init();
}

Matrix3::Matrix3(const Matrix3& other) : Matrix3(other.m_) {}

Matrix3::Matrix3(const Vector3& a, const Vector3& b, const Vector3& c) : m_{} {
    init();
    set(a, b, c);
}

Matrix3::Matrix3(const EulerAngles& angles) : m_{} {
    init();
    set(angles);
}

Matrix3::Matrix3(const Vector3& rotation_vector) : m_{} {
    init();
    set_rotation_vector(rotation_vector);
}

Matrix3& Matrix3::operator=(const Matrix3& other) {
    if (this == &other)
        return *this;
    for (int i = 0; i < 9; ++i) {
        m_[i] = other.m_[i];
    }
    return *this;
}

Matrix3& Matrix3::set(const Vector3& a, const Vector3& b, const Vector3& c) {
    return set(a[0], b[0], c[0], a[1], b[1], c[1], a[2], b[2], c[2]);
}

Matrix3& Matrix3::set(double m00, double m01, double m02, double m10, double m11, double m12,
                      double m20, double m21, double m22) {
    const double values[9] = {m00, m01, m02, m10, m11, m12, m20, m21, m22};
    for (int i = 0; i < 9; ++i) {
        m_[i] = values[i];
    }
    return *this;
}

Matrix3& Matrix3::set(const EulerAngles& angles) {
    const double s0 = std::sin(angles[0]), c0 = std::cos(angles[0]);
    const double s1 = std::sin(angles[1]), c1 = std::cos(angles[1]);
    const double s2 = std::sin(angles[2]), c2 = std::cos(angles[2]);
    return set(c1 * c0, s2 * s1 * c0 - c2 * s0, c2 * s1 * c0 + s2 * s0, //
               c1 * s0, s2 * s1 * s0 + c2 * c0, c2 * s1 * s0 - s2 * c0, //
               -s1, s2 * c1, c2 * c1);
}

Matrix3& Matrix3::set_rotation_vector(const Vector3& r) {
    const double planar = std::sqrt(r[0] * r[0] + r[1] * r[1]);
    const double theta = std::sqrt(r[2] * r[2] + planar * planar);
    rotation_vector_to_matrix(r.get_data(), theta, m_);
    return *this;
}

Matrix3& Matrix3::clear() {
    zeros();
    return *this;
}

void Matrix3::zeros() {
    set(0, 0, 0, 0, 0, 0, 0, 0, 0);
}
void Matrix3::ones() {
    set(1, 1, 1, 1, 1, 1, 1, 1, 1);
}
void Matrix3::eye() {
    set(1, 0, 0, 0, 1, 0, 0, 0, 1);
}

void Matrix3::set_row(const Vector3& v, int row) {
    for (int j = 0; j < 3; ++j) {
        rows_[row][j] = v[j];
    }
}

void Matrix3::set_col(const Vector3& v, int col) {
    for (int i = 0; i < 3; ++i) {
        rows_[i][col] = v[i];
    }
}

Matrix3& Matrix3::transpose() {
    std::swap(m_[1], m_[3]);
    std::swap(m_[2], m_[6]);
    std::swap(m_[5], m_[7]);
    return *this;
}

Matrix3& Matrix3::operator+=(const Matrix3& b) {
    for (int i = 0; i < 9; ++i) {
        m_[i] += b.m_[i];
    }
    return *this;
}

Matrix3& Matrix3::operator-=(const Matrix3& b) {
    for (int i = 0; i < 9; ++i) {
        m_[i] -= b.m_[i];
    }
    return *this;
}

Matrix3& Matrix3::operator*=(double f) {
    for (double& v : m_) {
        v *= f;
    }
    return *this;
}

Matrix3& Matrix3::operator*=(const Matrix3& b) {
    return *this = *this * b;
}

Matrix3 Matrix3::operator+(const Matrix3& b) const {
    return Matrix3(*this) += b;
}
Matrix3 Matrix3::operator-(const Matrix3& b) const {
    return Matrix3(*this) -= b;
}
Matrix3 Matrix3::operator*(double f) const {
    return Matrix3(*this) *= f;
}
Matrix3 Matrix3::operator-() const {
    return *this * -1.0;
}

Matrix3 Matrix3::operator*(const Matrix3& b) const {
    Matrix3 c;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            c.rows_[i][j] = rows_[i][0] * b.rows_[0][j] + rows_[i][1] * b.rows_[1][j] +
                            rows_[i][2] * b.rows_[2][j];
        }
    }
    return c;
}

Vector3 Matrix3::operator*(const Vector3& v) const {
    Vector3 out;
    for (int i = 0; i < 3; ++i) {
        out[i] = rows_[i][0] * v[0] + rows_[i][1] * v[1] + rows_[i][2] * v[2];
    }
    return out;
}

Vector3 operator*(const Vector3& v, const Matrix3& m) {
    Vector3 out;
    for (int j = 0; j < 3; ++j) {
        out[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j];
    }
    return out;
}

bool Matrix3::operator==(const Matrix3& b) const {
    for (int i = 0; i < 9; ++i) {
        if (!double_equal(m_[i], b.m_[i])) {
            return false;
        }
    }
    return true;
}

bool Matrix3::operator!=(const Matrix3& b) const {
    return !(*this == b);
}

double Matrix3::det() const {
    const double* a = m_;
    return a[0] * (a[4] * a[8] - a[7] * a[5]) - a[3] * (a[1] * a[8] - a[7] * a[2]) +
           a[6] * (a[1] * a[5] - a[4] * a[2]);
}

double Matrix3::determinant() const {
    return det();
}

unsigned long Matrix3::inverse(Matrix3* out) const {
    if (out == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    const double d = det();
    if (double_equal(d, 0.0)) {
        math_warn(&Matrix3__vizi_log, Matrix3__vizi_log_category_name,
                  "The matrix is not invertible");
        return RESULT_PRECONDITION_ERROR;
    }
    const double f = 1.0 / d;
    const double* a = m_;
    out->set((a[4] * a[8] - a[5] * a[7]) * f, (a[2] * a[7] - a[1] * a[8]) * f,
             (a[1] * a[5] - a[2] * a[4]) * f, //
             (a[5] * a[6] - a[3] * a[8]) * f, (a[0] * a[8] - a[2] * a[6]) * f,
             (a[2] * a[3] - a[0] * a[5]) * f, //
             (a[3] * a[7] - a[4] * a[6]) * f, (a[1] * a[6] - a[0] * a[7]) * f,
             (a[0] * a[4] - a[1] * a[3]) * f);
    return RESULT_SUCCESS;
}

unsigned long Matrix3::inv(Matrix3* out) const {
    return inverse(out);
}

void Matrix3::get_rotation_vector(Vector3* out) const {
    double r[3];
    rotation_matrix_to_vector(m_, r);
    out->set(r[0], r[1], r[2]);
}

bool Matrix3::quick_check(double m00, double m01, double m02, double m10, double m11, double m12,
                          double m20, double m21, double m22) const {
    const double values[9] = {m00, m01, m02, m10, m11, m12, m20, m21, m22};
    for (int i = 0; i < 9; ++i) {
        if (!double_equal(m_[i], values[i])) {
            return false;
        }
    }
    return true;
}

bool Matrix3::is_zeros() const {
    return quick_check(0, 0, 0, 0, 0, 0, 0, 0, 0);
}
bool Matrix3::is_ones() const {
    return quick_check(1, 1, 1, 1, 1, 1, 1, 1, 1);
}
bool Matrix3::is_eye() const {
    return quick_check(1, 0, 0, 0, 1, 0, 0, 0, 1);
}

} // namespace Vudaviz
