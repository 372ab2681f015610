// Frames encoded by libjpeg-turbo decode to libjpeg-turbo's own planes within the rounding of a
// 16-bit transform, on the SSE2 and the portable path alike.
#include <gtest/gtest.h>

#include "decode_support.h"
#include "formulas.h"

namespace framedec_test {
namespace {

struct OracleCase {
    const char* source; // page picture, or "noise"
    int width;
    int height;
    int quality;
    int restart_mcus;
};

Rgb picture_for(const OracleCase& c) {
    if (std::string(c.source) == "noise")
        return noise_picture(c.width, c.height, static_cast<uint32_t>(c.quality));
    return page_picture(c.source, c.width, c.height);
}

class FramedecOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(FramedecOracle, LevelsKeptYuy2MatchesTheRawPlanes) {
    const OracleCase& c = GetParam();
    EncodeOptions options;
    options.quality = c.quality;
    options.restart_mcus = c.restart_mcus;
    const Bytes frame = encode_frame(picture_for(c), options);
    const Planes planes = decode_planes(frame);

    Picture sse2(2 * c.width, c.height, 6), portable(2 * c.width, c.height, 6);
    ASSERT_TRUE(decode_into(frame, sse2, c.width, c.height, kYuy2Kept).complete);
    ASSERT_TRUE(decode_into(frame, portable, c.width, c.height, kYuy2Kept, 0, true).complete);
    EXPECT_EQ(sse2.memory, portable.memory) << "the two paths differ";
    EXPECT_TRUE(sse2.guards_intact());
    EXPECT_TRUE(sse2.slack_intact());

    std::vector<uint8_t> ours[3], theirs[3];
    for (int r = 0; r < c.height; ++r) {
        const uint8_t* row = sse2.row(r);
        for (int x = 0; x < c.width; ++x) {
            ours[0].push_back(row[2 * x]);
            theirs[0].push_back(planes.luma(x, r));
            if (x % 2 == 0 && x + 1 < c.width) {
                ours[1].push_back(row[2 * x + 1]);
                ours[2].push_back(row[2 * x + 3]);
                theirs[1].push_back(planes.blue(x, r));
                theirs[2].push_back(planes.red(x, r));
            }
        }
    }
    for (int p = 0; p < 3; ++p) {
        EXPECT_LE(max_difference(ours[p], theirs[p]), 2) << "plane " << p;
        EXPECT_GE(psnr(ours[p], theirs[p]), 50.0) << "plane " << p;
    }
}

TEST_P(FramedecOracle, RgbMatchesTheFormulasOnTheRawPlanes) {
    const OracleCase& c = GetParam();
    EncodeOptions options;
    options.quality = c.quality;
    options.restart_mcus = c.restart_mcus;
    const Bytes frame = encode_frame(picture_for(c), options);
    const Planes planes = decode_planes(frame);
    for (const bool converted : {false, true}) {
        Picture out(3 * c.width, c.height);
        ASSERT_TRUE(decode_into(frame, out, c.width, c.height, converted ? kBgrConverted : kBgrKept)
                        .complete);
        std::vector<uint8_t> expected;
        for (int r = 0; r < c.height; ++r) {
            for (int x = 0; x < c.width; ++x) {
                uint8_t bgr[3];
                (converted ? set_b : set_a)(planes.luma(x, r), planes.blue(x, r), planes.red(x, r),
                                            bgr);
                expected.insert(expected.end(), bgr, bgr + 3);
            }
        }
        const std::vector<uint8_t> got = out.packed();
        EXPECT_LE(max_difference(got, expected), 8) << "converted " << converted;
        EXPECT_GE(psnr(got, expected), 45.0) << "converted " << converted;
        EXPECT_TRUE(out.guards_intact());
    }
}

INSTANTIATE_TEST_SUITE_P(PagesAndNoise, FramedecOracle,
                         ::testing::Values(OracleCase{"blox.jpg", 203, 155, 50, 0},
                                           OracleCase{"coins.jpg", 330, 243, 75, 7},
                                           OracleCase{"retina.jpg", 250, 131, 90, 1},
                                           OracleCase{"textR.jpg", 176, 99, 100, 3},
                                           OracleCase{"robot.jpg", 640, 480, 85, 40},
                                           OracleCase{"noise", 141, 67, 50, 0},
                                           OracleCase{"noise", 141, 67, 100, 0},
                                           OracleCase{"noise", 97, 35, 95, 2}));

} // namespace
} // namespace framedec_test
