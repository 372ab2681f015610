#include <crvmath/vector2.h>
#include <crvresource/image.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace Vudaviz {

namespace {

using ll = long long;

enum class Meet { none, point, collinear };

// Segment P1P2 against segment P3P4. When only P1 lies on the line P3P4 the point reported is
// P2, and the other way round, so that a caller sees a segment that merely touches a border
// reported at its own far end.
Meet meet(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
          double* ix, double* iy) {
    if (std::max(x1, x2) < std::min(x3, x4) || std::max(x3, x4) < std::min(x1, x2) ||
        std::max(y1, y2) < std::min(y3, y4) || std::max(y3, y4) < std::min(y1, y2)) {
        return Meet::none;
    }
    const double s1 = (y4 - y3) * (x1 - x3) - (x4 - x3) * (y1 - y3);
    const double s2 = (y4 - y3) * (x2 - x3) - (x4 - x3) * (y2 - y3);
    if (s1 == 0 && s2 == 0) {
        return Meet::collinear;
    }
    if (s1 == 0) {
        *ix = x2;
        *iy = y2;
        return Meet::point;
    }
    if (s2 == 0) {
        *ix = x1;
        *iy = y1;
        return Meet::point;
    }
    if ((s1 > 0) == (s2 > 0)) {
        return Meet::none;
    }
    const double t = -s1 / ((y4 - y3) * (x2 - x1) - (x4 - x3) * (y2 - y1));
    *ix = x1 + t * (x2 - x1);
    *iy = y1 + t * (y2 - y1);
    return Meet::point;
}

struct Point {
    ll x;
    ll y;
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

struct Border {
    double x3, y3, x4, y4;
};

ll round_away(double v) {
    return static_cast<ll>(std::round(v));
}

// Of the border points, the one nearest to p.
Point nearest(const std::vector<Point>& points, Point p) {
    Point best = points.front();
    double best_distance = std::numeric_limits<double>::infinity();
    for (const Point& q : points) {
        const double dx = double(q.x - p.x), dy = double(q.y - p.y);
        const double distance = dx * dx + dy * dy;
        if (distance < best_distance) {
            best_distance = distance;
            best = q;
        }
    }
    return best;
}

// The border points where segment ab meets the given borders, rounded half away from zero and
// kept only when they lie on the image. *met tells whether any border was met at all.
std::vector<Point> border_points(Point a, Point b, const Border* borders, int count, ll w, ll h,
                                 bool* met, double* found_x = nullptr, double* found_y = nullptr,
                                 bool* found = nullptr) {
    std::vector<Point> points;
    *met = false;
    for (int k = 0; k < count; ++k) {
        const Border& e = borders[k];
        double ix = 0.0, iy = 0.0;
        const Meet m = meet(double(a.x), double(a.y), double(b.x), double(b.y), e.x3, e.y3, e.x4,
                            e.y4, &ix, &iy);
        if (found != nullptr) {
            found[k] = m == Meet::point;
            found_x[k] = ix;
            found_y[k] = iy;
        }
        if (m == Meet::none) {
            continue;
        }
        *met = true;
        if (m != Meet::point) {
            continue;
        }
        const Point q{round_away(ix), round_away(iy)};
        if (q.x >= 0 && q.x < w && q.y >= 0 && q.y < h &&
            std::find(points.begin(), points.end(), q) == points.end()) {
            points.push_back(q);
        }
    }
    return points;
}

// Steps of the conic tracer per octant: side step, then diagonal step.
const int kConicSteps[8][4] = {
    {1, 0, 1, 1},    {0, 1, 1, 1},    {0, 1, -1, 1},  {-1, 0, -1, 1},
    {-1, 0, -1, -1}, {0, -1, -1, -1}, {0, -1, 1, -1}, {1, 0, 1, -1},
};

int octant_of(ll gx, ll gy) {
    if (gx == 0 && gy == 0) {
        return -5;
    }
    if (gx == 0) {
        return gy < 0 ? 1 : 6;
    }
    if (gy == 0) {
        return gx > 0 ? 3 : 8;
    }
    if (gx > 0 && gy < 0) {
        return gx >= -gy ? 2 : 1;
    }
    if (gx < 0 && gy < 0) {
        return -gx >= -gy ? 4 : 3;
    }
    if (gx < 0 && gy > 0) {
        return -gx >= gy ? 6 : 5;
    }
    return gx >= gy ? 8 : 7;
}

// Guards the conic tracer against coefficients that describe no closed curve.
constexpr ll kMaxConicSteps = ll(1) << 24;

} // namespace

void Image::plot(ll x, ll y, unsigned char c1, unsigned char c2, unsigned char c3, Colorspace cs) {
    if (x < 0 || y < 0 || x >= ll(_width) || y >= ll(_height)) {
        return;
    }
    set_pixel(unsigned(x), unsigned(y), c1, c2, c3, cs);
}

void Image::plot_direct(ll x, ll y, unsigned char c1, unsigned char c2, unsigned char c3,
                        Colorspace cs) {
    if (x < 0 || y < 0 || x >= ll(_width) || y >= ll(_height)) {
        return;
    }
    if (_format == FORMAT_RGB24) {
        set_pixel_rgb24_fast(unsigned(x), unsigned(y), c1, c2, c3);
    } else {
        set_pixel(unsigned(x), unsigned(y), c1, c2, c3, cs);
    }
}

bool Image::intersect(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, double* ix,
                      double* iy) {
    return meet(x1, y1, x2, y2, x3, y3, x4, y4, ix, iy) != Meet::none;
}

int Image::get_octant(int gx, int gy) {
    return octant_of(gx, gy);
}

namespace {

// The midpoint line between two points of the image, in the four slope cases.
template <class Plot> void trace_line(ll x0, ll y0, ll x1, ll y1, Plot plot) {
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const ll dx = x1 - x0, dy = y1 - y0;
    ll x = x0, y = y0;
    plot(x, y);
    const double m = dx != 0 ? double(dy) / double(dx) : 0.0;
    const bool steep_up = dx != 0 ? m > 1 : dy >= 1;
    const bool steep_down = dx != 0 ? m < -1 : dy < 1;
    if (steep_up) {
        ll d = dy - 2 * dx;
        while (y < y1) {
            ++y;
            if (d < 0) {
                ++x;
                d += 2 * (dy - dx);
            } else {
                d -= 2 * dx;
            }
            plot(x, y);
        }
    } else if (steep_down) {
        const ll ady = -dy;
        ll d = ady - 2 * dx;
        while (y > y1) {
            --y;
            if (d < 0) {
                ++x;
                d += 2 * (ady - dx);
            } else {
                d -= 2 * dx;
            }
            plot(x, y);
        }
    } else if (m >= 0) {
        ll d = 2 * dy - dx;
        while (x < x1) {
            ++x;
            if (d <= 0) {
                d += 2 * dy;
            } else {
                ++y;
                d += 2 * (dy - dx);
            }
            plot(x, y);
        }
    } else {
        ll d = dx + 2 * dy;
        while (x < x1) {
            ++x;
            if (d < 0) {
                --y;
                d += 2 * (dy + dx);
            } else {
                d += 2 * dy;
            }
            plot(x, y);
        }
    }
}

} // namespace

unsigned long Image::draw_line(unsigned x0, unsigned y0, unsigned x1, unsigned y1, unsigned char c1,
                               unsigned char c2, unsigned char c3, Colorspace cs) {
    const ll w = _width, h = _height;
    if (w == 0 || h == 0) {
        return RESULT_SUCCESS;
    }
    Point a{x0, y0}, b{x1, y1};
    const bool a_beyond = a.x > w || a.y > h;
    const bool b_beyond = b.x > w || b.y > h;
    if (a_beyond || b_beyond) {
        const Border borders[2] = {{0, double(h - 1), double(w - 1), double(h - 1)},
                                   {double(w - 1), 0, double(w - 1), double(h - 1)}};
        bool met = false;
        const std::vector<Point> points = border_points(a, b, borders, 2, w, h, &met);
        if (points.empty()) {
            if (a_beyond && b_beyond) {
                // Both ends beyond and no border crossed: nothing of it lies on the image.
                return RESULT_SUCCESS;
            }
        } else {
            const Point na = a_beyond ? nearest(points, a) : a;
            const Point nb = b_beyond ? nearest(points, b) : b;
            a = na;
            b = nb;
        }
    }
    trace_line(a.x, a.y, b.x, b.y, [&](ll x, ll y) { plot_direct(x, y, c1, c2, c3, cs); });
    return RESULT_SUCCESS;
}

unsigned long Image::draw_line(int x0, int y0, int x1, int y1, unsigned char c1, unsigned char c2,
                               unsigned char c3, Colorspace cs) {
    const ll w = _width, h = _height;
    if (w == 0 || h == 0) {
        return RESULT_SUCCESS;
    }
    Point a{x0, y0}, b{x1, y1};
    const auto inside = [&](const Point& p) { return p.x >= 0 && p.x < w && p.y >= 0 && p.y < h; };
    if (inside(a) && inside(b)) {
        trace_line(a.x, a.y, b.x, b.y, [&](ll x, ll y) { plot_direct(x, y, c1, c2, c3, cs); });
        return RESULT_SUCCESS;
    }
    const bool x_apart = (a.x >= w && b.x >= w) || (a.x < 0 && b.x < 0);
    const bool y_apart = (a.y >= h && b.y >= h) || (a.y < 0 && b.y < 0);
    if (x_apart && y_apart) {
        return RESULT_SUCCESS;
    }
    if (a.x > b.x || (a.x == b.x && a.y > b.y)) {
        std::swap(a, b);
    }
    // Bottom, top, right, left.
    const Border borders[4] = {{0, double(h - 1), double(w - 1), double(h - 1)},
                               {0, 0, double(w - 1), 0},
                               {double(w - 1), 0, double(w - 1), double(h - 1)},
                               {0, 0, 0, double(h - 1)}};
    bool met = false;
    double fx[4], fy[4];
    bool found[4];
    const std::vector<Point> points = border_points(a, b, borders, 4, w, h, &met, fx, fy, found);
    const auto at = [&](int k, const Point& p) {
        return found[k] && fx[k] == double(p.x) && fy[k] == double(p.y);
    };
    // A segment that only touches the image from outside draws nothing.
    if (!met || at(0, a) || at(3, a) || at(1, b) || at(2, b) || points.empty()) {
        return RESULT_SUCCESS;
    }
    const Point na = inside(a) ? a : nearest(points, a);
    const Point nb = inside(b) ? b : nearest(points, b);
    trace_line(na.x, na.y, nb.x, nb.y, [&](ll x, ll y) { plot_direct(x, y, c1, c2, c3, cs); });
    return RESULT_SUCCESS;
}

unsigned long Image::draw_line(int x, int y, Vector2 d, unsigned char c1, unsigned char c2,
                               unsigned char c3, Colorspace cs) {
    const auto end = [](int start, double delta) {
        const double v = std::trunc(double(start) + delta);
        if (!(v >= double(std::numeric_limits<int>::min()))) {
            return std::numeric_limits<int>::min();
        }
        return v > double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                           : int(v);
    };
    return draw_line(x, y, end(x, d[0]), end(y, d[1]), c1, c2, c3, cs);
}

unsigned long Image::draw_box(unsigned x, unsigned y, unsigned w, unsigned h, unsigned char c1,
                              unsigned char c2, unsigned char c3, Colorspace cs) {
    const ll x1 = ll(x) + w, y1 = ll(y) + h;
    if (x1 > ll(_width) || y1 > ll(_height)) {
        return RESULT_INVALID_ARGUMENT;
    }
    // The corners lie within the image; they are held in int for the signed lines.
    const int ix = int(std::min<ll>(x, std::numeric_limits<int>::max()));
    const int iy = int(std::min<ll>(y, std::numeric_limits<int>::max()));
    const int ix1 = int(std::min<ll>(x1, std::numeric_limits<int>::max()));
    const int iy1 = int(std::min<ll>(y1, std::numeric_limits<int>::max()));
    draw_line(ix, iy, ix, iy1, c1, c2, c3, cs);
    draw_line(ix, iy1, ix1, iy1, c1, c2, c3, cs);
    draw_line(ix1, iy1, ix1, iy, c1, c2, c3, cs);
    draw_line(ix1, iy, ix, iy, c1, c2, c3, cs);
    return RESULT_SUCCESS;
}

unsigned long Image::draw_filled_box(unsigned x, unsigned y, unsigned w, unsigned h,
                                     unsigned char c1, unsigned char c2, unsigned char c3,
                                     Colorspace cs) {
    const ll x1 = std::min<ll>(ll(x) + w, _width), y1 = std::min<ll>(ll(y) + h, _height);
    for (ll py = y; py < y1; ++py) {
        for (ll px = x; px < x1; ++px) {
            plot_direct(px, py, c1, c2, c3, cs);
        }
    }
    return RESULT_SUCCESS;
}

void Image::plot_eight(ll xc, ll yc, ll x, ll y, unsigned char c1, unsigned char c2,
                       unsigned char c3, Colorspace cs) {
    plot(xc + x, yc + y, c1, c2, c3, cs);
    plot(xc - x, yc + y, c1, c2, c3, cs);
    plot(xc + x, yc - y, c1, c2, c3, cs);
    plot(xc - x, yc - y, c1, c2, c3, cs);
    plot(xc + y, yc + x, c1, c2, c3, cs);
    plot(xc - y, yc + x, c1, c2, c3, cs);
    plot(xc + y, yc - x, c1, c2, c3, cs);
    plot(xc - y, yc - x, c1, c2, c3, cs);
}

void Image::eight_circle_points(int xc, int yc, int x, int y, unsigned char c1, unsigned char c2,
                                unsigned char c3, Colorspace cs) {
    plot_eight(xc, yc, x, y, c1, c2, c3, cs);
}

unsigned long Image::draw_circle(unsigned xc, unsigned yc, unsigned r, unsigned char c1,
                                 unsigned char c2, unsigned char c3, Colorspace cs) {
    const auto eight = [&](ll x, ll y) { plot_eight(xc, yc, x, y, c1, c2, c3, cs); };
    ll x = 0, y = r, d = 1 - ll(r), de = 3, dse = 5 - 2 * ll(r);
    eight(0, y);
    while (y > x) {
        if (d < 0) {
            d += de;
            de += 2;
            dse += 2;
        } else {
            d += dse;
            de += 2;
            dse += 4;
            --y;
        }
        ++x;
        eight(x, y);
    }
    return RESULT_SUCCESS;
}

unsigned long Image::draw_circle_safe(unsigned xc, unsigned yc, unsigned r, unsigned char c1,
                                      unsigned char c2, unsigned char c3, Colorspace cs) {
    if (xc < r || ll(xc) + r >= ll(_width) || yc < r || ll(yc) + r >= ll(_height)) {
        return RESULT_PRECONDITION_ERROR;
    }
    return draw_circle(xc, yc, r, c1, c2, c3, cs);
}

unsigned long Image::draw_ellipse(unsigned xc, unsigned yc, int xa, int ya, int xb, int yb,
                                  unsigned char c1, unsigned char c2, unsigned char c3,
                                  Colorspace cs) {
    ll ax = xa, ay = ya, bx = xb, by = yb;
    ll xprod = ax * by - bx * ay;
    if (xprod == 0) {
        VIZI_LOG(Image).warn("xprod is zero");
        return RESULT_SUCCESS;
    }
    if (xprod < 0) {
        std::swap(ax, bx);
        std::swap(ay, by);
        xprod = -xprod;
    }
    const ll A = ay * ay + by * by;
    const ll B = -2 * (ax * ay + bx * by);
    const ll C = ax * ax + bx * bx;
    const ll D = 2 * by * xprod;
    const ll E = -2 * bx * xprod;
    return trace_conic(xc, yc, ax, ay, ax, ay, A, B, C, D, E, 0, c1, c2, c3, cs);
}

unsigned long Image::draw_conic(int xc, int yc, int xs, int ys, int xe, int ye, int A, int B, int C,
                                int D, int E, int F, unsigned char c1, unsigned char c2,
                                unsigned char c3, Colorspace cs) {
    return trace_conic(xc, yc, xs, ys, xe, ye, A, B, C, D, E, F, c1, c2, c3, cs);
}

unsigned long Image::trace_conic(ll xc, ll yc, ll xs, ll ys, ll xe, ll ye, ll A, ll B, ll C, ll D,
                                 ll E, ll F, unsigned char c1, unsigned char c2, unsigned char c3,
                                 Colorspace cs) {
    int octant = octant_of(D, E);
    const int end_octant = octant_of(2 * A * xe + B * ye + D, B * xe + 2 * C * ye + E);
    int count = end_octant - octant;
    if (count <= 0) {
        count += 8;
    }
    if (count < 0) {
        return RESULT_SUCCESS;
    }
    ll x = xs, y = ys;
    const auto put = [&]() {
        if (_format == FORMAT_RGB24) {
            plot_direct(xc + x, yc + y, c1, c2, c3, COLORSPACE_NONE);
        } else {
            plot(xc + x, yc + y, c1, c2, c3, cs);
        }
    };
    if (octant < 1 || octant > 8) {
        // Without steps the pen cannot leave the start point.
        VIZI_LOG(Image).warn("octant contains an invalid value. error. %d", octant);
        put();
        return RESULT_SUCCESS;
    }
    const int* step = kConicSteps[octant - 1];
    int sx = step[0], sy = step[1], dx = step[2], dy = step[3];
    // The decision starts at the midpoint between the side and the diagonal candidate, and
    // its differences follow the two steps of the starting octant (for octants 1 and 2 these
    // are the classic starting values; the others are the same terms turned with the steps).
    const double a = double(A), b = double(B), c = double(C), dd = double(D), e = double(E),
                 f = double(F);
    const auto q = [&](double px, double py) {
        return a * px * px + b * px * py + c * py * py + dd * px + e * py + f;
    };
    const double mx = (sx + dx) / 2.0, my = (sy + dy) / 2.0;
    ll k1 = 2 * (A * sx * sx + B * sx * sy + C * sy * sy);
    ll k2 = 2 * A * sx * dx + B * (sx * dy + sy * dx) + 2 * C * sy * dy;
    ll k3 = 2 * (A * dx * dx + B * dx * dy + C * dy * dy);
    const double qm = q(mx, my);
    ll d = round_away(qm);
    ll u = round_away(q(mx + sx, my + sy) - qm - double(k1));
    ll v = round_away(q(mx + dx, my + dy) - qm - double(k3));
    ll steps = 0;
    for (int pass = 0; pass <= count; ++pass) {
        if (octant % 2 != 0) {
            while (v <= k2 / 2 && steps++ < kMaxConicSteps) {
                put();
                if (d < 0) {
                    x += sx;
                    y += sy;
                    u += k1;
                    v += k2;
                    d += u;
                } else {
                    x += dx;
                    y += dy;
                    u += k2;
                    v += k3;
                    d += v;
                }
            }
            const double od = double(d), ou = double(u), ov = double(v), ok2 = double(k2),
                         ok3 = double(k3);
            d = round_away(od - ou - ov / 2 - ok2 / 2 + 3 * ok3 / 8);
            u = round_away(ov - ou - ok2 / 2 + ok3 / 2);
            v = round_away(ov - ok2 + ok3 / 2);
            k1 = k1 - 2 * k2 + k3;
            k2 = k3 - k2;
            const int t = sx;
            sx = -sy;
            sy = t;
        } else {
            while (u < k2 / 2 && steps++ < kMaxConicSteps) {
                put();
                if (d < 0) {
                    x += dx;
                    y += dy;
                    u += k2;
                    v += k3;
                    d += v;
                } else {
                    x += sx;
                    y += sy;
                    u += k1;
                    v += k2;
                    d += u;
                }
            }
            d = d + u - v + k1 - k2;
            v = 2 * u - v + k1 - k2;
            u = u + k1 - k2;
            k3 = k3 + 4 * (k1 - k2);
            k2 = 2 * k1 - k2;
            const int t = dx;
            dx = -dy;
            dy = t;
        }
        octant = octant == 8 ? 1 : octant + 1;
    }
    return RESULT_SUCCESS;
}

unsigned long Image::draw_parallelogram(unsigned xc, unsigned yc, int xa, int ya, int xb, int yb,
                                        unsigned char c1, unsigned char c2, unsigned char c3,
                                        Colorspace) {
    const ll cx = xc, cy = yc;
    const Point p1{cx + xa + xb, cy + ya + yb}, p2{cx - xb + xa, cy - yb + ya},
        p3{cx - xa + xb, cy - ya + yb}, p4{cx - xa - xb, cy - ya - yb};
    // Corners may lie off the image on any side, so the sides are clipped as signed lines.
    const auto side = [&](const Point& p, const Point& q) {
        const auto clamp = [](ll v) {
            return int(std::clamp<ll>(v, std::numeric_limits<int>::min(),
                                      std::numeric_limits<int>::max()));
        };
        draw_line(clamp(p.x), clamp(p.y), clamp(q.x), clamp(q.y), c1, c2, c3, COLORSPACE_NONE);
    };
    side(p1, p2);
    side(p1, p3);
    side(p4, p2);
    side(p4, p3);
    return RESULT_SUCCESS;
}

unsigned long Image::draw_arc(unsigned, unsigned, double, double, double, double, unsigned char,
                              unsigned char, unsigned char, Colorspace) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long Image::draw_ellipse(unsigned, unsigned, double, double, double, double, unsigned char,
                                  unsigned char, unsigned char, Colorspace) {
    return RESULT_NOT_IMPLEMENTED;
}

} // namespace Vudaviz
