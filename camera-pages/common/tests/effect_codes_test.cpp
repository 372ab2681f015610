#include <camera_pages/effect_codes.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(EffectCodesTest, ClassOfMainLayerCodes) {
    struct Case {
        KMEffectCode code;
        EffectClass expected;
    } cases[] = {
        {0, EffectClass::None},
        {0x10100000, EffectClass::None},
        {1, EffectClass::SpecialOrFrame},
        {109, EffectClass::SpecialOrFrame},
        {0x0FFFFFFF, EffectClass::SpecialOrFrame},
        {0x10107001, EffectClass::ManualZoom}, // top four bits 1, still manual zoom
        {0x10106000, EffectClass::AutoZoom},
        {0x10106ABC, EffectClass::AutoZoom},
        {0x10106FFF, EffectClass::AutoZoom},
        {0x10107000, EffectClass::FaceEffect},
        {0x10109000, EffectClass::FaceEffect},
        {0x10101001, EffectClass::FaceEffect},
        {0x1FFFFFFF, EffectClass::FaceEffect},
        {0x20000000, EffectClass::Other},
        {0xFFFFFFFF, EffectClass::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyEffect(c.code), c.expected) << std::hex << c.code;
}

TEST(EffectCodesTest, AutoZoomCodeEdgeCases) {
    AutoZoomSettings s;
    s.speed = 1;
    s.corner = 2;
    s.tracking_line = false;
    DecomposeAutoZoomCode(0x10106065, s);
    EXPECT_EQ(s.speed, 5);
    EXPECT_TRUE(s.picture_in_picture);
    EXPECT_TRUE(s.tracking_line);
    EXPECT_EQ(s.corner, kCornerLowerRight);

    DecomposeAutoZoomCode(0x10106045, s);
    EXPECT_EQ(s.speed, 5);
    EXPECT_FALSE(s.tracking_line);
    EXPECT_EQ(s.corner, kCornerLowerRight);

    // Without picture-in-picture, corner and tracking line travel as 0 and are kept on read.
    EXPECT_EQ(ComposeAutoZoomCode({3, false, 2, true}), 0x10106003u);
    EXPECT_EQ(ComposeAutoZoomCode({3, false, 4, false}), 0x10106003u);
    AutoZoomSettings kept{1, true, 3, false};
    DecomposeAutoZoomCode(0x10106003, kept);
    EXPECT_EQ(kept.speed, 3);
    EXPECT_FALSE(kept.picture_in_picture);
    EXPECT_EQ(kept.corner, 3);
    EXPECT_FALSE(kept.tracking_line);

    EXPECT_EQ(ComposeAutoZoomCode({1, true, 4, true}), 0x10106061u);
    EXPECT_EQ(ComposeAutoZoomCode({2, true, 1, false}), 0x1010604Au);
}

TEST(EffectCodesTest, ComposeThenDecomposeRoundTrips) {
    for (int speed = 1; speed <= 5; ++speed)
        for (int corner = 1; corner <= 4; ++corner)
            for (bool pip : {false, true})
                for (bool line : {false, true}) {
                    const AutoZoomSettings in{speed, pip, corner, line};
                    const KMEffectCode code = ComposeAutoZoomCode(in);
                    EXPECT_EQ(ClassifyEffect(code), EffectClass::AutoZoom);
                    AutoZoomSettings out{1, !pip, corner, line};
                    DecomposeAutoZoomCode(code, out);
                    EXPECT_EQ(out.speed, speed);
                    EXPECT_EQ(out.picture_in_picture, pip);
                    EXPECT_EQ(out.corner, corner);
                    EXPECT_EQ(out.tracking_line, line);
                    EXPECT_EQ(ComposeAutoZoomCode(out), code);
                }
}

TEST(EffectCodesTest, SpeedSpinStaysWithinOneToFive) {
    struct Case {
        int32_t speed;
        int step;
        int32_t expected;
    } cases[] = {
        {1, -1, 2}, {4, -1, 5}, {5, -1, 5}, // the upper arrow speeds up, to 5 at most
        {5, 1, 4},  {2, 1, 1},  {1, 1, 1},  // the lower arrow slows down, to 1 at least
        {3, 0, 3},                          // no step
        {7, -1, 5}, {7, 1, 6},  {0, 1, 1},  // a speed out of range read from the camera
    };
    for (const Case& c : cases)
        EXPECT_EQ(SteppedAutoZoomSpeed(c.speed, c.step), c.expected) << c.speed << " " << c.step;
}

TEST(EffectCodesTest, CodeListsOfBothModules) {
    const auto tarvpage = TarvpageEffectButtons();
    EXPECT_EQ(tarvpage.size(), 33u);
    const EffectButton* color = FindEffectButton(tarvpage, EffectLayer::Special, 302);
    ASSERT_NE(color, nullptr);
    EXPECT_STREQ(color->text, "Special Color");
    EXPECT_TRUE(color->hidden);
    EXPECT_EQ(FindEffectButton(tarvpage, EffectLayer::Main, 302), nullptr);
    EXPECT_STREQ(FindEffectButton(tarvpage, EffectLayer::Main, 0x10101001)->text, "Face Detect");
    // A face code not in the list has no button.
    EXPECT_EQ(FindEffectButton(tarvpage, EffectLayer::Main, 0x10102001), nullptr);
    EXPECT_EQ(ClassifyEffect(0x10102001), EffectClass::FaceEffect);

    const auto feature = TarvexFeatureButtons();
    EXPECT_EQ(feature.size(), 23u);
    std::set<std::string> hidden;
    for (const EffectButton& b : feature)
        if (b.hidden)
            hidden.insert(b.text);
    EXPECT_EQ(hidden, (std::set<std::string>{"Relief", "Negative", "Sepia", "BlackWhite", "Block",
                                             "Player", "Zandrel"}));
    EXPECT_STREQ(FindEffectButton(feature, EffectLayer::Main, 0)->text, "Normal");

    const auto face = TarvexFaceEffectButtons();
    EXPECT_EQ(face.size(), 12u);
    EXPECT_STREQ(FindEffectButton(face, EffectLayer::Main, 0x10101001)->text, "Face Dectect");
    for (const EffectButton& b : face)
        EXPECT_EQ(ClassifyEffect(b.code),
                  b.code == kFaceNormal ? EffectClass::None : EffectClass::FaceEffect);
}
