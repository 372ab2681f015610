// SSE2 kernels: descriptor distances sixteen bytes and image rows eight samples at a time.
#include <emmintrin.h>

#include "kernel_simd_body.h"
#include "kernel_variants.h"

namespace ruzade_kernels {
namespace {

struct Sse2 {
    using reg = __m128i;
    static constexpr uint32_t kBytes = 16;
    static constexpr uint32_t kSamples = 8;

    static reg zero() { return _mm_setzero_si128(); }
    static reg load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const reg*>(p)); }
    static reg load4(const uint8_t* p) {
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        return _mm_cvtsi32_si128(v);
    }
    // Bytes widened to 16 bits; one multiply-add squares and pairs them exactly.
    static reg add_sqdiff(reg acc, reg a, reg b) {
        const reg d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
        const reg lo = _mm_unpacklo_epi8(d, zero()), hi = _mm_unpackhi_epi8(d, zero());
        return _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    static reg add_dot(reg acc, reg a, reg b) {
        const reg lo = _mm_madd_epi16(_mm_unpacklo_epi8(a, zero()), _mm_unpacklo_epi8(b, zero()));
        const reg hi = _mm_madd_epi16(_mm_unpackhi_epi8(a, zero()), _mm_unpackhi_epi8(b, zero()));
        return _mm_add_epi32(acc, _mm_add_epi32(lo, hi));
    }
    static uint32_t sum(reg v) {
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
    }

    struct Taps {
        reg pair[3]; // c0, c1, c2 in both halves of each 32-bit lane
        reg centre;  // c3 in the low half, 0 in the high half
    };
    static Taps make_taps(const uint16_t* w) {
        Taps t;
        for (int k = 0; k < 3; ++k)
            t.pair[k] = _mm_set1_epi32(int32_t(uint32_t(w[k]) * 0x10001u));
        t.centre = _mm_set1_epi32(int32_t(w[3]));
        return t;
    }
    static reg load_samples(const uint16_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const reg*>(p));
    }
    static void store_samples(uint16_t* p, reg v) {
        _mm_storeu_si128(reinterpret_cast<reg*>(p), v);
    }
    static reg subtract(reg a, reg b) { return _mm_sub_epi16(a, b); }
    static reg filter(const reg s[7], const Taps& t) {
        reg lo = _mm_madd_epi16(_mm_unpacklo_epi16(s[3], zero()), t.centre);
        reg hi = _mm_madd_epi16(_mm_unpackhi_epi16(s[3], zero()), t.centre);
        for (int k = 0; k < 3; ++k) {
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(s[k], s[6 - k]), t.pair[k]));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(s[k], s[6 - k]), t.pair[k]));
        }
        // Shifting a 32-bit sum right by 16 towards minus infinity always leaves a 16-bit value,
        // so the saturating pack keeps it as it is.
        lo = _mm_srai_epi32(lo, 16);
        hi = _mm_srai_epi32(hi, 16);
        return _mm_packs_epi32(lo, hi);
    }
};

} // namespace

void fill_sse2_distance(KernelTable* table) {
    fill_distance<Sse2>(table);
}
void fill_sse2_image(KernelTable* table) {
    fill_image<Sse2>(table);
}

} // namespace ruzade_kernels
