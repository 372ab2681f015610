// Fixed-point factors of the two colour conversion sets, shared by every kernel set.
#pragma once

#include <cstdint>

namespace framedec::color {

// Set A (levels kept), in 16-bit lanes: factors on 4d and 4e.
constexpr int16_t kA_Cb_B = 28368;  // 1.73145 with the 4x of D and E
constexpr int16_t kA_Cr_R = 22461;  // 1.37091
constexpr int16_t kA_Cb_G = -5537;  // -0.33795
constexpr int16_t kA_Cr_G = -11445; // -0.69855

// Set B (levels converted), in 32-bit sums shifted down by 14.
constexpr int32_t kB_Y = 19077;
constexpr int32_t kB_Offset = -297012; // -16 * 19077 + 8220
constexpr int32_t kB_Cr_R = 26153;
constexpr int32_t kB_Cb_G = -6448;
constexpr int32_t kB_Cr_G = -13326;
constexpr int32_t kB_Cb_B_Half = 16516; // 33032 applied to 2d

} // namespace framedec::color
