#pragma once

#include <crvbase/logging.h>

namespace Vudaviz {

class Matrix3;
class Vector3;

// A rotation as yaw (about z), pitch (about y) and roll (about x), in that index order, standing
// for Rz(yaw) * Ry(pitch) * Rx(roll).
class CRVMATH_API EulerAngles {
public:
    EulerAngles() : a_{0.0, 0.0, 0.0} {}
    EulerAngles(double angle0, double angle1, double angle2) : a_{angle0, angle1, angle2} {}
    explicit EulerAngles(const double* values) : a_{values[0], values[1], values[2]} {}
    EulerAngles(const EulerAngles& other) = default;
    explicit EulerAngles(const Matrix3& rotation);

    EulerAngles& operator=(const EulerAngles& other) = default;
    EulerAngles& operator=(const double* values);

    void set(double angle0, double angle1, double angle2);
    // The angles of a rotation matrix, each wrapped into [-pi, pi].
    void set(const Matrix3& rotation);
    void clear();

    double& operator[](int i) { return a_[i]; }
    double& operator[](unsigned i) { return a_[i]; }
    const double& operator[](int i) const { return a_[i]; }
    const double& operator[](unsigned i) const { return a_[i]; }
    operator double const*() const { return a_; }
    const double* get_data() const { return a_; }

    explicit operator bool() const { return true; }

    EulerAngles& operator*=(double f);
    EulerAngles operator*(double f) const;

    // Angles that differ by whole turns are equal.
    bool operator==(const EulerAngles& b) const;
    bool operator!=(const EulerAngles& b) const;

    EulerAngles& bound_angles();

    // The image of the x axis.
    operator Vector3() const;
    // The images of the x, y and z axes; a null pointer is skipped.
    void to_axis(Vector3* x, Vector3* y, Vector3* z) const;

    VIZI_LOG_DECLARE(EulerAngles)

private:
    double a_[3];
};

} // namespace Vudaviz
