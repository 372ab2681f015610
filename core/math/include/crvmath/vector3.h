#pragma once

namespace Vudaviz {

class Matrix3;
class EulerAngles;

// A point or direction in space.
class CRVMATH_API Vector3 {
public:
    Vector3() : v_{0.0, 0.0, 0.0} {}
    Vector3(double x, double y, double z) : v_{x, y, z} {}
    explicit Vector3(const double* values) : v_{values[0], values[1], values[2]} {}
    Vector3(const Vector3& other) = default;
    // The rotation vector of a rotation matrix.
    explicit Vector3(const Matrix3& rotation);

    Vector3& operator=(const Vector3& other) = default;
    Vector3& operator=(const double* values);

    void set(double x, double y, double z);
    void set(const double* values);
    void clear();

    double& operator[](int i) { return v_[i]; }
    double& operator[](unsigned i) { return v_[i]; }
    const double& operator[](int i) const { return v_[i]; }
    const double& operator[](unsigned i) const { return v_[i]; }
    operator double const*() const { return v_; }
    const double* get_data() const { return v_; }

    // True when any component is non-zero (NaN counts as non-zero).
    explicit operator bool() const;

    double lengthsquared() const;
    double length() const;
    double norm() const;
    // Returns the length before normalising; the zero vector stays zero and gives 0.
    double normalize();

    Vector3& operator+=(const Vector3& b);
    Vector3& operator-=(const Vector3& b);
    Vector3& operator*=(double f);
    Vector3 operator+(const Vector3& b) const;
    Vector3 operator-(const Vector3& b) const;
    Vector3 operator-() const;
    Vector3 operator*(double f) const;

    double dot(const Vector3& b) const;
    Vector3 cross(const Vector3& b) const;

    bool operator==(const Vector3& b) const;
    bool operator!=(const Vector3& b) const;
    // Exact "less", tolerant "equal", compared x, then y, then z.
    bool operator<(const Vector3& b) const;

    void set_rotation_matrix(const Matrix3& rotation);
    // The yaw and pitch that turn the x axis into this direction; roll 0.
    operator EulerAngles() const;

private:
    double v_[3];
};

CRVMATH_API Vector3 operator*(double f, const Vector3& v);
CRVMATH_API double dot(const Vector3& a, const Vector3& b);
CRVMATH_API Vector3 cross(const Vector3& a, const Vector3& b);

} // namespace Vudaviz
