#include "picture_geometry.h"
#include "view_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<LONG> Corners(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

std::string Describe(const ViewState& s) {
    std::ostringstream out;
    out << s.width << "x" << s.height << " mode " << s.mode << (s.fullScreen ? " full" : "")
        << (s.toolbarTop ? " top" : " bottom") << (s.toolbarPinned ? " pinned" : "")
        << (s.toolbarShown ? "" : " slid away") << " turned " << s.rotation << " capture "
        << s.captureWidth;
    return out.str();
}

// The window sizes a teacher meets: the first window, maximised, full screen on two monitors.
const std::pair<int, int> kSizes[] = {
    {1024, 705}, {1280, 977}, {1280, 1024}, {1920, 1080}, {800, 1000}};

// Calls `check` with every window size, bar edge, pin and capture width, each turn given.
template <class Check>
void ForEachState(std::initializer_list<int> rotations, std::initializer_list<int> captures,
                  Check check) {
    for (const auto& [width, height] : kSizes)
        for (const int rotation : rotations)
            for (const bool top : {true, false})
                for (const bool pinned : {true, false})
                    for (const int capture : captures) {
                        ViewState s;
                        s.width = width;
                        s.height = height;
                        s.rotation = rotation;
                        s.toolbarTop = top;
                        s.toolbarPinned = pinned;
                        s.captureWidth = capture;
                        SCOPED_TRACE(Describe(s));
                        check(s);
                    }
}

TEST(ViewLayout, TheBarTheWorkAreaAndTheModeFrames) {
    ViewState s;
    s.width = 1280;
    s.height = 977;
    EXPECT_EQ((std::vector<LONG>{0, 0, 1280, 42}), Corners(ViewLayout(s).Toolbar()));
    EXPECT_EQ((std::vector<LONG>{0, 42, 1280, 977}), Corners(ViewLayout(s).WorkArea()));
    s.toolbarTop = false;
    EXPECT_EQ((std::vector<LONG>{0, 935, 1280, 977}), Corners(ViewLayout(s).Toolbar()));
    EXPECT_EQ((std::vector<LONG>{0, 0, 1280, 935}), Corners(ViewLayout(s).WorkArea()));
    // Teach mode in full screen hides the bar and takes the whole client; Make mode keeps its bar.
    s.fullScreen = true;
    s.mode = 2;
    EXPECT_EQ((std::vector<LONG>{0, 0, 1280, 977}), Corners(ViewLayout(s).ModeFrame()));
    s.mode = 1;
    EXPECT_EQ((std::vector<LONG>{0, 0, 1280, 935}), Corners(ViewLayout(s).ModeFrame()));
    // The turned picture keeps clear of the bar, pinned or not.
    for (const bool pinned : {false, true}) {
        s.toolbarPinned = pinned;
        EXPECT_EQ((std::vector<LONG>{0, 0, 1280, 935}), Corners(ViewLayout(s).PictureRoom()));
    }
}

TEST(ViewLayout, CompareHalvesFollowTheClient) {
    ViewState s;
    s.captureWidth = 1600;
    // The first window: 512 × 384 halves, shifted by the unpinned bar's rim.
    s.width = 1024;
    s.height = 705;
    EXPECT_EQ((std::vector<LONG>{0, 164, 512, 549}), Corners(ViewLayout(s).LeftCompare()));
    EXPECT_EQ((std::vector<LONG>{512, 164, 1024, 549}), Corners(ViewLayout(s).RightCompare()));
    // Full screen on a 1280 × 1024 monitor, pinned: 640 wide, below the whole bar.
    s.width = 1280;
    s.height = 1024;
    s.toolbarPinned = true;
    EXPECT_EQ((std::vector<LONG>{0, 313, 640, 794}), Corners(ViewLayout(s).LeftCompare()));
    EXPECT_EQ((std::vector<LONG>{640, 313, 1280, 794}), Corners(ViewLayout(s).RightCompare()));

    ForEachState({0}, {640, 1600, 2592}, [](const ViewState& s) {
        const ViewLayout layout(s);
        const RECT left = layout.LeftCompare(), right = layout.RightCompare();
        const RECT client{0, 0, s.width, s.height};
        EXPECT_EQ(0, left.left);
        EXPECT_EQ(s.width / 2, right.left);
        EXPECT_LE(left.right, right.left) << "the halves never overlap";
        EXPECT_EQ(left.right - left.left, right.right - right.left);
        EXPECT_EQ(left.top, right.top);
        EXPECT_TRUE(Inside(left, client));
        EXPECT_TRUE(Inside(right, client)) << "the right half is not cut off";
        if (s.toolbarPinned) {
            EXPECT_FALSE(Overlap(left, layout.Toolbar()));
        }
        // 4:3 and as wide as half the client allows.
        const int w = left.right - left.left, h = left.bottom - left.top - 1;
        EXPECT_NEAR(w * 3 / 4, h, 1);
        if (s.height >= 700) {
            EXPECT_EQ(s.width / 2, w);
        }
    });
}

TEST(ViewLayout, TheTurnedPictureKeepsItsSizeAndLiesUnderNoBar) {
    ViewState s;
    s.width = 1024;
    s.height = 726;
    s.captureWidth = 2592;
    s.rotation = 90;
    s.toolbarPinned = true;
    // The picture as it is placed, 685 × 954 about the client's centre; its window ends at the bar,
    // and a drag brings its top (177 pixels up) or its bottom (93 down) into the room.
    const TurnedPlacement t = ViewLayout(s).Turned();
    EXPECT_EQ(1, t.overflow);
    EXPECT_EQ((std::vector<LONG>{191, 42, 876, 726}), Corners(t.window));
    EXPECT_EQ((std::vector<LONG>{0, -177, 685, 777}), Corners(t.picture));
    EXPECT_EQ((std::vector<LONG>{0, -93, 0, 177}), Corners(t.pan));

    ForEachState({90, 180, 270}, {640, 2592}, [](const ViewState& s) {
        const ViewLayout layout(s);
        const TurnedPlacement t = layout.Turned();
        const PicturePlacement placed =
            PlacePicture(s.width, s.height, s.captureWidth, s.rotation, s.toolbarTop, true);
        const RECT& p = placed.rect;
        const RECT room = layout.PictureRoom();
        EXPECT_EQ(placed.overflow, t.overflow);
        // The placed size, never enlarged.
        EXPECT_EQ(p.right - p.left, t.picture.right - t.picture.left);
        EXPECT_EQ(p.bottom - p.top, t.picture.bottom - t.picture.top);
        EXPECT_TRUE(Inside(t.window, room));
        EXPECT_FALSE(Overlap(t.window, layout.Toolbar()));
        // The picture covers its window wherever a drag leaves it, and the drag reaches each of
        // its edges.
        const RECT own{0, 0, t.window.right - t.window.left, t.window.bottom - t.window.top};
        for (const LONG dx : {t.pan.left, t.pan.right})
            for (const LONG dy : {t.pan.top, t.pan.bottom})
                EXPECT_TRUE(Inside(own, RECT{t.picture.left + dx, t.picture.top + dy,
                                             t.picture.right + dx, t.picture.bottom + dy}));
        EXPECT_EQ(std::max<LONG>(room.top, p.top), t.window.top + t.picture.top + t.pan.bottom);
        EXPECT_EQ(std::min<LONG>(room.bottom, p.bottom),
                  t.window.top + t.picture.bottom + t.pan.top);
    });
}

} // namespace
