#pragma once

#include <cmath>

namespace Vudaviz {

// The statistics classes take a logarithm only of values of at least 1e-300 and use -1e10 for
// anything smaller.
constexpr double kLogFloorThreshold = 1e-300;
constexpr double kLogFloor = -1e10;
// exp() of anything below this is taken as 0.
constexpr double kMinExpArgument = -690.776;

inline double floored_log(double value) {
    return value >= kLogFloorThreshold ? std::log(value) : kLogFloor;
}

inline double floored_exp(double value) {
    return value >= kMinExpArgument ? std::exp(value) : 0.0;
}

// ln(e^a + e^b) without leaving the log domain.
inline double log_add(double a, double b) {
    const double hi = a >= b ? a : b;
    const double lo = a >= b ? b : a;
    const double diff = lo - hi;
    const double e = diff >= kMinExpArgument ? std::exp(diff) : 0.0;
    const double result = hi + floored_log(1.0 + e);
    return result <= kLogFloor ? kLogFloor : result;
}

} // namespace Vudaviz
