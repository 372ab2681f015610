#include "picture_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<LONG> Corners(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

TEST(FitRect43, TheLargest43RectangleCentredOneRowHigher) {
    struct Case {
        RECT client;
        int captureWidth, rotation;
        std::vector<LONG> expected;
    };
    const Case cases[] = {
        // A small capture: the client's height at 4:3.
        {{0, 0, 1000, 600}, 640, 0, {100, 0, 900, 601}},
        // Too wide for the client at that height: the client's width at 4:3.
        {{0, 0, 400, 600}, 320, 0, {0, 150, 400, 451}},
        // A large capture: the client's width unless that is too high.
        {{0, 0, 800, 700}, 1600, 0, {0, 50, 800, 651}},
        {{0, 0, 1000, 600}, 1600, 0, {100, 0, 900, 601}},
        // A half of the view, away from the origin.
        {{512, 0, 1024, 726}, 2592, 0, {512, 171, 1024, 556}},
        // A quarter turn: 3:4 in the same client.
        {{0, 0, 1000, 600}, 640, 90, {275, 0, 725, 601}},
        {{0, 0, 1000, 600}, 1600, 270, {275, 0, 725, 601}},
        {{0, 0, 1000, 600}, 1600, 180, {100, 0, 900, 601}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Corners(FitRect43(c.client, c.captureWidth, c.rotation)))
            << c.client.right << "x" << c.client.bottom << " capture " << c.captureWidth << " at "
            << c.rotation;
}

TEST(PlacePicture, BesideTheToolBarStripAndTurnedAboutTheCentre) {
    struct Case {
        int cw, ch, captureWidth, rotation;
        bool top, shown;
        std::vector<LONG> expected;
        int overflow;
    };
    const Case cases[] = {
        // Upright: below the 42-pixel strip of a bar at the top.
        {1024, 726, 2592, 0, true, true, {56, 42, 968, 727}, 0},
        {1024, 726, 2592, 180, true, false, {56, 0, 968, 685}, 0},
        // The bar at the bottom leaves a strip of 4.
        {1024, 726, 2592, 0, false, true, {31, 4, 993, 727}, 0},
        // A small capture: the strip's remainder at 4:3.
        {1024, 726, 640, 0, true, true, {56, 42, 968, 727}, 0},
        {800, 726, 640, 0, true, true, {0, 84, 800, 685}, 0},
        // A quarter turn about the client's centre; taller than the client, it may be panned,
        // its top raised by the strip.
        {1024, 726, 2592, 90, true, true, {191, -135, 876, 819}, 1},
        {1024, 400, 2592, 270, true, false, {312, -81, 671, 438}, 1},
        {1024, 726, 640, 90, false, false, {149, -122, 872, 844}, 1},
        // High enough for the turned picture: nothing to pan.
        {800, 1000, 2592, 90, true, false, {79, 100, 680, 900}, 0},
    };
    for (const Case& c : cases) {
        const PicturePlacement p =
            PlacePicture(c.cw, c.ch, c.captureWidth, c.rotation, c.top, c.shown);
        EXPECT_EQ(c.expected, Corners(p.rect)) << c.cw << "x" << c.ch << " at " << c.rotation;
        EXPECT_EQ(c.overflow, p.overflow) << c.cw << "x" << c.ch << " at " << c.rotation;
    }
}

TEST(FitPicture, FittedWithoutEnlargingAndCentred) {
    struct Case {
        int cw, ch, w, h;
        DrawRect expected;
    };
    const Case cases[] = {
        {400, 300, 100, 50, {150, 125, 100, 50}}, // smaller: its own size
        {400, 300, 800, 400, {0, 50, 400, 200}},  // landscape by the width
        {400, 300, 800, 700, {29, 0, 342, 300}},  // landscape still too high: by the height
        {400, 300, 300, 600, {125, 0, 150, 300}}, // portrait by the height
        {100, 300, 200, 250, {0, 87, 100, 125}},  // square-ish, too wide: by the width
    };
    for (const Case& c : cases) {
        const DrawRect d = FitPicture(c.cw, c.ch, c.w, c.h);
        EXPECT_EQ(
            (std::vector<int>{c.expected.x, c.expected.y, c.expected.width, c.expected.height}),
            (std::vector<int>{d.x, d.y, d.width, d.height}))
            << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch;
    }
}

TEST(ZoomPicture, GrowsByTheZoomAndKeepsThePanInside) {
    POINT pan{500, -500};
    // Fitted: the pan is dropped.
    DrawRect d = ZoomPicture(400, 300, 800, 400, 100, pan);
    EXPECT_EQ((std::vector<int>{0, 50, 400, 200}), (std::vector<int>{d.x, d.y, d.width, d.height}));
    EXPECT_EQ(0, pan.x);
    // 200 more pixels each way; the pan is clamped to half of that, the left edge to the client.
    pan = POINT{500, -500};
    d = ZoomPicture(400, 300, 800, 400, 300, pan);
    EXPECT_EQ(100, pan.x);
    EXPECT_EQ(-100, pan.y);
    EXPECT_EQ((std::vector<int>{-200, 0, 600, 400}),
              (std::vector<int>{d.x, d.y, d.width, d.height}));
    pan = POINT{-100, 0};
    d = ZoomPicture(400, 300, 800, 400, 300, pan);
    EXPECT_EQ(0, d.x); // never past the client's left edge
    // A small zoom that still fits keeps the picture centred on its place.
    pan = POINT{10, 10};
    d = ZoomPicture(400, 300, 100, 50, 140, pan);
    EXPECT_EQ((std::vector<int>{130, 105, 140, 90}),
              (std::vector<int>{d.x, d.y, d.width, d.height}));
}

} // namespace
