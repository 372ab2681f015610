#include "board_fixtures.h"

#include <slateo/sl_gray_bitmap.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace board_test;

namespace {

struct Plane : CSlGrayBitmap {
    Plane(int w, int h) { Create(w, h, 8); }
    int at(int x, int y) const { return Row(y)[x]; }
    int count() const {
        int n = 0;
        for (int y = 0; y < GetHeight(); ++y)
            for (int x = 0; x < GetWidth(); ++x)
                n += at(x, y) != 0;
        return n;
    }
};

TEST(CoveragePlane, FillCircleCoversCeiledBounds) {
    Plane p(24, 24);
    p.FillCircle(10, 10, 3);
    for (int x = 0; x < 24; ++x)
        EXPECT_EQ(p.at(x, 10), x >= 7 && x <= 12 ? 255 : 0) << x;
    for (int x = 0; x < 24; ++x)
        EXPECT_EQ(p.at(x, 13), 0);
    EXPECT_EQ(p.at(10, 7), 0) << "h = 0 on the top row: an empty span";
    EXPECT_EQ(p.at(10, 8), 255);
}

TEST(CoveragePlane, RingRampsFromInnerToOuterRadiusAndOnlyRaises) {
    Plane p(24, 24);
    p.FillGradationalCircle(10, 10, 2, 4);
    EXPECT_EQ(p.at(12, 10), 255) << "exactly at the inner radius";
    EXPECT_EQ(p.at(14, 10), 0) << "exactly at the outer radius";
    EXPECT_EQ(p.at(13, 10), 127) << "255 - 1 * 127.5, truncated";
    EXPECT_EQ(p.at(10, 10), 0) << "the inside is left to the disc";

    Plane q(24, 24);
    q.Row(10)[13] = 200;
    q.Row(10)[7] = 100;
    q.FillGradationalCircle(10, 10, 2, 4);
    EXPECT_EQ(q.at(13, 10), 200);
    EXPECT_EQ(q.at(7, 10), 127);
}

// Degenerate input that would divide by zero or take a root of a negative number draws nothing
// and converts no NaN (UBSan watches the conversions).
TEST(CoveragePlane, DegenerateShapesDrawNothing) {
    Plane p(16, 16);
    p.FillGradationalCircle(8, 8, 3, 3);                       // feather 0
    p.FillGradationalCircle(8, 8, 5, 2);                       // reversed radii
    p.FillGradationalQuadrilateral(2, 2, 2, 2, 9, 9, 2, 9, 2); // no base line
    p.FillGradationalQuadrilateral(2, 2, 9, 2, 9, 9, 2, 9, 0); // no width
    p.FillCircle(8, 8, -2);
    p.DrawLine(8, 8, 6, 8, 8, 6, 2.0f, TRUE);
    EXPECT_EQ(p.count(), 0);
    p.FillGradationalCircle(8.3f, 7.9f, 1.5f, 3.7f); // last row beyond the ring
    p.FillGradationalCircle(8, 8, -0.5f, 1.5f);      // a pen of width 0
    p.DrawLine(3, 3, 6, 12, 9, 6, 0.0f, FALSE);      // a pen softness of 0
    EXPECT_GT(p.count(), 0);
    CSlGrayBitmap none;
    none.DrawLine(1, 1, 4, 9, 9, 4, 2, FALSE); // no plane: returns at once
    CSlGrayBitmap colour;
    colour.Create(8, 8, 32);
    colour.FillCircle(4, 4, 3);
    EXPECT_EQ(bits_of(colour), std::string(8 * 8 * 4, '\0'));
}

TEST(CoveragePlane, LinesOfZeroLengthOrNestedEndsDrawOnlyCaps) {
    Plane dot(32, 32), cap(32, 32), none(32, 32);
    dot.DrawLine(12, 12, 8, 12, 12, 8, 2, FALSE);
    cap.FillCircle(12, 12, 3.5f);
    cap.FillGradationalCircle(12, 12, 3.5f, 5.5f);
    EXPECT_EQ(bits_of(dot), bits_of(cap));
    none.DrawLine(12, 12, 8, 12, 12, 8, 2, TRUE);
    EXPECT_EQ(none.count(), 0);

    // Width 10 to width 2 over a length of 3: one end circle holds the other.
    Plane nested(32, 32), caps(32, 32);
    nested.DrawLine(10, 10, 10, 13, 10, 2, 2, FALSE);
    caps.FillCircle(10, 10, 4.5f);
    caps.FillGradationalCircle(10, 10, 4.5f, 6.5f);
    caps.FillCircle(13, 10, 0.5f);
    caps.FillGradationalCircle(13, 10, 0.5f, 2.5f);
    EXPECT_EQ(bits_of(nested), bits_of(caps));
}

TEST(CoveragePlane, ShapesPastTheEdgesAreClipped) {
    Plane p(20, 10);
    p.DrawLine(-30, -5, 14, 50, 18, 6, 2, FALSE);
    p.FillCircle(19, 9, 40);
    p.FillGradationalCircle(-3, 12, 2, 30);
    p.FillQuadrilateral(-10, -10, -15, 30, 40, 35, 30, -20);
    p.FillGradationalQuadrilateral(-10, 5, 30, 5, 30, -9, -10, -9, 6);
    EXPECT_EQ(p.at(0, 0), 255);
    EXPECT_EQ(p.at(19, 9), 255);
}

std::string f(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// Random strokes and fills against the single-precision numpy replica, byte for byte.
TEST(CoveragePlane, MatchesTheSinglePrecisionReplica) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> px(-6.0f, 70.0f), py(-6.0f, 54.0f), wd(0.5f, 16.0f),
        fe(0.0f, 4.0f), rad(0.0f, 12.0f);
    Plane p(64, 48);
    p.FillCircle(20, 20, 4); // a plane that already holds coverage
    const auto dir = scratch_dir("coverage");
    write_bits(p, dir / "start.bin");
    std::ostringstream ops;
    bool first = true;
    auto add = [&](const std::string& name, std::vector<float> a) {
        ops << (first ? "" : ",") << "{\"op\":\"" << name << "\",\"args\":[";
        for (size_t i = 0; i < a.size(); ++i)
            ops << (i ? "," : "") << f(a[i]);
        ops << "]}";
        first = false;
    };
    // A continued polyline of equal widths, one of changing widths, and the special cases.
    float x = 5, y = 5;
    for (int i = 0; i < 12; ++i) {
        const float nx = px(rng), ny = py(rng);
        p.DrawLine(x, y, 9, nx, ny, 9, 2.0f, i > 0);
        add("DrawLine", {x, y, 9, nx, ny, 9, 2.0f, float(i > 0)});
        x = nx;
        y = ny;
    }
    float w = 3;
    for (int i = 0; i < 12; ++i) {
        const float nx = px(rng), ny = py(rng), nw = wd(rng), ff = fe(rng);
        p.DrawLine(x, y, w, nx, ny, nw, ff, i % 3 != 0);
        add("DrawLine", {x, y, w, nx, ny, nw, ff, float(i % 3 != 0)});
        x = nx;
        y = ny;
        w = nw;
    }
    const std::vector<std::vector<float>> special = {
        {30, 30, 12, 32, 31, 2, 2, 0},   // G <= 0
        {40, 10, 7, 40, 10, 3, 1.5f, 0}, // L = 0, different widths
        {10, 40, 5, 10, 40, 5, 2, 0},    // L = 0, equal widths
        {50, 40, 6, 58, 44, 6, 0, 0}};   // feather 0
    for (const auto& a : special) {
        p.DrawLine(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7] != 0);
        add("DrawLine", a);
    }
    for (int i = 0; i < 10; ++i) {
        const float cx = px(rng), cy = py(rng), r = rad(rng), r2 = r + fe(rng);
        p.FillCircle(cx, cy, r);
        add("FillCircle", {cx, cy, r});
        p.FillGradationalCircle(cx + 3, cy - 2, r, r2);
        add("FillGradationalCircle", {cx + 3, cy - 2, r, r2});
        // Convex, counter-clockwise on the screen: descending angles on an ellipse.
        float ang[4];
        for (float& a : ang)
            a = std::uniform_real_distribution<float>(0, 6.2831853f)(rng);
        std::sort(ang, ang + 4, std::greater<float>());
        const float rx = rad(rng) + 2, ry = rad(rng) + 2;
        std::vector<float> q;
        for (float a : ang) {
            q.push_back(cx + rx * std::cos(a));
            q.push_back(cy + ry * std::sin(a));
        }
        p.FillQuadrilateral(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]);
        add("FillQuadrilateral", q);
        for (float& v : q)
            v += 7;
        const float bw = fe(rng) + 0.5f;
        p.FillGradationalQuadrilateral(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], bw);
        q.push_back(bw);
        add("FillGradationalQuadrilateral", q);
    }
    std::ofstream(dir / "case.json")
        << "{\"w\":64,\"h\":48,\"file\":\"start.bin\",\"ops\":[" << ops.str() << "]}";
    ASSERT_TRUE(run_replica("coverage.py", dir));
    const std::string expected = read_file(dir / "plane.out");
    const std::string got = bits_of(p);
    ASSERT_EQ(expected.size(), got.size());
    int differing = 0;
    for (size_t i = 0; i < got.size(); ++i)
        differing += got[i] != expected[i];
    EXPECT_EQ(differing, 0);
    save_png(p, "coverage_replica_case");
}

// Cairo fills the same outline without antialiasing, shifted by half a pixel so that its pixel
// centres fall on our sample points; the two pixel sets may differ only where a sample point
// lies within 1/32 px of the exact boundary.
TEST(CoveragePlane, SolidFillsAgreeWithCairo) {
    const int w = 96, h = 80;
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> cx(-10, w + 10), cy(-10, h + 10), r(0.3f, 30),
        ang(0, 6.2831853f);
    int checked = 0;
    double worst = 0;
    for (int n = 0; n < 400; ++n) {
        Plane ours(w, h);
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        cairo_t* cr = cairo_create(s);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_tolerance(cr, 0.001);
        cairo_translate(cr, 0.5, 0.5);
        std::function<double(double, double)> distance;
        const float x0 = cx(rng), y0 = cy(rng), rr = r(rng);
        if (n % 2 == 0) {
            ours.FillCircle(x0, y0, rr);
            cairo_arc(cr, x0, y0, rr, 0, 2 * M_PI);
            distance = [=](double x, double y) {
                return std::abs(std::hypot(x - x0, y - y0) - rr);
            };
        } else {
            float a[4];
            for (float& v : a)
                v = ang(rng);
            std::sort(a, a + 4, std::greater<float>());
            const float rx = r(rng), ry = r(rng);
            float qx[4], qy[4];
            for (int i = 0; i < 4; ++i) {
                qx[i] = x0 + rx * std::cos(a[i]);
                qy[i] = y0 + ry * std::sin(a[i]);
                cairo_line_to(cr, qx[i], qy[i]);
            }
            cairo_close_path(cr);
            ours.FillQuadrilateral(qx[0], qy[0], qx[1], qy[1], qx[2], qy[2], qx[3], qy[3]);
            distance = [=](double x, double y) {
                double best = 1e9;
                for (int i = 0; i < 4; ++i) {
                    const double ax = qx[i], ay = qy[i], bx = qx[(i + 1) % 4], by = qy[(i + 1) % 4];
                    const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
                    const double t =
                        l2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / l2, 0.0, 1.0) : 0;
                    best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
                }
                return best;
            };
        }
        cairo_fill(cr);
        cairo_surface_flush(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool theirs = data[y * stride + x] != 0;
                const bool mine = ours.at(x, y) != 0;
                if (theirs != mine) {
                    const double d = distance(x, y);
                    worst = std::max(worst, d);
                    EXPECT_LE(d, 1.0 / 32) << "shape " << n << " pixel " << x << "," << y;
                }
            }
        ++checked;
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    EXPECT_EQ(checked, 400);
    RecordProperty("worst_boundary_distance", std::to_string(worst));
}

// How far a point lies outside the solid part of a stroke from (x1, y1) to (x2, y2) whose width
// changes evenly from w1 to w2: the stroke is the union of the discs along its line, each of
// radius half the width less half a pixel (negative inside).
struct Stroke {
    float x1, y1, w1, x2, y2, w2;
    double outside(double x, double y) const {
        double best = 1e9;
        for (int i = 0; i <= 300; ++i) {
            const double t = i / 300.0;
            const double r = (w1 + (w2 - w1) * t) / 2 - 0.5;
            best =
                std::min(best, std::hypot(x - (x1 + (x2 - x1) * t), y - (y1 + (y2 - y1) * t)) - r);
        }
        return best;
    }
};

// A continued polyline of one width and a line that widens: every pixel within the strokes is
// fully covered (the joins leave no gap), every pixel beyond the soft edge is untouched, and
// the soft edge itself is there, in between.
TEST(CoveragePlane, PicturesOfStrokes) {
    const float feather = 2;
    Plane p(160, 100);
    std::vector<Stroke> strokes;
    const float pts[][2] = {{10, 80}, {40, 20}, {70, 70}, {100, 15}, {150, 60}};
    for (int i = 0; i + 1 < 5; ++i) {
        p.DrawLine(pts[i][0], pts[i][1], 12, pts[i + 1][0], pts[i + 1][1], 12, feather, i > 0);
        strokes.push_back({pts[i][0], pts[i][1], 12, pts[i + 1][0], pts[i + 1][1], 12});
    }
    p.DrawLine(20, 95, 2, 140, 90, 14, feather, FALSE);
    strokes.push_back({20, 95, 2, 140, 90, 14});
    save_png(p, "coverage_polyline");

    int inside = 0, beyond = 0, soft = 0;
    for (int y = 0; y < p.GetHeight(); ++y) {
        for (int x = 0; x < p.GetWidth(); ++x) {
            double d = 1e9;
            for (const Stroke& stroke : strokes)
                d = std::min(d, stroke.outside(x, y));
            if (d <= -0.5) {
                ++inside;
                EXPECT_EQ(p.at(x, y), 255) << x << "," << y << " lies within a stroke";
            } else if (d >= feather + 1) {
                ++beyond;
                EXPECT_EQ(p.at(x, y), 0) << x << "," << y << " lies beyond every soft edge";
            } else if (p.at(x, y) > 0 && p.at(x, y) < 255) {
                ++soft;
            }
        }
    }
    EXPECT_GT(inside, 2000);
    EXPECT_GT(beyond, 8000);
    EXPECT_GT(soft, 500);
}

} // namespace
