// AVX2 kernels: descriptor distances 32 bytes and image rows sixteen samples at a time. This
// file alone is compiled for AVX2 and runs only after CPUID reported it.
#include <immintrin.h>

#include "kernel_reference.h"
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

// Projection pairs {P, Q} by index: 0..4 the bands below 45 degrees within the quadrant, 5..9
// the bands from 45 degrees up, 10 band 3 of the first quadrant (a P of its own).
alignas(32) constexpr int32_t kProjectionP[11] = {62052, 59018, 55707, 52139, 46400, 25703,
                                                  22858, 17153, 11438, 5719,  52140};
alignas(32) constexpr int32_t kProjectionQ[11] = {25703, 30723, 35489, 40012, 46400, 62052,
                                                  62802, 64016, 64866, 65370, 40012};

// Eight gradients of the portable kernel at once, in 32-bit lanes. With both differences within
// +-32767 every product and comparison fits a signed lane and the squared length a double's
// exact integers, so the truncated quotient is the integer one; eight pixels with a larger
// difference go to the portable kernel.
void gradient_map_avx2(const uint16_t* source, uint32_t stride, uint32_t width, uint32_t height,
                       uint16_t* magnitudes, uint16_t* bins) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i limit = _mm256_set1_epi32(32767);
    const __m256i tangent[4] = {_mm256_set1_epi32(11556), _mm256_set1_epi32(23853),
                                _mm256_set1_epi32(37837), _mm256_set1_epi32(54991)};
    for (uint32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(
            reinterpret_cast<const uint8_t*>(source) + size_t(stride) * y);
        const auto* below =
            reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(row) + stride);
        uint32_t x = 0;
        // The right neighbours end at sample x + 8, the last one the portable kernel reads too.
        for (; x + 8 <= width; x += 8) {
            const auto load = [](const uint16_t* p) {
                return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            };
            const __m256i centre = load(row + x);
            const __m256i gx = _mm256_sub_epi32(load(row + x + 1), centre);
            const __m256i gy = _mm256_sub_epi32(centre, load(below + x));
            const __m256i ax = _mm256_abs_epi32(gx);
            const __m256i ay = _mm256_abs_epi32(gy);
            if (!_mm256_testz_si256(
                    _mm256_or_si256(_mm256_cmpgt_epi32(ax, limit), _mm256_cmpgt_epi32(ay, limit)),
                    _mm256_set1_epi32(-1))) {
                gradient_map_reference(row + x, stride, 8, 1, magnitudes + x, bins + x);
                continue;
            }
            const __m256i gx_pos = _mm256_cmpgt_epi32(gx, zero);
            const __m256i gy_pos = _mm256_cmpgt_epi32(gy, zero);
            // Quadrant 0 or 1 above the axis, 2 or 3 below.
            const __m256i quadrant = _mm256_blendv_epi8(
                _mm256_add_epi32(_mm256_set1_epi32(3), _mm256_cmpgt_epi32(zero, gx)),
                _mm256_andnot_si256(gx_pos, one), gy_pos);
            const __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(quadrant, one), one);
            const __m256i u = _mm256_blendv_epi8(ax, ay, odd);
            const __m256i v = _mm256_blendv_epi8(ay, ax, odd);
            const __m256i u16 = _mm256_slli_epi32(u, 16);
            const __m256i v16 = _mm256_slli_epi32(v, 16);
            __m256i low = zero;
            __m256i high = _mm256_set1_epi32(4);
            for (const __m256i& t : tangent) {
                low = _mm256_sub_epi32(low, _mm256_cmpgt_epi32(v16, _mm256_mullo_epi32(t, u)));
                high = _mm256_sub_epi32(high, _mm256_cmpgt_epi32(_mm256_mullo_epi32(t, v), u16));
            }
            const __m256i below_45 = _mm256_cmpgt_epi32(u, v);
            const __m256i above_45 = _mm256_cmpgt_epi32(v, u);
            const __m256i band = _mm256_blendv_epi8(
                _mm256_blendv_epi8(_mm256_set1_epi32(4), high, above_45), low, below_45);
            // Exactly 45 degrees takes the pair of the half that borders the horizontal axis.
            __m256i index =
                _mm256_blendv_epi8(_mm256_blendv_epi8(_mm256_sub_epi32(_mm256_set1_epi32(4), odd),
                                                      _mm256_add_epi32(high, one), above_45),
                                   low, below_45);
            const __m256i first_band3 = _mm256_and_si256(
                below_45, _mm256_and_si256(_mm256_cmpeq_epi32(quadrant, zero),
                                           _mm256_cmpeq_epi32(low, _mm256_set1_epi32(3))));
            index = _mm256_blendv_epi8(index, _mm256_set1_epi32(10), first_band3);
            const __m256i p = _mm256_i32gather_epi32(kProjectionP, index, 4);
            const __m256i q = _mm256_i32gather_epi32(kProjectionQ, index, 4);
            __m256i bin =
                _mm256_add_epi32(_mm256_mullo_epi32(quadrant, _mm256_set1_epi32(9)), band);
            const __m256i r = _mm256_srli_epi32(
                _mm256_add_epi32(_mm256_mullo_epi32(p, u), _mm256_mullo_epi32(q, v)), 16);
            const __m256i squared =
                _mm256_add_epi32(_mm256_mullo_epi32(ax, ax), _mm256_mullo_epi32(ay, ay));
            const __m128i quotient_low = _mm256_cvttpd_epi32(
                _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(squared)),
                              _mm256_cvtepi32_pd(_mm256_castsi256_si128(r))));
            const __m128i quotient_high = _mm256_cvttpd_epi32(
                _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(squared, 1)),
                              _mm256_cvtepi32_pd(_mm256_extracti128_si256(r, 1))));
            const __m256i quotient =
                _mm256_inserti128_si256(_mm256_castsi128_si256(quotient_low), quotient_high, 1);
            // A zero projection (a division by zero above) gives magnitude 0.
            __m256i magnitude = _mm256_andnot_si256(
                _mm256_cmpeq_epi32(r, zero), _mm256_srli_epi32(_mm256_add_epi32(quotient, r), 1));
            // Along an axis: the length is the difference; gy == 0 decides when both are 0.
            const __m256i gx_zero = _mm256_cmpeq_epi32(gx, zero);
            const __m256i gy_zero = _mm256_cmpeq_epi32(gy, zero);
            magnitude = _mm256_blendv_epi8(magnitude, ay, gx_zero);
            bin = _mm256_blendv_epi8(
                bin,
                _mm256_sub_epi32(_mm256_set1_epi32(27),
                                 _mm256_and_si256(gy_pos, _mm256_set1_epi32(18))),
                gx_zero);
            magnitude = _mm256_blendv_epi8(magnitude, ax, gy_zero);
            bin = _mm256_blendv_epi8(bin, _mm256_andnot_si256(gx_pos, _mm256_set1_epi32(18)),
                                     gy_zero);
            magnitude = _mm256_and_si256(magnitude, _mm256_set1_epi32(0xFFFF));
            // The in-lane pack gives magnitudes 0-3, bins 0-3, magnitudes 4-7, bins 4-7.
            const __m256i packed =
                _mm256_permute4x64_epi64(_mm256_packus_epi32(magnitude, bin), 0xD8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(magnitudes + x),
                             _mm256_castsi256_si128(packed));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bins + x),
                             _mm256_extracti128_si256(packed, 1));
        }
        if (x < width)
            gradient_map_reference(row + x, stride, width - x, 1, magnitudes + x, bins + x);
        magnitudes += width;
        bins += width;
    }
}

// The doubling sums of eight positions at once, in 32-bit lanes that wrap as the portable
// kernels' sums do.
struct DoublingLanes {
    __m256i a, b, c, d, e;
    explicit DoublingLanes(const uint16_t* weights) {
        const DoublingFactors f = doubling_factors(weights);
        a = _mm256_set1_epi32(int32_t(f.a));
        b = _mm256_set1_epi32(int32_t(f.b));
        c = _mm256_set1_epi32(int32_t(f.c));
        d = _mm256_set1_epi32(int32_t(f.d));
        e = _mm256_set1_epi32(int32_t(f.e));
    }
    __m256i half(const __m256i* s) const {
        return _mm256_add_epi32(_mm256_mullo_epi32(c, _mm256_add_epi32(s[1], s[2])),
                                _mm256_mullo_epi32(d, _mm256_add_epi32(s[0], s[3])));
    }
    __m256i on(const __m256i* s) const {
        return _mm256_add_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(a, _mm256_add_epi32(s[0], s[4])),
                             _mm256_mullo_epi32(b, _mm256_add_epi32(s[1], s[3]))),
            _mm256_mullo_epi32(e, s[2]));
    }
};

__m256i widen16(const uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Eight 32-bit lanes cut to 16 bits each, stored in order.
void store16(uint16_t* p, __m256i v) {
    const __m256i cut = _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF));
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(cut, cut), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
}

void double_horizontal_avx2(uint32_t count, const uint16_t* source, uint16_t* destination,
                            const uint16_t* weights) {
    const DoublingLanes f(weights);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s[5] = {widen16(source + i), widen16(source + i + 1), widen16(source + i + 2),
                              widen16(source + i + 3), widen16(source + i + 4)};
        // Each lane holds a pair as it is stored: the half position, then the sample.
        const __m256i pair = _mm256_or_si256(_mm256_srli_epi32(f.half(s), 16),
                                             _mm256_slli_epi32(_mm256_srli_epi32(f.on(s), 16), 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 2 * i), pair);
    }
    double_horizontal_reference(count - i, source + i, destination + 2 * i, weights);
}

void double_vertical_avx2(uint32_t count, const uint16_t* source, uint16_t* destination0,
                          uint16_t* destination1, uint32_t stride, const uint16_t* weights) {
    const DoublingLanes f(weights);
    const size_t step = stride / 2;
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint16_t* p = source + i;
        const __m256i s[5] = {widen16(p), widen16(p + step), widen16(p + 2 * step),
                              widen16(p + 3 * step), widen16(p + 4 * step)};
        store16(destination0 + i, _mm256_srli_epi32(f.half(s), 16));
        store16(destination1 + i, _mm256_srli_epi32(f.on(s), 16));
    }
    double_vertical_reference(count - i, source + i, destination0 + i, destination1 + i, stride,
                              weights);
}

void double_vertical_from8_avx2(uint32_t count, const uint8_t* source, uint16_t* destination0,
                                uint16_t* destination1, uint32_t stride, const uint16_t* weights) {
    const DoublingLanes f(weights);
    const auto widen8 = [](const uint8_t* p) {
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    };
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint8_t* p = source + i;
        const __m256i s[5] = {widen8(p), widen8(p + stride), widen8(p + 2 * size_t(stride)),
                              widen8(p + 3 * size_t(stride)), widen8(p + 4 * size_t(stride))};
        store16(destination0 + i, _mm256_srli_epi32(f.half(s), 9));
        store16(destination1 + i, _mm256_srli_epi32(f.on(s), 9));
    }
    double_vertical_from8_reference(count - i, source + i, destination0 + i, destination1 + i,
                                    stride, weights);
}

} // namespace

void fill_avx2_distance(KernelTable* table) {
    fill_distance<Avx2>(table);
}
void fill_avx2_image(KernelTable* table) {
    fill_image<Avx2>(table);
    table->gradient_map = gradient_map_avx2;
    table->double_horizontal = double_horizontal_avx2;
    table->double_vertical = double_vertical_avx2;
    table->double_vertical_from8 = double_vertical_from8_avx2;
}

} // namespace ruzade_kernels
