// The conversion sets written out pixel by pixel, as plain integer arithmetic.
#pragma once

#include <cstdint>

namespace framedec_test {

inline uint8_t clamp_byte(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Set A, levels kept: D = 4d and E = 4e times Q14-ish factors, upper and lower product halves.
inline void set_a(int y, int cb, int cr, uint8_t bgr[3]) {
    const int32_t d4 = 4 * (cb - 128), e4 = 4 * (cr - 128);
    const int32_t pb = d4 * 28368, pr = e4 * 22461, pg = d4 * -5537, qg = e4 * -11445;
    const auto hi = [](int32_t p) { return p >> 16; };
    const auto lo = [](int32_t p) { return static_cast<uint32_t>(p) & 0xFFFFu; };
    bgr[0] = clamp_byte(y + hi(pb) + static_cast<int>(lo(pb) >> 15));
    bgr[2] = clamp_byte(y + hi(pr) + static_cast<int>(lo(pr) >> 15));
    bgr[1] = clamp_byte(y + hi(pg) + hi(qg) +
                        static_cast<int>((8188 + (lo(pg) >> 2) + (lo(qg) >> 2)) >> 14));
}

// Set B, levels converted, in 32-bit arithmetic.
inline void set_b(int y, int cb, int cr, uint8_t bgr[3]) {
    const int32_t d = cb - 128, e = cr - 128;
    const int32_t t = 19077 * y - 297012;
    bgr[2] = clamp_byte((t + 26153 * e) >> 14);
    bgr[1] = clamp_byte((t - 6448 * d - 13326 * e) >> 14);
    bgr[0] = clamp_byte((t + 33032 * d) >> 14);
}

// ((Y -16) +36) -20 with unsigned byte saturation.
inline uint8_t luma_clamp(int y) {
    int v = y - 16 < 0 ? 0 : y - 16;
    v = v + 36 > 255 ? 255 : v + 36;
    return static_cast<uint8_t>(v - 20 < 0 ? 0 : v - 20);
}

inline uint16_t word_555(const uint8_t bgr[3]) {
    return static_cast<uint16_t>((bgr[0] >> 3) + ((bgr[1] >> 3) << 5) + ((bgr[2] >> 3) << 10));
}
inline uint16_t word_565(const uint8_t bgr[3]) {
    return static_cast<uint16_t>((bgr[0] >> 3) + ((bgr[1] >> 2) << 5) + ((bgr[2] >> 3) << 11));
}

} // namespace framedec_test
