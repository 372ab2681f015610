#include "crvmath/matrix2.h"

#include "crvmath/numeric.h"
#include "math_log.h"

#include <crvbase/result_code.h>

#include <utility>

namespace Vudaviz {

VIZI_LOG_DEFINE(Matrix2, "Vudaviz.Core.Math.Matrix2")

void Matrix2::init() {
    rows_[0] = m_;
    rows_[1] = m_ + 2;
}

Matrix2::Matrix2() : m_{} {
    init();
}

Matrix2::Matrix2(double m00, double m01, double m10, double m11) : m_{m00, m01, m10, m11} {
    init();
}

Matrix2::Matrix2(const double* values) : m_{values[0], values[1], values[2], values[3]} {
    init();
}

Matrix2::Matrix2(const Matrix2& other) : Matrix2(other.m_) {}

Matrix2::Matrix2(const Vector2& a, const Vector2& b) : m_{} {
    init();
    set(a, b);
}

Matrix2& Matrix2::operator=(const Matrix2& other) {
    if (this == &other)
        return *this;
    for (int i = 0; i < 4; ++i) {
        m_[i] = other.m_[i];
    }
    return *this;
}

Matrix2& Matrix2::set(const Vector2& a, const Vector2& b) {
    return set(a[0], b[0], a[1], b[1]);
}

Matrix2& Matrix2::set(double m00, double m01, double m10, double m11) {
    m_[0] = m00;
    m_[1] = m01;
    m_[2] = m10;
    m_[3] = m11;
    return *this;
}

Matrix2& Matrix2::clear() {
    zeros();
    return *this;
}

void Matrix2::zeros() {
    set(0, 0, 0, 0);
}
void Matrix2::ones() {
    set(1, 1, 1, 1);
}
void Matrix2::eye() {
    set(1, 0, 0, 1);
}

void Matrix2::set_row(const Vector2& v, int row) {
    rows_[row][0] = v[0];
    rows_[row][1] = v[1];
}

void Matrix2::set_col(const Vector2& v, int col) {
    rows_[0][col] = v[0];
    rows_[1][col] = v[1];
}

Matrix2& Matrix2::transpose() {
    std::swap(m_[1], m_[2]);
    return *this;
}

Matrix2& Matrix2::operator+=(const Matrix2& b) {
    for (int i = 0; i < 4; ++i) {
        m_[i] += b.m_[i];
    }
    return *this;
}

Matrix2& Matrix2::operator-=(const Matrix2& b) {
    for (int i = 0; i < 4; ++i) {
        m_[i] -= b.m_[i];
    }
    return *this;
}

Matrix2& Matrix2::operator*=(double f) {
    for (double& v : m_) {
        v *= f;
    }
    return *this;
}

Matrix2& Matrix2::operator*=(const Matrix2& b) {
    return *this = *this * b;
}

Matrix2 Matrix2::operator+(const Matrix2& b) const {
    return Matrix2(*this) += b;
}
Matrix2 Matrix2::operator-(const Matrix2& b) const {
    return Matrix2(*this) -= b;
}
Matrix2 Matrix2::operator*(double f) const {
    return Matrix2(*this) *= f;
}
Matrix2 Matrix2::operator-() const {
    return *this * -1.0;
}

Matrix2 Matrix2::operator*(const Matrix2& b) const {
    return Matrix2(m_[0] * b.m_[0] + m_[1] * b.m_[2], m_[0] * b.m_[1] + m_[1] * b.m_[3],
                   m_[2] * b.m_[0] + m_[3] * b.m_[2], m_[2] * b.m_[1] + m_[3] * b.m_[3]);
}

Vector2 Matrix2::operator*(const Vector2& v) const {
    return Vector2(m_[0] * v[0] + m_[1] * v[1], m_[2] * v[0] + m_[3] * v[1]);
}

bool Matrix2::operator==(const Matrix2& b) const {
    for (int i = 0; i < 4; ++i) {
        if (!double_equal(m_[i], b.m_[i])) {
            return false;
        }
    }
    return true;
}

bool Matrix2::operator!=(const Matrix2& b) const {
    return !(*this == b);
}

double Matrix2::det() const {
    return m_[0] * m_[3] - m_[1] * m_[2];
}

double Matrix2::determinant() const {
    return det();
}

unsigned long Matrix2::inverse(Matrix2* out) const {
    if (out == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    const double d = m_[3] * m_[0] - m_[1] * m_[2];
    if (double_equal(d, 0.0)) {
        math_warn(&Matrix2__vizi_log, Matrix2__vizi_log_category_name,
                  "The matrix is not invertible");
        return RESULT_PRECONDITION_ERROR;
    }
    const double f = 1.0 / d;
    out->set(f * m_[3], -f * m_[1], -f * m_[2], f * m_[0]);
    return RESULT_SUCCESS;
}

unsigned long Matrix2::inv(Matrix2* out) const {
    return inverse(out);
}

bool Matrix2::quick_check(double m00, double m01, double m10, double m11) const {
    return double_equal(m_[0], m00) && double_equal(m_[1], m01) && double_equal(m_[2], m10) &&
           double_equal(m_[3], m11);
}

bool Matrix2::is_zeros() const {
    return quick_check(0, 0, 0, 0);
}
bool Matrix2::is_ones() const {
    return quick_check(1, 1, 1, 1);
}
bool Matrix2::is_eye() const {
    return quick_check(1, 0, 0, 1);
}

} // namespace Vudaviz
