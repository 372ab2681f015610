// The vectorised kernels written once over a vector traits type V; each instruction-set file
// defines its traits and instantiates them. Everything here has internal linkage, so the AVX2
// file's copies can never be picked by the linker for code that runs without AVX2.
//
// V provides, for descriptors: reg, kBytes, load(p), load4(p) (four bytes, rest zero), zero(),
// add_sqdiff(acc, a, b), add_dot(acc, a, b), sum(acc); for images: kSamples, Taps,
// make_taps(w), load_samples(p), store_samples(p, v), filter(s[7], taps), subtract(a, b).
#pragma once

#include <cstdint>
#include <cstring>

#include "engine_internal.h"
#include "kernel_reference.h"

namespace ruzade_kernels {
namespace {

// ---- Descriptor distances -------------------------------------------------------------------

// The lengths with vectorised code: whole vectors plus, for 36, four trailing bytes.
inline bool simd_length(uint32_t length) {
    return length == 32 || length == 36 || length == 64 || length == 128;
}

inline uint32_t stored_magnitude(const uint8_t* descriptor, uint32_t length) {
    uint32_t m;
    std::memcpy(&m, descriptor + ((length + 3u) & ~3u), sizeof m);
    return m;
}

template <class V> uint32_t simd_sqdist_128(const uint8_t* a, const uint8_t* b) {
    typename V::reg acc = V::zero();
    for (uint32_t k = 0; k < 128; k += V::kBytes)
        acc = V::add_sqdiff(acc, V::load(a + k), V::load(b + k));
    return V::sum(acc);
}

// One query against a batch: the query is loaded once; sums are exact, so they equal the
// portable kernels'.
template <class V, bool Squared>
void simd_many(const uint8_t* query, uint32_t count, const uint8_t* const* candidates,
               uint32_t* results, uint32_t length) {
    typename V::reg q[128 / V::kBytes];
    const uint32_t blocks = length / V::kBytes;
    const bool tail = length % V::kBytes != 0; // four bytes, for 36
    for (uint32_t k = 0; k < blocks; ++k)
        q[k] = V::load(query + k * V::kBytes);
    const typename V::reg q_tail = tail ? V::load4(query + blocks * V::kBytes) : V::zero();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* c = candidates[i];
        typename V::reg acc = V::zero();
        for (uint32_t k = 0; k < blocks; ++k) {
            const typename V::reg v = V::load(c + k * V::kBytes);
            acc = Squared ? V::add_sqdiff(acc, q[k], v) : V::add_dot(acc, q[k], v);
        }
        if (tail) {
            const typename V::reg v = V::load4(c + blocks * V::kBytes);
            acc = Squared ? V::add_sqdiff(acc, q_tail, v) : V::add_dot(acc, q_tail, v);
        }
        results[i] = V::sum(acc);
    }
}

template <class V>
void simd_sqdist_many(const uint8_t* query, uint32_t count, const uint8_t* const* candidates,
                      uint32_t* results, uint32_t length) {
    if (!simd_length(length))
        return sqdist_many_reference(query, count, candidates, results, length);
    simd_many<V, true>(query, count, candidates, results, length);
}

template <class V>
void simd_dot_many(const uint8_t* query, uint32_t count, const uint8_t* const* candidates,
                   uint32_t* results, uint32_t length) {
    if (!simd_length(length))
        return dot_many_reference(query, count, candidates, results, length);
    simd_many<V, false>(query, count, candidates, results, length);
}

// |q|^2 - 2 q.c + |c|^2 from the stored magnitudes, modulo 2^32 like the portable kernel. Other
// lengths go to the portable kernel of this slot, so that magnitudes that are not exact give
// the same result on every processor.
template <class V>
void simd_sqdist_many_magnitudes(const uint8_t* query, uint32_t count,
                                 const uint8_t* const* candidates, uint32_t* results,
                                 uint32_t length) {
    if (!simd_length(length))
        return sqdist_many_magnitudes_reference(query, count, candidates, results, length);
    if (count == 0)
        return;
    simd_many<V, false>(query, count, candidates, results, length);
    const uint32_t query_magnitude = stored_magnitude(query, length);
    for (uint32_t i = 0; i < count; ++i)
        results[i] = query_magnitude - 2u * results[i] + stored_magnitude(candidates[i], length);
}

template <class V> void fill_distance(KernelTable* table) {
    table->sqdist_128 = simd_sqdist_128<V>;
    table->sqdist_many = simd_sqdist_many<V>;
    table->sqdist_many_magnitudes = simd_sqdist_many_magnitudes<V>;
    table->dot_many = simd_dot_many<V>;
}

// ---- Image kernels --------------------------------------------------------------------------
// Symmetric tap pairs are interleaved so that one multiply-add forms c * (s[-k] + s[+k])
// exactly in 32 bits; the sums then wrap as the portable 32-bit sums do. Nothing outside the
// width of a row is read or written.

inline int32_t as_signed(uint16_t s) {
    return static_cast<int16_t>(s);
}

inline uint16_t scalar_tap_sum(const int32_t s[7], const uint16_t* w) {
    const uint32_t sum = uint32_t(w[0]) * uint32_t(s[0] + s[6]) +
                         uint32_t(w[1]) * uint32_t(s[1] + s[5]) +
                         uint32_t(w[2]) * uint32_t(s[2] + s[4]) + uint32_t(w[3]) * uint32_t(s[3]);
    return static_cast<uint16_t>(static_cast<int32_t>(sum) >> 16);
}

inline const uint16_t* image_row(const uint16_t* base, uint32_t stride, int64_t row) {
    return reinterpret_cast<const uint16_t*>(reinterpret_cast<const unsigned char*>(base) +
                                             int64_t(stride) * row);
}
inline uint16_t* image_row(uint16_t* base, uint32_t stride, int64_t row) {
    return reinterpret_cast<uint16_t*>(reinterpret_cast<unsigned char*>(base) +
                                       int64_t(stride) * row);
}
inline int64_t clamp_index(int64_t i, int64_t last) {
    return i < 0 ? 0 : (i > last ? last : i);
}

template <class V>
void simd_smooth_vertical(const uint16_t* source, uint16_t* destination, uint32_t stride,
                          uint32_t width, uint32_t height, const uint16_t* weights) {
    const typename V::Taps taps = V::make_taps(weights);
    const int64_t last = int64_t(height) - 1;
    for (int64_t y = 0; y <= last; ++y) {
        // Border rows repeat the first or last row.
        const uint16_t* r[7];
        for (int k = 0; k < 7; ++k)
            r[k] = image_row(source, stride, clamp_index(y + k - 3, last));
        uint16_t* out = image_row(destination, stride, y);
        uint32_t x = 0;
        for (; x + V::kSamples <= width; x += V::kSamples) {
            typename V::reg s[7];
            for (int k = 0; k < 7; ++k)
                s[k] = V::load_samples(r[k] + x);
            V::store_samples(out + x, V::filter(s, taps));
        }
        for (; x < width; ++x) {
            int32_t s[7];
            for (int k = 0; k < 7; ++k)
                s[k] = as_signed(r[k][x]);
            out[x] = scalar_tap_sum(s, weights);
        }
    }
}

template <class V>
void simd_smooth_horizontal(const uint16_t* source, uint16_t* destination, uint32_t stride,
                            uint32_t width, uint32_t height, const uint16_t* weights) {
    const typename V::Taps taps = V::make_taps(weights);
    const int64_t last = int64_t(width) - 1;
    for (uint32_t y = 0; y < height; ++y) {
        const uint16_t* in = image_row(source, stride, y);
        uint16_t* out = image_row(destination, stride, y);
        int64_t x = 0;
        while (x <= last) {
            // A vector step reads samples x - 3 .. x + kSamples + 2, all inside the row; the border
            // columns repeat the edge sample.
            if (x >= 3 && x + int64_t(V::kSamples) + 2 <= last) {
                typename V::reg s[7];
                for (int k = 0; k < 7; ++k)
                    s[k] = V::load_samples(in + x + k - 3);
                V::store_samples(out + x, V::filter(s, taps));
                x += V::kSamples;
                continue;
            }
            int32_t s[7];
            for (int k = 0; k < 7; ++k)
                s[k] = as_signed(in[clamp_index(x + k - 3, last)]);
            out[x] = scalar_tap_sum(s, weights);
            ++x;
        }
    }
}

template <class V>
void simd_difference(const uint16_t* a, const uint16_t* b, uint16_t* destination, uint32_t stride,
                     uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint16_t* ra = image_row(a, stride, y);
        const uint16_t* rb = image_row(b, stride, y);
        uint16_t* out = image_row(destination, stride, y);
        uint32_t x = 0;
        for (; x + V::kSamples <= width; x += V::kSamples)
            V::store_samples(out + x,
                             V::subtract(V::load_samples(ra + x), V::load_samples(rb + x)));
        for (; x < width; ++x)
            out[x] = static_cast<uint16_t>(ra[x] - rb[x]);
    }
}

template <class V> void fill_image(KernelTable* table) {
    table->smooth_vertical = simd_smooth_vertical<V>;
    table->smooth_horizontal = simd_smooth_horizontal<V>;
    table->difference = simd_difference<V>;
}

} // namespace
} // namespace ruzade_kernels
