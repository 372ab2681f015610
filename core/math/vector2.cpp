#include "crvmath/vector2.h"

#include "crvmath/numeric.h"

#include <cmath>

namespace Vudaviz {

Vector2& Vector2::operator=(const double* values) {
    set(values[0], values[1]);
    return *this;
}

void Vector2::set(double x, double y) {
    v_[0] = x;
    v_[1] = y;
}

void Vector2::clear() {
    set(0.0, 0.0);
}

Vector2& Vector2::operator+=(const Vector2& b) {
    v_[0] += b.v_[0];
    v_[1] += b.v_[1];
    return *this;
}

Vector2& Vector2::operator-=(const Vector2& b) {
    v_[0] -= b.v_[0];
    v_[1] -= b.v_[1];
    return *this;
}

Vector2& Vector2::operator*=(double f) {
    v_[0] *= f;
    v_[1] *= f;
    return *this;
}

Vector2 Vector2::operator+(const Vector2& b) const {
    return Vector2(*this) += b;
}
Vector2 Vector2::operator-(const Vector2& b) const {
    return Vector2(*this) -= b;
}
Vector2 Vector2::operator-() const {
    return *this * -1.0;
}
Vector2 Vector2::operator*(double f) const {
    return Vector2(*this) *= f;
}

double Vector2::dot(const Vector2& b) const {
    return v_[0] * b.v_[0] + v_[1] * b.v_[1];
}

double Vector2::norm() const {
    return std::sqrt(v_[0] * v_[0] + v_[1] * v_[1]);
}

bool Vector2::operator==(const Vector2& b) const {
    return double_equal(v_[0], b.v_[0]) && double_equal(v_[1], b.v_[1]);
}

bool Vector2::operator!=(const Vector2& b) const {
    return !(*this == b);
}

void Vector2::rotate(const double& angle) {
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    const double x = v_[0];
    const double y = v_[1];
    v_[0] = c * x + s * y;
    v_[1] = c * y - s * x;
}

Vector2 operator*(double f, const Vector2& v) {
    return v * f;
}

} // namespace Vudaviz
