#include "row_writers.h"

#include <cstring>

#include "color_constants.h"
#include "lanes.h"

namespace framedec {

namespace {

using namespace color;

// ---- Byte layouts of luma and chroma ----

// Y' = ((Y -16) +36) -20 in saturating unsigned bytes: 16..235 kept, the rest pinned.
uint8_t clamp_luma(uint8_t y) {
    const int a = y < 16 ? 0 : y - 16;
    const int b = a + 36 > 255 ? 255 : a + 36;
    return static_cast<uint8_t>(b < 20 ? 0 : b - 20);
}

template <bool UyvyOrder, bool Clamp>
void write_yuv_portable(uint8_t* out, const uint8_t* y, const uint8_t* cb, const uint8_t* cr) {
    for (int i = 0; i < 8; ++i) {
        const uint8_t y0 = Clamp ? clamp_luma(y[2 * i]) : y[2 * i];
        const uint8_t y1 = Clamp ? clamp_luma(y[2 * i + 1]) : y[2 * i + 1];
        uint8_t* p = out + 4 * i;
        if (UyvyOrder) {
            p[0] = cb[i], p[1] = y0, p[2] = cr[i], p[3] = y1;
        } else {
            p[0] = y0, p[1] = cb[i], p[2] = y1, p[3] = cr[i];
        }
    }
}

#if FRAMEDEC_HAVE_SSE2
template <bool UyvyOrder, bool Clamp>
void write_yuv_sse2(uint8_t* out, const uint8_t* y, const uint8_t* cb, const uint8_t* cr) {
    __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    if (Clamp) {
        luma = _mm_subs_epu8(luma, _mm_set1_epi8(16));
        luma = _mm_adds_epu8(luma, _mm_set1_epi8(36));
        luma = _mm_subs_epu8(luma, _mm_set1_epi8(20));
    }
    const __m128i chroma = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)));
    __m128i lo, hi;
    if (UyvyOrder) {
        lo = _mm_unpacklo_epi8(chroma, luma);
        hi = _mm_unpackhi_epi8(chroma, luma);
    } else {
        lo = _mm_unpacklo_epi8(luma, chroma);
        hi = _mm_unpackhi_epi8(luma, chroma);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), hi);
}
#endif

// ---- Colour conversion of 8 pixels in 16-bit lanes ----

template <class L> struct Bgr { L b, g, r; };

// Four chroma bytes widened, each twice: the chroma of 8 pixels.
inline PortableLanes load_chroma_pairs(PortableLanes, const uint8_t* p) {
    PortableLanes r;
    for (int i = 0; i < 8; ++i)
        r.v[i] = p[i / 2];
    return r;
}

template <class L> Bgr<L> convert_a(L y, L cb, L cr) {
    const L c128 = set1(L{}, 128);
    const L d4 = slli<2>(cb - c128), e4 = slli<2>(cr - c128);
    const L kb = set1(L{}, kA_Cb_B), kr = set1(L{}, kA_Cr_R);
    const L kgb = set1(L{}, kA_Cb_G), kgr = set1(L{}, kA_Cr_G);
    Bgr<L> o;
    o.b = y + mulhi(d4, kb) + srli<15>(mullo(d4, kb));
    o.r = y + mulhi(e4, kr) + srli<15>(mullo(e4, kr));
    // The low halves are unsigned; their sum with 8188 stays below 65536.
    const L frac = set1(L{}, 8188) + srli<2>(mullo(d4, kgb)) + srli<2>(mullo(e4, kgr));
    o.g = y + mulhi(d4, kgb) + mulhi(e4, kgr) + srli<14>(frac);
    return o;
}

inline Bgr<PortableLanes> convert_b(PortableLanes y, PortableLanes cb, PortableLanes cr) {
    Bgr<PortableLanes> o;
    for (int i = 0; i < 8; ++i) {
        const int32_t d = cb.v[i] - 128, e = cr.v[i] - 128;
        const int32_t t = kB_Y * y.v[i] + kB_Offset;
        o.b.v[i] = static_cast<int16_t>((t + kB_Cb_B_Half * (2 * d)) >> 14);
        o.g.v[i] = static_cast<int16_t>((t + kB_Cb_G * d + kB_Cr_G * e) >> 14);
        o.r.v[i] = static_cast<int16_t>((t + kB_Cr_R * e) >> 14);
    }
    return o;
}

inline uint8_t sat(int16_t v) {
    return lanes_detail::satu8(v);
}

inline void store_bgra(PortableLanes, uint8_t* out, const Bgr<PortableLanes>& c) {
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = sat(c.b.v[i]);
        out[4 * i + 1] = sat(c.g.v[i]);
        out[4 * i + 2] = sat(c.r.v[i]);
        out[4 * i + 3] = 255;
    }
}

inline void store_bgr(PortableLanes, uint8_t* out, const Bgr<PortableLanes>& c) {
    for (int i = 0; i < 8; ++i) {
        out[3 * i] = sat(c.b.v[i]);
        out[3 * i + 1] = sat(c.g.v[i]);
        out[3 * i + 2] = sat(c.r.v[i]);
    }
}

inline PortableLanes clamp_u8(PortableLanes x) {
    for (int16_t& v : x.v)
        v = sat(v);
    return x;
}

#if FRAMEDEC_HAVE_SSE2
inline Sse2Lanes load_chroma_pairs(Sse2Lanes, const uint8_t* p) {
    int32_t four;
    std::memcpy(&four, p, 4);
    const __m128i bytes = _mm_cvtsi32_si128(four);
    return {_mm_unpacklo_epi8(_mm_unpacklo_epi8(bytes, bytes), _mm_setzero_si128())};
}

// (a, b) pairs times (ka, kb), plus the offset, shifted down by 14: eight 32-bit results packed
// back to 16 bits.
inline __m128i madd_pairs(__m128i a, __m128i b, int16_t ka, int16_t kb, __m128i extra_lo,
                          __m128i extra_hi) {
    const __m128i k = _mm_set_epi16(kb, ka, kb, ka, kb, ka, kb, ka);
    const __m128i offset = _mm_set1_epi32(kB_Offset);
    const __m128i lo =
        _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), extra_lo), offset);
    const __m128i hi =
        _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), k), extra_hi), offset);
    return _mm_packs_epi32(_mm_srai_epi32(lo, 14), _mm_srai_epi32(hi, 14));
}

inline Bgr<Sse2Lanes> convert_b(Sse2Lanes y, Sse2Lanes cb, Sse2Lanes cr) {
    const __m128i c128 = _mm_set1_epi16(128), zero = _mm_setzero_si128();
    const __m128i d = _mm_sub_epi16(cb.v, c128), e = _mm_sub_epi16(cr.v, c128);
    const __m128i e_term = _mm_set_epi16(0, kB_Cr_G, 0, kB_Cr_G, 0, kB_Cr_G, 0, kB_Cr_G);
    const __m128i g_lo = _mm_madd_epi16(_mm_unpacklo_epi16(e, zero), e_term);
    const __m128i g_hi = _mm_madd_epi16(_mm_unpackhi_epi16(e, zero), e_term);
    Bgr<Sse2Lanes> o;
    o.r.v = madd_pairs(y.v, e, kB_Y, kB_Cr_R, zero, zero);
    o.g.v = madd_pairs(y.v, d, kB_Y, kB_Cb_G, g_lo, g_hi);
    o.b.v = madd_pairs(y.v, _mm_add_epi16(d, d), kB_Y, kB_Cb_B_Half, zero, zero);
    return o;
}

inline void store_bgra(Sse2Lanes, uint8_t* out, const Bgr<Sse2Lanes>& c) {
    const __m128i br = _mm_packus_epi16(c.b.v, c.r.v);
    const __m128i ga = _mm_packus_epi16(c.g.v, _mm_set1_epi16(255));
    const __m128i bg = _mm_unpacklo_epi8(br, ga);
    const __m128i ra = _mm_unpackhi_epi8(br, ga);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(bg, ra));
}

// Four B G R A pixels to twelve B G R bytes, in the low 12 bytes.
inline __m128i drop_alpha(__m128i bgra) {
    const __m128i low24 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i pairs =
        _mm_or_si128(_mm_and_si128(bgra, low24),
                     _mm_slli_epi64(_mm_and_si128(_mm_srli_epi64(bgra, 32), low24), 24));
    const __m128i first6 = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
    const __m128i next6 = _mm_set_epi32(0, -1, static_cast<int>(0xFFFF0000), 0);
    return _mm_or_si128(_mm_and_si128(pairs, first6),
                        _mm_and_si128(_mm_srli_si128(pairs, 2), next6));
}

inline void store_bgr(Sse2Lanes, uint8_t* out, const Bgr<Sse2Lanes>& c) {
    const __m128i br = _mm_packus_epi16(c.b.v, c.r.v);
    const __m128i ga = _mm_packus_epi16(c.g.v, _mm_set1_epi16(255));
    const __m128i bg = _mm_unpacklo_epi8(br, ga);
    const __m128i ra = _mm_unpackhi_epi8(br, ga);
    const __m128i lo = drop_alpha(_mm_unpacklo_epi16(bg, ra));
    const __m128i hi = drop_alpha(_mm_unpackhi_epi16(bg, ra));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), lo);
    const int32_t lo_tail = _mm_cvtsi128_si32(_mm_srli_si128(lo, 8));
    std::memcpy(out + 8, &lo_tail, 4);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), hi);
    const int32_t hi_tail = _mm_cvtsi128_si32(_mm_srli_si128(hi, 8));
    std::memcpy(out + 20, &hi_tail, 4);
}

inline Sse2Lanes clamp_u8(Sse2Lanes x) {
    return {_mm_unpacklo_epi8(_mm_packus_epi16(x.v, x.v), _mm_setzero_si128())};
}
#endif

enum class Layout { Bgr, Bgra, Rgb555, Rgb565 };

template <class L, bool SetB>
Bgr<L> convert_eight(const uint8_t* y, const uint8_t* cb, const uint8_t* cr) {
    const L luma = load_u8(L{}, y);
    const L u = load_chroma_pairs(L{}, cb), v = load_chroma_pairs(L{}, cr);
    if constexpr (SetB)
        return convert_b(luma, u, v);
    else
        return convert_a(luma, u, v);
}

template <class L, bool SetB, Layout Out>
void write_rgb(uint8_t* out, const uint8_t* y, const uint8_t* cb, const uint8_t* cr) {
    for (int half = 0; half < 2; ++half) {
        const Bgr<L> c = convert_eight<L, SetB>(y + 8 * half, cb + 4 * half, cr + 4 * half);
        if constexpr (Out == Layout::Bgra) {
            store_bgra(L{}, out + 32 * half, c);
        } else if constexpr (Out == Layout::Bgr) {
            store_bgr(L{}, out + 24 * half, c);
        } else {
            constexpr bool k565 = Out == Layout::Rgb565;
            const L b = srli<3>(clamp_u8(c.b));
            const L g = k565 ? slli<5>(srli<2>(clamp_u8(c.g))) : slli<5>(srli<3>(clamp_u8(c.g)));
            const L r = k565 ? slli<11>(srli<3>(clamp_u8(c.r))) : slli<10>(srli<3>(clamp_u8(c.r)));
            int16_t words[8];
            store(L{}, words, b + g + r);
            uint8_t* p = out + 16 * half;
            for (int i = 0; i < 8; ++i) {
                p[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
                p[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(words[i]) >> 8));
            }
        }
    }
}

template <class L> struct WriterTable { static WriterChoice choose(uint32_t code); };

// The byte-layout writers of each lane type.
template <class L> struct YuvWriters {
    template <bool UyvyOrder, bool Clamp>
    static constexpr RowWriter write = write_yuv_portable<UyvyOrder, Clamp>;
};
#if FRAMEDEC_HAVE_SSE2
template <> struct YuvWriters<Sse2Lanes> {
    template <bool UyvyOrder, bool Clamp>
    static constexpr RowWriter write = write_yuv_sse2<UyvyOrder, Clamp>;
};
#endif

template <class L> WriterChoice choose(uint32_t code) {
    using Yuv = YuvWriters<L>;
    switch (code) {
    case 0x08C42332:
        return {Yuv::template write<false, false>, 2};
    case 0x08C42331:
        return {Yuv::template write<true, false>, 2};
    case 0x08C32332:
        return {Yuv::template write<false, true>, 2};
    case 0x08C32331:
        return {Yuv::template write<true, true>, 2};
    case 0x08C43320:
        return {write_rgb<L, false, Layout::Bgr>, 3};
    case 0x08C44323:
    case 0x08C44324:
        return {write_rgb<L, false, Layout::Bgra>, 4};
    case 0x08C33320:
        return {write_rgb<L, true, Layout::Bgr>, 3};
    case 0x08C34323:
    case 0x08C34324:
        return {write_rgb<L, true, Layout::Bgra>, 4};
    case 0x08C32326:
        return {write_rgb<L, true, Layout::Rgb555>, 2};
    case 0x08C32325:
        return {write_rgb<L, true, Layout::Rgb565>, 2};
    default:
        return {};
    }
}

} // namespace

Kernels best_kernels() {
#if FRAMEDEC_HAVE_SSE2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? Kernels::Avx2 : Kernels::Sse2;
#else
    return Kernels::Portable;
#endif
}

bool kernels_available(Kernels kernels) {
    switch (kernels) {
    case Kernels::Portable:
        return true;
    case Kernels::Sse2:
#if FRAMEDEC_HAVE_SSE2
        return true;
#else
        return false;
#endif
    case Kernels::Avx2:
        return best_kernels() == Kernels::Avx2;
    }
    return false;
}

WriterChoice choose_writer(uint32_t code, Kernels kernels) {
#if FRAMEDEC_HAVE_SSE2
    if (kernels == Kernels::Avx2) {
        // The packed-YUV layouts are plain byte moves, as quick with SSE2.
        const WriterChoice wide = choose_avx2_writer(code);
        if (wide.row != nullptr)
            return wide;
    }
    if (kernels != Kernels::Portable)
        return choose<Sse2Lanes>(code);
#else
    (void)kernels;
#endif
    return choose<PortableLanes>(code);
}

} // namespace framedec
