#include <shell/button_picture.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <wx/gdicmn.h>

namespace {

constexpr COLORREF kKey = RGB(255, 0, 255);
constexpr COLORREF kInk = RGB(10, 20, 30);

TEST(ButtonPicture, ChoiceByStateAndLoadedBitmaps) {
    using B = ButtonBitmap;
    const std::array<bool, 4> all{true, true, true, true};
    const std::array<bool, 4> normalOnly{true, false, false, false};
    const std::array<bool, 4> noHover{true, true, false, true};
    const std::array<bool, 4> noPressed{true, false, true, true};
    struct Case {
        const char* name;
        bool toggle, checked;
        std::array<bool, 4> loaded;
        ButtonDrawState state; // selected, hovering, disabled
        ButtonBitmap expected;
    };
    const Case cases[] = {
        {"normal", false, false, all, {}, B::Normal},
        {"pressed", false, false, all, {true, true, false}, B::Pressed},
        {"hover", false, false, all, {false, true, false}, B::Hover},
        {"disabled", false, false, all, {false, false, true}, B::Disabled},
        {"checked toggle", true, true, all, {}, B::Pressed},
        {"checked toggle under the mouse", true, true, all, {false, true, false}, B::Pressed},
        {"checked toggle, no hover bitmap", true, true, noHover, {false, true, false}, B::Pressed},
        {"checked, not a toggle", false, true, all, {false, true, false}, B::Hover},
        {"unchecked toggle", true, false, all, {}, B::Normal},
        {"no hover bitmap", false, false, noHover, {false, true, false}, B::Normal},
        {"disabled without bitmap", false, false, normalOnly, {false, false, true}, B::Normal},
        {"held without pressed bitmap", false, false, noPressed, {true, true, false}, B::Hover},
        {"checked toggle without pressed bitmap", true, true, noPressed, {}, B::Normal},
        {"disabled under the mouse", false, false, all, {false, true, true}, B::Hover},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ChooseButtonBitmap(c.toggle, c.checked, c.loaded, c.state)) << c.name;
}

TEST(ButtonPicture, StripFrames) {
    EXPECT_EQ(0, StripFrameX({}, 20));
    EXPECT_EQ(20, StripFrameX({true, false, false}, 20));
    EXPECT_EQ(20, StripFrameX({true, true, false}, 20));
    EXPECT_EQ(40, StripFrameX({false, true, false}, 20)); // whether or not there is a hover frame
    EXPECT_EQ(0, StripFrameX({false, false, true}, 20));
}

// A picture from rows of '#' (ink) and '.' (key), top row first.
ui::Dib picture(const std::vector<std::string>& rows) {
    ui::Dib dib(int(rows[0].size()), int(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            dib.SetPixel(int(x), int(y), rows[y][x] == '#' ? kInk : kKey);
    return dib;
}

std::vector<std::vector<LONG>> asLists(const std::vector<RECT>& runs) {
    std::vector<std::vector<LONG>> out;
    for (const RECT& r : runs)
        out.push_back({r.left, r.top, r.right, r.bottom});
    return out;
}

TEST(ButtonPicture, RunsOfNonKeyPixelsBottomRowFirst) {
    EXPECT_TRUE(BitmapToRuns(picture({"...", "..."}), kKey, 1).empty());
    EXPECT_EQ((std::vector<std::vector<LONG>>{{0, 1, 3, 2}, {0, 0, 3, 1}}),
              asLists(BitmapToRuns(picture({"###", "###"}), kKey, 1)));
    EXPECT_EQ((std::vector<std::vector<LONG>>{{0, 2, 1, 3},
                                              {2, 2, 5, 3}, // reaches the last column
                                              {1, 0, 3, 1},
                                              {4, 0, 5, 1}}),
              asLists(BitmapToRuns(picture({".##.#", ".....", "#.###"}), kKey, 1)));
    // A strip: only the first frame is looked at.
    EXPECT_EQ((std::vector<std::vector<LONG>>{{1, 0, 2, 1}}),
              asLists(BitmapToRuns(picture({".#.###"}), kKey, 3)));
    EXPECT_TRUE(BitmapToRuns(ui::Dib(), kKey, 1).empty());
}

// A captioned button's picture, 80 × 39: a one-pixel frame round a ground shaded by row and a
// square icon of ink at the left.
ui::Dib captionedPicture() {
    constexpr COLORREF kFrame = RGB(90, 96, 100);
    ui::Dib dib(80, 39);
    for (int y = 0; y < 39; ++y)
        for (int x = 0; x < 80; ++x) {
            const bool frame = x == 0 || y == 0 || x == 79 || y == 38;
            const bool icon = x >= 10 && x < 37 && y >= 6 && y < 33;
            dib.SetPixel(x, y, frame ? kFrame : icon ? kInk : RGB(200 + y, 210 + y, 250));
        }
    return dib;
}

TEST(ButtonPicture, ACaptionedPictureFitsALowerButtonWhole) {
    const ui::Dib picture = captionedPicture();
    // As tall or taller: as it is.
    EXPECT_EQ(picture, FitIconPicture(picture, 39));
    EXPECT_EQ(picture, FitIconPicture(picture, 45));
    EXPECT_EQ(picture, FitIconPicture(picture, 6)) << "no room inside the frame";
    for (const int height : {31, 24, 12}) {
        SCOPED_TRACE(height);
        const ui::Dib fitted = FitIconPicture(picture, height);
        ASSERT_EQ(80, fitted.Width());
        ASSERT_EQ(height, fitted.Height());
        wxRect ink;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 80; ++x) {
                const COLORREF c = fitted.GetPixel(x, y);
                // The frame all round, where it was.
                if (x == 0 || x == 79) {
                    EXPECT_EQ(picture.GetPixel(x, 19), c) << x << "," << y;
                }
                if (y == 0 || y == height - 1) {
                    EXPECT_EQ(picture.GetPixel(x, y == 0 ? 0 : 38), c) << x << "," << y;
                }
                if (GetRValue(c) < 60)
                    ink.Union(wxRect(x, y, 1, 1));
            }
        // The icon whole inside the frame, still square, and no second one beside it.
        ASSERT_FALSE(ink.IsEmpty());
        EXPECT_GT(ink.y, 0);
        EXPECT_LT(ink.GetBottom(), height - 1);
        EXPECT_LE(std::abs(ink.width - ink.height), 1) << ink.width << " x " << ink.height;
        EXPECT_LT(ink.GetRight(), 37);
        // The ground beside the icon goes on from the icon's block without a seam.
        const int mid = height / 2;
        const COLORREF far = fitted.GetPixel(60, mid),
                       near = fitted.GetPixel(ink.GetRight() + 2, mid);
        EXPECT_LE(std::abs(int(GetRValue(far)) - int(GetRValue(near))), 1);
        EXPECT_LE(std::abs(int(GetGValue(far)) - int(GetGValue(near))), 1);
    }
}

} // namespace
