// Portable descriptor distance kernels. Common lengths are fixed at compile time so the loops
// unroll; any other length is taken in blocks of 128 bytes and then 64, 32, ... 1 as the bits
// of the length say, so no length pays a per-byte loop test.
#include <cstring>

#include "engine_internal.h"
#include "kernel_reference.h"

namespace ruzade_kernels {
namespace {

template <uint32_t N> inline uint32_t sqdist_fixed(const uint8_t* a, const uint8_t* b) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < N; ++i) {
        const int32_t d = int32_t(a[i]) - int32_t(b[i]);
        sum += uint32_t(d * d);
    }
    return sum;
}

template <uint32_t N> inline uint32_t dot_fixed(const uint8_t* a, const uint8_t* b) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < N; ++i)
        sum += uint32_t(a[i]) * uint32_t(b[i]);
    return sum;
}

template <uint32_t (*Block128)(const uint8_t*, const uint8_t*),
          uint32_t (*Block64)(const uint8_t*, const uint8_t*),
          uint32_t (*Block32)(const uint8_t*, const uint8_t*),
          uint32_t (*Block16)(const uint8_t*, const uint8_t*),
          uint32_t (*Block8)(const uint8_t*, const uint8_t*),
          uint32_t (*Block4)(const uint8_t*, const uint8_t*),
          uint32_t (*Block2)(const uint8_t*, const uint8_t*),
          uint32_t (*Block1)(const uint8_t*, const uint8_t*)>
inline uint32_t by_blocks(const uint8_t* a, const uint8_t* b, uint32_t length) {
    uint32_t sum = 0;
    for (; length >= 128; length -= 128, a += 128, b += 128)
        sum += Block128(a, b);
    if (length & 64)
        sum += Block64(a, b), a += 64, b += 64;
    if (length & 32)
        sum += Block32(a, b), a += 32, b += 32;
    if (length & 16)
        sum += Block16(a, b), a += 16, b += 16;
    if (length & 8)
        sum += Block8(a, b), a += 8, b += 8;
    if (length & 4)
        sum += Block4(a, b), a += 4, b += 4;
    if (length & 2)
        sum += Block2(a, b), a += 2, b += 2;
    if (length & 1)
        sum += Block1(a, b);
    return sum;
}

// Candidates may sit anywhere in memory, so the stored magnitude is read bytewise.
uint32_t magnitude_of(const uint8_t* descriptor, uint32_t length) {
    uint32_t m;
    std::memcpy(&m, descriptor + descriptor_magnitude_offset(length), sizeof m);
    return m;
}

} // namespace

uint32_t sqdist_128_reference(const uint8_t* a, const uint8_t* b) {
    return sqdist_fixed<128>(a, b);
}

uint32_t sqdist_36_reference(const uint8_t* a, const uint8_t* b) {
    return sqdist_fixed<36>(a, b);
}

uint32_t sqdist_n_reference(const uint8_t* a, const uint8_t* b, uint32_t length) {
    return by_blocks<sqdist_fixed<128>, sqdist_fixed<64>, sqdist_fixed<32>, sqdist_fixed<16>,
                     sqdist_fixed<8>, sqdist_fixed<4>, sqdist_fixed<2>, sqdist_fixed<1>>(a, b,
                                                                                         length);
}

uint32_t dot_n_reference(const uint8_t* a, const uint8_t* b, uint32_t length) {
    return by_blocks<dot_fixed<128>, dot_fixed<64>, dot_fixed<32>, dot_fixed<16>, dot_fixed<8>,
                     dot_fixed<4>, dot_fixed<2>, dot_fixed<1>>(a, b, length);
}

void sqdist_many_reference(const uint8_t* query, uint32_t count, const uint8_t* const* candidates,
                           uint32_t* results, uint32_t length) {
    switch (length) {
    case 128:
        for (uint32_t i = 0; i < count; ++i)
            results[i] = sqdist_fixed<128>(query, candidates[i]);
        return;
    case 36:
        for (uint32_t i = 0; i < count; ++i)
            results[i] = sqdist_fixed<36>(query, candidates[i]);
        return;
    case 32:
        for (uint32_t i = 0; i < count; ++i)
            results[i] = sqdist_fixed<32>(query, candidates[i]);
        return;
    default:
        for (uint32_t i = 0; i < count; ++i)
            results[i] = sqdist_n_reference(query, candidates[i], length);
    }
}

void sqdist_many_magnitudes_reference(const uint8_t* query, uint32_t count,
                                      const uint8_t* const* candidates, uint32_t* results,
                                      uint32_t length) {
    if (count == 0)
        return;
    const uint32_t query_magnitude = magnitude_of(query, length);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t dot;
        switch (length) {
        case 128:
            dot = dot_fixed<128>(query, candidates[i]);
            break;
        case 36:
            dot = dot_fixed<36>(query, candidates[i]);
            break;
        default:
            dot = dot_n_reference(query, candidates[i], length);
        }
        results[i] = query_magnitude - 2u * dot + magnitude_of(candidates[i], length);
    }
}

void dot_many_reference(const uint8_t* query, uint32_t count, const uint8_t* const* candidates,
                        uint32_t* results, uint32_t length) {
    switch (length) {
    case 128:
        for (uint32_t i = 0; i < count; ++i)
            results[i] = dot_fixed<128>(query, candidates[i]);
        return;
    case 36:
        for (uint32_t i = 0; i < count; ++i)
            results[i] = dot_fixed<36>(query, candidates[i]);
        return;
    default:
        for (uint32_t i = 0; i < count; ++i)
            results[i] = dot_n_reference(query, candidates[i], length);
    }
}

} // namespace ruzade_kernels
