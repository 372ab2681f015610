// Convex hull of a point set (Graham scan), used to group overlapping matches.
#pragma once

#include <cstdint>

namespace ruzade {

struct HullPoint {
    float x;
    float y;
};

// Replaces points[0..count) by their hull, closed by repeating the first point, and returns the
// new count. Fewer than three points are left unchanged. Writes at most `capacity` points; a hull
// that would not fit leaves the array unchanged and returns 0.
uint32_t compute_convex_hull(HullPoint* points, uint32_t count, uint32_t capacity);

// True when the two closed outlines (as produced above) share any point.
bool hulls_overlap(const HullPoint* a, uint32_t na, const HullPoint* b, uint32_t nb);

} // namespace ruzade
