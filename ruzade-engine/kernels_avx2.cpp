// AVX2 kernels: descriptor distances 32 bytes and image rows sixteen samples at a time. This
// file alone is compiled for AVX2 and runs only after CPUID reported it.
#include <immintrin.h>

#include "kernel_simd_body.h"
#include "kernel_variants.h"

namespace ruzade_kernels {
namespace {

struct Avx2 {
    using reg = __m256i;
    static constexpr uint32_t kBytes = 32;
    static constexpr uint32_t kSamples = 16;

    static reg zero() { return _mm256_setzero_si256(); }
    static reg load(const uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const reg*>(p));
    }
    static reg load4(const uint8_t* p) {
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        return _mm256_zextsi128_si256(_mm_cvtsi32_si128(v));
    }
    // The in-lane unpacks pair bytes within each 128-bit half; every sum is exact.
    static reg add_sqdiff(reg acc, reg a, reg b) {
        const reg d = _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
        const reg lo = _mm256_unpacklo_epi8(d, zero()), hi = _mm256_unpackhi_epi8(d, zero());
        return _mm256_add_epi32(
            acc, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
    }
    static reg add_dot(reg acc, reg a, reg b) {
        const reg lo =
            _mm256_madd_epi16(_mm256_unpacklo_epi8(a, zero()), _mm256_unpacklo_epi8(b, zero()));
        const reg hi =
            _mm256_madd_epi16(_mm256_unpackhi_epi8(a, zero()), _mm256_unpackhi_epi8(b, zero()));
        return _mm256_add_epi32(acc, _mm256_add_epi32(lo, hi));
    }
    static uint32_t sum(reg v) {
        __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
    }

    struct Taps {
        reg pair[3];
        reg centre;
    };
    static Taps make_taps(const uint16_t* w) {
        Taps t;
        for (int k = 0; k < 3; ++k)
            t.pair[k] = _mm256_set1_epi32(int32_t(uint32_t(w[k]) * 0x10001u));
        t.centre = _mm256_set1_epi32(int32_t(w[3]));
        return t;
    }
    static reg load_samples(const uint16_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const reg*>(p));
    }
    static void store_samples(uint16_t* p, reg v) {
        _mm256_storeu_si256(reinterpret_cast<reg*>(p), v);
    }
    static reg subtract(reg a, reg b) { return _mm256_sub_epi16(a, b); }
    static reg filter(const reg s[7], const Taps& t) {
        reg lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(s[3], zero()), t.centre);
        reg hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(s[3], zero()), t.centre);
        for (int k = 0; k < 3; ++k) {
            lo = _mm256_add_epi32(
                lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(s[k], s[6 - k]), t.pair[k]));
            hi = _mm256_add_epi32(
                hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(s[k], s[6 - k]), t.pair[k]));
        }
        lo = _mm256_srai_epi32(lo, 16);
        hi = _mm256_srai_epi32(hi, 16);
        // The in-lane pack undoes the in-lane unpack, so the samples stay in order.
        return _mm256_packs_epi32(lo, hi);
    }
};

} // namespace

void fill_avx2_distance(KernelTable* table) {
    fill_distance<Avx2>(table);
}
void fill_avx2_image(KernelTable* table) {
    fill_image<Avx2>(table);
}

} // namespace ruzade_kernels
