#include "crvmath/vector3.h"
#include "crvmath/euler_angles.h"
#include "crvmath/matrix3.h"
#include "crvmath/numeric.h"

#include <cmath>
#include <numbers>

namespace Vudaviz {

Vector3::Vector3(const Matrix3& rotation) : v_{0.0, 0.0, 0.0} {
    rotation.get_rotation_vector(this);
}

Vector3& Vector3::operator=(const double* values) {
    v_[0] = values[0];
    v_[1] = values[1];
    v_[2] = values[2];
    return *this;
}

void Vector3::set(double x, double y, double z) {
    v_[0] = x;
    v_[1] = y;
    v_[2] = z;
}

void Vector3::set(const double* values) {
    if (values != nullptr) {
        *this = values;
    }
}

void Vector3::clear() {
    set(0.0, 0.0, 0.0);
}

Vector3::operator bool() const {
    return v_[0] != 0.0 || v_[1] != 0.0 || v_[2] != 0.0;
}

double Vector3::lengthsquared() const {
    return v_[0] * v_[0] + v_[1] * v_[1] + v_[2] * v_[2];
}

double Vector3::length() const {
    return std::sqrt(lengthsquared());
}

double Vector3::norm() const {
    return length();
}

double Vector3::normalize() {
    if (v_[0] == 0.0 && v_[1] == 0.0 && v_[2] == 0.0) {
        return 0.0;
    }
    const double len = length();
    *this *= 1.0 / len;
    return len;
}

Vector3& Vector3::operator+=(const Vector3& b) {
    for (int i = 0; i < 3; ++i) {
        v_[i] += b.v_[i];
    }
    return *this;
}

Vector3& Vector3::operator-=(const Vector3& b) {
    for (int i = 0; i < 3; ++i) {
        v_[i] -= b.v_[i];
    }
    return *this;
}

Vector3& Vector3::operator*=(double f) {
    for (double& c : v_) {
        c *= f;
    }
    return *this;
}

Vector3 Vector3::operator+(const Vector3& b) const {
    return Vector3(*this) += b;
}
Vector3 Vector3::operator-(const Vector3& b) const {
    return Vector3(*this) -= b;
}
Vector3 Vector3::operator-() const {
    return *this * -1.0;
}
Vector3 Vector3::operator*(double f) const {
    return Vector3(*this) *= f;
}

double Vector3::dot(const Vector3& b) const {
    return v_[0] * b.v_[0] + v_[1] * b.v_[1] + v_[2] * b.v_[2];
}

Vector3 Vector3::cross(const Vector3& b) const {
    return Vector3(v_[1] * b.v_[2] - v_[2] * b.v_[1], v_[2] * b.v_[0] - v_[0] * b.v_[2],
                   v_[0] * b.v_[1] - v_[1] * b.v_[0]);
}

bool Vector3::operator==(const Vector3& b) const {
    return double_equal(v_[0], b.v_[0]) && double_equal(v_[1], b.v_[1]) &&
           double_equal(v_[2], b.v_[2]);
}

bool Vector3::operator!=(const Vector3& b) const {
    return !(*this == b);
}

bool Vector3::operator<(const Vector3& b) const {
    if (v_[0] < b.v_[0]) {
        return true;
    }
    if (!double_equal(v_[0], b.v_[0])) {
        return false;
    }
    if (v_[1] < b.v_[1]) {
        return true;
    }
    return double_equal(v_[1], b.v_[1]) && v_[2] < b.v_[2];
}

void Vector3::set_rotation_matrix(const Matrix3& rotation) {
    rotation.get_rotation_vector(this);
}

Vector3::operator EulerAngles() const {
    constexpr double kHalfPi = std::numbers::pi / 2.0;
    const double x = v_[0];
    const double y = v_[1];
    const double z = v_[2];
    if (x != 0.0) {
        return EulerAngles(std::atan2(y, x), -std::atan2(z, std::sqrt(x * x + y * y)), 0.0);
    }
    if (y != 0.0) {
        return EulerAngles(y > 0.0 ? kHalfPi : -kHalfPi, -std::atan2(z, std::sqrt(y * y + x * x)),
                           0.0);
    }
    return EulerAngles(0.0, z >= 0.0 ? -kHalfPi : kHalfPi, 0.0);
}

Vector3 operator*(double f, const Vector3& v) {
    return v * f;
}
double dot(const Vector3& a, const Vector3& b) {
    return a.dot(b);
}
Vector3 cross(const Vector3& a, const Vector3& b) {
    return a.cross(b);
}

} // namespace Vudaviz
