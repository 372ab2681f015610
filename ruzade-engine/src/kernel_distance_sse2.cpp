// SSE2 descriptor distance kernels. Byte differences are widened to 16 bits and squared and
// paired by one multiply-add, so every sum is exact and equals the portable kernel's.
#include <emmintrin.h>

#include "kernel_reference.h"
#include "kernel_variants.h"

namespace ruzade_kernels {
namespace {

inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m128i add_sqdiff(__m128i acc, __m128i a, __m128i b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
  const __m128i lo = _mm_unpacklo_epi8(d, zero);
  const __m128i hi = _mm_unpackhi_epi8(d, zero);
  return _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
}

inline __m128i add_dot(__m128i acc, __m128i a, __m128i b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
  const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
  return _mm_add_epi32(acc, _mm_add_epi32(lo, hi));
}

inline uint32_t horizontal_sum(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

inline uint32_t stored_magnitude(const uint8_t* descriptor, uint32_t length) {
  uint32_t m;
  __builtin_memcpy(&m, descriptor + ((length + 3u) & ~3u), sizeof m);
  return m;
}

// The lengths with vectorised code: whole 16-byte blocks plus, for 36, four trailing bytes.
inline bool covered(uint32_t length) {
  return length == 32 || length == 36 || length == 64 || length == 128;
}

template <bool Squared>
inline uint32_t against_query(const __m128i* q, uint32_t blocks, const uint8_t* query,
                              const uint8_t* c, uint32_t length) {
  __m128i acc = _mm_setzero_si128();
  for (uint32_t k = 0; k < blocks; ++k) {
    acc = Squared ? add_sqdiff(acc, q[k], load16(c + 16 * k)) : add_dot(acc, q[k], load16(c + 16 * k));
  }
  uint32_t sum = horizontal_sum(acc);
  for (uint32_t i = blocks * 16; i < length; ++i) {
    const int32_t a = query[i], b = c[i];
    sum += Squared ? uint32_t((a - b) * (a - b)) : uint32_t(a * b);
  }
  return sum;
}

template <bool Squared>
void many(const uint8_t* query, uint32_t count, const uint8_t* const* candidates,
          uint32_t* results, uint32_t length) {
  // The query is loaded once for the whole batch.
  __m128i q[8];
  const uint32_t blocks = length / 16;
  for (uint32_t k = 0; k < blocks; ++k) q[k] = load16(query + 16 * k);
  for (uint32_t i = 0; i < count; ++i)
    results[i] = against_query<Squared>(q, blocks, query, candidates[i], length);
}

uint32_t sqdist_128_sse2(const uint8_t* a, const uint8_t* b) {
  __m128i acc = _mm_setzero_si128();
  for (uint32_t k = 0; k < 128; k += 16) acc = add_sqdiff(acc, load16(a + k), load16(b + k));
  return horizontal_sum(acc);
}

void sqdist_many_sse2(const uint8_t* query, uint32_t count, const uint8_t* const* candidates,
                      uint32_t* results, uint32_t length) {
  if (!covered(length)) return sqdist_many_reference(query, count, candidates, results, length);
  many<true>(query, count, candidates, results, length);
}

void dot_many_sse2(const uint8_t* query, uint32_t count, const uint8_t* const* candidates,
                   uint32_t* results, uint32_t length) {
  if (!covered(length)) return dot_many_reference(query, count, candidates, results, length);
  many<false>(query, count, candidates, results, length);
}

// |q|^2 - 2 q.c + |c|^2 from the stored magnitudes, modulo 2^32 like the portable kernel; other
// lengths go to the portable kernel of this slot, so stored magnitudes that are not exact give
// the same result on every processor.
void sqdist_many_magnitudes_sse2(const uint8_t* query, uint32_t count,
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

void fill_sse2_distance(KernelTable* table) {
  table->sqdist_128 = sqdist_128_sse2;
  table->sqdist_many = sqdist_many_sse2;
  table->sqdist_many_magnitudes = sqdist_many_magnitudes_sse2;
  table->dot_many = dot_many_sse2;
}

}  // namespace ruzade_kernels
