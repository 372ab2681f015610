// The portable kernels of every slot; they define each slot's result.
#pragma once

#include <cstdint>

namespace ruzade_kernels {

uint32_t sqdist_128_reference(const uint8_t* a, const uint8_t* b);
uint32_t sqdist_36_reference(const uint8_t* a, const uint8_t* b);
uint32_t sqdist_n_reference(const uint8_t* a, const uint8_t* b, uint32_t length);
uint32_t dot_n_reference(const uint8_t* a, const uint8_t* b, uint32_t length);
void sqdist_many_reference(const uint8_t* query, uint32_t count, const uint8_t* const* candidates,
                           uint32_t* results, uint32_t length);
void sqdist_many_magnitudes_reference(const uint8_t* query, uint32_t count,
                                      const uint8_t* const* candidates, uint32_t* results,
                                      uint32_t length);
void dot_many_reference(const uint8_t* query, uint32_t count, const uint8_t* const* candidates,
                        uint32_t* results, uint32_t length);

void gradient_map_float_reference(float* samples, float* bins, uint32_t stride, uint32_t width,
                                  uint32_t height);
void gradient_map_reference(const uint16_t* source, uint32_t stride, uint32_t width,
                            uint32_t height, uint16_t* magnitudes, uint16_t* bins);
void smooth_vertical_reference(const uint16_t* source, uint16_t* destination, uint32_t stride,
                               uint32_t width, uint32_t height, const uint16_t* weights);
void smooth_horizontal_reference(const uint16_t* source, uint16_t* destination, uint32_t stride,
                                 uint32_t width, uint32_t height, const uint16_t* weights);
void difference_reference(const uint16_t* a, const uint16_t* b, uint16_t* destination,
                          uint32_t stride, uint32_t width, uint32_t height);
void double_horizontal_reference(uint32_t count, const uint16_t* source, uint16_t* destination,
                                 const uint16_t* weights);
void double_vertical_reference(uint32_t count, const uint16_t* source, uint16_t* destination0,
                               uint16_t* destination1, uint32_t stride, const uint16_t* weights);
void double_vertical_from8_reference(uint32_t count, const uint8_t* source, uint16_t* destination0,
                                     uint16_t* destination1, uint32_t stride,
                                     const uint16_t* weights);

// One output sample of the seven-tap filter: the sum of the products as a signed 32-bit value
// (wrapping), shifted right by 16 towards minus infinity, kept as 16 bits.
inline uint16_t smooth_tap_sum(int32_t s_m3, int32_t s_m2, int32_t s_m1, int32_t s_0, int32_t s_p1,
                               int32_t s_p2, int32_t s_p3, const uint16_t* weights) {
    const uint32_t sum = uint32_t(weights[0]) * uint32_t(s_m3 + s_p3) +
                         uint32_t(weights[1]) * uint32_t(s_m2 + s_p2) +
                         uint32_t(weights[2]) * uint32_t(s_m1 + s_p1) +
                         uint32_t(weights[3]) * uint32_t(s_0);
    return static_cast<uint16_t>(static_cast<int32_t>(sum) >> 16);
}

// Doubling factors from a weight set: A, B, C, D, E.
struct DoublingFactors {
    uint32_t a, b, c, d, e;
};
inline DoublingFactors doubling_factors(const uint16_t* w) {
    const uint32_t c0 = w[0], c1 = w[1], c2 = w[2], c3 = w[3];
    return {c0 / 2, c1 + (c0 + c2) / 2, c2 + (c1 + c3) / 2, c0 + c1 / 2, c2 + c3};
}
inline uint32_t half_position(const DoublingFactors& f, uint32_t s0, uint32_t s1, uint32_t s2,
                              uint32_t s3) {
    return f.c * (s1 + s2) + f.d * (s0 + s3);
}
inline uint32_t on_sample(const DoublingFactors& f, uint32_t s0, uint32_t s1, uint32_t s2,
                          uint32_t s3, uint32_t s4) {
    return f.a * (s0 + s4) + f.b * (s1 + s3) + f.e * s2;
}

// Reads a stored sample as the kernels do: a signed 16-bit value.
inline int32_t sample(uint16_t s) {
    return static_cast<int16_t>(s);
}

} // namespace ruzade_kernels
