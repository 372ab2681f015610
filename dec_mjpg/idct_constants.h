// Multipliers and final bias of the 16-bit inverse DCT, shared by every kernel set.
#pragma once

#include <cstdint>

namespace framedec::idct_constants {

constexpr int16_t kCos4 = 23170;         // cos(pi/4), Q15
constexpr int16_t kCos2Rt2 = 21407;      // cos(pi/8) / sqrt(2), Q15
constexpr int16_t kCos2 = 30274;         // cos(pi/8), Q15
constexpr int16_t kBias = 128 * 32 + 16; // level shift and rounding before the shift by 5

} // namespace framedec::idct_constants
