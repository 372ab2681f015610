#pragma once

#include <cmath>
#include <numbers>

namespace Vudaviz {

// Brings an angle into [-pi, pi]; exactly pi and -pi stay as they are.
inline double wrap_angle(double a) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    constexpr double kInvTwoPi = 0.15915494309189535;
    double r = a - std::trunc(a * kInvTwoPi) * kTwoPi;
    if (r > std::numbers::pi) {
        r -= kTwoPi;
    } else if (r < -std::numbers::pi) {
        r += kTwoPi;
    }
    return r;
}

} // namespace Vudaviz
