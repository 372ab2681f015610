#include <shell/slider_scale.h>

#include <gtest/gtest.h>

namespace {

TEST(SliderScale, PositionsAndPixelsBothWays) {
    struct Case {
        const char* name;
        SliderScale scale;
        int pos, centre; // the centre of pos
        int x, posOfX;   // the position of a centre
    };
    // 80-pixel channel, 10-pixel thumb: the centre travels 70 pixels from 5.
    const SliderScale plain{0, 100, 80, 10, 0, 0};
    // Margins of 4 and 6: 60 pixels from 9.
    const SliderScale margins{0, 100, 80, 10, 4, 6};
    const SliderScale zoom{-300, 300, 610, 10, 0, 0};
    const Case cases[] = {
        {"minimum", plain, 0, 5, 5, 0},
        {"maximum", plain, 100, 75, 75, 100},
        {"middle", plain, 50, 40, 40, 50},
        {"truncated", plain, 33, 28, 28, 32}, // 23.1 → 23; 23 / 70 · 100 = 32.86 → 32
        {"margins", margins, 25, 24, 24, 25},
        {"margins at the end", margins, 100, 69, 69, 100},
        {"negative range", zoom, -300, 5, 5, -300},
        {"negative range, zero", zoom, 0, 305, 305, 0},
        {"negative range, left half", zoom, -100, 205, 204, -101},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.centre, c.scale.CentreForPos(c.pos)) << c.name;
        EXPECT_EQ(c.posOfX, c.scale.PosForCentre(c.x)) << c.name;
    }
}

TEST(SliderScale, AnEmptyRangeOrTrackStaysAtTheLeft) {
    const SliderScale sameBounds{7, 7, 80, 10, 3, 0};
    EXPECT_EQ(8, sameBounds.CentreForPos(7));
    EXPECT_EQ(7, sameBounds.PosForCentre(50));
    const SliderScale noTrack{0, 100, 10, 10, 0, 0};
    EXPECT_EQ(0, noTrack.PosForCentre(5));
    EXPECT_EQ(5, noTrack.CentreForPos(100));
}

} // namespace
