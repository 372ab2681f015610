#include <rizedodiza/debug_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace Vudaviz {
namespace {

struct Segment {
    std::string name;
    double x1, y1, x2, y2;
};

// Reads the rendering back into its segments.
std::vector<Segment> segments(const std::string& text, std::string* graphics_name) {
    std::istringstream in(text);
    in >> *graphics_name;
    std::vector<Segment> result;
    for (std::string word; in >> word;) {
        EXPECT_EQ(word, "line");
        Segment s;
        in >> s.name >> s.x1 >> s.y1 >> s.x2 >> s.y2;
        result.push_back(s);
    }
    return result;
}

TEST(DebugGraphics, CrossRendersAsOneLineOfText) {
    DebugGraphics graphics("g");
    EXPECT_EQ(graphics.text(), "g ");
    graphics.draw_x("p", 0, 0);
    EXPECT_EQ(graphics.text(), "g  line p -10 -10 10 10  line p 10 -10 -10 10 ");
    graphics.draw_line("q", 0.5, 1234567.0, -1e-7, 3);
    EXPECT_NE(graphics.text().find(" line q 0.5 1.23457e+06 -1e-07 3 "), std::string::npos);
    EXPECT_EQ(graphics.text().find('\n'), std::string::npos);

    DebugGraphics copy(graphics);
    graphics.clear();
    EXPECT_EQ(graphics.text(), "g ");
    EXPECT_EQ(copy.text(), "g  line p -10 -10 10 10  line p 10 -10 -10 10  line q 0.5 1.23457e+06 "
                           "-1e-07 3 ");
    DebugGraphics other("h");
    other = copy;
    EXPECT_EQ(other.text(), copy.text());
    other = other;
    EXPECT_EQ(other.text(), copy.text());
}

struct Pose {
    double x, y, theta;
};

TEST(DebugGraphics, ArrowAndLinePathGeometry) {
    DebugGraphics graphics("g");
    graphics.draw_arrow("a", Pose{1, 2, M_PI / 2});
    std::string name;
    auto arrow = segments(graphics.text(), &name);
    ASSERT_EQ(arrow.size(), 3u);
    EXPECT_NEAR(arrow[0].x2, 1, 1e-4);
    EXPECT_NEAR(arrow[0].y2, 22, 1e-4);
    for (int barb = 1; barb < 3; ++barb) {
        EXPECT_NEAR(std::hypot(arrow[barb].x2 - 1, arrow[barb].y2 - 22), 8, 1e-3)
            << "barbs of length 8";
        EXPECT_LT(arrow[barb].y2, 22) << "pointing back";
    }
    EXPECT_GT(arrow[1].x2, arrow[2].x2) << "the first barb at heading - 3/4 pi";

    graphics.clear();
    graphics.draw_line_path("l", Line2D{1, 0, 5});
    auto path = segments(graphics.text(), &name);
    ASSERT_EQ(path.size(), 41u);
    EXPECT_NEAR(path[0].x1, -1000, 1e-9);
    EXPECT_NEAR(path[0].y1, 5, 1e-9);
    EXPECT_NEAR(path[0].x2, 1000, 1e-9);
    for (size_t i = 1; i < path.size(); ++i) {
        EXPECT_EQ(path[i].name, "l");
        EXPECT_NEAR(path[i].x1, -1000 + 100 * static_cast<int>((i - 1) / 2), 1e-6);
        EXPECT_LT(path[i].x2, path[i].x1) << "chevrons point along the direction";
    }
}

} // namespace
} // namespace Vudaviz
