// SSE2 smoothing and difference kernels, equal to the portable kernels bit for bit. Symmetric
// tap pairs are interleaved so one multiply-add forms c * (s[-k] + s[+k]) exactly in 32 bits;
// the sums then wrap exactly as the portable 32-bit sums do. Nothing outside the width of a row
// is read or written.
#include <emmintrin.h>

#include "kernel_reference.h"
#include "kernel_variants.h"

namespace ruzade_kernels {
namespace {

struct Taps {
  __m128i pair[3];  // c0, c1, c2 in both halves of each 32-bit lane
  __m128i centre;   // c3 in the low half, 0 in the high half
};

inline Taps make_taps(const uint16_t* w) {
  Taps t;
  for (int k = 0; k < 3; ++k) t.pair[k] = _mm_set1_epi32(int32_t(uint32_t(w[k]) * 0x10001u));
  t.centre = _mm_set1_epi32(int32_t(w[3]));
  return t;
}

inline __m128i load8(const uint16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Eight outputs from the seven vectors of samples at offsets -3 .. +3.
inline __m128i filter8(const __m128i s[7], const Taps& t) {
  const __m128i zero = _mm_setzero_si128();
  __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(s[3], zero), t.centre);
  __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(s[3], zero), t.centre);
  for (int k = 0; k < 3; ++k) {
    lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(s[k], s[6 - k]), t.pair[k]));
    hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(s[k], s[6 - k]), t.pair[k]));
  }
  // Shift towards minus infinity, then keep the low 16 bits of each result (sign-extended so
  // that the saturating pack leaves them unchanged).
  lo = _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(lo, 16), 16), 16);
  hi = _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(hi, 16), 16), 16);
  return _mm_packs_epi32(lo, hi);
}

inline const uint16_t* row_at(const uint16_t* base, uint32_t stride, int64_t row) {
  return reinterpret_cast<const uint16_t*>(reinterpret_cast<const unsigned char*>(base) +
                                           int64_t(stride) * row);
}
inline uint16_t* row_at(uint16_t* base, uint32_t stride, int64_t row) {
  return reinterpret_cast<uint16_t*>(reinterpret_cast<unsigned char*>(base) +
                                     int64_t(stride) * row);
}
inline int64_t clamp_index(int64_t i, int64_t last) { return i < 0 ? 0 : (i > last ? last : i); }

void smooth_vertical_sse2(const uint16_t* source, uint16_t* destination, uint32_t stride,
                          uint32_t width, uint32_t height, const uint16_t* weights) {
  const Taps taps = make_taps(weights);
  const int64_t last = int64_t(height) - 1;
  for (int64_t y = 0; y <= last; ++y) {
    const uint16_t* r[7];
    for (int k = 0; k < 7; ++k) r[k] = row_at(source, stride, clamp_index(y + k - 3, last));
    uint16_t* out = row_at(destination, stride, y);
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
      __m128i s[7];
      for (int k = 0; k < 7; ++k) s[k] = load8(r[k] + x);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), filter8(s, taps));
    }
    for (; x < width; ++x) {
      out[x] = smooth_tap_sum(sample(r[0][x]), sample(r[1][x]), sample(r[2][x]), sample(r[3][x]),
                              sample(r[4][x]), sample(r[5][x]), sample(r[6][x]), weights);
    }
  }
}

void smooth_horizontal_sse2(const uint16_t* source, uint16_t* destination, uint32_t stride,
                            uint32_t width, uint32_t height, const uint16_t* weights) {
  const Taps taps = make_taps(weights);
  const int64_t last = int64_t(width) - 1;
  for (uint32_t y = 0; y < height; ++y) {
    const uint16_t* in = row_at(source, stride, y);
    uint16_t* out = row_at(destination, stride, y);
    auto scalar = [&](int64_t x) {
      auto s = [&](int64_t i) { return sample(in[clamp_index(i, last)]); };
      out[x] = smooth_tap_sum(s(x - 3), s(x - 2), s(x - 1), s(x), s(x + 1), s(x + 2), s(x + 3),
                              weights);
    };
    int64_t x = 0;
    for (; x < 3 && x <= last; ++x) scalar(x);
    // Vector steps read samples x - 3 .. x + 10, all inside the row.
    for (; x + 10 <= last; x += 8) {
      __m128i s[7];
      for (int k = 0; k < 7; ++k) s[k] = load8(in + x + k - 3);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), filter8(s, taps));
    }
    for (; x <= last; ++x) scalar(x);
  }
}

void difference_sse2(const uint16_t* a, const uint16_t* b, uint16_t* destination,
                     uint32_t stride, uint32_t width, uint32_t height) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint16_t* ra = row_at(a, stride, y);
    const uint16_t* rb = row_at(b, stride, y);
    uint16_t* out = row_at(destination, stride, y);
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                       _mm_sub_epi16(load8(ra + x), load8(rb + x)));
    }
    for (; x < width; ++x) out[x] = static_cast<uint16_t>(ra[x] - rb[x]);
  }
}

}  // namespace

void fill_sse2_image(KernelTable* table) {
  table->smooth_vertical = smooth_vertical_sse2;
  table->smooth_horizontal = smooth_horizontal_sse2;
  table->difference = difference_sse2;
}

}  // namespace ruzade_kernels
