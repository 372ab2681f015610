#include "button_faces.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

namespace {

using launcher::ButtonDrawState;
using launcher::ButtonFace;
using launcher::ButtonFaceRules;

constexpr std::array<bool, 4> kAllFaces = {true, true, true, true};
constexpr std::array<bool, 4> kNoHover = {true, true, false, true};
constexpr std::array<bool, 4> kNormalOnly = {true, false, false, false};

TEST(ButtonFaces, TheFaceFollowsTheStateInItsOrder) {
    struct Case {
        const char* what;
        std::array<bool, 4> present;
        bool toggle, checked;
        ButtonDrawState state;
        ButtonFace face;
    };
    const Case cases[] = {
        {"idle", kAllFaces, false, false, {}, ButtonFace::Normal},
        {"held", kAllFaces, false, false, {true, true, false}, ButtonFace::Pressed},
        {"under the mouse", kAllFaces, false, false, {false, true, false}, ButtonFace::Hover},
        {"no hover face under the mouse",
         kNoHover,
         false,
         false,
         {false, true, false},
         ButtonFace::Normal},
        {"disabled", kAllFaces, false, false, {false, false, true}, ButtonFace::Disabled},
        {"disabled without its face",
         kNormalOnly,
         false,
         false,
         {false, false, true},
         ButtonFace::Normal},
        {"held without a pressed face",
         kNormalOnly,
         false,
         false,
         {true, true, false},
         ButtonFace::Normal},
        {"checked toggle, idle", kAllFaces, true, true, {}, ButtonFace::Pressed},
        {"checked toggle under the mouse",
         kAllFaces,
         true,
         true,
         {false, true, false},
         ButtonFace::Pressed},
        {"unchecked toggle under the mouse",
         kAllFaces,
         true,
         false,
         {false, true, false},
         ButtonFace::Hover},
        {"checked, not a toggle", kAllFaces, false, true, {}, ButtonFace::Normal},
        {"checked toggle without a pressed face",
         {true, false, true, true},
         true,
         true,
         {},
         ButtonFace::Normal},
        {"held beats disabled", kAllFaces, false, false, {true, false, true}, ButtonFace::Pressed},
    };
    for (const Case& c : cases) {
        ButtonFaceRules rules;
        rules.present = c.present;
        rules.toggle_mode = c.toggle;
        rules.checked = c.checked;
        EXPECT_EQ(c.face, rules.Choose(c.state)) << c.what;
    }
}

TEST(ButtonFaces, InToggleModeEachPressFlipsUntilTheCheckIsHeld) {
    ButtonFaceRules rules;
    rules.present = kAllFaces;
    rules.Press();
    EXPECT_FALSE(rules.checked); // a plain button has no checked state
    rules.toggle_mode = true;
    const ButtonDrawState idle{};
    const std::pair<bool, ButtonFace> after_each_press[] = {
        {true, ButtonFace::Pressed}, {false, ButtonFace::Normal}, {true, ButtonFace::Pressed}};
    for (auto [checked, face] : after_each_press) {
        rules.Press();
        EXPECT_EQ(checked, rules.checked);
        EXPECT_EQ(face, rules.Choose(idle));
    }
    rules.SetChecked(true);
    for (int i = 0; i < 3; ++i) {
        rules.Press();
        EXPECT_TRUE(rules.checked);
    }
    rules.SetChecked(false); // lets go of the hold
    rules.Press();
    EXPECT_TRUE(rules.checked);

    ButtonFaceRules without_pressed_face;
    without_pressed_face.present = kNormalOnly;
    without_pressed_face.toggle_mode = true;
    without_pressed_face.Press();
    EXPECT_FALSE(without_pressed_face.checked);
}

TEST(ButtonFaces, ThreeFacePictureOffsets) {
    EXPECT_EQ(0, launcher::ThreeFaceOffset({}, 40));
    EXPECT_EQ(40, launcher::ThreeFaceOffset({true, true, false}, 40));
    EXPECT_EQ(80, launcher::ThreeFaceOffset({false, true, false}, 40));
    EXPECT_EQ(0, launcher::ThreeFaceOffset({false, false, true}, 40));
}

// The region's rectangles cover exactly the non-key pixels of the first face, once each, as
// whole runs from the bottom row up.
TEST(ButtonFaces, TheRegionIsTheUnionOfTheNonKeyPixels) {
    const COLORREF key = RGB(255, 0, 0);
    std::mt19937 random(7);
    for (auto [width, height, faces] : {std::tuple{157, 27, 1}, {30, 9, 3}, {1, 1, 1}, {5, 4, 1}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << " faces " << faces);
        ui::Dib picture(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.SetPixel(x, y, random() % 3 == 0 ? key : RGB(250, 0, random() % 2));
        if (width > 2) // a pixel next to the key that is not the key
            picture.SetPixel(1, 0, RGB(254, 0, 0));
        std::set<std::pair<int, int>> expected, covered;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width / faces; ++x)
                if (picture.GetPixel(x, y) != key)
                    expected.insert({x, y});
        const std::vector<RECT> rects = launcher::RegionFromBitmap(picture, key, faces);
        int last_row = height;
        for (const RECT& r : rects) {
            ASSERT_EQ(r.top + 1, r.bottom);
            ASSERT_LE(r.top, last_row);
            last_row = r.top;
            // Each run is whole: a key pixel or the edge on both of its sides.
            EXPECT_TRUE(r.left == 0 || picture.GetPixel(r.left - 1, r.top) == key);
            EXPECT_TRUE(r.right == width / faces || picture.GetPixel(r.right, r.top) == key);
            for (int x = r.left; x < r.right; ++x)
                EXPECT_TRUE(covered.insert({x, int(r.top)}).second);
        }
        EXPECT_EQ(expected, covered);
    }
    EXPECT_TRUE(launcher::RegionFromBitmap(ui::Dib(), key).empty());
}

} // namespace
