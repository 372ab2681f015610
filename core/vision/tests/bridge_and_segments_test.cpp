#include <crvbase/result_code.h>
#include <crvmath/gaussian_mixture.h>
#include <crvresource/image.h>
#include <crvvision/opencv_bridge.h>
#include <crvvision/segment_table.h>

#include "../../base/tests/log_recording.h"
#include "../../base/tests/temp_dir.h"

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>

using namespace Vudaviz;

namespace {

Image gradient(unsigned w, unsigned h, ColorFormat format) {
    Image image(w, h, FORMAT_RGB24);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            image.set_pixel(x, y, uint8_t(x * 20), uint8_t(y * 30), uint8_t(x + y),
                            COLORSPACE_NONE);
        }
    }
    return format == FORMAT_RGB24 ? image : Image(image, format);
}

TEST(OpenCvBridge, SharesOrCopiesRowsAndReleasesWhatItMade) {
    Image grey = gradient(6, 3, FORMAT_GRAYSCALE);
    bool owns = true;
    IplImage* header = vudaviz_opencv_image_create(&grey, &owns, false, false);
    ASSERT_NE(header, nullptr);
    EXPECT_FALSE(owns);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(header->imageData), grey.get_raw_data());
    EXPECT_EQ(header->nChannels, 1);
    vudaviz_opencv_image_free(header, owns);

    Image rgb = gradient(4, 3, FORMAT_RGB24);
    IplImage* copy = vudaviz_opencv_image_create(&rgb, &owns, true, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(owns);
    const cv::Mat view = cv::cvarrToMat(copy);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(std::memcmp(view.ptr(y), rgb.get_raw_data() + y * 12, 12), 0);
    }
    // Red stays first.
    EXPECT_EQ(view.at<cv::Vec3b>(0, 2)[0], 40);
    vudaviz_opencv_image_free(copy, owns);

    IplImage* converted = vudaviz_opencv_image_create(&rgb, &owns, false, true);
    ASSERT_NE(converted, nullptr);
    EXPECT_TRUE(owns);
    EXPECT_EQ(converted->nChannels, 1);
    vudaviz_opencv_image_free(converted, owns);

    // Padded rows cannot take a converted picture.
    Image rgb32 = gradient(3, 2, FORMAT_RGB32);
    EXPECT_EQ(vudaviz_opencv_image_create(&rgb32, &owns, false, false), nullptr);
    EXPECT_EQ(vudaviz_opencv_image_create(nullptr, &owns, false, false), nullptr);
}

bool above_200(double x, double, double) {
    return x > 200;
}

TEST(SegmentTable, PredicateAndMixtureFillsAgreeWithDirectEvaluation) {
    SegmentTable table;
    ASSERT_EQ(table.fill_cache(above_200, 256, 4, 4), RESULT_SUCCESS);
    EXPECT_TRUE(table.valid_contents());
    EXPECT_TRUE(table.get_val(201, 0, 0));
    EXPECT_FALSE(table.get_val(200, 0, 0));
    // Outside the cube: not in the segment.
    EXPECT_FALSE(table.get_val(201, 9, 0));
    // The lookup reaches the bit of z = maxz, which no fill sets: a refill of the same size
    // clears it, and with a depth of 32 it lies in a word of its own.
    EXPECT_FALSE(table.get_val(201, 0, 4));
    ASSERT_TRUE(table.set_val(201, 0, 4, true));
    ASSERT_EQ(table.fill_cache(above_200, 256, 4, 4), RESULT_SUCCESS);
    EXPECT_FALSE(table.get_val(201, 0, 4));
    ASSERT_EQ(table.fill_cache(above_200, 256, 4, 32), RESULT_SUCCESS);
    EXPECT_TRUE(table.get_val(201, 3, 31));
    EXPECT_FALSE(table.get_val(201, 3, 32));

    GaussianMixture skin(2, 3);
    const double m0[3] = {10, 20, 30}, m1[3] = {25, 15, 5}, v0[3] = {20, 30, 40},
                 v1[3] = {15, 15, 15};
    skin.set_mean(0, m0, 3).set_mean(1, m1, 3).set_sigma(0, v0, 3, true).set_sigma(1, v1, 3, true);
    ASSERT_EQ(table.fill_cache(skin, 0, 0, 0, 40, 40, 40, -14.0), RESULT_SUCCESS);
    EXPECT_EQ(table.get_threshold(), -14.0);
    int set = 0;
    Vector<double> p(3, 0.0);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            for (int z = 0; z < 40; ++z) {
                p.data[0] = x;
                p.data[1] = y;
                p.data[2] = z;
                const bool in = skin.log_likelihood(p) > -14.0;
                ASSERT_EQ(table.get_val(x, y, z), in) << x << " " << y << " " << z;
                set += in;
            }
        }
    }
    EXPECT_GT(set, 0);

    ASSERT_EQ(table.quantized_fill_cache(skin, 0, 0, 0, 40, 40, 40, 8, 8, 8, -14.0),
              RESULT_SUCCESS);
    EXPECT_EQ(table.get_width(), 5);
    for (int c = 0; c < 40; ++c) {
        p.data[0] = (c / 8) * 8 + 4;
        p.data[1] = 20;
        p.data[2] = 28;
        EXPECT_EQ(table.get_val_quantized(c, 20, 28), skin.log_likelihood(p) > -14.0);
    }
    EXPECT_EQ(table.quantized_fill_cache(skin, 0, 0, 0, 40, 40, 40, 0, 8, 8, 0),
              RESULT_INVALID_ARGUMENT);
    GaussianMixture flat(1, 2);
    EXPECT_EQ(table.fill_cache(flat, 0, 0, 0, 4, 4, 4, 0), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(table.get_width(), 5);
}

// A coarse cell is judged at its centre colour, x·q + q/2 in whole numbers. A narrow mixture
// around one colour sets exactly the cell whose centre that colour is: placed between two
// colours, where a centre in real numbers would lie for odd steps, it sets none.
TEST(SegmentTable, ACoarseCellIsJudgedAtItsWholeCentreColour) {
    struct Case {
        int step[3];
        double colour[3];
        bool any;
        int cell[3];
    };
    const Case cases[] = {
        {{3, 3, 3}, {1, 1, 1}, true, {0, 0, 0}},  {{3, 5, 7}, {1, 2, 3}, true, {0, 0, 0}},
        {{3, 5, 7}, {1.5, 2.5, 3.5}, false, {}},  {{8, 8, 8}, {12, 4, 20}, true, {1, 0, 2}},
        {{2, 4, 6}, {3, 6, 15}, true, {1, 1, 2}}, {{1, 1, 1}, {5, 0, 23}, true, {5, 0, 23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "steps " << c.step[0] << " " << c.step[1] << " " << c.step[2] << ", colour "
                     << c.colour[0] << " " << c.colour[1] << " " << c.colour[2]);
        GaussianMixture narrow(1, 3);
        const double variance[3] = {0.01, 0.01, 0.01};
        narrow.set_mean(0, c.colour, 3).set_sigma(0, variance, 3, true);
        SegmentTable table;
        ASSERT_EQ(table.quantized_fill_cache(narrow, 0, 0, 0, 24, 24, 24, c.step[0], c.step[1],
                                             c.step[2], 0.0),
                  RESULT_SUCCESS);
        ASSERT_EQ(table.get_width(), 24 / c.step[0]);
        ASSERT_EQ(table.get_depth(), 24 / c.step[2]);
        for (int x = 0; x < table.get_width(); ++x) {
            for (int y = 0; y < table.get_height(); ++y) {
                for (int z = 0; z < table.get_depth(); ++z) {
                    const bool expected =
                        c.any && x == c.cell[0] && y == c.cell[1] && z == c.cell[2];
                    ASSERT_EQ(table.get_val(x, y, z), expected) << x << " " << y << " " << z;
                }
            }
        }
        if (c.any) {
            // Every colour of the cell reads it, in the table and in its copy.
            const SegmentTable copy(table);
            for (int i = 0; i < c.step[0]; ++i) {
                const int a = c.cell[0] * c.step[0] + i, b = c.cell[1] * c.step[1],
                          d = c.cell[2] * c.step[2] + c.step[2] - 1;
                EXPECT_TRUE(table.get_val_quantized(a, b, d)) << a;
                EXPECT_TRUE(copy.get_val_quantized(a, b, d)) << a;
            }
            EXPECT_FALSE(table.get_val_quantized((c.cell[0] + 1) * c.step[0], 0, 0));
        }
    }
}

bool everywhere(double, double, double) {
    return true;
}

// What each fill answers for bad arguments and for a cube that cannot be had (a reversed box,
// or one too large to index). The checks on the arguments come before the cube is touched.
TEST(SegmentTable, FillsAnswerBadArgumentsAndAMissingCubeWithTheirCodes) {
    GaussianMixture colours(1, 3), flat(1, 2);
    const double mean[3] = {4, 4, 4}, variance[3] = {4, 4, 4};
    colours.set_mean(0, mean, 3).set_sigma(0, variance, 3, true);
    constexpr int kHuge = 2000000000;
    struct Case {
        const char* what;
        bool quantized;
        bool three_dims;
        int box[6];
        int step[3];
        unsigned long code;
    };
    const Case cases[] = {
        {"quantised, step 0", true, true, {0, 0, 0, 8, 8, 8}, {0, 8, 8}, RESULT_INVALID_ARGUMENT},
        {"quantised, negative step",
         true,
         true,
         {0, 0, 0, 8, 8, 8},
         {2, 2, -2},
         RESULT_INVALID_ARGUMENT},
        {"quantised, step 0 and flat mixture",
         true,
         false,
         {0, 0, 0, 8, 8, 8},
         {2, 0, 2},
         RESULT_INVALID_ARGUMENT},
        {"quantised, flat mixture",
         true,
         false,
         {0, 0, 0, 8, 8, 8},
         {2, 2, 2},
         RESULT_PRECONDITION_ERROR},
        {"quantised, reversed box", true, true, {0, 8, 0, 8, 0, 8}, {2, 2, 2}, RESULT_FAILURE},
        {"quantised, huge box", true, true, {0, 0, 0, kHuge, kHuge, 64}, {1, 1, 1}, RESULT_FAILURE},
        {"plain, flat mixture", false, false, {0, 0, 0, 8, 8, 8}, {}, RESULT_PRECONDITION_ERROR},
        {"plain, reversed box", false, true, {0, 0, 8, 8, 8, 0}, {}, RESULT_FAILURE},
        {"plain, huge box", false, true, {0, 0, 0, kHuge, kHuge, 1}, {}, RESULT_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SegmentTable table;
        ASSERT_EQ(table.fill_cache(everywhere, 4, 4, 4), RESULT_SUCCESS);
        test_support::LogRecording log("Vudaviz.Core.Vision.SegmentTable", LoggingPriority::TRACE);
        GaussianMixture& mixture = c.three_dims ? colours : flat;
        const int* b = c.box;
        const unsigned long code =
            c.quantized ? table.quantized_fill_cache(mixture, b[0], b[1], b[2], b[3], b[4], b[5],
                                                     c.step[0], c.step[1], c.step[2], -1.0)
                        : table.fill_cache(mixture, b[0], b[1], b[2], b[3], b[4], b[5], -1.0);
        EXPECT_EQ(code, c.code);
        if (c.code == RESULT_FAILURE) {
            EXPECT_FALSE(table.valid_contents());
            EXPECT_FALSE(table.get_val(0, 0, 0));
        } else {
            // Refused before the cube was touched.
            EXPECT_TRUE(table.valid_contents());
            EXPECT_TRUE(table.get_val(3, 3, 3));
        }
        EXPECT_EQ(table.get_threshold(), 0.0);
        const std::vector<std::string> expected_log =
            c.quantized && c.code == RESULT_FAILURE
                ? std::vector<std::string>{"_data_cache.realloc_memory failed [segmenttable]"}
                : std::vector<std::string>{};
        EXPECT_EQ(log.messages(), expected_log);
    }

    // The predicate fills too: a huge cube leaves the table without contents.
    SegmentTable table;
    EXPECT_EQ(table.fill_cache(everywhere, kHuge, kHuge, 1), RESULT_FAILURE);
    EXPECT_FALSE(table.valid_contents());
    EXPECT_EQ(table.fill_cache(everywhere, 4, -1, 4), RESULT_FAILURE);
    EXPECT_EQ(table.fill_cache(everywhere, 4, 4, 4), RESULT_SUCCESS);
    EXPECT_TRUE(table.valid_contents());
}

bool red_heavy(double x, double y, double z) {
    return x > 100 && y < 50 && z < 50;
}

bool z_below(double, double, double z) {
    return z < 6;
}

TEST(SegmentTable, ClassifiesPicturesAndDrawsItsDepths) {
    SegmentTable table;
    table.set_space(COLORSPACE_RGB);
    ASSERT_EQ(table.fill_cache(red_heavy, 256, 256, 256), RESULT_SUCCESS);
    Image picture(3, 2, 0, 0, 0, FORMAT_RGB24);
    picture.set_pixel(1, 0, 200, 10, 10, COLORSPACE_NONE);
    picture.set_pixel(2, 1, 200, 200, 10, COLORSPACE_NONE);
    Matrix<double> mask(7, 7, 3.0);
    ASSERT_EQ(table.process_image(picture, &mask), RESULT_SUCCESS);
    ASSERT_EQ(mask.rows, 2u);
    ASSERT_EQ(mask.cols, 3u);
    EXPECT_EQ(mask.data[0][1], 1.0);
    EXPECT_EQ(mask.data[1][2], 0.0);
    ASSERT_EQ(table.process_image(&picture, 0, 255, 0), RESULT_SUCCESS);
    unsigned char r, g, b;
    picture.get_pixel(1, 0, &r, &g, &b, COLORSPACE_NONE);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(table.process_image(nullptr, 0, 0, 0), RESULT_PRECONDITION_ERROR);

    // Depths drawn as pictures that OpenCV reads back.
    SegmentTable small;
    small.set_space(COLORSPACE_RGB);
    ASSERT_EQ(small.fill_cache(above_200, 256, 3, 3), RESULT_SUCCESS);
    test_support::TempDir dir("segments");
    const std::string prefix = dir.file("seg");
    ASSERT_EQ(small.write_to_files(prefix.c_str(), 255, 0, 0), RESULT_SUCCESS);
    for (int z = 0; z < 3; ++z) {
        char name[32];
        std::snprintf(name, sizeof name, "%04d.png", z);
        const cv::Mat read = cv::imread(prefix + name, cv::IMREAD_COLOR);
        ASSERT_FALSE(read.empty()) << name;
        ASSERT_EQ(read.cols, 256);
        EXPECT_EQ(read.at<cv::Vec3b>(1, 201)[2], 255); // BGR: red
        EXPECT_EQ(read.at<cv::Vec3b>(1, 200)[2], 0);
    }
    const std::string nowhere = dir.file("missing/seg");
    EXPECT_NE(small.write_to_files(nowhere.c_str(), 255, 0, 0), RESULT_SUCCESS);

    // Marking with all depths needs more than half of them set.
    SegmentTable deep;
    deep.set_space(COLORSPACE_RGB);
    ASSERT_EQ(deep.fill_cache(z_below, 2, 2, 10), RESULT_SUCCESS);
    Image canvas(2, 2, 0, 0, 0, FORMAT_RGB24);
    ASSERT_EQ(deep.mask_on_image(&canvas, 9, 9, 9, true, 0), RESULT_SUCCESS);
    canvas.get_pixel(1, 1, &r, &g, &b, COLORSPACE_NONE);
    EXPECT_EQ(r, 9);
    Image too_small(1, 1, FORMAT_RGB24);
    EXPECT_EQ(deep.write_to_image(&too_small, 1, 1, 1, true, 0), RESULT_PRECONDITION_ERROR);
}

// Column x holds x set bits from the bottom of the depth.
bool x_deep(double x, double, double z) {
    return z < x;
}

// With all depths, marking needs more than half of them set, drawing needs any; a column that
// is not marked keeps its pixel, a column that is not drawn turns black.
TEST(SegmentTable, AllDepthsMarkFromMoreThanHalfAndDrawFromAny) {
    struct Case {
        int depth;
        int fewest_marked;
    };
    for (const Case c : {Case{10, 6}, Case{9, 5}, Case{1, 1}}) {
        SCOPED_TRACE(c.depth);
        SegmentTable table;
        table.set_space(COLORSPACE_RGB);
        ASSERT_EQ(table.fill_cache(x_deep, 11, 1, c.depth), RESULT_SUCCESS);
        Image marked(11, 1, 7, 7, 7, FORMAT_RGB24), drawn(11, 1, 7, 7, 7, FORMAT_RGB24);
        ASSERT_EQ(table.mask_on_image(&marked, 200, 100, 50, true, 0), RESULT_SUCCESS);
        ASSERT_EQ(table.write_to_image(&drawn, 200, 100, 50, true, 0), RESULT_SUCCESS);
        for (unsigned x = 0; x < 11; ++x) {
            unsigned char r, g, b;
            marked.get_pixel(x, 0, &r, &g, &b, COLORSPACE_NONE);
            EXPECT_EQ(r, int(x) >= c.fewest_marked ? 200 : 7) << x << " set bits";
            drawn.get_pixel(x, 0, &r, &g, &b, COLORSPACE_NONE);
            EXPECT_EQ(r, x > 0 ? 200 : 0) << x << " set bits";
        }
    }
}

} // namespace
