// Keypoint detection: scale-space extrema of the pyramid's difference pictures, located to
// sub-pixel precision, oriented by gradient histograms and described by rotated grids.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine_internal.h"
#include "pyramid.h"

namespace ruzade_find {

// Tables built once per process by VIZI_ruzade_key_init.
struct FinderTables {
    float window[19][19]; // orientation weights for offsets -9..9, [dy + 9][dx + 9]
    double bin_angle[36]; // centre angle of each orientation bin, radians
    double level_scale[21];
};

// Keypoints of a grey picture (null options: the defaults). An empty list when the picture has
// none; nothing for unusable options or samples; no memory as such. The flat find functions
// answer the value alone.
Found<_VIZI_RuzadeKeypointList> find_keypoints(uint32_t width, uint32_t height, const void* samples,
                                               size_t stride, SampleKind kind,
                                               const _VIZI_RuzadeFindKeyOptions* options);

// Builds the tables on first use (safe under concurrent first use) and returns them.
const FinderTables& finder_tables();

// Does any of the 8 samples around `centre` (rows `stride` bytes apart) go beyond v: above it
// for v > 0, below it otherwise? Equal samples do not.
bool neighbourhood_exceeds(int16_t v, const int16_t* centre, size_t stride);

#if defined(__SSE2__)
// neighbourhood_exceeds for the eight samples from `at` on, each against its own value: bit i
// set when sample i has a neighbour beyond it.
uint32_t exceeded_in_level(const int16_t* at, size_t stride);
#endif

// Are both principal curvatures of the difference picture at `centre` larger than 16.384 in
// magnitude (not an edge)?
bool curvature_passes(const int16_t* centre, size_t stride);

// P(l, c, r): offset of the parabola's extremum through three samples, in [-0.5, 0.5].
double parabola_offset(double left, double centre, double right);

struct OrientationPeak {
    uint32_t bin;
    double angle;
};

// Orientation peaks of a (2w + 1)^2 gradient patch (rows `stride` samples apart), in the order
// they become keypoints. Returns the number written to `peaks` (at most 36).
uint32_t orientation_peaks(const uint16_t* magnitudes, const uint16_t* bins, size_t stride,
                           uint32_t half_width, const _VIZI_RuzadeFindKeyOptions& options,
                           OrientationPeak* peaks);

// Grey on the 15-bit scale from red, green, blue bytes: weights 27, 92, 9 (white is 32640).
void rgb_to_grey15(const uint8_t* rgb, size_t stride, uint32_t width, uint32_t height,
                   uint16_t* grey, size_t grey_stride);

} // namespace ruzade_find
