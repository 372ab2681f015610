// AVX2 descriptor distance kernels, 32 bytes at a time; results equal the portable kernels'.
// This file is compiled for AVX2 and runs only after CPUID reported it, so it uses nothing
// inline from other files (the linker might otherwise keep an AVX2 copy for everyone).
#include <immintrin.h>

#include "kernel_reference.h"
#include "kernel_variants.h"

namespace ruzade_kernels {
namespace {

inline __m256i load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline __m256i add_sqdiff(__m256i acc, __m256i a, __m256i b) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i d = _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
  const __m256i lo = _mm256_unpacklo_epi8(d, zero);
  const __m256i hi = _mm256_unpackhi_epi8(d, zero);
  return _mm256_add_epi32(acc,
                          _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
}

inline __m256i add_dot(__m256i acc, __m256i a, __m256i b) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo =
      _mm256_madd_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
  const __m256i hi =
      _mm256_madd_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
  return _mm256_add_epi32(acc, _mm256_add_epi32(lo, hi));
}

inline uint32_t horizontal_sum(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

inline uint32_t stored_magnitude(const uint8_t* descriptor, uint32_t length) {
  uint32_t m;
  __builtin_memcpy(&m, descriptor + ((length + 3u) & ~3u), sizeof m);
  return m;
}

inline bool covered(uint32_t length) {
  return length == 32 || length == 36 || length == 64 || length == 128;
}

template <bool Squared>
void many(const uint8_t* query, uint32_t count, const uint8_t* const* candidates,
          uint32_t* results, uint32_t length) {
  __m256i q[4];
  const uint32_t blocks = length / 32;
  for (uint32_t k = 0; k < blocks; ++k) q[k] = load32(query + 32 * k);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* c = candidates[i];
    __m256i acc = _mm256_setzero_si256();
    for (uint32_t k = 0; k < blocks; ++k)
      acc = Squared ? add_sqdiff(acc, q[k], load32(c + 32 * k)) : add_dot(acc, q[k], load32(c + 32 * k));
    uint32_t sum = horizontal_sum(acc);
    for (uint32_t j = blocks * 32; j < length; ++j) {
      const int32_t a = query[j], b = c[j];
      sum += Squared ? uint32_t((a - b) * (a - b)) : uint32_t(a * b);
    }
    results[i] = sum;
  }
}

uint32_t sqdist_128_avx2(const uint8_t* a, const uint8_t* b) {
  __m256i acc = _mm256_setzero_si256();
  for (uint32_t k = 0; k < 128; k += 32) acc = add_sqdiff(acc, load32(a + k), load32(b + k));
  return horizontal_sum(acc);
}

void sqdist_many_avx2(const uint8_t* query, uint32_t count, const uint8_t* const* candidates,
                      uint32_t* results, uint32_t length) {
  if (!covered(length)) return sqdist_many_reference(query, count, candidates, results, length);
  many<true>(query, count, candidates, results, length);
}

void dot_many_avx2(const uint8_t* query, uint32_t count, const uint8_t* const* candidates,
                   uint32_t* results, uint32_t length) {
  if (!covered(length)) return dot_many_reference(query, count, candidates, results, length);
  many<false>(query, count, candidates, results, length);
}

void sqdist_many_magnitudes_avx2(const uint8_t* query, uint32_t count,
                                 const uint8_t* const* candidates, uint32_t* results,
                                 uint32_t length) {
  if (!covered(length))
    return sqdist_many_magnitudes_reference(query, count, candidates, results, length);
  if (count == 0) return;
  many<false>(query, count, candidates, results, length);
  const uint32_t query_magnitude = stored_magnitude(query, length);
  for (uint32_t i = 0; i < count; ++i)
    results[i] = query_magnitude - 2u * results[i] + stored_magnitude(candidates[i], length);
}

}  // namespace

void fill_avx2_distance(KernelTable* table) {
  table->sqdist_128 = sqdist_128_avx2;
  table->sqdist_many = sqdist_many_avx2;
  table->sqdist_many_magnitudes = sqdist_many_magnitudes_avx2;
  table->dot_many = dot_many_avx2;
}

}  // namespace ruzade_kernels
