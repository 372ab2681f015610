#include "find_layout.h"

#include <cmath>
#include <cstring>
#include <numbers>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace ruzade_find {

const uint8_t kDescriptorPerm[128] = {
    72,  48,  40,  80,  41, 32,  88,  92, 36, 16, 104, 76,  62,  112, 51,  23,  105, 116, 24,
    102, 8,   100, 126, 52, 2,   81,  91, 15, 69, 45,  111, 28,  35,  96,  22,  122, 93,  75,
    57,  13,  39,  87,  98, 18,  12,  31, 65, 95, 61,  113, 42,  89,  109, 71,  124, 115, 6,
    19,  120, 119, 82,  1,  58,  4,   78, 27, 11, 55,  99,  117, 17,  21,  47,  53,  64,  66,
    56,  79,  77,  34,  59, 5,   121, 29, 83, 38, 0,   110, 106, 68,  26,  86,  20,  90,  43,
    94,  3,   107, 54,  97, 101, 103, 60, 9,  84, 108, 67,  30,  123, 73,  114, 118, 125, 44,
    127, 7,   10,  49,  14, 25,  37,  63, 70, 33, 85,  46,  74,  50};

namespace {

// Guarded by descriptor_layout_lock; a listed layout never changes, so its readers need no lock.
DescriptorLayout* layout_cache = nullptr;

constexpr double kDegree = std::numbers::pi / 180.0;

// Visits the (patch row, patch column, cell, weight) entries of rotation bin r in table order.
template <typename Visit>
void for_each_sample(const DescriptorLayout& l, uint32_t r, Visit&& visit) {
    const double phi = ((r + 0.5) * 10.0 - 180.0) * kDegree;
    const double sin_phi = std::sin(phi);
    const double cos_phi = std::cos(phi);
    const double m = l.magnification;
    const int32_t w = static_cast<int32_t>(l.half_width);
    const double xs = l.x_size;
    const double ys = l.y_size;
    for (int32_t dy = -w; dy <= w; ++dy) {
        for (int32_t dx = -w; dx <= w; ++dx) {
            const double u = (dx * sin_phi + dy * cos_phi) / m + ys / 2 - 0.5;
            const double t = (dx * cos_phi - dy * sin_phi) / m + xs / 2 - 0.5;
            if (!(-1 < u && u < ys && -1 < t && t < xs))
                continue;
            const double u0 = std::floor(u);
            const double t0 = std::floor(t);
            const double fu = u - u0;
            const double ft = t - t0;
            for (int a = 0; a < 2; ++a) {
                const double row = u0 + a;
                if (row < 0 || row >= ys)
                    continue;
                const double wu = a == 0 ? 1 - fu : fu;
                for (int b = 0; b < 2; ++b) {
                    const double col = t0 + b;
                    if (col < 0 || col >= xs)
                        continue;
                    const double wt = b == 0 ? 1 - ft : ft;
                    const auto weight = static_cast<uint32_t>(wu * wt * 4096);
                    // A zero weight adds nothing to any accumulator.
                    if (weight == 0)
                        continue;
                    visit(static_cast<uint32_t>(dy + w), static_cast<uint32_t>(dx + w),
                          static_cast<uint32_t>(row) * l.x_size + static_cast<uint32_t>(col),
                          weight);
                }
            }
        }
    }
}

bool build_sample_table(DescriptorLayout& l, uint32_t r) {
    uint32_t count = 0;
    for_each_sample(l, r, [&](uint32_t, uint32_t, uint32_t, uint32_t) { ++count; });
    l.sample_count[r] = count;
    // The entries, then at most as many pixel runs, in one block; room for one of each even
    // when the table is empty, so that null means only "no memory".
    auto* table = static_cast<SampleEntry*>(
        vizi_ruzade_malloc((sizeof(SampleEntry) + sizeof(SampleRun)) * (count + 1)));
    if (!table)
        return false;
    auto* runs = reinterpret_cast<SampleRun*>(table + count + 1);
    uint32_t n = 0;
    uint32_t run_count = 0;
    for_each_sample(l, r, [&](uint32_t row, uint32_t col, uint32_t cell, uint32_t weight) {
        table[n++] = SampleEntry{static_cast<uint16_t>(row), static_cast<uint16_t>(col),
                                 static_cast<uint16_t>(cell), static_cast<uint16_t>(weight)};
        if (run_count == 0 || runs[run_count - 1].row != row || runs[run_count - 1].col != col)
            runs[run_count++] =
                SampleRun{static_cast<uint16_t>(row), static_cast<uint16_t>(col), n};
        runs[run_count - 1].end = n;
    });
    l.samples[r] = table;
    l.runs[r] = runs;
    l.run_count[r] = run_count;
    return true;
}

// Fine bin k sits at coarse position O * (k - 0.5) / 36 (modulo O), shared linearly between the
// two coarse bins around it. The walk visits each fine bin at most once, so a single coarse bin
// cannot loop.
void build_orientation_table(DescriptorLayout& l) {
    const uint32_t o = l.ori_size;
    const uint32_t span = 256 * o;
    for (uint32_t c = 0; c < o; ++c) {
        OrientationPair* pairs = l.ori_pairs + size_t{c} * kFineBins;
        uint32_t n = 0;
        uint32_t k = ((37 * o + o / 2 - 37) + 36 * c) / o % kFineBins;
        for (uint32_t step = 0; step < kFineBins; ++step, k = (k + 1) % kFineBins) {
            uint32_t p = static_cast<uint32_t>((uint64_t{2 * k + 71} * span) / 72);
            if (p >= span)
                p -= span;
            const uint32_t t = p / 256;
            const uint32_t f = p % 256;
            if (t == c) {
                pairs[n++] =
                    OrientationPair{static_cast<uint8_t>(k), static_cast<float>(256 - f) / 256.0f};
            } else if ((t + 1) % o == c) {
                pairs[n++] =
                    OrientationPair{static_cast<uint8_t>(k), static_cast<float>(f) / 256.0f};
            } else {
                break;
            }
        }
        l.ori_count[c] = n;
    }
}

} // namespace

uint8_t keypoint_type_for_length(uint32_t length) {
    if (length == 128)
        return 1;
    if (length == 36)
        return 2;
    return 3;
}

uint32_t rotation_bin(double theta) {
    const double r = (theta + std::numbers::pi) * 18.0 / std::numbers::pi - 0.5 + 0.001;
    if (!(r > 0))
        return 0;
    const auto bin = static_cast<uint32_t>(r);
    return bin < kRotationBins ? bin : kRotationBins - 1;
}

void descriptor_layout_free(DescriptorLayout* layout) {
    if (!layout)
        return;
    for (SampleEntry* table : layout->samples)
        vizi_ruzade_free(table);
    vizi_ruzade_free(layout->ori_count);
    vizi_ruzade_free(layout->ori_pairs);
    vizi_ruzade_free(layout);
}

std::optional<DescriptorShape> descriptor_shape(uint32_t x_size, uint32_t y_size, uint32_t ori_size,
                                                uint32_t magnification_b16) {
    const uint64_t length = uint64_t{x_size} * y_size * ori_size;
    if (length == 0 || length > kMaxDescriptorLength || magnification_b16 == 0)
        return std::nullopt;
    const float m = static_cast<float>(magnification_b16) / 65536.0f;
    const double radius =
        m * std::sqrt(static_cast<double>(x_size) * x_size + static_cast<double>(y_size) * y_size) *
        0.5;
    const auto half_width = static_cast<uint32_t>(radius + 0.5);
    // Patches this wide would make each search take hundreds of megabytes of arena.
    if (half_width > 64)
        return std::nullopt;
    return DescriptorShape{length, m, radius, half_width};
}

DescriptorLayout* descriptor_layout_build(uint32_t x_size, uint32_t y_size, uint32_t ori_size,
                                          uint32_t magnification_b16) {
    const std::optional<DescriptorShape> shape =
        descriptor_shape(x_size, y_size, ori_size, magnification_b16);
    if (!shape)
        return nullptr;
    const auto [length, m, radius, half_width] = *shape;

    auto* l = static_cast<DescriptorLayout*>(vizi_ruzade_malloc(sizeof(DescriptorLayout)));
    if (!l)
        return nullptr;
    std::memset(l, 0, sizeof *l);
    l->x_size = x_size;
    l->y_size = y_size;
    l->ori_size = ori_size;
    l->magnification_b16 = magnification_b16;
    l->magnification = m;
    l->radius = radius;
    l->half_width = half_width;
    l->length = static_cast<uint32_t>(length);
    l->keypoint_type = keypoint_type_for_length(l->length);
    l->ori_count = static_cast<uint32_t*>(vizi_ruzade_malloc(sizeof(uint32_t) * ori_size));
    l->ori_pairs = static_cast<OrientationPair*>(
        vizi_ruzade_malloc(sizeof(OrientationPair) * kFineBins * ori_size));
    bool ok = l->ori_count && l->ori_pairs;
    for (uint32_t r = 0; ok && r < kRotationBins; ++r)
        ok = build_sample_table(*l, r);
    if (!ok) {
        descriptor_layout_free(l);
        return nullptr;
    }
    build_orientation_table(*l);
    return l;
}

const DescriptorLayout* descriptor_layout_get(uint32_t x_size, uint32_t y_size, uint32_t ori_size,
                                              uint32_t magnification_b16) {
    RuzadeLockGuard hold(&descriptor_layout_lock);
    for (DescriptorLayout* l = layout_cache; l; l = l->next) {
        if (l->x_size == x_size && l->y_size == y_size && l->ori_size == ori_size &&
            l->magnification_b16 == magnification_b16)
            return l;
    }
    DescriptorLayout* made = descriptor_layout_build(x_size, y_size, ori_size, magnification_b16);
    if (!made)
        return nullptr;
    made->next = layout_cache;
    layout_cache = made;
    return made;
}

size_t descriptor_work_size(const DescriptorLayout& l) {
    // Two banks of integer accumulators, their sum as floats, and the values of a group of
    // descriptors.
    const size_t total = size_t{kFineBins} * l.x_size * l.y_size;
    return 2 * total * sizeof(uint32_t) + total * sizeof(float) +
           size_t{kDescriptorGroup} * l.length * sizeof(float);
}

float* descriptor_group_values(const DescriptorLayout& l, void* work) {
    const size_t total = size_t{kFineBins} * l.x_size * l.y_size;
    return reinterpret_cast<float*>(static_cast<uint32_t*>(work) + 2 * total) + total;
}

void descriptor_values(const DescriptorLayout& l, double theta, const uint16_t* magnitudes,
                       const uint16_t* bins, size_t stride, void* work, uint32_t member) {
    const uint32_t cells = l.x_size * l.y_size;
    const size_t total = size_t{kFineBins} * cells;
    auto* acc = static_cast<uint32_t*>(work);
    auto* fine_sums = reinterpret_cast<float*>(acc + 2 * total);
    float* values = descriptor_group_values(l, work) + member;
    const uint32_t r = rotation_bin(theta);
    // Neighbouring pixels mostly feed the same accumulator; two banks (even and odd columns)
    // halve the chains of dependent additions. Integer sums come out the same in any order.
    std::memset(acc, 0, 2 * sizeof(uint32_t) * total);
    const SampleEntry* table = l.samples[r];
    uint32_t n = 0;
    for (uint32_t p = 0, count = l.run_count[r]; p < count; ++p) {
        const SampleRun& run = l.runs[r][p];
        const size_t pixel = run.row * stride + run.col;
        const uint32_t mag = magnitudes[pixel];
        const uint32_t o = bins[pixel];
        const uint32_t k = o >= r ? o - r : o + kFineBins - r;
        uint32_t* fine = acc + (run.col & 1) * total + k * cells;
        for (; n < run.end; ++n)
            fine[table[n].cell] += (table[n].weight * mag) >> 4;
    }
    for (size_t i = 0; i < total; ++i)
        fine_sums[i] = static_cast<float>(acc[i] + acc[total + i]);

    // Each value sums its fine bins in table order; four cells at a time keep that order per
    // value (a multiply, then an add, rounded each) with the sums in registers.
    const uint32_t o = l.ori_size;
    constexpr uint32_t g = kDescriptorGroup;
    for (uint32_t c = 0; c < o; ++c) {
        const OrientationPair* pairs = l.ori_pairs + size_t{c} * kFineBins;
        const uint32_t count = l.ori_count[c];
        uint32_t cell = 0;
#if defined(__SSE2__)
        for (; cell + 4 <= cells; cell += 4) {
            __m128 sum = _mm_setzero_ps();
            for (uint32_t n = 0; n < count; ++n) {
                const __m128 fine =
                    _mm_loadu_ps(fine_sums + size_t{pairs[n].fine_bin} * cells + cell);
                sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(pairs[n].weight), fine));
            }
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, sum);
            for (uint32_t i = 0; i < 4; ++i)
                values[((cell + i) * o + c) * g] = lanes[i];
        }
#endif
        for (; cell < cells; ++cell) {
            float sum = 0.0f;
            for (uint32_t n = 0; n < count; ++n)
                sum += pairs[n].weight * fine_sums[size_t{pairs[n].fine_bin} * cells + cell];
            values[(cell * o + c) * g] = sum;
        }
    }
}

namespace {

// Stores the quantised values of one descriptor, permuted when 128 long.
void store_descriptor(const uint8_t* quantised, uint32_t length, uint8_t* out) {
    if (length == 128) {
        for (uint32_t n = 0; n < 128; ++n)
            out[n] = quantised[kDescriptorPerm[n]];
    } else {
        std::memcpy(out, quantised, length);
    }
}

} // namespace

void finish_descriptors(const DescriptorLayout& l, void* work, uint32_t count, float sift_ceiling,
                        float int_to_float, uint8_t* const* out) {
    float* values = descriptor_group_values(l, work);
    const uint32_t length = l.length;
    const bool clipped = l.ori_size != 2;
    constexpr uint32_t g = kDescriptorGroup;
    uint8_t quantised[kDescriptorGroup][kMaxDescriptorLength];
#if defined(__SSE2__)
    static_assert(kDescriptorGroup == 4);
    // The members of a group side by side, one per lane: each lane's sum of squares is the
    // sequence of roundings of one descriptor alone, and the group shares its wait.
    for (uint32_t m = count; m < g; ++m)
        for (uint32_t n = 0; n < length; ++n)
            values[n * g + m] = 0.0f;
    const auto normalise = [&] {
        __m128 sum = _mm_setzero_ps();
        for (uint32_t n = 0; n < length; ++n) {
            const __m128 v = _mm_loadu_ps(values + n * g);
            sum = _mm_add_ps(sum, _mm_mul_ps(v, v));
        }
        // A member whose sum is 0 keeps its values.
        const __m128 keep = _mm_cmpeq_ps(sum, _mm_setzero_ps());
        const __m128 norm = _mm_sqrt_ps(sum);
        for (uint32_t n = 0; n < length; ++n) {
            const __m128 v = _mm_loadu_ps(values + n * g);
            _mm_storeu_ps(values + n * g,
                          _mm_or_ps(_mm_and_ps(keep, v), _mm_andnot_ps(keep, _mm_div_ps(v, norm))));
        }
    };
    normalise();
    if (clipped) {
        const __m128 ceiling = _mm_set1_ps(sift_ceiling);
        for (uint32_t n = 0; n < length; ++n) {
            const __m128 v = _mm_loadu_ps(values + n * g);
            const __m128 over = _mm_cmpgt_ps(v, ceiling);
            _mm_storeu_ps(values + n * g,
                          _mm_or_ps(_mm_and_ps(over, ceiling), _mm_andnot_ps(over, v)));
        }
        normalise();
    }
    const __m128 scale = _mm_set1_ps(int_to_float);
    for (uint32_t n = 0; n < length; ++n) {
        const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(values + n * g), scale);
        // Compare before converting: a scale beyond the byte range must saturate, not overflow.
        const __m128i full = _mm_castps_si128(_mm_cmpge_ps(scaled, _mm_set1_ps(255.0f)));
        const __m128i positive = _mm_castps_si128(_mm_cmpgt_ps(scaled, _mm_setzero_ps()));
        const __m128i truncated = _mm_and_si128(positive, _mm_cvttps_epi32(scaled));
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes),
                        _mm_or_si128(_mm_and_si128(full, _mm_set1_epi32(255)),
                                     _mm_andnot_si128(full, truncated)));
        for (uint32_t m = 0; m < g; ++m)
            quantised[m][n] = static_cast<uint8_t>(lanes[m]);
    }
#else
    for (uint32_t m = 0; m < count; ++m) {
        auto normalise = [&] {
            float sum = 0.0f;
            for (uint32_t n = 0; n < length; ++n)
                sum += values[n * g + m] * values[n * g + m];
            if (sum == 0.0f)
                return;
            const float norm = std::sqrt(sum);
            for (uint32_t n = 0; n < length; ++n)
                values[n * g + m] /= norm;
        };
        normalise();
        if (clipped) {
            for (uint32_t n = 0; n < length; ++n)
                if (values[n * g + m] > sift_ceiling)
                    values[n * g + m] = sift_ceiling;
            normalise();
        }
        for (uint32_t n = 0; n < length; ++n) {
            const float scaled = values[n * g + m] * int_to_float;
            // Compare before converting: a scale beyond the byte range must saturate, not
            // overflow.
            quantised[m][n] =
                scaled >= 255.0f ? 255 : (scaled > 0.0f ? static_cast<uint8_t>(scaled) : 0);
        }
    }
#endif
    for (uint32_t m = 0; m < count; ++m)
        store_descriptor(quantised[m], length, out[m]);
}

void compute_descriptor(const DescriptorLayout& l, double theta, const uint16_t* magnitudes,
                        const uint16_t* bins, size_t stride, float sift_ceiling, float int_to_float,
                        void* work, uint8_t* out) {
    descriptor_values(l, theta, magnitudes, bins, stride, work, 0);
    finish_descriptors(l, work, 1, sift_ceiling, int_to_float, &out);
}

} // namespace ruzade_find
