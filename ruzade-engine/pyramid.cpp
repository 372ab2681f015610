#include "pyramid.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace ruzade_find {

namespace {

struct EngineFree {
    void operator()(void* p) const { vizi_ruzade_free(p); }
};
using Buffer = std::unique_ptr<void, EngineFree>;

Buffer engine_alloc(size_t bytes) {
    return Buffer(vizi_ruzade_malloc(bytes));
}

template <typename T> T* row_at(T* base, size_t stride, size_t row) {
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(base) + stride * row);
}

// Level 0 at twice the input resolution: a vertical doubling into `scratch` (w samples by
// 2h - 2 rows), then a horizontal doubling of each of those rows into `out` (2w - 2 samples).
// Output sample 2k sits on input sample k, 2k + 1 halfway to k + 1; the kernels produce the
// pair (half(k - 1, k), on(k)), hence the one-sample shift through a temporary row.
bool build_doubled_level0(const void* samples, size_t in_stride, SampleKind kind, uint32_t w,
                          uint32_t h, const uint16_t* weights_v, const uint16_t* weights_h,
                          uint16_t* scratch, uint16_t* out, uint32_t stride) {
    const size_t sample_bytes = kind == SampleKind::Grey8 ? 1 : 2;
    // Five replicated source rows for the border rows, one discard row, and two working rows
    // for the horizontal pass (w + 4 padded source samples, 2w output samples).
    const size_t edge_stride = (w * sample_bytes + 15) & ~size_t{15};
    const size_t bytes = 5 * edge_stride + 2 * size_t{w} + 2 * (w + 4) + 2 * (2 * size_t{w}) + 16;
    Buffer work = engine_alloc(bytes);
    if (!work)
        return false;
    auto* edge = static_cast<uint8_t*>(work.get());
    auto* discard = reinterpret_cast<uint16_t*>(edge + 5 * edge_stride);
    uint16_t* padded = discard + w;
    uint16_t* doubled = padded + w + 4;

    const uint32_t out_rows = 2 * h - 2;
    const auto* in = static_cast<const uint8_t*>(samples);
    for (uint32_t r = 0; r < h; ++r) {
        uint16_t* dst0 = r >= 1 ? row_at(scratch, stride, 2 * r - 1) : discard;
        uint16_t* dst1 = 2 * r < out_rows ? row_at(scratch, stride, 2 * r) : discard;
        const uint8_t* src;
        size_t src_stride;
        if (r >= 2 && r + 2 < h) {
            src = in + in_stride * (r - 2);
            src_stride = in_stride;
        } else {
            for (int k = 0; k < 5; ++k) {
                int64_t sr = int64_t{r} + k - 2;
                sr = sr < 0 ? 0 : (sr >= int64_t{h} ? h - 1 : sr);
                std::memcpy(edge + edge_stride * k, in + in_stride * sr, w * sample_bytes);
            }
            src = edge;
            src_stride = edge_stride;
        }
        if (kind == SampleKind::Grey8) {
            kernel_double_vertical_from8(w, src, dst0, dst1, static_cast<uint32_t>(src_stride),
                                         weights_v);
        } else {
            kernel_double_vertical(w, reinterpret_cast<const uint16_t*>(src), dst0, dst1,
                                   static_cast<uint32_t>(src_stride), weights_v);
        }
    }

    for (uint32_t r = 0; r < out_rows; ++r) {
        const uint16_t* row = row_at(scratch, stride, r);
        padded[0] = padded[1] = row[0];
        std::memcpy(padded + 2, row, 2 * size_t{w});
        padded[w + 2] = padded[w + 3] = row[w - 1];
        kernel_double_horizontal(w, padded, doubled, weights_h);
        std::memcpy(row_at(out, stride, r), doubled + 1, 2 * (2 * size_t{w} - 2));
    }
    return true;
}

} // namespace

LevelSizes pyramid_level_sizes(uint32_t width, uint32_t height, bool upsample) {
    LevelSizes sizes;
    uint64_t w = width;
    uint64_t h = height;
    if (upsample) {
        // A picture of one row or column cannot be doubled into anything useful.
        w = w >= 1 ? 2 * w - 2 : 0;
        h = h >= 1 ? 2 * h - 2 : 0;
    }
    while (sizes.count < kMaxLevels) {
        if (w < kMinLevelSide || h < kMinLevelSide)
            break;
        sizes.width[sizes.count] = static_cast<uint32_t>(w);
        sizes.height[sizes.count] = static_cast<uint32_t>(h);
        ++sizes.count;
        w = (2 * w) / 3;
        h = (2 * h) / 3;
    }
    return sizes;
}

void resample_two_thirds(const uint16_t* src, uint32_t src_stride, uint32_t width, uint32_t height,
                         uint16_t* dst, uint32_t dst_stride, uint32_t* t) {
    const uint32_t out_w = (2 * width) / 3;
    const uint32_t out_h = (2 * height) / 3;
    // Each pair of outputs takes three sources: output 2m from (3m, 3m + 1), output 2m + 1 from
    // (3m + 2, 3m + 1), the first of each pair weighted 3 to 1. Weighting rows first gives the
    // same integer sum as the four-term form: 3 * (3a + b)[p] + (3a + b)[q].
    for (uint32_t r = 0; r < out_h; ++r) {
        const uint32_t m = r / 2;
        const uint32_t a = (r % 2 == 0) ? 3 * m : 3 * m + 2;
        const uint32_t b = 3 * m + 1;
        const uint16_t* ra = row_at(src, src_stride, a);
        const uint16_t* rb = row_at(src, src_stride, b);
        for (uint32_t x = 0; x < width; ++x)
            t[x] = 3u * ra[x] + rb[x];
        uint16_t* out = row_at(dst, dst_stride, r);
        uint32_t c = 0;
        for (uint32_t p = 0; c + 1 < out_w; c += 2, p += 3) {
            out[c] = static_cast<uint16_t>((3 * t[p] + t[p + 1]) >> 4);
            out[c + 1] = static_cast<uint16_t>((3 * t[p + 2] + t[p + 1]) >> 4);
        }
        if (c < out_w) {
            const uint32_t p = 3 * (c / 2);
            out[c] = static_cast<uint16_t>((3 * t[p] + t[p + 1]) >> 4);
        }
    }
}

bool Pyramid::build(const void* samples, size_t stride, SampleKind kind, uint32_t width,
                    uint32_t height, const _VIZI_RuzadeFindKeyOptions& options,
                    const LevelSizes& sizes) {
    release();
    if (sizes.count == 0)
        return false;
    const bool upsample = options.upsample != 0;
    size_t total = 16;
    for (uint32_t i = 0; i < sizes.count; ++i)
        total += 3 * size_t{sizes.height[i]} * level_stride(sizes.width[i]);
    Buffer block = engine_alloc(total);
    // One row of weighted sums for the two-thirds resampling, as wide as the widest level.
    Buffer row_sums = engine_alloc(sizeof(uint32_t) * sizes.width[0]);
    if (!block || !row_sums)
        return false;

    auto* next = reinterpret_cast<uint8_t*>(
        (reinterpret_cast<uintptr_t>(block.get()) & ~uintptr_t{15}) + 16);
    // The first picture starts 16 bytes past the rounded-down block address, so the block's
    // 16 spare bytes cover the shift.
    for (uint32_t i = 0; i < sizes.count; ++i) {
        PyramidLevel& lv = levels_[i];
        lv.width = sizes.width[i];
        lv.height = sizes.height[i];
        lv.stride = level_stride(lv.width);
        const size_t picture = size_t{lv.height} * lv.stride;
        lv.base = reinterpret_cast<uint16_t*>(next);
        lv.blur = reinterpret_cast<uint16_t*>(next + picture);
        lv.dog = reinterpret_cast<int16_t*>(next + 2 * picture);
        next += 3 * picture;
    }

    PyramidLevel& l0 = levels_[0];
    auto* scratch0 = reinterpret_cast<uint16_t*>(l0.dog);
    if (upsample) {
        if (!build_doubled_level0(samples, stride, kind, width, height,
                                  options.first_smoothing_vertical,
                                  options.first_smoothing_horizontal, scratch0, l0.base, l0.stride))
            return false;
    } else {
        // The 7-tap passes need the level's own stride: convert or copy unless the input has it.
        Buffer converted;
        const uint16_t* src = static_cast<const uint16_t*>(samples);
        if (kind == SampleKind::Grey8 || stride != l0.stride) {
            converted = engine_alloc(size_t{l0.stride} * height);
            if (!converted)
                return false;
            auto* out = static_cast<uint16_t*>(converted.get());
            const auto* in = static_cast<const uint8_t*>(samples);
            for (uint32_t y = 0; y < height; ++y) {
                uint16_t* orow = row_at(out, l0.stride, y);
                if (kind == SampleKind::Grey8) {
                    const uint8_t* irow = in + stride * y;
                    for (uint32_t x = 0; x < width; ++x)
                        orow[x] = static_cast<uint16_t>(irow[x] << 7);
                } else {
                    std::memcpy(orow, in + stride * y, 2 * size_t{width});
                }
            }
            if (kind == SampleKind::Grey15) {
                std::fputs("b15 data was reshaped. consider padding your input\n", stdout);
            }
            src = out;
        }
        kernel_smooth_horizontal(src, scratch0, l0.stride, l0.width, l0.height,
                                 options.first_smoothing_horizontal);
        kernel_smooth_vertical(scratch0, l0.base, l0.stride, l0.width, l0.height,
                               options.first_smoothing_vertical);
    }

    for (uint32_t i = 0; i < sizes.count; ++i) {
        PyramidLevel& lv = levels_[i];
        auto* scratch = reinterpret_cast<uint16_t*>(lv.dog);
        kernel_smooth_horizontal(lv.base, scratch, lv.stride, lv.width, lv.height,
                                 options.level_smoothing_horizontal);
        kernel_smooth_vertical(scratch, lv.blur, lv.stride, lv.width, lv.height,
                               options.level_smoothing_vertical);
        kernel_difference(lv.base, lv.blur, reinterpret_cast<uint16_t*>(lv.dog), lv.stride,
                          lv.width, lv.height);
        if (i + 1 < sizes.count) {
            const PyramidLevel& nx = levels_[i + 1];
            resample_two_thirds(lv.blur, lv.stride, lv.width, lv.height, nx.base, nx.stride,
                                static_cast<uint32_t*>(row_sums.get()));
        }
    }
    block_ = block.release();
    count_ = sizes.count;
    return true;
}

void Pyramid::release() {
    if (block_)
        vizi_ruzade_free(block_);
    block_ = nullptr;
    count_ = 0;
}

} // namespace ruzade_find
