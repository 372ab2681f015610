// The inverse transform of one block with AVX2: the columns side by side in eight 32-bit lanes,
// the block turned, the rows side by side. This file alone is compiled for AVX2 and runs only
// after the processor reported it.
#include "jpeg/idct8.h"

#include <immintrin.h>

namespace {

struct Lanes {
    __m256i v;
};

inline Lanes operator+(Lanes a, Lanes b) {
    return {_mm256_add_epi32(a.v, b.v)};
}
inline Lanes operator-(Lanes a, Lanes b) {
    return {_mm256_sub_epi32(a.v, b.v)};
}

// (v * 4 * m) >> 16 of each lane through its 64-bit product: bits 16 to 47 of the even lanes'
// products and of the odd lanes' products, put back in their lanes.
inline Lanes Mul(Lanes a, int64_t m) {
    const __m256i m4 = _mm256_set1_epi32(static_cast<int32_t>(4 * m));
    const __m256i even = _mm256_mul_epi32(a.v, m4);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a.v, 32), m4);
    return {_mm256_blend_epi32(_mm256_srli_epi64(even, 16), _mm256_slli_epi64(odd, 16), 0xAA)};
}

// Rows become columns.
[[gnu::always_inline]] inline void Turn(Lanes r[8]) {
    __m256i t[8], u[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm256_unpacklo_epi32(r[2 * i].v, r[2 * i + 1].v);
        t[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i].v, r[2 * i + 1].v);
    }
    for (int i = 0; i < 2; ++i) {
        u[4 * i] = _mm256_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 1] = _mm256_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 2] = _mm256_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
        u[4 * i + 3] = _mm256_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        r[i].v = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        r[i + 4].v = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

} // namespace

bool IdctBlockAvx2(const int32_t coef[64], const int16_t quant[64], uint8_t* out, uint32_t stride) {
    Lanes r[8];
    __m256i size = _mm256_setzero_si256();
    for (int i = 0; i < 8; ++i) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coef + 8 * i));
        const __m256i q =
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + 8 * i)));
        // |c| < 2^16 and |q| < 2^15 in every frame the decoder reads: the product is exact.
        r[i].v = _mm256_mullo_epi32(c, q);
        size = _mm256_or_si256(size, _mm256_abs_epi32(r[i].v));
    }
    if (!_mm256_testz_si256(size, _mm256_set1_epi32(~(usbkm518_idct::kLanesLimit - 1))))
        return false;
    auto mul = [](Lanes a, int64_t m) { return Mul(a, m); };
    usbkm518_idct::Idct8(r, mul); // each lane a column
    Turn(r);
    usbkm518_idct::Idct8(r, mul); // each lane a row
    Turn(r);
    const __m256i bias = _mm256_set1_epi32(128);
    for (int row = 0; row < 8; ++row) {
        const __m256i v = _mm256_add_epi32(_mm256_srai_epi32(r[row].v, 5), bias);
        const __m128i words =
            _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + row * stride),
                         _mm_packus_epi16(words, words));
    }
    return true;
}
