#include "convex_hull.h"

#include <algorithm>
#include <cmath>

namespace ruzade {
namespace {

double cross(const HullPoint& o, const HullPoint& a, const HullPoint& b) {
    return (static_cast<double>(a.x) - o.x) * (static_cast<double>(b.y) - o.y) -
           (static_cast<double>(a.y) - o.y) * (static_cast<double>(b.x) - o.x);
}

bool same(const HullPoint& a, const HullPoint& b) {
    return a.x == b.x && a.y == b.y;
}

struct Shape {
    const HullPoint* v; // vertices, counter-clockwise for a polygon
    uint32_t n;         // 1 point, 2 segment, more polygon
    HullPoint own[2];
};

double dist2(const HullPoint& a, const HullPoint& b) {
    double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y;
    return dx * dx + dy * dy;
}

// An outline as a shape: the closing repeat is dropped, and an outline without area (all its
// points on one line) becomes the segment between its two farthest points.
Shape make_shape(const HullPoint* p, uint32_t n) {
    Shape s{p, n, {}};
    if (n >= 2 && same(p[0], p[n - 1]))
        --n;
    bool flat = true;
    for (uint32_t i = 2; i < n && flat; ++i)
        flat = cross(p[0], p[1], p[i]) == 0.0;
    if (n >= 3 && !flat) {
        s.n = n;
        return s;
    }
    // Farthest pair of a set on one line: the point farthest from p[0], then the one farthest
    // from that.
    uint32_t i1 = 0;
    for (uint32_t i = 1; i < n; ++i)
        if (dist2(p[0], p[i]) > dist2(p[0], p[i1]))
            i1 = i;
    uint32_t i2 = i1;
    for (uint32_t i = 0; i < n; ++i)
        if (dist2(p[i1], p[i]) > dist2(p[i1], p[i2]))
            i2 = i;
    s.own[0] = p[i1];
    s.own[1] = p[i2];
    s.v = s.own;
    s.n = same(p[i1], p[i2]) ? 1 : 2;
    return s;
}

bool on_segment(const HullPoint& a, const HullPoint& b, const HullPoint& p) {
    if (cross(a, b, p) != 0.0)
        return false;
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

bool segments_meet(const HullPoint& a, const HullPoint& b, const HullPoint& c, const HullPoint& d) {
    double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    return on_segment(c, d, a) || on_segment(c, d, b) || on_segment(a, b, c) || on_segment(a, b, d);
}

// Inside or on a shape given by its distinct vertices (1: point, 2: segment, more: convex
// polygon in counter-clockwise order).
bool inside_or_on(const HullPoint* v, uint32_t n, const HullPoint& p) {
    if (n == 1)
        return same(v[0], p);
    if (n == 2)
        return on_segment(v[0], v[1], p);
    for (uint32_t i = 0; i < n; ++i)
        if (cross(v[i], v[(i + 1) % n], p) < 0)
            return false;
    return true;
}

} // namespace

uint32_t compute_convex_hull(HullPoint* p, uint32_t count, uint32_t capacity) {
    if (count < 3)
        return count;
    std::sort(p, p + count, [](const HullPoint& a, const HullPoint& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    // Sorted by (y, x), equal points are neighbours.
    uint32_t m = static_cast<uint32_t>(std::unique(p, p + count, same) - p);
    const HullPoint pivot = p[0];
    // The pivot is the lowest point, so every other point lies at an angle in [0, pi) from it and
    // the angular order is a strict weak order; points on one ray go nearest first.
    std::sort(p + 1, p + m, [&pivot](const HullPoint& a, const HullPoint& b) {
        double c = cross(pivot, a, b);
        if (c != 0.0)
            return c > 0.0;
        double da = std::fabs(static_cast<double>(a.x) - pivot.x) +
                    std::fabs(static_cast<double>(a.y) - pivot.y);
        double db = std::fabs(static_cast<double>(b.x) - pivot.x) +
                    std::fabs(static_cast<double>(b.y) - pivot.y);
        return da < db;
    });
    // The output never outruns the input, so the scan works in place.
    uint32_t out = std::min<uint32_t>(m, 2);
    for (uint32_t i = 2; i < m; ++i) {
        const HullPoint q = p[i];
        for (;;) {
            if (out <= 2) {
                p[out++] = q;
                break;
            }
            const HullPoint& a = p[out - 2];
            const HullPoint& b = p[out - 1];
            double c = cross(a, b, q);
            if (c < 0) {
                --out;
                continue;
            }
            if (c > 0) {
                p[out++] = q;
            } else {
                double dot = (static_cast<double>(b.x) - a.x) * (static_cast<double>(q.x) - b.x) +
                             (static_cast<double>(b.y) - a.y) * (static_cast<double>(q.y) - b.y);
                if (dot > 0)
                    p[out - 1] = q;
            }
            break;
        }
    }
    if (out + 1 > capacity)
        return 0;
    p[out++] = pivot;
    return out;
}

bool hulls_overlap(const HullPoint* a, uint32_t na, const HullPoint* b, uint32_t nb) {
    if (na == 0 || nb == 0)
        return false;
    const Shape sa = make_shape(a, na), sb = make_shape(b, nb);
    const HullPoint* va = sa.v;
    const HullPoint* vb = sb.v;
    const uint32_t ka = sa.n, kb = sb.n;

    auto circle = [](const HullPoint* v, uint32_t n, double* cx, double* cy) {
        double sx = 0, sy = 0;
        for (uint32_t i = 0; i < n; ++i)
            sx += v[i].x, sy += v[i].y;
        *cx = sx / n;
        *cy = sy / n;
        double r = 0;
        for (uint32_t i = 0; i < n; ++i)
            r = std::max(r, std::hypot(v[i].x - *cx, v[i].y - *cy));
        return r;
    };
    double ax, ay, bx, by;
    double ra = circle(va, ka, &ax, &ay), rb = circle(vb, kb, &bx, &by);
    if (ra + rb < std::hypot(ax - bx, ay - by))
        return false;

    for (uint32_t i = 0; i < ka; ++i)
        if (inside_or_on(vb, kb, va[i]))
            return true;
    for (uint32_t i = 0; i < kb; ++i)
        if (inside_or_on(va, ka, vb[i]))
            return true;
    if (ka < 2 || kb < 2)
        return false;
    uint32_t ea = ka == 2 ? 1 : ka, eb = kb == 2 ? 1 : kb;
    for (uint32_t i = 0; i < ea; ++i)
        for (uint32_t j = 0; j < eb; ++j)
            if (segments_meet(va[i], va[(i + 1) % ka], vb[j], vb[(j + 1) % kb]))
                return true;
    return false;
}

} // namespace ruzade
