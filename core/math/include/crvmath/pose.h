#pragma once

#include "crvmath/matrix3.h"
#include "crvmath/vector2.h"
#include "crvmath/vector3.h"

#include <crvbase/array.h>

#include <iosfwd>

namespace Vudaviz {

class Pose3D;

// A position in the plane with a heading (radians). Composes like a rigid transform.
class CRVMATH_API Pose2D {
public:
    double x;
    double y;
    double theta;

    Pose2D(double x = 0.0, double y = 0.0, double theta = 0.0) : x(x), y(y), theta(theta) {}
    Pose2D(const Pose2D& other) = default;
    // Elements 0, 1 and 2; a missing element reads as 0.
    explicit Pose2D(const DoubleArray& values);
    explicit Pose2D(const Pose3D& pose);
    Pose2D& operator=(const Pose2D& other) = default;
    // Derived poses are deleted through this base.
    virtual ~Pose2D() = default;

    virtual Pose2D inv() const;
    virtual Pose2D operator*(const Pose2D& b) const;
    virtual Vector3 position_vector() const;
    virtual Vector2 vector2() const;
    virtual DoubleArray double_array() const;
    virtual double distance_to(const Pose2D& b) const;
    virtual double angle_to(const Pose2D& b) const;
    // x, y and the heading of a spatial pose; *tilt gets the rotation's angle out of the
    // plane, *z the height (each when not null).
    virtual void from_3d(const Pose3D& pose, double* tilt, double* z);
};

// A planar pose with a 3 x 3 covariance over (x, y, theta), row-major.
class CRVMATH_API PoseCov2D : public Pose2D {
public:
    double xyh_covariance[9];

    PoseCov2D();
    PoseCov2D(const PoseCov2D& other) = default;
    explicit PoseCov2D(const Pose2D& pose);
    PoseCov2D& operator=(const PoseCov2D& other) = default;

    void set_xyh_covariance(const double* covariance);
    const double* get_xyh_covariance() const { return xyh_covariance; }

    using Pose2D::operator*;
    // The composed pose with the covariance propagated through both operands.
    PoseCov2D operator*(const PoseCov2D& b) const;

    void print(std::ostream& os) const;
};

class CRVMATH_API Pose2DT : public Pose2D {
public:
    double timestamp;

    Pose2DT(double x = 0.0, double y = 0.0, double theta = 0.0, double timestamp = 0.0)
        : Pose2D(x, y, theta), timestamp(timestamp) {}
    Pose2DT(const Pose2D& pose, double timestamp) : Pose2D(pose), timestamp(timestamp) {}
    Pose2DT(const Pose2DT& other) = default;
    // Elements 0 to 2, and element 3 as the timestamp when present (else 0).
    explicit Pose2DT(const DoubleArray& values);
    Pose2DT& operator=(const Pose2DT& other) = default;

    // [x, y, theta, timestamp].
    DoubleArray double_array() const override;
};

class CRVMATH_API PoseCov2DT : public PoseCov2D {
public:
    double timestamp;

    PoseCov2DT();
    PoseCov2DT(const PoseCov2D& pose, double timestamp);
    explicit PoseCov2DT(const Pose2DT& pose);
    PoseCov2DT(const PoseCov2DT& other) = default;
    PoseCov2DT& operator=(const PoseCov2DT& other) = default;

    using PoseCov2D::operator*;
    // Carries the later of the two timestamps.
    PoseCov2DT operator*(const PoseCov2DT& b) const;
    // Carries this pose's timestamp.
    PoseCov2DT operator*(const PoseCov2D& b) const;
};

// a * b carrying b's timestamp.
CRVMATH_API PoseCov2DT operator*(const PoseCov2D& a, const PoseCov2DT& b);

// A spatial pose: rotation, then translation.
class CRVMATH_API Pose3D {
public:
    Vector3 translation;
    Matrix3 rotation;

    Pose3D();
    explicit Pose3D(const Vector3& translation);
    Pose3D(const Vector3& translation, const Matrix3& rotation);
    explicit Pose3D(const Pose2D& pose);
    Pose3D(const Pose3D& other) = default;
    Pose3D& operator=(const Pose3D& other) = default;

    bool operator==(const Pose3D& b) const;
    Vector3 operator*(const Vector3& v) const;
    Pose3D operator*(const Pose3D& b) const;
    Pose3D inv() const;
};

} // namespace Vudaviz
