// Frames encoded by libjpeg-turbo decode to libjpeg-turbo's own planes within the rounding of a
// 16-bit transform, in every kernel set alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "decode_support.h"
#include "formulas.h"
#include "kernel_sets.h"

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

Bytes frame_for(const OracleCase& c) {
    EncodeOptions options;
    options.quality = c.quality;
    options.restart_mcus = c.restart_mcus;
    return encode_frame(picture_for(c), options);
}

class FramedecOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(FramedecOracle, LevelsKeptYuy2MatchesTheRawPlanes) {
    const OracleCase& c = GetParam();
    const Bytes frame = frame_for(c);
    const Planes planes = decode_planes(frame);

    Picture best(2 * c.width, c.height, 6);
    ASSERT_TRUE(decode_into(frame, best, c.width, c.height, kYuy2Kept).complete);
    for (const framedec::Kernels kernels : available_kernels()) {
        Picture other(2 * c.width, c.height, 6);
        ASSERT_TRUE(decode_into(frame, other, c.width, c.height, kYuy2Kept, 0, kernels).complete);
        EXPECT_EQ(best.memory, other.memory) << kernels_name(kernels) << " differs";
    }
    EXPECT_TRUE(best.guards_intact());
    EXPECT_TRUE(best.slack_intact());

    std::vector<uint8_t> ours[3], theirs[3];
    for (int r = 0; r < c.height; ++r) {
        const uint8_t* row = best.row(r);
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
    const Bytes frame = frame_for(c);
    const Planes planes = decode_planes(frame);
    for (const bool converted : {false, true}) {
        const uint32_t code = converted ? kBgrConverted : kBgrKept;
        Picture out(3 * c.width, c.height);
        ASSERT_TRUE(decode_into(frame, out, c.width, c.height, code).complete);
        for (const framedec::Kernels kernels : available_kernels()) {
            Picture other(3 * c.width, c.height);
            ASSERT_TRUE(decode_into(frame, other, c.width, c.height, code, 0, kernels).complete);
            EXPECT_EQ(out.memory, other.memory) << kernels_name(kernels) << " differs";
        }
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

namespace framedec_test {
namespace {

// The test frames' pictures are found from the program's folder, so that the tests and the
// decoder's benchmark run from any working folder.
TEST(FramedecTestFrames, PagePicturesAreFoundWhateverTheWorkingFolder) {
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path("/");
    Rgb picture;
    EXPECT_NO_THROW(picture = page_picture("robot.jpg", 32, 16));
    std::filesystem::current_path(here);
    EXPECT_EQ(picture.pixels.size(), 32u * 16u * 3u);
}

// A frame made by the command-line encoder, with restart markers every two MCUs.
TEST(FramedecOracleCjpeg, FrameFromCjpegMatchesTheRawPlanes) {
    const Rgb picture = page_picture("ihc.jpg", 211, 123);
    const std::string ppm = std::string(QK_TEST_BINARY_DIR) + "/framedec_cjpeg_in.ppm";
    const std::string jpg = std::string(QK_TEST_BINARY_DIR) + "/framedec_cjpeg_out.jpg";
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
        out.write(reinterpret_cast<const char*>(picture.pixels.data()),
                  static_cast<std::streamsize>(picture.pixels.size()));
    }
    const std::string command =
        "cjpeg -sample 2x1 -quality 70 -restart 2B -outfile " + jpg + " " + ppm;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(jpg, std::ios::binary);
    const Bytes frame((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Planes planes = decode_planes(frame);

    Picture out(2 * picture.width, picture.height);
    ASSERT_TRUE(decode_into(frame, out, picture.width, picture.height, kYuy2Kept).complete);
    std::vector<uint8_t> ours, theirs;
    for (int r = 0; r < picture.height; ++r)
        for (int x = 0; x < picture.width; ++x) {
            ours.push_back(out.row(r)[2 * x]);
            theirs.push_back(planes.luma(x, r));
        }
    EXPECT_LE(max_difference(ours, theirs), 2);
    EXPECT_GE(psnr(ours, theirs), 50.0);
}

} // namespace
} // namespace framedec_test
