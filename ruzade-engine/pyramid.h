// Scale-space pyramid: levels two thirds the size of the one before, each with a base picture,
// a further-smoothed picture and their difference, all in one block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine_internal.h"

namespace ruzade_find {

constexpr uint32_t kMaxLevels = 20;
// A level narrower or lower than this ends the pyramid.
constexpr uint32_t kMinLevelSide = 11;

enum class SampleKind { Grey8, Grey15 };

struct PyramidLevel {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;      // bytes, a multiple of 16
    uint16_t* base = nullptr; // G: the level's smoothed base picture
    uint16_t* blur = nullptr; // B: G smoothed once more
    int16_t* dog = nullptr;   // D = G - B, wrapping
};

struct LevelSizes {
    uint32_t count = 0;
    uint32_t width[kMaxLevels] = {};
    uint32_t height[kMaxLevels] = {};
};

// Rows of 16-bit samples padded to 16 bytes.
inline uint32_t level_stride(uint32_t width) {
    return (2 * width + 15) & ~15u;
}

// Sizes the levels for a w x h picture; level 0 is (2w - 2) x (2h - 2) when upsampling.
LevelSizes pyramid_level_sizes(uint32_t width, uint32_t height, bool upsample);

// Owns the single block that holds every picture of every level.
class Pyramid {
public:
    Pyramid() = default;
    Pyramid(const Pyramid&) = delete;
    Pyramid& operator=(const Pyramid&) = delete;
    ~Pyramid() { release(); }

    // Fills every level from the input picture (8-bit grey or 15-bit grey in 16-bit words, stride
    // in bytes), the larger levels in row bands on up to `threads` threads of the engine's pool
    // (the same pictures for any count). Returns false when memory is lacking; nothing is kept
    // then.
    bool build(const void* samples, size_t stride, SampleKind kind, uint32_t width, uint32_t height,
               const _VIZI_RuzadeFindKeyOptions& options, const LevelSizes& sizes,
               uint32_t threads = 1);
    void release();

    uint32_t count() const { return count_; }
    const PyramidLevel& level(uint32_t i) const { return levels_[i]; }

private:
    // Level 0's base from the input picture, then every level's pictures, in row bands.
    bool fill_in_bands(const void* samples, size_t stride, SampleKind kind, uint32_t width,
                       uint32_t height, const _VIZI_RuzadeFindKeyOptions& options,
                       uint32_t threads);

    void* block_ = nullptr;
    uint32_t count_ = 0;
    PyramidLevel levels_[kMaxLevels];
};

// Two-thirds resampling of `src` (w x h) into `dst` ((2w)/3 x (2h)/3); both strides in bytes.
// `row_sums` holds w values of working space.
void resample_two_thirds(const uint16_t* src, uint32_t src_stride, uint32_t width, uint32_t height,
                         uint16_t* dst, uint32_t dst_stride, uint32_t* row_sums);
// The same for output rows r0..r1 - 1 alone.
void resample_two_thirds_rows(const uint16_t* src, uint32_t src_stride, uint32_t width,
                              uint16_t* dst, uint32_t dst_stride, uint32_t r0, uint32_t r1,
                              uint32_t* row_sums);

} // namespace ruzade_find
