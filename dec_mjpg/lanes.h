// Eight 16-bit lanes, twice: with SSE2 intrinsics and in portable C++. The kernels are written
// once as templates over the lane type, so both paths run the same operations in the same order
// and give the same bytes.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define FRAMEDEC_HAVE_SSE2 1
#endif

namespace framedec {

struct PortableLanes {
    int16_t v[8];
};

namespace lanes_detail {
inline int16_t wrap16(int32_t x) {
    return static_cast<int16_t>(static_cast<uint16_t>(x));
}
inline int16_t sat16(int32_t x) {
    return static_cast<int16_t>(x < -32768 ? -32768 : (x > 32767 ? 32767 : x));
}
inline uint8_t satu8(int32_t x) {
    return static_cast<uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x));
}
} // namespace lanes_detail

template <class F>
inline PortableLanes lanewise(const PortableLanes& a, const PortableLanes& b, F f) {
    PortableLanes r;
    for (int i = 0; i < 8; ++i)
        r.v[i] = f(a.v[i], b.v[i]);
    return r;
}

inline PortableLanes set1(PortableLanes, int16_t x) {
    PortableLanes r;
    for (int16_t& e : r.v)
        e = x;
    return r;
}
inline PortableLanes load(PortableLanes, const int16_t* p) {
    PortableLanes r;
    std::memcpy(r.v, p, sizeof r.v);
    return r;
}
// Eight bytes widened without sign.
inline PortableLanes load_u8(PortableLanes, const uint8_t* p) {
    PortableLanes r;
    for (int i = 0; i < 8; ++i)
        r.v[i] = p[i];
    return r;
}
inline PortableLanes operator+(const PortableLanes& a, const PortableLanes& b) {
    return lanewise(a, b, [](int16_t x, int16_t y) { return lanes_detail::wrap16(x + y); });
}
inline PortableLanes operator-(const PortableLanes& a, const PortableLanes& b) {
    return lanewise(a, b, [](int16_t x, int16_t y) { return lanes_detail::wrap16(x - y); });
}
inline PortableLanes adds(const PortableLanes& a, const PortableLanes& b) {
    return lanewise(a, b, [](int16_t x, int16_t y) { return lanes_detail::sat16(x + y); });
}
inline PortableLanes mullo(const PortableLanes& a, const PortableLanes& b) {
    return lanewise(a, b, [](int16_t x, int16_t y) { return lanes_detail::wrap16(x * y); });
}
inline PortableLanes mulhi(const PortableLanes& a, const PortableLanes& b) {
    // Arithmetic shift of the signed product: the floor of x * y / 65536.
    return lanewise(a, b, [](int16_t x, int16_t y) { return static_cast<int16_t>((x * y) >> 16); });
}
template <int N> inline PortableLanes slli(const PortableLanes& a) {
    PortableLanes r;
    for (int i = 0; i < 8; ++i)
        r.v[i] = lanes_detail::wrap16(static_cast<uint16_t>(a.v[i]) << N);
    return r;
}
template <int N> inline PortableLanes srai(const PortableLanes& a) {
    PortableLanes r;
    for (int i = 0; i < 8; ++i)
        r.v[i] = static_cast<int16_t>(a.v[i] >> N);
    return r;
}
template <int N> inline PortableLanes srli(const PortableLanes& a) {
    PortableLanes r;
    for (int i = 0; i < 8; ++i)
        r.v[i] = static_cast<int16_t>(static_cast<uint16_t>(a.v[i]) >> N);
    return r;
}
// Sixteen lanes clamped to unsigned bytes: a's eight, then b's.
inline void store_u8x16(PortableLanes, uint8_t* p, const PortableLanes& a, const PortableLanes& b) {
    for (int i = 0; i < 8; ++i) {
        p[i] = lanes_detail::satu8(a.v[i]);
        p[8 + i] = lanes_detail::satu8(b.v[i]);
    }
}
inline void store(PortableLanes, int16_t* p, const PortableLanes& a) {
    std::memcpy(p, a.v, sizeof a.v);
}
inline void transpose8(PortableLanes* m) {
    for (int i = 0; i < 8; ++i) {
        for (int j = i + 1; j < 8; ++j) {
            const int16_t t = m[i].v[j];
            m[i].v[j] = m[j].v[i];
            m[j].v[i] = t;
        }
    }
}

#if FRAMEDEC_HAVE_SSE2
struct Sse2Lanes {
    __m128i v;
};

inline Sse2Lanes set1(Sse2Lanes, int16_t x) {
    return {_mm_set1_epi16(x)};
}
inline Sse2Lanes load(Sse2Lanes, const int16_t* p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
}
inline Sse2Lanes load_u8(Sse2Lanes, const uint8_t* p) {
    return {_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_setzero_si128())};
}
inline Sse2Lanes operator+(Sse2Lanes a, Sse2Lanes b) {
    return {_mm_add_epi16(a.v, b.v)};
}
inline Sse2Lanes operator-(Sse2Lanes a, Sse2Lanes b) {
    return {_mm_sub_epi16(a.v, b.v)};
}
inline Sse2Lanes adds(Sse2Lanes a, Sse2Lanes b) {
    return {_mm_adds_epi16(a.v, b.v)};
}
inline Sse2Lanes mullo(Sse2Lanes a, Sse2Lanes b) {
    return {_mm_mullo_epi16(a.v, b.v)};
}
inline Sse2Lanes mulhi(Sse2Lanes a, Sse2Lanes b) {
    return {_mm_mulhi_epi16(a.v, b.v)};
}
template <int N> inline Sse2Lanes slli(Sse2Lanes a) {
    return {_mm_slli_epi16(a.v, N)};
}
template <int N> inline Sse2Lanes srai(Sse2Lanes a) {
    return {_mm_srai_epi16(a.v, N)};
}
template <int N> inline Sse2Lanes srli(Sse2Lanes a) {
    return {_mm_srli_epi16(a.v, N)};
}
inline void store_u8x16(Sse2Lanes, uint8_t* p, Sse2Lanes a, Sse2Lanes b) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(a.v, b.v));
}
inline void store(Sse2Lanes, int16_t* p, Sse2Lanes a) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v);
}
inline void transpose8(Sse2Lanes* m) {
    const __m128i a0 = _mm_unpacklo_epi16(m[0].v, m[1].v);
    const __m128i a1 = _mm_unpackhi_epi16(m[0].v, m[1].v);
    const __m128i a2 = _mm_unpacklo_epi16(m[2].v, m[3].v);
    const __m128i a3 = _mm_unpackhi_epi16(m[2].v, m[3].v);
    const __m128i a4 = _mm_unpacklo_epi16(m[4].v, m[5].v);
    const __m128i a5 = _mm_unpackhi_epi16(m[4].v, m[5].v);
    const __m128i a6 = _mm_unpacklo_epi16(m[6].v, m[7].v);
    const __m128i a7 = _mm_unpackhi_epi16(m[6].v, m[7].v);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    m[0].v = _mm_unpacklo_epi64(b0, b4);
    m[1].v = _mm_unpackhi_epi64(b0, b4);
    m[2].v = _mm_unpacklo_epi64(b1, b5);
    m[3].v = _mm_unpackhi_epi64(b1, b5);
    m[4].v = _mm_unpacklo_epi64(b2, b6);
    m[5].v = _mm_unpackhi_epi64(b2, b6);
    m[6].v = _mm_unpacklo_epi64(b3, b7);
    m[7].v = _mm_unpackhi_epi64(b3, b7);
}
#endif

} // namespace framedec
