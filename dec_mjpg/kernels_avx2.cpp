// AVX2 kernels: the row writers of the RGB layouts, the sixteen pixels of a call in one pass of
// sixteen 16-bit lanes, and the inverse DCT of two blocks at once, one in each 128-bit half; each
// with the same operations per lane as the SSE2 and portable kernels. This file alone is
// compiled for AVX2 and runs only after the processor reported it; it shares no inline code with
// the others, so nothing built for AVX2 can stand in for their code.
#include <immintrin.h>

#include <cstring>

#include "color_constants.h"
#include "idct.h"
#include "idct_body.h"
#include "row_writers.h"

namespace framedec {

namespace {

using namespace color;
using V = __m256i;

struct Bgr {
    V b, g, r;
};

inline V load_luma(const uint8_t* y) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)));
}

// Eight chroma bytes, each widened twice: the chroma of sixteen pixels.
inline V load_chroma(const uint8_t* c) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
    return _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(bytes, bytes));
}

inline V set16(int16_t x) {
    return _mm256_set1_epi16(x);
}

// High product plus the top bit of the low product.
inline V mul_round(V x, V k) {
    return _mm256_add_epi16(_mm256_mulhi_epi16(x, k),
                            _mm256_srli_epi16(_mm256_mullo_epi16(x, k), 15));
}

Bgr convert_a(V y, V cb, V cr) {
    const V c128 = set16(128);
    const V d4 = _mm256_slli_epi16(_mm256_sub_epi16(cb, c128), 2);
    const V e4 = _mm256_slli_epi16(_mm256_sub_epi16(cr, c128), 2);
    const V kgb = set16(kA_Cb_G), kgr = set16(kA_Cr_G);
    Bgr o;
    o.b = _mm256_add_epi16(y, mul_round(d4, set16(kA_Cb_B)));
    o.r = _mm256_add_epi16(y, mul_round(e4, set16(kA_Cr_R)));
    // The low halves are unsigned; their sum with 8188 stays below 65536.
    const V frac = _mm256_add_epi16(
        _mm256_add_epi16(set16(8188), _mm256_srli_epi16(_mm256_mullo_epi16(d4, kgb), 2)),
        _mm256_srli_epi16(_mm256_mullo_epi16(e4, kgr), 2));
    o.g = _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(y, _mm256_mulhi_epi16(d4, kgb)),
                                            _mm256_mulhi_epi16(e4, kgr)),
                           _mm256_srli_epi16(frac, 14));
    return o;
}

// (a, b) pairs times (ka, kb), plus the extra terms and the offset, shifted down by 14 and packed
// back to 16 bits with signed saturation. The unpacks and the pack both work inside each
// 128-bit half, so the lanes come back in their order.
inline V madd_pairs(V a, V b, int32_t ka, int32_t kb, V extra_lo, V extra_hi) {
    const V k = _mm256_set1_epi32(
        static_cast<int32_t>(static_cast<uint16_t>(ka)) |
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(kb)) << 16));
    const V offset = _mm256_set1_epi32(kB_Offset);
    const V lo = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k), extra_lo), offset);
    const V hi = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k), extra_hi), offset);
    return _mm256_packs_epi32(_mm256_srai_epi32(lo, 14), _mm256_srai_epi32(hi, 14));
}

Bgr convert_b(V y, V cb, V cr) {
    const V c128 = set16(128), zero = _mm256_setzero_si256();
    const V d = _mm256_sub_epi16(cb, c128), e = _mm256_sub_epi16(cr, c128);
    const V e_term = _mm256_set1_epi32(static_cast<uint16_t>(kB_Cr_G));
    const V g_lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(e, zero), e_term);
    const V g_hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(e, zero), e_term);
    Bgr o;
    o.r = madd_pairs(y, e, kB_Y, kB_Cr_R, zero, zero);
    o.g = madd_pairs(y, d, kB_Y, kB_Cb_G, g_lo, g_hi);
    o.b = madd_pairs(y, _mm256_add_epi16(d, d), kB_Y, kB_Cb_B_Half, zero, zero);
    return o;
}

// The sixteen pixels as B G R A bytes: pixels 0-3 and 8-11 in `low`, 4-7 and 12-15 in `high`
// (each 128-bit half holds four pixels).
inline void bgra_quads(const Bgr& c, V* low, V* high) {
    const V br = _mm256_packus_epi16(c.b, c.r);
    const V ga = _mm256_packus_epi16(c.g, set16(255));
    const V bg = _mm256_unpacklo_epi8(br, ga);
    const V ra = _mm256_unpackhi_epi8(br, ga);
    *low = _mm256_unpacklo_epi16(bg, ra);
    *high = _mm256_unpackhi_epi16(bg, ra);
}

inline void store_bgra(uint8_t* out, const Bgr& c) {
    V low, high;
    bgra_quads(c, &low, &high);
    _mm256_storeu_si256(reinterpret_cast<V*>(out), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<V*>(out + 32), _mm256_permute2x128_si256(low, high, 0x31));
}

// Four B G R A pixels per half to twelve B G R bytes at the bottom of each half. Each 16-byte
// store but the last runs four bytes into the next quad's place, which that quad's store then
// writes; the last quad is stored as 8 + 4 bytes, so nothing lands past the 48 bytes.
inline void store_bgr(uint8_t* out, const Bgr& c) {
    V low, high;
    bgra_quads(c, &low, &high);
    const V drop = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, //
                                    0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    low = _mm256_shuffle_epi8(low, drop);
    high = _mm256_shuffle_epi8(high, drop);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_castsi256_si128(high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(low, 1));
    const __m128i last = _mm256_extracti128_si256(high, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 36), last);
    const int32_t tail = _mm_extract_epi32(last, 2);
    std::memcpy(out + 44, &tail, 4);
}

inline V clamp_u8(V x) {
    return _mm256_min_epi16(_mm256_max_epi16(x, _mm256_setzero_si256()), set16(255));
}

enum class Layout { Bgr, Bgra, Rgb555, Rgb565 };

template <bool SetB, Layout Out>
void write_rgb(uint8_t* out, const uint8_t* y, const uint8_t* cb, const uint8_t* cr) {
    const V luma = load_luma(y), u = load_chroma(cb), v = load_chroma(cr);
    const Bgr c = SetB ? convert_b(luma, u, v) : convert_a(luma, u, v);
    if constexpr (Out == Layout::Bgra) {
        store_bgra(out, c);
    } else if constexpr (Out == Layout::Bgr) {
        store_bgr(out, c);
    } else {
        constexpr bool k565 = Out == Layout::Rgb565;
        const V b = _mm256_srli_epi16(clamp_u8(c.b), 3);
        const V g = k565 ? _mm256_slli_epi16(_mm256_srli_epi16(clamp_u8(c.g), 2), 5)
                         : _mm256_slli_epi16(_mm256_srli_epi16(clamp_u8(c.g), 3), 5);
        const V r = k565 ? _mm256_slli_epi16(_mm256_srli_epi16(clamp_u8(c.r), 3), 11)
                         : _mm256_slli_epi16(_mm256_srli_epi16(clamp_u8(c.r), 3), 10);
        // Little-endian words, as the lanes lie in memory.
        _mm256_storeu_si256(reinterpret_cast<V*>(out), _mm256_add_epi16(_mm256_add_epi16(b, g), r));
    }
}

// The MCU's rows in one call, so that the constants stay in registers from row to row.
template <bool SetB, Layout Out, int Bytes>
void write_mcu(uint8_t** rows, int count, const uint8_t* luma, const uint8_t* cb,
               const uint8_t* cr) {
    for (int r = 0; r < count; ++r) {
        write_rgb<SetB, Out>(rows[r], luma + 16 * r, cb + 8 * r, cr + 8 * r);
        rows[r] += 16 * Bytes;
    }
}

// Sixteen 16-bit lanes: two blocks' rows side by side, for the inverse DCT's butterflies.
struct Lanes16 {
    V v;
};
inline Lanes16 set1(Lanes16, int16_t x) {
    return {_mm256_set1_epi16(x)};
}
inline Lanes16 operator+(Lanes16 a, Lanes16 b) {
    return {_mm256_add_epi16(a.v, b.v)};
}
inline Lanes16 operator-(Lanes16 a, Lanes16 b) {
    return {_mm256_sub_epi16(a.v, b.v)};
}
inline Lanes16 mullo(Lanes16 a, Lanes16 b) {
    return {_mm256_mullo_epi16(a.v, b.v)};
}
inline Lanes16 mulhi(Lanes16 a, Lanes16 b) {
    return {_mm256_mulhi_epi16(a.v, b.v)};
}
template <int N> inline Lanes16 slli(Lanes16 a) {
    return {_mm256_slli_epi16(a.v, N)};
}
template <int N> inline Lanes16 srli(Lanes16 a) {
    return {_mm256_srli_epi16(a.v, N)};
}

// Eight rows of eight lanes transposed in each half, as the SSE2 transpose does for one block:
// the unpacks work inside each 128-bit half.
inline void transpose8(Lanes16* m) {
    V a[8], b[8];
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = _mm256_unpacklo_epi16(m[2 * i].v, m[2 * i + 1].v);
        a[2 * i + 1] = _mm256_unpackhi_epi16(m[2 * i].v, m[2 * i + 1].v);
    }
    b[0] = _mm256_unpacklo_epi32(a[0], a[2]);
    b[1] = _mm256_unpackhi_epi32(a[0], a[2]);
    b[2] = _mm256_unpacklo_epi32(a[1], a[3]);
    b[3] = _mm256_unpackhi_epi32(a[1], a[3]);
    b[4] = _mm256_unpacklo_epi32(a[4], a[6]);
    b[5] = _mm256_unpackhi_epi32(a[4], a[6]);
    b[6] = _mm256_unpacklo_epi32(a[5], a[7]);
    b[7] = _mm256_unpackhi_epi32(a[5], a[7]);
    for (int i = 0; i < 4; ++i) {
        m[2 * i].v = _mm256_unpacklo_epi64(b[i], b[i + 4]);
        m[2 * i + 1].v = _mm256_unpackhi_epi64(b[i], b[i + 4]);
    }
}

inline V load_pair(const int16_t* first, const int16_t* second) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
}

} // namespace

void idct_pair_avx2(const int16_t* coefficients0, const int16_t* quantisers0, uint8_t* out0,
                    int pitch0, const int16_t* coefficients1, const int16_t* quantisers1,
                    uint8_t* out1, int pitch1) {
    Lanes16 m[8];
    for (int u = 0; u < 8; ++u) {
        const V x = _mm256_mullo_epi16(load_pair(coefficients0 + 8 * u, coefficients1 + 8 * u),
                                       load_pair(quantisers0 + 8 * u, quantisers1 + 8 * u));
        const V prescale = load_pair(kIdctPrescale + 8 * u, kIdctPrescale + 8 * u);
        m[u].v = _mm256_mulhi_epi16(_mm256_adds_epi16(x, x), prescale);
    }
    transpose8(m);
    idct_body::idct_1d(m);
    transpose8(m);
    idct_body::idct_1d(m);
    const V bias = _mm256_set1_epi16(idct_constants::kBias);
    for (int y = 0; y < 8; y += 2) {
        // Rows y and y + 1 of each block, as bytes: block 0 in the low half, block 1 in the high.
        const V rows =
            _mm256_packus_epi16(_mm256_srai_epi16(_mm256_adds_epi16(m[y].v, bias), 5),
                                _mm256_srai_epi16(_mm256_adds_epi16(m[y + 1].v, bias), 5));
        const __m128i first = _mm256_castsi256_si128(rows);
        const __m128i second = _mm256_extracti128_si256(rows, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out0 + y * pitch0), first);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out0 + (y + 1) * pitch0),
                         _mm_unpackhi_epi64(first, first));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out1 + y * pitch1), second);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out1 + (y + 1) * pitch1),
                         _mm_unpackhi_epi64(second, second));
    }
}

WriterChoice choose_avx2_writer(uint32_t code) {
    switch (code) {
    case 0x08C43320:
        return {write_rgb<false, Layout::Bgr>, 3, write_mcu<false, Layout::Bgr, 3>};
    case 0x08C44323:
    case 0x08C44324:
        return {write_rgb<false, Layout::Bgra>, 4, write_mcu<false, Layout::Bgra, 4>};
    case 0x08C33320:
        return {write_rgb<true, Layout::Bgr>, 3, write_mcu<true, Layout::Bgr, 3>};
    case 0x08C34323:
    case 0x08C34324:
        return {write_rgb<true, Layout::Bgra>, 4, write_mcu<true, Layout::Bgra, 4>};
    case 0x08C32326:
        return {write_rgb<true, Layout::Rgb555>, 2, write_mcu<true, Layout::Rgb555, 2>};
    case 0x08C32325:
        return {write_rgb<true, Layout::Rgb565>, 2, write_mcu<true, Layout::Rgb565, 2>};
    default:
        return {};
    }
}

} // namespace framedec
