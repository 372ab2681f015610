#pragma once

namespace Vudaviz {

// A point or direction in the plane.
class CRVMATH_API Vector2 {
public:
    Vector2() : v_{0.0, 0.0} {}
    Vector2(double x, double y) : v_{x, y} {}
    explicit Vector2(const double* values) : v_{values[0], values[1]} {}
    Vector2(const Vector2& other) = default;

    Vector2& operator=(const Vector2& other) = default;
    Vector2& operator=(const double* values);

    void set(double x, double y);
    void clear();

    double& operator[](int i) { return v_[i]; }
    double& operator[](unsigned i) { return v_[i]; }
    const double& operator[](int i) const { return v_[i]; }
    const double& operator[](unsigned i) const { return v_[i]; }
    operator double const*() const { return v_; }

    Vector2& operator+=(const Vector2& b);
    Vector2& operator-=(const Vector2& b);
    Vector2& operator*=(double f);
    Vector2 operator+(const Vector2& b) const;
    Vector2 operator-(const Vector2& b) const;
    Vector2 operator-() const;
    Vector2 operator*(double f) const;

    double dot(const Vector2& b) const;
    double norm() const;

    bool operator==(const Vector2& b) const;
    bool operator!=(const Vector2& b) const;

    // Expresses the vector in axes turned by +angle, i.e. turns it by -angle.
    void rotate(const double& angle);

private:
    double v_[2];
};

CRVMATH_API Vector2 operator*(double f, const Vector2& v);

} // namespace Vudaviz
