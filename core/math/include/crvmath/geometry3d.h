#pragma once

#include "crvmath/matrix3.h"
#include "crvmath/vector3.h"

#include <crvbase/logging.h>

#include <memory>

#include <vector>

namespace Vudaviz {

// A segment between two points.
class CRVMATH_API Line {
public:
    Line() = default;
    Line(double x0, double y0, double z0, double x1, double y1, double z1)
        : start_(x0, y0, z0), end_(x1, y1, z1) {}
    Line(const Vector3& start, const Vector3& end) : start_(start), end_(end) {}

    void set(Vector3& start, Vector3& end) {
        start_ = start;
        end_ = end;
    }
    Vector3& p() { return start_; }
    Vector3& start() { return start_; }
    Vector3& q() { return end_; }
    Vector3& end() { return end_; }
    double length() const;

private:
    Vector3 start_;
    Vector3 end_;
};

// Three corners with a cached, unnormalised normal (one - two) x (one - three).
class CRVMATH_API Triangle {
public:
    Triangle() = default;
    Triangle(const Vector3& one, const Vector3& two, const Vector3& three);
    Triangle(double x1, double y1, double z1, double x2, double y2, double z2, double x3, double y3,
             double z3);
    // The corners from the first min(count, 9) values; the rest are 0.
    Triangle(const double* values, int count);

    // Each may change a corner, so each drops the cached normal.
    Vector3& one();
    Vector3& two();
    Vector3& three();
    Triangle& set(const Vector3& one, const Vector3& two, const Vector3& three);
    Triangle& set(double x1, double y1, double z1, double x2, double y2, double z2, double x3,
                  double y3, double z3);

    double dim_sum(int i) const { return one_[i] + two_[i] + three_[i]; }
    Vector3& normal();

    // Points on an edge or a corner count as inside; a segment in the triangle's plane or a
    // triangle without area misses.
    bool line_intersect_test(Line line);
    // found is always written; the crossing point (or the end point nearest the plane).
    Vector3 line_intersect_point(Line line, bool* found);

    VIZI_LOG_DECLARE(Triangle)

private:
    bool crossing(Line& line, Vector3* at, bool* near_end, const char* miss);

    Vector3 one_, two_, three_;
    Vector3 normal_;
    bool normal_valid_ = false;
};

// An axis-aligned box as eight corners and twelve triangles, two per face.
class CRVMATH_API Box {
public:
    // The unit cube.
    Box();
    Box(double cx, double cy, double cz, double sx, double sy, double sz, double, double, double);

    // Centre and edge lengths; the last three values have no effect.
    Box& set(double cx, double cy, double cz, double sx, double sy, double sz, double, double,
             double);
    Vector3& operator[](int i) { return corners_[i]; }
    Triangle& triangle(int i) { return triangles_[i]; }

    bool line_intersect_test(Line& line);
    // The crossing with the first face in triangle order, not the nearest one.
    Vector3 line_intersect_point(Line& line, bool* found);
    bool point_inside_box(const Vector3& p) const;

    VIZI_LOG_DECLARE(Box)

protected:
    bool fill_triangle_list();

private:
    std::vector<Vector3> corners_;
    std::vector<Triangle> triangles_;
};

// A time-stamped set of points.
class CRVMATH_API PointSet {
public:
    PointSet() = default;
    PointSet(unsigned n, double timestamp);
    PointSet(const PointSet& other);
    PointSet& operator=(const PointSet& other);
    ~PointSet() = default;

    unsigned size() const { return size_; }
    Vector3& operator[](unsigned i) { return points_[i]; }
    const Vector3& operator[](unsigned i) const { return points_[i]; }
    void set_timestamp(double t) { timestamp_ = t; }
    double get_timestamp() const { return timestamp_; }
    // Another size gives n zero points; the old values are not kept.
    void resize(unsigned n);
    bool operator==(const PointSet& other) const;

private:
    // Size 0 when the points cannot be had.
    void allocate(unsigned n);

    unsigned size_ = 0;
    std::unique_ptr<Vector3[]> points_;
    double timestamp_ = 0.0;
};

// A point by range, yaw and pitch; positive pitch points down (negative z).
class CRVMATH_API SphericalPoint {
public:
    SphericalPoint() = default;
    SphericalPoint(double r, double yaw, double pitch) { set(r, yaw, pitch); }
    void set(double r, double yaw, double pitch);
    void set_r(double r) { r_ = r; }
    double get_r() const { return r_; }
    double get_yaw() const { return yaw_; }
    double get_pitch() const { return pitch_; }
    operator Vector3() const;

private:
    double r_ = 0.0, yaw_ = 0.0, pitch_ = 0.0;
    double sin_yaw_ = 0.0, cos_yaw_ = 1.0, sin_pitch_ = 0.0, cos_pitch_ = 1.0;
};

// Denavit-Hartenberg link parameters: joint angle about z, offset along z, link length along x,
// twist about x.
struct CRVMATH_API DHParams {
    double theta = 0.0;
    double d = 0.0;
    double a = 0.0;
    double alpha = 0.0;
};

// The link transform Rz(theta) Tz(d) Tx(a) Rx(alpha) as a rotation and a translation.
CRVMATH_API void dh_to_trans(const DHParams& p, Matrix3* R, Vector3* t);

} // namespace Vudaviz
