#include "crvmath/geometry3d.h"

#include <crvmath/numeric.h>

#include <cfloat>
#include <cmath>
#include <new>

namespace Vudaviz {

VIZI_LOG_DEFINE(Triangle, "Vudaviz.Core.Math.Triangle")
VIZI_LOG_DEFINE(Box, "Vudaviz.Core.Math.Box")

double Line::length() const {
    const double dx = end_[0] - start_[0];
    const double dy = end_[1] - start_[1];
    const double dz = end_[2] - start_[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Triangle::Triangle(const Vector3& one, const Vector3& two, const Vector3& three)
    : one_(one), two_(two), three_(three) {
    normal();
}

Triangle::Triangle(double x1, double y1, double z1, double x2, double y2, double z2, double x3,
                   double y3, double z3)
    : one_(x1, y1, z1), two_(x2, y2, z2), three_(x3, y3, z3) {}

Triangle::Triangle(const double* values, int count) {
    Vector3* corners[3] = {&one_, &two_, &three_};
    for (int i = 0; i < 9 && i < count; ++i) {
        (*corners[i / 3])[i % 3] = values[i];
    }
}

Vector3& Triangle::one() {
    normal_valid_ = false;
    return one_;
}

Vector3& Triangle::two() {
    normal_valid_ = false;
    return two_;
}

Vector3& Triangle::three() {
    normal_valid_ = false;
    return three_;
}

Triangle& Triangle::set(const Vector3& one, const Vector3& two, const Vector3& three) {
    one_ = one;
    two_ = two;
    three_ = three;
    normal_valid_ = false;
    return *this;
}

Triangle& Triangle::set(double x1, double y1, double z1, double x2, double y2, double z2, double x3,
                        double y3, double z3) {
    return set(Vector3(x1, y1, z1), Vector3(x2, y2, z2), Vector3(x3, y3, z3));
}

Vector3& Triangle::normal() {
    if (!normal_valid_) {
        normal_ = (one_ - two_).cross(one_ - three_);
        normal_valid_ = true;
    }
    return normal_;
}

// The crossing X of the segment with the triangle's plane and whether it lies inside the
// triangle. at receives the crossing, or stays as the caller set it when both ends lie
// strictly on one side (near_end then true); a miss inside the plane is traced as miss.
bool Triangle::crossing(Line& line, Vector3* at, bool* same_side, const char* miss) {
    const Vector3& n = normal();
    const Vector3& a = line.start();
    const Vector3& b = line.end();
    const double d1 = (one_ - a).dot(n);
    const double d2 = (one_ - b).dot(n);
    *same_side = (d1 > 0 && d2 > 0) || (d1 < 0 && d2 < 0);
    if (*same_side) {
        return false;
    }
    // In the plane (or a triangle without area): no single crossing.
    if (d1 == d2) {
        LoggingCategoryPostfixed(&VIZI_LOG(Triangle)).trace("%s", miss);
        return false;
    }
    const double t = d1 / (d1 - d2);
    Vector3 x = a + (b - a) * t;
    *at = x;
    int k;
    const double ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    if (ay > std::max(ax, az)) {
        k = 1;
    } else if (ax > az) {
        k = 0;
    } else {
        k = 2;
    }
    Vector3 p1 = one_, p2 = two_, p3 = three_;
    x[k] = p1[k] = p2[k] = p3[k] = 0.0;
    const double c1 = (p2 - p1).cross(x - p1)[k];
    const double c2 = (p3 - p2).cross(x - p2)[k];
    const double c3 = (p1 - p3).cross(x - p3)[k];
    if ((c1 >= 0 && c2 >= 0 && c3 >= 0) || (c1 <= 0 && c2 <= 0 && c3 <= 0)) {
        return true;
    }
    LoggingCategoryPostfixed(&VIZI_LOG(Triangle)).trace("%s", miss);
    return false;
}

bool Triangle::line_intersect_test(Line line) {
    Vector3 at;
    bool same_side = false;
    return crossing(line, &at, &same_side, "line_intersect_test:: no intersection found");
}

Vector3 Triangle::line_intersect_point(Line line, bool* found) {
    const Vector3& n = normal();
    const double d1 = (one_ - line.start()).dot(n);
    const double d2 = (one_ - line.end()).dot(n);
    Vector3 result;
    if (std::fabs(d1) < 0.001) {
        result = line.start();
    } else if (std::fabs(d2) < 0.001) {
        result = line.end();
    }
    bool same_side = false;
    *found = crossing(line, &result, &same_side, "line_intersect_point:: no intersection found");
    return result;
}

Box::Box() : Box(0.5, 0.5, 0.5, 1, 1, 1, 0, 0, 0) {}

Box::Box(double cx, double cy, double cz, double sx, double sy, double sz, double a, double b,
         double c) {
    set(cx, cy, cz, sx, sy, sz, a, b, c);
}

Box& Box::set(double cx, double cy, double cz, double sx, double sy, double sz, double, double,
              double) {
    const double lo[3] = {cx - sx / 2, cy - sy / 2, cz - sz / 2};
    const double hi[3] = {cx + sx / 2, cy + sy / 2, cz + sz / 2};
    corners_.clear();
    for (int i = 0; i < 8; ++i) {
        corners_.emplace_back(i & 4 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 1 ? hi[2] : lo[2]);
    }
    fill_triangle_list();
    return *this;
}

bool Box::fill_triangle_list() {
    // Vector3's "<" is exact-less with tolerant equality, no strict weak order for std::sort:
    // a plain insertion sort of the eight corners only ever asks it "is this one less".
    for (size_t i = 1; i < corners_.size(); ++i) {
        for (size_t j = i; j > 0 && corners_[j] < corners_[j - 1]; --j) {
            std::swap(corners_[j], corners_[j - 1]);
        }
    }
    static const int faces[12][3] = {{0, 1, 2}, {1, 2, 3}, {0, 1, 4}, {1, 4, 5},
                                     {4, 5, 6}, {5, 6, 7}, {2, 3, 6}, {3, 6, 7},
                                     {0, 2, 4}, {2, 4, 6}, {1, 3, 5}, {3, 5, 7}};
    triangles_.clear();
    for (const auto& f : faces) {
        Triangle t;
        t.set(corners_[f[0]], corners_[f[1]], corners_[f[2]]);
        triangles_.push_back(t);
    }
    return true;
}

bool Box::line_intersect_test(Line& line) {
    for (Triangle& t : triangles_) {
        if (t.line_intersect_test(line)) {
            return true;
        }
    }
    LoggingCategoryPostfixed(&VIZI_LOG(Box)).trace("line_intersect_test:: no intersection found.");
    return false;
}

Vector3 Box::line_intersect_point(Line& line, bool* found) {
    Vector3 result;
    for (Triangle& t : triangles_) {
        result = t.line_intersect_point(line, found);
        if (*found) {
            return result;
        }
    }
    LoggingCategoryPostfixed(&VIZI_LOG(Box)).trace("line_intersect_point:: no intersection found.");
    *found = false;
    return result;
}

bool Box::point_inside_box(const Vector3& p) const {
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX};
    double hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const Vector3& c : corners_) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (!(lo[k] <= p[k] && p[k] <= hi[k])) {
            return false;
        }
    }
    return true;
}

PointSet::PointSet(unsigned n, double timestamp) : timestamp_(timestamp) {
    allocate(n);
}

PointSet::PointSet(const PointSet& other) : timestamp_(other.timestamp_) {
    allocate(other.size_);
    for (unsigned i = 0; i < size_; ++i) {
        points_[i] = other.points_[i];
    }
}

PointSet& PointSet::operator=(const PointSet& other) {
    if (this != &other) {
        timestamp_ = other.timestamp_;
        allocate(other.size_);
        for (unsigned i = 0; i < size_; ++i) {
            points_[i] = other.points_[i];
        }
    }
    return *this;
}

void PointSet::allocate(unsigned n) {
    points_.reset(n > 0 ? new (std::nothrow) Vector3[n] : nullptr);
    size_ = points_ ? n : 0;
}

void PointSet::resize(unsigned n) {
    if (n != size_) {
        allocate(n);
    }
}

bool PointSet::operator==(const PointSet& other) const {
    if (size_ != other.size_ || !double_equal(timestamp_, other.timestamp_)) {
        return false;
    }
    for (unsigned i = 0; i < size_; ++i) {
        if (!(points_[i] == other.points_[i])) {
            return false;
        }
    }
    return true;
}

void SphericalPoint::set(double r, double yaw, double pitch) {
    r_ = r;
    yaw_ = yaw;
    pitch_ = pitch;
    sin_yaw_ = std::sin(yaw);
    cos_yaw_ = std::cos(yaw);
    sin_pitch_ = std::sin(pitch);
    cos_pitch_ = std::cos(pitch);
}

SphericalPoint::operator Vector3() const {
    return Vector3(r_ * cos_yaw_ * cos_pitch_, r_ * sin_yaw_ * cos_pitch_, -r_ * sin_pitch_);
}

void dh_to_trans(const DHParams& p, Matrix3* R, Vector3* t) {
    const double ct = std::cos(p.theta), st = std::sin(p.theta);
    const double ca = std::cos(p.alpha), sa = std::sin(p.alpha);
    R->set(ct, -ca * st, sa * st, st, ca * ct, -sa * ct, 0.0, sa, ca);
    t->set(p.a * ct, p.a * st, p.d);
}

} // namespace Vudaviz
