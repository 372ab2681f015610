#include "pyramid.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "search_pool.h"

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
// The output rows that input rows r_begin..r_end - 1 of h make: 2r - 1 and 2r of each, from
// row 0 to row 2h - 3.
std::pair<uint32_t, uint32_t> doubled_rows(uint32_t r_begin, uint32_t r_end, uint32_t h) {
    const uint32_t out_rows = 2 * h - 2;
    return {r_begin >= 1 ? 2 * r_begin - 1 : 0, std::min(out_rows, r_end >= 1 ? 2 * r_end - 1 : 0)};
}

// Input rows r_begin..r_end - 1 make output rows 2r - 1 and 2r, in `scratch` and then in `out`;
// bands of input rows share nothing.
bool build_doubled_level0(const void* samples, size_t in_stride, SampleKind kind, uint32_t w,
                          uint32_t h, const uint16_t* weights_v, const uint16_t* weights_h,
                          uint16_t* scratch, uint16_t* out, uint32_t stride, uint32_t r_begin,
                          uint32_t r_end) {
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
    for (uint32_t r = r_begin; r < r_end; ++r) {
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

    const auto [first, end] = doubled_rows(r_begin, r_end, h);
    for (uint32_t r = first; r < end; ++r) {
        const uint16_t* row = row_at(scratch, stride, r);
        padded[0] = padded[1] = row[0];
        std::memcpy(padded + 2, row, 2 * size_t{w});
        padded[w + 2] = padded[w + 3] = row[w - 1];
        kernel_double_horizontal(w, padded, doubled, weights_h);
        std::memcpy(row_at(out, stride, r), doubled + 1, 2 * (2 * size_t{w} - 2));
    }
    return true;
}

// Input rows y0..y1 - 1 as 15-bit samples in rows of `out_stride` bytes.
void input_rows(const void* samples, size_t stride, SampleKind kind, uint32_t width, uint32_t y0,
                uint32_t y1, uint16_t* out, uint32_t out_stride) {
    const auto* in = static_cast<const uint8_t*>(samples);
    for (uint32_t y = y0; y < y1; ++y) {
        uint16_t* orow = row_at(out, out_stride, y);
        if (kind == SampleKind::Grey8) {
            const uint8_t* irow = in + stride * y;
            for (uint32_t x = 0; x < width; ++x)
                orow[x] = static_cast<uint16_t>(irow[x] << 7);
        } else {
            std::memcpy(orow, in + stride * y, 2 * size_t{width});
        }
    }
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
    resample_two_thirds_rows(src, src_stride, width, dst, dst_stride, 0, (2 * height) / 3, t);
}

void resample_two_thirds_rows(const uint16_t* src, uint32_t src_stride, uint32_t width,
                              uint16_t* dst, uint32_t dst_stride, uint32_t r0, uint32_t r1,
                              uint32_t* t) {
    const uint32_t out_w = (2 * width) / 3;
    // Each pair of outputs takes three sources: output 2m from (3m, 3m + 1), output 2m + 1 from
    // (3m + 2, 3m + 1), the first of each pair weighted 3 to 1. Weighting rows first gives the
    // same integer sum as the four-term form: 3 * (3a + b)[p] + (3a + b)[q].
    for (uint32_t r = r0; r < r1; ++r) {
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
                    const LevelSizes& sizes, uint32_t threads) {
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
        // No pass writes past a row's width: the padding is cleared once, so that no sample of
        // the block is left as the allocator handed it over.
        const size_t used = 2 * size_t{lv.width};
        if (used < lv.stride) {
            for (uint8_t* row = reinterpret_cast<uint8_t*>(lv.base); row < next; row += lv.stride)
                std::memset(row + used, 0, lv.stride - used);
        }
    }

    if (threads > 1) {
        count_ = sizes.count;
        if (!fill_in_bands(samples, stride, kind, width, height, options, threads)) {
            count_ = 0;
            return false;
        }
        block_ = block.release();
        return true;
    }

    PyramidLevel& l0 = levels_[0];
    auto* scratch0 = reinterpret_cast<uint16_t*>(l0.dog);
    if (upsample) {
        if (!build_doubled_level0(
                samples, stride, kind, width, height, options.first_smoothing_vertical,
                options.first_smoothing_horizontal, scratch0, l0.base, l0.stride, 0, height))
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
            input_rows(samples, stride, kind, width, 0, height, out, l0.stride);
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

namespace {

// Levels with fewer samples than this are filled by the caller alone: handing out their bands
// costs more than it saves.
constexpr uint64_t kBandedLevelArea = 100000;

// Runs band(y0, y1) over `bands` equal row bands of [0, rows) on the pool; false when a band
// reported a failure.
template <class Band> bool for_row_bands(uint32_t rows, uint32_t bands, const Band& band) {
    bands = std::clamp<uint32_t>(bands, 1, std::max(rows, 1u));
    std::atomic<bool> ok{true};
    struct Job {
        const Band& band;
        std::atomic<bool>& ok;
        uint32_t rows, bands;
    } job{band, ok, rows, bands};
    ruzade::run_sliced(bands, bands, 1, [&job](uint32_t, uint32_t begin, uint32_t end) {
        for (uint32_t k = begin; k < end; ++k) {
            const uint32_t y0 = static_cast<uint32_t>(uint64_t{job.rows} * k / job.bands);
            const uint32_t y1 = static_cast<uint32_t>(uint64_t{job.rows} * (k + 1) / job.bands);
            if (!job.band(y0, y1))
                job.ok.store(false, std::memory_order_relaxed);
        }
    });
    return ok.load();
}

// Rows y0..y1 - 1 of the vertical smoothing of a whole picture; false when memory is lacking.
// The kernel clamps at the edges of what it is given, so a band gets three more rows on either
// side (where the picture has them), smoothed into working rows of its own; the band's own rows
// are copied out.
bool smooth_vertical_rows(const uint16_t* src, uint16_t* dst, uint32_t stride, uint32_t width,
                          uint32_t height, uint32_t y0, uint32_t y1, const uint16_t* weights) {
    if (y0 == 0 && y1 == height) {
        kernel_smooth_vertical(src, dst, stride, width, height, weights);
        return true;
    }
    const uint32_t s0 = y0 >= 3 ? y0 - 3 : 0;
    const uint32_t s1 = std::min(height, y1 + 3);
    Buffer work = engine_alloc(size_t{stride} * (s1 - s0));
    if (!work)
        return false;
    auto* rows = static_cast<uint16_t*>(work.get());
    kernel_smooth_vertical(row_at(src, stride, s0), rows, stride, width, s1 - s0, weights);
    for (uint32_t y = y0; y < y1; ++y)
        std::memcpy(row_at(dst, stride, y), row_at(rows, stride, y - s0), 2 * size_t{width});
    return true;
}

} // namespace

bool Pyramid::fill_in_bands(const void* samples, size_t stride, SampleKind kind, uint32_t width,
                            uint32_t height, const _VIZI_RuzadeFindKeyOptions& options,
                            uint32_t threads) {
    const auto bands_of = [&](const PyramidLevel& lv) {
        return uint64_t{lv.width} * lv.height >= kBandedLevelArea ? threads : 1u;
    };
    PyramidLevel& l0 = levels_[0];
    auto* scratch0 = reinterpret_cast<uint16_t*>(l0.dog);
    // Level 0's horizontal pass, into its dog as scratch, in the same round as its base rows.
    const auto smooth_level_rows = [&](uint32_t y0, uint32_t y1) {
        kernel_smooth_horizontal(row_at(l0.base, l0.stride, y0), row_at(scratch0, l0.stride, y0),
                                 l0.stride, l0.width, y1 - y0, options.level_smoothing_horizontal);
    };
    if (options.upsample != 0) {
        // Bands of input rows: each makes two output rows per input row (through the dog rows
        // of its own), and gives them the level's horizontal pass.
        const bool ok = for_row_bands(height, bands_of(l0), [&](uint32_t r0, uint32_t r1) {
            if (!build_doubled_level0(
                    samples, stride, kind, width, height, options.first_smoothing_vertical,
                    options.first_smoothing_horizontal, scratch0, l0.base, l0.stride, r0, r1))
                return false;
            const auto [y0, y1] = doubled_rows(r0, r1, height);
            smooth_level_rows(y0, y1);
            return true;
        });
        if (!ok)
            return false;
    } else {
        // The first smoothing goes through the blur picture, which the level fills only later:
        // its vertical pass reads other bands' rows while the dog's rows take the level's
        // horizontal pass.
        uint16_t* first = l0.blur;
        const bool ok = for_row_bands(l0.height, bands_of(l0), [&](uint32_t y0, uint32_t y1) {
            // The 7-tap passes need the level's own stride: convert or copy the band's rows into
            // the level's base, which the vertical pass fills only later.
            input_rows(samples, stride, kind, width, y0, y1, l0.base, l0.stride);
            kernel_smooth_horizontal(row_at(l0.base, l0.stride, y0), row_at(first, l0.stride, y0),
                                     l0.stride, l0.width, y1 - y0,
                                     options.first_smoothing_horizontal);
            return true;
        });
        if (!ok)
            return false;
        if (kind == SampleKind::Grey15 && stride != l0.stride)
            std::fputs("b15 data was reshaped. consider padding your input\n", stdout);
        // A band's rows of the base, then their horizontal pass of the level's own smoothing.
        const bool smoothed = for_row_bands(l0.height, bands_of(l0), [&](uint32_t y0, uint32_t y1) {
            if (!smooth_vertical_rows(first, l0.base, l0.stride, l0.width, l0.height, y0, y1,
                                      options.first_smoothing_vertical))
                return false;
            smooth_level_rows(y0, y1);
            return true;
        });
        if (!smoothed)
            return false;
    }

    for (uint32_t i = 0; i < count_; ++i) {
        PyramidLevel& lv = levels_[i];
        PyramidLevel* before = i > 0 ? &levels_[i - 1] : nullptr;
        auto* scratch = reinterpret_cast<uint16_t*>(lv.dog);
        // The level's base (resampled from the blur before) and its horizontal pass; with them,
        // the difference of the level before, whose dog served as that level's scratch.
        const uint32_t bands = bands_of(lv);
        // Level 0 had its horizontal pass with its base.
        bool ok =
            i == 0 || for_row_bands(lv.height, bands, [&](uint32_t y0, uint32_t y1) {
                if (before) {
                    const uint32_t d0 =
                        static_cast<uint32_t>(uint64_t{before->height} * y0 / lv.height);
                    const uint32_t d1 =
                        y1 == lv.height
                            ? before->height
                            : static_cast<uint32_t>(uint64_t{before->height} * y1 / lv.height);
                    kernel_difference(
                        row_at(before->base, before->stride, d0),
                        row_at(before->blur, before->stride, d0),
                        row_at(reinterpret_cast<uint16_t*>(before->dog), before->stride, d0),
                        before->stride, before->width, d1 - d0);
                    Buffer sums = engine_alloc(sizeof(uint32_t) * before->width);
                    if (!sums)
                        return false;
                    resample_two_thirds_rows(before->blur, before->stride, before->width, lv.base,
                                             lv.stride, y0, y1, static_cast<uint32_t*>(sums.get()));
                }
                kernel_smooth_horizontal(row_at(lv.base, lv.stride, y0),
                                         row_at(scratch, lv.stride, y0), lv.stride, lv.width,
                                         y1 - y0, options.level_smoothing_horizontal);
                return true;
            });
        if (!ok)
            return false;
        ok = for_row_bands(lv.height, bands, [&](uint32_t y0, uint32_t y1) {
            return smooth_vertical_rows(scratch, lv.blur, lv.stride, lv.width, lv.height, y0, y1,
                                        options.level_smoothing_vertical);
        });
        if (!ok)
            return false;
    }
    PyramidLevel& last = levels_[count_ - 1];
    kernel_difference(last.base, last.blur, reinterpret_cast<uint16_t*>(last.dog), last.stride,
                      last.width, last.height);
    return true;
}

void Pyramid::release() {
    if (block_)
        vizi_ruzade_free(block_);
    block_ = nullptr;
    count_ = 0;
}

} // namespace ruzade_find
