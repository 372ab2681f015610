#include "crvmath/euler_angles.h"

#include "angle_wrap.h"
#include "crvmath/matrix3.h"
#include "crvmath/numeric.h"
#include "crvmath/vector3.h"
#include "math_log.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vudaviz {

VIZI_LOG_DEFINE(EulerAngles, "Vudaviz.Core.Math.EulerAngles")

EulerAngles::EulerAngles(const Matrix3& rotation) : a_{0.0, 0.0, 0.0} {
    set(rotation);
}

EulerAngles& EulerAngles::operator=(const double* values) {
    set(values[0], values[1], values[2]);
    return *this;
}

void EulerAngles::set(double angle0, double angle1, double angle2) {
    a_[0] = angle0;
    a_[1] = angle1;
    a_[2] = angle2;
}

void EulerAngles::clear() {
    set(0.0, 0.0, 0.0);
}

EulerAngles& EulerAngles::operator*=(double f) {
    for (double& a : a_) {
        a *= f;
    }
    return *this;
}

EulerAngles EulerAngles::operator*(double f) const {
    return EulerAngles(*this) *= f;
}

bool EulerAngles::operator==(const EulerAngles& b) const {
    for (int i = 0; i < 3; ++i) {
        if (!(std::fabs(std::sin(a_[i]) - std::sin(b.a_[i])) < 1e-7) ||
            !(std::fabs(std::cos(a_[i]) - std::cos(b.a_[i])) < 1e-7)) {
            return false;
        }
    }
    return true;
}

bool EulerAngles::operator!=(const EulerAngles& b) const {
    return !(*this == b);
}

EulerAngles& EulerAngles::bound_angles() {
    for (double& a : a_) {
        a = wrap_angle(a);
    }
    return *this;
}

namespace {
// asin of a ratio that rounding may push just outside [-1, 1].
double clamped_asin(double x) {
    return std::asin(std::clamp(x, -1.0, 1.0));
}
} // namespace

void EulerAngles::set(const Matrix3& R) {
    constexpr double kPi = std::numbers::pi;
    constexpr double kHalfPi = kPi / 2.0;
    if (double_equal(1.0, std::fabs(R[2][0]))) {
        // Gimbal lock: only the sum (or difference) of yaw and roll is defined; roll is taken 0.
        if (double_equal(1.0, -R[2][0])) {
            set(std::atan2(R[1][2], R[1][1]), kHalfPi, 0.0);
        } else {
            set(std::atan2(-R[0][1], R[1][1]), -kHalfPi, 0.0);
        }
        bound_angles();
        return;
    }
    const double s1 = -R[2][0];
    const double p1 = -std::asin(R[2][0]);
    const double pitches[2] = {p1, kPi - p1};
    for (int yaw_branch = 0; yaw_branch < 2; ++yaw_branch) {
        for (double p : pitches) {
            const double c1 = std::cos(p);
            const double yaw_asin = clamped_asin(R[1][0] / c1);
            const double y = yaw_branch == 0 ? yaw_asin : kPi - yaw_asin;
            const double roll_asin = clamped_asin(R[2][1] / c1);
            for (int roll_branch = 0; roll_branch < 2; ++roll_branch) {
                const double r = roll_branch == 0 ? roll_asin : kPi - roll_asin;
                const double s0 = std::sin(y), c0 = std::cos(y);
                const double s2 = std::sin(r), c2 = std::cos(r);
                const bool reproduces = std::fabs(R[0][0] - c1 * c0) < 1e-6 &&
                                        std::fabs(R[0][1] - (s2 * s1 * c0 - c2 * s0)) < 1e-6 &&
                                        std::fabs(R[0][2] - (c2 * s1 * c0 + s2 * s0)) < 1e-6 &&
                                        std::fabs(R[1][1] - (s2 * s1 * s0 + c2 * c0)) < 1e-6 &&
                                        std::fabs(R[1][2] - (c2 * s1 * s0 - s2 * c0)) < 1e-6 &&
                                        std::fabs(R[2][2] - c2 * c1) < 1e-6;
                if (reproduces) {
                    set(y, p, r);
                    bound_angles();
                    return;
                }
            }
        }
    }
    math_warn(&EulerAngles__vizi_log, EulerAngles__vizi_log_category_name,
              "Problem: found no solutions when computing Euler Angles");
    clear();
}

EulerAngles::operator Vector3() const {
    const double c0 = std::cos(a_[0]), s0 = std::sin(a_[0]);
    const double c1 = std::cos(a_[1]), s1 = std::sin(a_[1]);
    return Vector3(c0 * c1, s0 * c1, -s1);
}

void EulerAngles::to_axis(Vector3* x, Vector3* y, Vector3* z) const {
    const Matrix3 R(*this);
    if (x != nullptr) {
        x->set(R[0][0], R[1][0], R[2][0]);
    }
    if (y != nullptr) {
        y->set(R[0][1], R[1][1], R[2][1]);
    }
    if (z != nullptr) {
        z->set(R[0][2], R[1][2], R[2][2]);
    }
}

} // namespace Vudaviz
