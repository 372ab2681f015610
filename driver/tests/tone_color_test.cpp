#include "camera/tone_color.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

std::vector<int> Table(int contrast, int brightness, int gamma) {
    uint8_t out[17];
    BuildGammaTable(ToneContrast(contrast), ToneBrightness(brightness), ToneGamma(gamma), out);
    return std::vector<int>(out, out + 17);
}

TEST(ToneCurve, DefaultAndSteepestGammaGiveTheChipsCurves) {
    EXPECT_EQ((std::vector<int>{16, 50, 83, 115, 140, 161, 180, 196, 209, 220, 229, 237, 243, 248,
                                252, 255, 255}),
              Table(20, 20, 10));
    EXPECT_EQ((std::vector<int>{1, 11, 30, 56, 81, 107, 131, 154, 175, 193, 208, 221, 232, 242, 249,
                                255, 255}),
              Table(20, 20, 1));
}

TEST(ToneCurve, ArgumentsAreClampedAndSettingsMapAsTheCallersUseThem) {
    EXPECT_EQ(256, ToneContrast(20));
    EXPECT_EQ(0, ToneBrightness(20));
    EXPECT_EQ(100, ToneGamma(1));
    EXPECT_EQ(100, ToneGamma(0)) << "a Gamma of 0 or less counts as 1";
    EXPECT_EQ(250, ToneGamma(16));
    uint8_t clamped[17], limit[17];
    BuildGammaTable(9999, -9999, 9999, clamped);
    BuildGammaTable(512, -256, 256, limit);
    EXPECT_EQ(0, std::memcmp(clamped, limit, 17));
    // Zero contrast at the lowest brightness: every point is black, the last still 255.
    BuildGammaTable(0, -256, 100, clamped);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(0, clamped[k]) << k;
    EXPECT_EQ(255, clamped[16]);
}

TEST(ToneCurve, PowerHandlesZeroAndNegativeBases) {
    EXPECT_DOUBLE_EQ(8.0, Power(2.0, 3.0));
    EXPECT_EQ(0.0, Power(0.0, 2.5));
    EXPECT_EQ(0.0, Power(-2.0, 0.5)) << "no real root";
    EXPECT_DOUBLE_EQ(-8.0, Power(-2.0, 3.0));
    EXPECT_DOUBLE_EQ(4.0, Power(-2.0, 2.0));
    EXPECT_EQ(-3, TruncateToInt(-3.9));
}

TEST(GammaLut, InterpolatesBetweenPointsWithAnArithmeticShift) {
    uint8_t curve[17];
    for (int k = 0; k < 17; ++k)
        curve[k] = static_cast<uint8_t>(k * 16);
    curve[0] = 1; // a falling segment: -1 >> 4 is -1, not 0
    curve[1] = 0;
    curve[16] = 255;
    uint8_t lut[256];
    ExpandGammaLut(curve, lut);
    EXPECT_EQ(1, lut[0]);
    EXPECT_EQ(0, lut[1]);
    EXPECT_EQ(0, lut[16]);
    EXPECT_EQ(2, lut[17]);
    EXPECT_EQ(240 + (15 * 15 >> 4), lut[255]);
}

// The direct double product B x M^T, M built independently from its definition.
void Reference(double hue, double sat, const uint8_t base[9], double out[9]) {
    double m[3][3];
    IdentityMatrix(m);
    SaturateMatrix(m, sat);
    HueRotateMatrix(m, hue);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double v = 0;
            for (int k = 0; k < 3; ++k) {
                double b = base[r * 3 + k] <= 128 ? base[r * 3 + k] : base[r * 3 + k] - 256.0;
                v += m[c][k] * b;
            }
            out[r * 3 + c] = v;
        }
}

int Signed(uint8_t b) {
    return b < 128 ? b : b - 256;
}

TEST(ColorMatrix, NeutralSettingsReencodeTheBaseAnd128SaturatesTo7F) {
    const uint8_t base[9] = {80, 248, 248, 248, 80, 248, 128, 200, 129};
    uint8_t out[9];
    BuildColorMatrix(MatrixHue(18), MatrixSaturation(50), 0, out, base);
    EXPECT_EQ((std::array<int, 9>{80, 248, 248, 248, 80, 248, 0x7F, 200, 0x81}),
              (std::array<int, 9>{out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7],
                                  out[8]}))
        << "128 reads as +128 and is written 0x7F; 129 (-127) stays 0x81";
}

TEST(ColorMatrix, ResultsStayWithinRoundingOfTheDirectProduct) {
    const uint8_t base[9] = {80, 248, 248, 248, 80, 248, 248, 248, 80};
    struct Case {
        int hue, saturation;
    };
    for (Case c : {Case{0, 0}, Case{10, 30}, Case{25, 75}, Case{36, 100}, Case{18, 100}}) {
        SCOPED_TRACE(testing::Message() << c.hue << " " << c.saturation);
        uint8_t out[9];
        double expected[9];
        BuildColorMatrix(MatrixHue(c.hue), MatrixSaturation(c.saturation), 0, out, base);
        Reference(MatrixHue(c.hue), MatrixSaturation(c.saturation), base, expected);
        for (int k = 0; k < 9; ++k) {
            double e = expected[k] > 127 ? 127 : expected[k] < -127 ? -127 : expected[k];
            EXPECT_NEAR(e, Signed(out[k]), 0.5 + 1e-9) << k;
        }
    }
}

TEST(ColorMatrix, OutOfRangeArgumentsAreClampedAndTheDiagonalBoostApplies) {
    const uint8_t base[9] = {80, 248, 248, 248, 80, 248, 248, 248, 80};
    uint8_t a[9], b[9];
    BuildColorMatrix(400, 9.0, 0, a, base);
    BuildColorMatrix(180, 5.0, 0, b, base);
    EXPECT_EQ(0, std::memcmp(a, b, 9));
    BuildColorMatrix(-400, -9.0, 0, a, base);
    BuildColorMatrix(-180, -2.0, 0, b, base);
    EXPECT_EQ(0, std::memcmp(a, b, 9));
    BuildColorMatrix(0, 1.0, 1, a, base);
    EXPECT_EQ(91, a[0]) << "80 x 1.14 = 91.2";
    EXPECT_EQ(248, a[1]) << "off the diagonal unchanged";
}

} // namespace
