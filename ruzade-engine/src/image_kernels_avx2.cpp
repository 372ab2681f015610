// AVX2 smoothing and difference kernels, sixteen samples at a time, equal to the portable
// kernels bit for bit (see the SSE2 file for the arithmetic). Compiled for AVX2 and run only
// after CPUID reported it, so it uses nothing inline from other files.
#include <immintrin.h>

#include "kernel_variants.h"

namespace ruzade_kernels {
namespace {

struct Taps {
  __m256i pair[3];
  __m256i centre;
};

inline Taps make_taps(const uint16_t* w) {
  Taps t;
  for (int k = 0; k < 3; ++k) t.pair[k] = _mm256_set1_epi32(int32_t(uint32_t(w[k]) * 0x10001u));
  t.centre = _mm256_set1_epi32(int32_t(w[3]));
  return t;
}

inline __m256i load16(const uint16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline __m256i filter16(const __m256i s[7], const Taps& t) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(s[3], zero), t.centre);
  __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(s[3], zero), t.centre);
  for (int k = 0; k < 3; ++k) {
    lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(s[k], s[6 - k]), t.pair[k]));
    hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(s[k], s[6 - k]), t.pair[k]));
  }
  lo = _mm256_srai_epi32(_mm256_slli_epi32(_mm256_srai_epi32(lo, 16), 16), 16);
  hi = _mm256_srai_epi32(_mm256_slli_epi32(_mm256_srai_epi32(hi, 16), 16), 16);
  // The in-lane unpack and pack undo each other, so the samples stay in order.
  return _mm256_packs_epi32(lo, hi);
}

inline int32_t sample_of(uint16_t s) { return static_cast<int16_t>(s); }

inline uint16_t tap_sum(int32_t m3, int32_t m2, int32_t m1, int32_t c, int32_t p1, int32_t p2,
                        int32_t p3, const uint16_t* w) {
  const uint32_t sum = uint32_t(w[0]) * uint32_t(m3 + p3) + uint32_t(w[1]) * uint32_t(m2 + p2) +
                       uint32_t(w[2]) * uint32_t(m1 + p1) + uint32_t(w[3]) * uint32_t(c);
  return static_cast<uint16_t>(static_cast<int32_t>(sum) >> 16);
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

void smooth_vertical_avx2(const uint16_t* source, uint16_t* destination, uint32_t stride,
                          uint32_t width, uint32_t height, const uint16_t* weights) {
  const Taps taps = make_taps(weights);
  const int64_t last = int64_t(height) - 1;
  for (int64_t y = 0; y <= last; ++y) {
    const uint16_t* r[7];
    for (int k = 0; k < 7; ++k) r[k] = row_at(source, stride, clamp_index(y + k - 3, last));
    uint16_t* out = row_at(destination, stride, y);
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
      __m256i s[7];
      for (int k = 0; k < 7; ++k) s[k] = load16(r[k] + x);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), filter16(s, taps));
    }
    for (; x < width; ++x) {
      out[x] = tap_sum(sample_of(r[0][x]), sample_of(r[1][x]), sample_of(r[2][x]),
                       sample_of(r[3][x]), sample_of(r[4][x]), sample_of(r[5][x]),
                       sample_of(r[6][x]), weights);
    }
  }
}

void smooth_horizontal_avx2(const uint16_t* source, uint16_t* destination, uint32_t stride,
                            uint32_t width, uint32_t height, const uint16_t* weights) {
  const Taps taps = make_taps(weights);
  const int64_t last = int64_t(width) - 1;
  for (uint32_t y = 0; y < height; ++y) {
    const uint16_t* in = row_at(source, stride, y);
    uint16_t* out = row_at(destination, stride, y);
    int64_t x = 0;
    for (;;) {
      const bool border = x < 3 || x + 18 > last;
      if (x > last) break;
      if (!border) {
        // Reads samples x - 3 .. x + 18, all inside the row.
        __m256i s[7];
        for (int k = 0; k < 7; ++k) s[k] = load16(in + x + k - 3);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), filter16(s, taps));
        x += 16;
        continue;
      }
      int32_t s[7];
      for (int k = 0; k < 7; ++k) s[k] = sample_of(in[clamp_index(x + k - 3, last)]);
      out[x] = tap_sum(s[0], s[1], s[2], s[3], s[4], s[5], s[6], weights);
      ++x;
    }
  }
}

void difference_avx2(const uint16_t* a, const uint16_t* b, uint16_t* destination,
                     uint32_t stride, uint32_t width, uint32_t height) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint16_t* ra = row_at(a, stride, y);
    const uint16_t* rb = row_at(b, stride, y);
    uint16_t* out = row_at(destination, stride, y);
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                          _mm256_sub_epi16(load16(ra + x), load16(rb + x)));
    }
    for (; x < width; ++x) out[x] = static_cast<uint16_t>(ra[x] - rb[x]);
  }
}

}  // namespace

void fill_avx2_image(KernelTable* table) {
  table->smooth_vertical = smooth_vertical_avx2;
  table->smooth_horizontal = smooth_horizontal_avx2;
  table->difference = difference_avx2;
}

}  // namespace ruzade_kernels
