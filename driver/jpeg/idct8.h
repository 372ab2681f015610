// The driver's 8-point AAN inverse transform, written once over a lane type with + and - and a
// multiply by a Q14 constant: the portable code runs it on 64-bit numbers, the AVX2 code on eight
// columns at once, with the same operations in the same order. A template only, so that each
// file builds its own copy.
#pragma once

#include <cstdint>

namespace usbkm518_idct {

// Q14 multipliers of the 8-point transform.
constexpr int64_t kSqrt2 = 23170;      // sqrt(2)
constexpr int64_t kC2x2 = 30273;       // 2 cos(pi / 8)
constexpr int64_t kC2MinusC6 = -12540; // 1.082392 - 1.847759

// p[0..7] in place; mul(v, m) is (v * 4 * m) >> 16.
template <class V, class Mul> [[gnu::always_inline]] inline void Idct8(V* p, Mul mul) {
    V t0 = p[0], t1 = p[2], t2 = p[4], t3 = p[6];
    V t10 = t0 + t2, t11 = t0 - t2;
    V t13 = t1 + t3, t12 = mul(t1 - t3, kSqrt2) - t13;
    t0 = t10 + t13;
    t3 = t10 - t13;
    t1 = t11 + t12;
    t2 = t11 - t12;
    V t4 = p[1], t5 = p[3], t6 = p[5], t7 = p[7];
    V z13 = t6 + t5, z10 = t6 - t5, z11 = t4 + t7, z12 = t4 - t7;
    t7 = z11 + z13;
    V u11 = mul(z11 - z13, kSqrt2);
    V u10 = mul(z12, kC2MinusC6) - mul(z10, kC2x2);
    V u12 = mul(z12, kC2x2) + mul(z10, kC2MinusC6);
    t6 = u12 - t7;
    t5 = u11 - t6;
    t4 = u10 + t5;
    p[0] = t0 + t7;
    p[7] = t0 - t7;
    p[1] = t1 + t6;
    p[6] = t1 - t6;
    p[2] = t2 + t5;
    p[5] = t2 - t5;
    p[4] = t3 + t4;
    p[3] = t3 - t4;
}

// Dequantised coefficients up to this size (in absolute value) keep every sum and product of the
// two passes within 32 bits (each pass grows a value at most 11.4 times): the AVX2 transform
// takes only such blocks.
constexpr int32_t kLanesLimit = 1 << 23;

// A block's dequantisation, transform and rounded, clamped output (8 rows of 8 bytes, `stride`
// apart) on 64-bit numbers, for any coefficients.
void IdctBlockPortable(const int32_t coef[64], const int16_t quant[64], uint8_t* out,
                       uint32_t stride);

} // namespace usbkm518_idct

#if defined(__x86_64__) || defined(__i386__)
// The block's transform and output with AVX2, the same bits as the portable code; false (nothing
// written) for a block with a coefficient past kLanesLimit, which the portable code then takes.
// Call only where the processor has AVX2.
bool IdctBlockAvx2(const int32_t coef[64], const int16_t quant[64], uint8_t* out, uint32_t stride);
#endif
