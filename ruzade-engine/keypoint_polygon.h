// Polygon test for selecting keypoints by region: even-odd rule in tenths of a pixel.
#pragma once

#include <cstdint>

#include "engine_internal.h"

// Fills `polygon` from n points (pairs of doubles x, y), closing it from the last point to the
// first. False when the edge array cannot be allocated (the polygon then has no edges).
bool keypoint_polygon_build(_VIZI_RuzadeKeypointPolygon* polygon, uint32_t n, const double* points);
bool keypoint_polygon_contains(const _VIZI_RuzadeKeypointPolygon* polygon, double x, double y);
void keypoint_polygon_release(_VIZI_RuzadeKeypointPolygon* polygon);

// A polygon that lives for one scope.
class KeypointPolygon {
public:
    KeypointPolygon() = default;
    ~KeypointPolygon() { keypoint_polygon_release(&polygon_); }
    KeypointPolygon(const KeypointPolygon&) = delete;
    KeypointPolygon& operator=(const KeypointPolygon&) = delete;

    bool build(uint32_t n, const double* points) {
        return keypoint_polygon_build(&polygon_, n, points);
    }
    bool contains(double x, double y) const { return keypoint_polygon_contains(&polygon_, x, y); }

private:
    _VIZI_RuzadeKeypointPolygon polygon_{0, nullptr};
};
