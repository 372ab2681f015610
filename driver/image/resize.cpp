// Linear resizing of 8-bit pictures with one or four channels. Positions and weights are worked
// out once per call in double precision (positions by repeated addition, weights in 1/16384);
// the per-pixel work is integer: a horizontal pass into 16-bit rows scaled by 64, then a
// vertical blend of two such rows. Each source row is interpolated horizontally at most once.
#include "image/image_library.h"

#include <algorithm>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr double kEpsilon = 0.0000001;
constexpr uint32_t kOne = 16384;

enum Interpolation : int32_t { kNearest = 1, kLinear = 2, kCubic = 4, kSuper = 8 };

int32_t Trunc(double v) {
    return static_cast<int32_t>(v);
}

// The working blocks of one call; every block is given back however the call ends.
struct Blocks {
    int32_t* rows = nullptr;
    uint16_t* row_weights = nullptr;
    int32_t* columns = nullptr;
    uint16_t* column_weights = nullptr;
    uint16_t* buffer[2] = {nullptr, nullptr};
    ~Blocks() {
        AlignedFree(rows);
        AlignedFree(row_weights);
        AlignedFree(columns);
        AlignedFree(column_weights);
        AlignedFree(buffer[0]);
        AlignedFree(buffer[1]);
    }
};

template <int Channels>
void Horizontal(const uint8_t* p, int32_t columns, const int32_t* offsets, const uint16_t* weights,
                uint16_t* out) {
    if constexpr (Channels == 1) {
        int32_t j = 0;
#if defined(__SSE2__)
        // Eight at a time: each output's two neighbours side by side as 16-bit values, then one
        // multiply-add with its two weights (stored side by side): the same sums.
        const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(128);
        for (; j + 8 <= columns; j += 8) {
            // Put in the register one by one: a store of the pairs and a load of them as one
            // would stall the load until every store had gone.
            auto pair = [&](int u) {
                uint16_t two;
                std::memcpy(&two, p + offsets[j + u], 2);
                return static_cast<int>(two);
            };
            __m128i bytes = _mm_cvtsi32_si128(pair(0));
            bytes = _mm_insert_epi16(bytes, pair(1), 1);
            bytes = _mm_insert_epi16(bytes, pair(2), 2);
            bytes = _mm_insert_epi16(bytes, pair(3), 3);
            bytes = _mm_insert_epi16(bytes, pair(4), 4);
            bytes = _mm_insert_epi16(bytes, pair(5), 5);
            bytes = _mm_insert_epi16(bytes, pair(6), 6);
            bytes = _mm_insert_epi16(bytes, pair(7), 7);
            auto blend = [&](__m128i pairs, int first) {
                const __m128i w =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 2 * (j + first)));
                return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, w), half), 8);
            };
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                             _mm_packs_epi32(blend(_mm_unpacklo_epi8(bytes, zero), 0),
                                             blend(_mm_unpackhi_epi8(bytes, zero), 4)));
        }
#endif
        for (; j + 3 <= columns; j += 3) {
            for (int u = 0; u < 3; ++u) {
                const uint8_t* q = p + offsets[j + u];
                out[j + u] =
                    static_cast<uint16_t>((q[0] * uint32_t(weights[2 * (j + u)]) +
                                           q[1] * uint32_t(weights[2 * (j + u) + 1]) + 128) >>
                                          8);
            }
        }
        for (; j < columns; ++j) {
            const uint8_t* q = p + offsets[j];
            out[j] = static_cast<uint16_t>(
                (q[0] * uint32_t(weights[2 * j]) + q[1] * uint32_t(weights[2 * j + 1]) + 128) >> 8);
        }
    } else {
        for (int32_t j = 0; j < columns; ++j) {
            const uint8_t* q = p + offsets[j];
            uint32_t l = weights[2 * j], r = weights[2 * j + 1];
            for (int c = 0; c < 4; ++c)
                out[4 * j + c] = static_cast<uint16_t>((q[c] * l + q[4 + c] * r + 128) >> 8);
        }
    }
}

void Vertical(const uint16_t* upper, const uint16_t* lower, uint32_t a, int32_t count,
              uint8_t* out) {
    const uint32_t b = kOne - a;
    int32_t k = 0;
#if defined(__SSE2__)
    // Eight at a time, each sum one multiply-add of the rows' values (at most 64 * 255) with the
    // two weights (at most 16384): the same sums, all below 2^29, and results of at most 255.
    const __m128i weights = _mm_set1_epi32(static_cast<int32_t>(a << 16 | b));
    const __m128i half = _mm_set1_epi32(524288);
    for (; k + 8 <= count; k += 8) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + k));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + k));
        auto blend = [&](__m128i pairs) {
            return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), half), 20);
        };
        const __m128i words =
            _mm_packs_epi32(blend(_mm_unpacklo_epi16(u, l)), blend(_mm_unpackhi_epi16(u, l)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(words, words));
    }
#endif
    for (; k + 4 <= count; k += 4) {
        out[k] = static_cast<uint8_t>((a * lower[k] + b * upper[k] + 524288) >> 20);
        out[k + 1] = static_cast<uint8_t>((a * lower[k + 1] + b * upper[k + 1] + 524288) >> 20);
        out[k + 2] = static_cast<uint8_t>((a * lower[k + 2] + b * upper[k + 2] + 524288) >> 20);
        out[k + 3] = static_cast<uint8_t>((a * lower[k + 3] + b * upper[k + 3] + 524288) >> 20);
    }
    for (; k < count; ++k)
        out[k] = static_cast<uint8_t>((a * lower[k] + b * upper[k] + 524288) >> 20);
}

template <int Channels>
IppStatus LinearResize(const uint8_t* roi, ImageSize source, int32_t source_step, ImageRect rect,
                       uint8_t* destination, int32_t destination_step, ImageSize destination_size,
                       double x_factor, double y_factor) {
    const int32_t w = std::min(rect.width, source.width - rect.x);
    const int32_t h = std::min(rect.height, source.height - rect.y);
    const double W = w * x_factor;
    const double H = h * y_factor;
    const int32_t columns = std::clamp(Trunc(W + kEpsilon), 1, destination_size.width);
    const int32_t rows = std::clamp(Trunc(H + kEpsilon), 1, destination_size.height);
    const double x_step = W > 1.0 ? (w - 1) / (W - 1) : 0.0;
    const double y_step = H > 1.0 ? (h - 1) / (H - 1) : 0.0;

    Blocks b;
    const int32_t buffer_size = Channels == 1 ? columns + 4 : 4 * columns + 16;
    if (!(b.rows = AlignedMalloc_32s(rows)) || !(b.row_weights = AlignedMalloc_16u(rows)) ||
        !(b.columns = AlignedMalloc_32s(columns)) ||
        !(b.column_weights = AlignedMalloc_16u(2 * columns)) ||
        !(b.buffer[0] = AlignedMalloc_16u(buffer_size)) ||
        !(b.buffer[1] = AlignedMalloc_16u(buffer_size)))
        return ippStsMemAllocErr;

    // Only the image's own last row and column are edges; neighbours past the ROI are used.
    const int32_t last_row = source.height - 1 - rect.y;
    double y = 0.0;
    for (int32_t i = 0; i < rows; ++i, y += y_step) {
        int32_t iy = Trunc(y + kEpsilon);
        uint32_t weight = static_cast<uint32_t>(Trunc((y - iy) * kOne + kEpsilon));
        if (iy == last_row) {
            iy -= 1;
            weight = kOne;
        }
        b.rows[i] = iy * source_step;
        b.row_weights[i] = static_cast<uint16_t>(weight);
    }
    const int32_t last_column = source.width - 1 - rect.x;
    double x = 0.0;
    for (int32_t j = 0; j < columns; ++j, x += x_step) {
        int32_t ix = Trunc(x + kEpsilon);
        uint32_t right;
        if (ix == last_column) {
            ix -= 1;
            right = kOne;
        } else {
            right = static_cast<uint32_t>(Trunc((x - ix) * kOne + kEpsilon));
        }
        b.columns[j] = ix * Channels;
        b.column_weights[2 * j] = static_cast<uint16_t>(kOne - right);
        b.column_weights[2 * j + 1] = static_cast<uint16_t>(right);
    }

    uint16_t* upper = b.buffer[0];
    uint16_t* lower = b.buffer[1];
    auto interpolate = [&](int32_t entry, uint16_t* out) {
        Horizontal<Channels>(roi + entry, columns, b.columns, b.column_weights, out);
    };
    // The ROI's first row stands as the lower row of the pair in hand.
    interpolate(0, lower);
    int32_t hand_upper = 0, hand_lower = 0;
    const int32_t count = columns * Channels;
    for (int32_t i = 0; i < rows; ++i) {
        const int32_t entry = b.rows[i];
        if (i == 0 || entry > hand_upper) {
            const int32_t below = entry + source_step;
            if (entry == hand_lower) {
                std::swap(upper, lower);
                interpolate(below, lower);
            } else if (below == hand_lower) {
                interpolate(entry, upper);
            } else {
                interpolate(entry, upper);
                interpolate(below, lower);
            }
            hand_upper = entry;
            hand_lower = below;
        }
        Vertical(upper, lower, b.row_weights[i], count,
                 destination + static_cast<intptr_t>(i) * destination_step);
    }
    return ippStsNoErr;
}

template <int Channels>
IppStatus Resize(const uint8_t* source, ImageSize source_size, int32_t source_step, ImageRect rect,
                 uint8_t* destination, int32_t destination_step, ImageSize destination_size,
                 double x_factor, double y_factor, int32_t interpolation) {
    // Super-sampling (shrinking both ways) is a path of its own, which this system never takes.
    if (interpolation == kSuper && x_factor <= 1.0 && y_factor <= 1.0)
        return ippStsInterpolationErr;
    if (!source || !destination)
        return ippStsNullPtrErr;
    if (source_size.width < 1 || source_size.height < 1)
        return ippStsSizeErr;
    if (source_step < 1 || destination_step < 1)
        return ippStsStepErr;
    if (rect.x < 0 || rect.y < 0 || rect.width < 1 || rect.height < 1 ||
        destination_size.width < 1 || destination_size.height < 1)
        return ippStsSizeErr;
    if (rect.x >= source_size.width || rect.y >= source_size.height)
        return ippStsNoOperation;
    if (x_factor <= 0.0 || y_factor <= 0.0)
        return ippStsResizeFactorErr;
    if (interpolation != kNearest && interpolation != kLinear && interpolation != kCubic)
        return ippStsInterpolationErr;
    if (source_size.width < 2 || source_size.height < 2)
        interpolation = kNearest;
    else if (interpolation == kCubic && (source_size.width < 4 || source_size.height < 4))
        interpolation = kLinear;
    // Nearest neighbour and cubic are not used by the driver and not carried here.
    if (interpolation != kLinear)
        return ippStsInterpolationErr;
    const uint8_t* roi = source + static_cast<intptr_t>(rect.y) * source_step +
                         static_cast<intptr_t>(rect.x) * Channels;
    return LinearResize<Channels>(roi, source_size, source_step, rect, destination,
                                  destination_step, destination_size, x_factor, y_factor);
}

} // namespace

IppStatus ippiResize_8u_C1R(const uint8_t* source, ImageSize source_size, int32_t source_step,
                            ImageRect source_roi, uint8_t* destination, int32_t destination_step,
                            ImageSize destination_size, double x_factor, double y_factor,
                            int32_t interpolation) {
    return Resize<1>(source, source_size, source_step, source_roi, destination, destination_step,
                     destination_size, x_factor, y_factor, interpolation);
}

IppStatus ippiResize_8u_C4R(const uint8_t* source, ImageSize source_size, int32_t source_step,
                            ImageRect source_roi, uint8_t* destination, int32_t destination_step,
                            ImageSize destination_size, double x_factor, double y_factor,
                            int32_t interpolation) {
    return Resize<4>(source, source_size, source_step, source_roi, destination, destination_step,
                     destination_size, x_factor, y_factor, interpolation);
}
