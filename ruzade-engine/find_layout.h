// Descriptor layouts: for one grid shape (cells across, cells down, orientations, magnification)
// the rotated spatial sample tables and the fine-to-coarse orientation table, built once per
// process and shared by every search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine_internal.h"

namespace ruzade_find {

constexpr uint32_t kRotationBins = 36;
constexpr uint32_t kFineBins = 36;

// One (patch pixel, cell, weight) triple of a rotated sample table; the pixel by its row and
// column in the patch, the weight in units of 1/4096.
struct SampleEntry {
    uint16_t row;
    uint16_t col;
    uint16_t cell;
    uint16_t weight;
};

// The entries of one patch pixel: table entries up to (not including) `end` from where the
// previous run ended.
struct SampleRun {
    uint16_t row;
    uint16_t col;
    uint32_t end;
};

struct OrientationPair {
    uint8_t fine_bin;
    float weight;
};

struct DescriptorLayout {
    uint32_t x_size;
    uint32_t y_size;
    uint32_t ori_size;
    uint32_t magnification_b16;
    float magnification;
    double radius;
    uint32_t half_width; // w: the gradient patch is (2w + 1) x (2w + 1)
    uint8_t keypoint_type;
    uint32_t length;
    uint32_t sample_count[kRotationBins];
    SampleEntry* samples[kRotationBins];
    // The same entries grouped by pixel (in the block of samples[r]).
    uint32_t run_count[kRotationBins];
    const SampleRun* runs[kRotationBins];
    // ori_count[c] pairs for coarse bin c start at ori_pairs + c * kFineBins.
    uint32_t* ori_count;
    OrientationPair* ori_pairs;
    DescriptorLayout* next;
};

// The 128-byte descriptors are stored in this byte order.
extern const uint8_t kDescriptorPerm[128];

// The keypoint type for a descriptor of `length` bytes: 1 for 128, 2 for 36, else 3.
uint8_t keypoint_type_for_length(uint32_t length);

// Finds or builds the layout, under the descriptor-layout lock. Null when memory is lacking or
// the shape is unusable (a size of 0, more than 512 bytes, a magnification of 0).
const DescriptorLayout* descriptor_layout_get(uint32_t x_size, uint32_t y_size, uint32_t ori_size,
                                              uint32_t magnification_b16);

struct DescriptorShape {
    uint64_t length;     // bytes
    float magnification; // the b16 value as a number
    double radius;       // of the patch, in samples
    uint32_t half_width; // of the patch, rounded
};

// The shape of a layout; nothing when it is unusable (a size of 0, more than 512 bytes, a
// magnification of 0, a patch wider than 64).
std::optional<DescriptorShape> descriptor_shape(uint32_t x_size, uint32_t y_size, uint32_t ori_size,
                                                uint32_t magnification_b16);

// Builds a layout outside the cache (the caller releases it with descriptor_layout_free).
DescriptorLayout* descriptor_layout_build(uint32_t x_size, uint32_t y_size, uint32_t ori_size,
                                          uint32_t magnification_b16);
void descriptor_layout_free(DescriptorLayout* layout);

// Rotation bin of an orientation in [-pi, pi]: 0..35.
uint32_t rotation_bin(double theta);

// Descriptors are finished in groups of this many.
constexpr uint32_t kDescriptorGroup = 4;

// Bytes of working space that the descriptor functions need for a layout (a group's values
// included).
size_t descriptor_work_size(const DescriptorLayout& layout);

// The unnormalised values of a patch's descriptor ((2w + 1) x (2w + 1) magnitudes and fine
// bins, rows `stride` samples apart, orientation theta) as member `member` of the group in
// `work` (descriptor_work_size bytes, aligned for 32-bit words).
void descriptor_values(const DescriptorLayout& layout, double theta, const uint16_t* magnitudes,
                       const uint16_t* bins, size_t stride, void* work, uint32_t member);

// Normalises, clips and quantises members 0..count - 1 of the group in `work` into out[m]
// (layout.length bytes each, permuted when 128): what compute_descriptor gives each alone.
void finish_descriptors(const DescriptorLayout& layout, void* work, uint32_t count,
                        float sift_ceiling, float int_to_float, uint8_t* const* out);

// Computes the quantised descriptor of a patch ((2w + 1) x (2w + 1) magnitudes and fine bins,
// rows `stride` samples apart) for orientation theta into `out` (layout.length bytes, permuted
// when 128). `work` is descriptor_work_size bytes, aligned for 32-bit words.
void compute_descriptor(const DescriptorLayout& layout, double theta, const uint16_t* magnitudes,
                        const uint16_t* bins, size_t stride, float sift_ceiling, float int_to_float,
                        void* work, uint8_t* out);

} // namespace ruzade_find
