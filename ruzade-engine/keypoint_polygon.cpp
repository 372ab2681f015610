// Keypoint polygons: edges scaled to tenths of a pixel and truncated, horizontal edges dropped;
// a point is inside when a ray towards growing x crosses an odd number of edges.
#include "keypoint_polygon.h"

#include <cmath>
#include <limits>

namespace {

// Truncates 10 * v toward zero into 32 bits; values outside that range saturate and NaN
// becomes 0, so no input makes the conversion undefined.
int32_t tenths(double v) {
    const double t = std::trunc(10.0 * v);
    if (!(t == t))
        return 0;
    if (t >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (t <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(t);
}

} // namespace

bool keypoint_polygon_build(_VIZI_RuzadeKeypointPolygon* polygon, uint32_t n,
                            const double* points) {
    polygon->edge_count = 0;
    polygon->edges = nullptr;
    if (n == 0)
        return true;
    polygon->edges = static_cast<_VIZI_RuzadeKeypointPolygonEdge*>(
        vizi_ruzade_malloc(sizeof(_VIZI_RuzadeKeypointPolygonEdge) * size_t{n}));
    if (polygon->edges == nullptr)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = (i + 1) % n;
        const int32_t x1 = tenths(points[2 * i]), y1 = tenths(points[2 * i + 1]);
        const int32_t x2 = tenths(points[2 * j]), y2 = tenths(points[2 * j + 1]);
        if (y1 == y2)
            continue;
        polygon->edges[polygon->edge_count++] = {y2 > y1 ? 1 : 0, x1, x2, y1, y2};
    }
    return true;
}

bool keypoint_polygon_contains(const _VIZI_RuzadeKeypointPolygon* polygon, double x, double y) {
    const int32_t px = tenths(x), py = tenths(y);
    uint32_t crossings = 0;
    for (uint32_t i = 0; i < polygon->edge_count; ++i) {
        const _VIZI_RuzadeKeypointPolygonEdge& e = polygon->edges[i];
        const int32_t low = e.y1 < e.y2 ? e.y1 : e.y2;
        const int32_t high = e.y1 < e.y2 ? e.y2 : e.y1;
        if (py < low || py >= high)
            continue;
        const double dx = double(e.x2) - e.x1, dy = double(e.y2) - e.y1;
        const double s = 1.0 / std::sqrt(dx * dx + dy * dy);
        const double crossing = (double(py) - e.y1) / (s * dy) * s * dx + e.x1;
        if (std::trunc(crossing) > px)
            ++crossings;
    }
    return (crossings & 1u) != 0;
}

void keypoint_polygon_release(_VIZI_RuzadeKeypointPolygon* polygon) {
    vizi_ruzade_free(polygon->edges);
    polygon->edges = nullptr;
    polygon->edge_count = 0;
}

extern "C" {

_VIZI_RuzadeKeypointPolygon* VIZI_ruzade_new_keypoint_polygon(uint32_t n, const double* points) {
    auto* polygon = static_cast<_VIZI_RuzadeKeypointPolygon*>(
        vizi_ruzade_malloc(sizeof(_VIZI_RuzadeKeypointPolygon)));
    if (polygon == nullptr)
        return nullptr;
    keypoint_polygon_build(polygon, n, points);
    return polygon;
}

int VIZI_ruzade_check_keypoint_polygon(const _VIZI_RuzadeKeypointPolygon* polygon, double x,
                                       double y) {
    return keypoint_polygon_contains(polygon, x, y) ? 1 : 0;
}

// Releases the edges only; the record itself stays the caller's (vizi_ruzade_free releases it).
void VIZI_ruzade_delete_keypoint_polygon(_VIZI_RuzadeKeypointPolygon* polygon) {
    if (polygon != nullptr)
        keypoint_polygon_release(polygon);
}

} // extern "C"
