#include <shell/button_picture.h>

#include <gtest/gtest.h>

#include <string>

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

} // namespace
