#include "log_recorder.h"

#include <crvmath/vector2.h>
#include <crvresource/colorspace.h>
#include <crvresource/image.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Vudaviz;

namespace {

using Pixels = std::set<std::pair<int, int>>;

// The pixels of an RGB24 image that are not black.
Pixels drawn(const Image& image) {
    Pixels out;
    for (unsigned y = 0; y < image.get_height(); ++y) {
        for (unsigned x = 0; x < image.get_width(); ++x) {
            unsigned char c[3];
            image.get_pixel(x, y, c, c + 1, c + 2, COLORSPACE_NONE);
            if (c[0] != 0 || c[1] != 0 || c[2] != 0) {
                out.insert({int(x), int(y)});
            }
        }
    }
    return out;
}

Image black(unsigned w, unsigned h) {
    return Image(w, h, 0, 0, 0, FORMAT_RGB24);
}

// Distance of a pixel from segment ab.
double distance_to_segment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    double t = len2 == 0 ? 0 : ((px - ax) * dx + (py - ay) * dy) / len2;
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

} // namespace

TEST(ImageDrawing, UnsignedLinesStepOnePixelAPlaneAndEndOnTheirEnds) {
    Image image = black(20, 20);
    image.draw_line(0u, 10u, 5u, 0u, 0, 0, 255, COLORSPACE_NONE);
    Pixels p = drawn(image);
    EXPECT_EQ(p.size(), 11u);
    std::set<int> rows;
    for (const auto& q : p) {
        rows.insert(q.second);
    }
    EXPECT_EQ(rows.size(), 11u);
    EXPECT_TRUE(p.count({5, 0}));
    EXPECT_TRUE(p.count({0, 10}));

    Image other = black(20, 20);
    other.draw_line(0u, 0u, 5u, 10u, 0, 0, 255, COLORSPACE_NONE);
    EXPECT_TRUE(drawn(other).count({5, 10}));

    // Every slope case draws the same pixels in both directions.
    const int ends[][4] = {{1, 1, 15, 4}, {1, 4, 15, 1}, {2, 1, 5, 17},  {2, 17, 5, 1},
                           {3, 3, 3, 12}, {4, 6, 14, 6}, {0, 0, 19, 19}, {7, 7, 7, 7}};
    for (const auto& e : ends) {
        Image a = black(20, 20), b = black(20, 20);
        a.draw_line(unsigned(e[0]), unsigned(e[1]), unsigned(e[2]), unsigned(e[3]), 9, 9, 9,
                    COLORSPACE_NONE);
        b.draw_line(unsigned(e[2]), unsigned(e[3]), unsigned(e[0]), unsigned(e[1]), 9, 9, 9,
                    COLORSPACE_NONE);
        const Pixels pa = drawn(a);
        EXPECT_EQ(pa, drawn(b));
        EXPECT_TRUE(pa.count({e[0], e[1]}));
        EXPECT_TRUE(pa.count({e[2], e[3]}));
        const size_t span = size_t(std::max(std::abs(e[2] - e[0]), std::abs(e[3] - e[1]))) + 1;
        EXPECT_EQ(pa.size(), span);
        for (const auto& q : pa) {
            EXPECT_LE(distance_to_segment(q.first, q.second, e[0], e[1], e[2], e[3]), 0.75);
        }
    }
}

TEST(ImageDrawing, SignedLinesAreClippedToTheImage) {
    Image image = black(100, 100);
    image.draw_line(-10, 5, 10, 5, 0, 0, 255, COLORSPACE_NONE);
    Pixels want;
    for (int x = 0; x <= 10; ++x) {
        want.insert({x, 5});
    }
    EXPECT_EQ(drawn(image), want);

    Image none = black(100, 100);
    none.draw_line(-10, -10, -1, -1, 0, 0, 255, COLORSPACE_NONE);
    none.draw_line(150, -20, 120, 300, 0, 0, 255, COLORSPACE_NONE);
    none.draw_line(-5, 30, -5, 60, 0, 0, 255, COLORSPACE_NONE);
    EXPECT_TRUE(drawn(none).empty());

    // Lines crossing one, two or four borders, or starting on one, keep to the ideal line and
    // reach the borders they cross.
    const struct {
        int x0, y0, x1, y1;
        std::vector<std::pair<int, int>> reaches;
    } cases[] = {
        {0, 50, 150, 50, {{0, 50}, {99, 50}}},   {-30, -30, 130, 130, {{0, 0}, {99, 99}}},
        {50, -40, 50, 140, {{50, 0}, {50, 99}}}, {-20, 120, 120, -20, {{0, 100 - 1}, {99, 0}}},
        {20, 50, 200, 80, {{20, 50}, {99, 63}}}, {80, 130, 30, 40, {{30, 40}, {63, 99}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0) + " " +
                     std::to_string(c.x1) + "," + std::to_string(c.y1));
        Image clipped = black(100, 100);
        clipped.draw_line(c.x0, c.y0, c.x1, c.y1, 0, 0, 255, COLORSPACE_NONE);
        const Pixels p = drawn(clipped);
        ASSERT_FALSE(p.empty());
        for (const auto& q : p) {
            EXPECT_LE(distance_to_segment(q.first, q.second, c.x0, c.y0, c.x1, c.y1), 1.5);
        }
        for (const auto& r : c.reaches) {
            bool near = false;
            for (const auto& q : p) {
                near = near ||
                       (std::abs(q.first - r.first) <= 1 && std::abs(q.second - r.second) <= 1);
            }
            EXPECT_TRUE(near) << r.first << "," << r.second;
        }
    }

    // The vector form truncates its end toward zero.
    Image vec = black(20, 20), ref = black(20, 20);
    vec.draw_line(2, 3, Vector2(5.9, -2.9), 1, 1, 1, COLORSPACE_NONE);
    ref.draw_line(2, 3, 7, 0, 1, 1, 1, COLORSPACE_NONE);
    EXPECT_EQ(drawn(vec), drawn(ref));
}

TEST(ImageDrawing, BoxesCirclesAndEllipses) {
    Image box = black(10, 10);
    EXPECT_EQ(box.draw_box(6, 6, 5, 2, 1, 1, 1, COLORSPACE_NONE), RESULT_INVALID_ARGUMENT);
    EXPECT_TRUE(drawn(box).empty());
    EXPECT_EQ(box.draw_box(2, 3, 4, 3, 1, 1, 1, COLORSPACE_NONE), RESULT_SUCCESS);
    Pixels outline;
    for (int x = 2; x <= 6; ++x) {
        outline.insert({x, 3});
        outline.insert({x, 6});
    }
    for (int y = 3; y <= 6; ++y) {
        outline.insert({2, y});
        outline.insert({6, y});
    }
    EXPECT_EQ(drawn(box), outline);

    Image filled = black(10, 10);
    EXPECT_EQ(filled.draw_filled_box(7, 8, 10, 10, 1, 1, 1, COLORSPACE_NONE), RESULT_SUCCESS);
    EXPECT_EQ(drawn(filled).size(), 3u * 2u);

    Image dot = black(100, 100);
    EXPECT_EQ(dot.draw_circle(50, 50, 0, 1, 1, 1, COLORSPACE_NONE), RESULT_SUCCESS);
    EXPECT_EQ(drawn(dot), (Pixels{{50, 50}}));
    EXPECT_EQ(dot.draw_circle_safe(5, 5, 10, 1, 1, 1, COLORSPACE_NONE), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(dot.draw_circle_safe(90, 50, 10, 1, 1, 1, COLORSPACE_NONE),
              RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(dot.draw_circle_safe(50, 90, 10, 1, 1, 1, COLORSPACE_NONE),
              RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(dot.draw_circle_safe(89, 89, 10, 1, 1, 1, COLORSPACE_NONE), RESULT_SUCCESS);

    Image circle = black(100, 100);
    circle.draw_circle(40, 45, 20, 1, 1, 1, COLORSPACE_NONE);
    const Pixels ring = drawn(circle);
    EXPECT_GT(ring.size(), 100u);
    for (const auto& q : ring) {
        EXPECT_NEAR(std::hypot(q.first - 40, q.second - 45), 20.0, 0.75);
        EXPECT_TRUE(ring.count({80 - q.first, q.second})); // symmetric
    }

    // An ellipse by conjugate semi-diameters lies on the curve they span.
    const int diameters[][4] = {{20, 0, 0, 20}, {30, 0, 0, 12}, {15, 15, -8, 8}, {0, 25, 10, 0}};
    for (const auto& d : diameters) {
        SCOPED_TRACE(std::to_string(d[0]) + "," + std::to_string(d[1]) + " " +
                     std::to_string(d[2]) + "," + std::to_string(d[3]));
        Image ellipse = black(100, 100);
        EXPECT_EQ(ellipse.draw_ellipse(50u, 50u, d[0], d[1], d[2], d[3], 1, 1, 1, COLORSPACE_NONE),
                  RESULT_SUCCESS);
        const Pixels e = drawn(ellipse);
        ASSERT_GT(e.size(), 40u);
        // The point (x, y) = s a + t b lies on the curve when s^2 + t^2 = 1.
        const double det = double(d[0]) * d[3] - double(d[2]) * d[1];
        // One and a half pixels across the narrowest part of the curve.
        const double squares = double(d[0]) * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3];
        const double minor =
            std::sqrt((squares - std::sqrt(squares * squares - 4 * det * det)) / 2);
        const double tolerance = 1.5 / minor;
        for (const auto& q : e) {
            const double x = q.first - 50, y = q.second - 50;
            const double s = (x * d[3] - y * d[2]) / det, t = (y * d[0] - x * d[1]) / det;
            EXPECT_NEAR(std::hypot(s, t), 1.0, tolerance) << q.first << "," << q.second;
        }
    }

    test_support::LogRecorder log("Vudaviz.Core.Resource.Image");
    Image flat = black(40, 40);
    EXPECT_EQ(flat.draw_ellipse(20u, 20u, 4, 2, 8, 4, 1, 1, 1, COLORSPACE_NONE), RESULT_SUCCESS);
    EXPECT_TRUE(drawn(flat).empty());
    EXPECT_TRUE(log.contains("xprod is zero"));
    EXPECT_EQ(flat.draw_ellipse(20u, 20u, 1.0, 2.0, 3.0, 4.0, 1, 1, 1, COLORSPACE_NONE),
              RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(flat.draw_arc(20u, 20u, 1.0, 2.0, 3.0, 4.0, 1, 1, 1, COLORSPACE_NONE),
              RESULT_NOT_IMPLEMENTED);
    EXPECT_TRUE(drawn(flat).empty());
}

TEST(ImageDrawing, OctantsOfGradients) {
    const int cases[][3] = {{0, 0, -5}, {0, -3, 1}, {0, 3, 6},   {3, 0, 3},   {-3, 0, 8},
                            {5, -2, 2}, {2, -5, 1}, {-5, -2, 4}, {-2, -5, 3}, {-5, 2, 6},
                            {-2, 5, 5}, {5, 2, 8},  {2, 5, 7},   {3, -3, 2},  {3, 3, 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(Image::get_octant(c[0], c[1]), c[2]) << c[0] << "," << c[1];
    }
}

// Every figure crossing every border, on every format: the sanitizer sees any write outside.
TEST(ImageDrawing, FiguresCrossingEveryBorderStayInsideEveryFormat) {
    const unsigned w = 17, h = 13;
    using Draw = std::function<void(Image&)>;
    const Draw figures[] = {
        [](Image& i) { i.draw_line(-5, 6, 25, 6, 200, 100, 50, COLORSPACE_RGB); },
        [](Image& i) { i.draw_line(8, -5, 8, 20, 200, 100, 50, COLORSPACE_RGB); },
        [](Image& i) { i.draw_line(-9, -9, 30, 30, 200, 100, 50, COLORSPACE_NONE); },
        [](Image& i) { i.draw_line(30, -4, -6, 22, 200, 100, 50, COLORSPACE_NONE); },
        [](Image& i) { i.draw_line(16, 0, 40, 0, 200, 100, 50, COLORSPACE_NONE); },
        [](Image& i) { i.draw_line(0, 12, 0, 40, 200, 100, 50, COLORSPACE_NONE); },
        [](Image& i) { i.draw_line(0u, 0u, 50u, 7u, 200, 100, 50, COLORSPACE_NONE); },
        [](Image& i) { i.draw_line(3u, 90u, 16u, 2u, 200, 100, 50, COLORSPACE_NONE); },
        [](Image& i) { i.draw_line(17u, 13u, 17u, 0u, 200, 100, 50, COLORSPACE_NONE); },
        [](Image& i) { i.draw_line(4000000000u, 5u, 2u, 4000000000u, 1, 2, 3, COLORSPACE_NONE); },
        [](Image& i) { i.draw_line(-2000000000, 5, 2000000000, 7, 1, 2, 3, COLORSPACE_NONE); },
        [](Image& i) { i.draw_filled_box(10, 8, 20, 20, 9, 8, 7, COLORSPACE_RGB); },
        [](Image& i) { i.draw_filled_box(0, 0, 4000000000u, 3, 9, 8, 7, COLORSPACE_NONE); },
        [](Image& i) { i.draw_box(0, 0, 17, 13, 9, 8, 7, COLORSPACE_NONE); },
        [](Image& i) { i.draw_circle(0, 0, 5, 9, 8, 7, COLORSPACE_RGB); },
        [](Image& i) { i.draw_circle(16, 12, 9, 9, 8, 7, COLORSPACE_NONE); },
        [](Image& i) { i.draw_circle(8, 6, 30, 9, 8, 7, COLORSPACE_NONE); },
        [](Image& i) { i.draw_circle(100, 6, 90, 9, 8, 7, COLORSPACE_NONE); },
        [](Image& i) { i.draw_ellipse(2u, 10u, 12, 3, -2, 7, 9, 8, 7, COLORSPACE_NONE); },
        [](Image& i) { i.draw_ellipse(15u, 1u, 9, 0, 0, 20, 9, 8, 7, COLORSPACE_RGB); },
        [](Image& i) {
            i.draw_conic(0, 0, 5, 0, 5, 0, 25, 0, 25, 250, 0, 0, 9, 8, 7, COLORSPACE_NONE);
        },
        [](Image& i) { i.draw_parallelogram(1u, 1u, 10, 3, -4, 9, 9, 8, 7, COLORSPACE_NONE); },
        [](Image& i) { i.eight_circle_points(16, 0, 3, 4, 9, 8, 7, COLORSPACE_NONE); },
        [](Image& i) { i.set_pixel_bounded_rgb(17, 13, 1, 1, 1, COLORSPACE_NONE); },
    };
    std::deque<ColorFormat> formats;
    ColorspaceUtils::get_all_formats(&formats);
    for (ColorFormat format : formats) {
        SCOPED_TRACE(ColorspaceUtils::get_format_description(format)->name);
        for (size_t k = 0; k < sizeof(figures) / sizeof(figures[0]); ++k) {
            Image image(w, h, 0, 0, 0, format);
            figures[k](image);
            ASSERT_EQ(image.get_data_size(), calculate_format_buffer_size(w, h, format)) << k;
        }
    }
}
