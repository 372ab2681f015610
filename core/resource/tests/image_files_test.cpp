// Image's own picture file members and its exchange of pixels with matrices.

#include "../../base/tests/memory_use.h"
#include "log_recorder.h"
#include "picture_test_support.h"

#include <crvmath/matrix.h>
#include <crvresource/color_triplet.h>
#include <crvresource/colorspace.h>
#include <crvresource/image.h>
#include <crvresource/png_provider.h>

#include <gtest/gtest.h>

#include <limits>

using namespace Vudaviz;
using namespace picture_test;
using test_support::LogRecorder;

namespace {

const char* const IMAGE_LOG = "Vudaviz.Core.Resource.Image";

TEST(ImageFiles, ReadsWritesAndConvertsPictures) {
    TempDir dir;
    const Bytes rgb = pattern_rgb(9, 7);
    Image image(9, 7, FORMAT_RGB24, rgb.data());
    const std::string path = dir.file("page.png");
    ASSERT_EQ(image.write_file(path.c_str()), RESULT_SUCCESS);

    Image same;
    ASSERT_EQ(same.read_file(path.c_str(), nullptr, FORMAT_RGB24), RESULT_SUCCESS);
    EXPECT_EQ(same, image);
    EXPECT_EQ(same.get_timestamp(), 0.0);

    Image grey;
    ASSERT_EQ(grey.read_file(path.c_str(), "PNG", FORMAT_GRAYSCALE), RESULT_SUCCESS);
    Bytes y800(63);
    ColorspaceConverter::rgb24_to_y800(9, 7, rgb.data(), y800.data());
    EXPECT_EQ(grey.get_format(), FORMAT_GRAYSCALE);
    EXPECT_EQ(image_bytes(grey), y800);

    // A conversion that does not exist leaves the image as it was, not claiming the format.
    Image kept(2, 2, 5, 6, 7, FORMAT_RGB24);
    const Image before(kept);
    EXPECT_NE(kept.read_file(path.c_str(), nullptr, FORMAT_IYU1), RESULT_SUCCESS);
    EXPECT_EQ(kept.get_format(), FORMAT_RGB24);
    EXPECT_EQ(kept, before);

    // A reader of the caller's is used whatever the name says, and stays the caller's.
    const std::string odd = dir.file("page.dat");
    std::filesystem::copy_file(path, odd);
    PNGReader reader;
    Image with_reader;
    ASSERT_EQ(with_reader.read_file(odd.c_str(), nullptr, FORMAT_UNSPECIFIED, &reader),
              RESULT_SUCCESS);
    EXPECT_EQ(with_reader, image);
}

TEST(ImageFiles, ReportsMissingFilesAndUnknownFormats) {
    TempDir dir;
    Image image;
    LogRecorder log(IMAGE_LOG);
    const std::string missing = dir.file("missing.jpg");
    EXPECT_EQ(image.read_file(missing.c_str()), RESULT_FAILURE);
    const std::string text = dir.file("notes.txt");
    write_bytes(text, Bytes(20, 'x'));
    EXPECT_EQ(image.read_file(text.c_str()), RESULT_NOT_FOUND);
    Image picture(3, 3, 1, 2, 3, FORMAT_RGB24);
    EXPECT_EQ(picture.write_file(dir.file("out.xyz").c_str()), RESULT_NOT_FOUND);
    EXPECT_EQ(picture.write_file(dir.file("no/dir/out.png").c_str()), RESULT_NOT_FOUND);
    EXPECT_EQ(picture.write_file_with_extension(dir.file("noext").c_str()), RESULT_NOT_FOUND);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "Unable to open file '" + missing + "': No such file or directory",
                  "Failed to locate image reader for file '" + text + "'.",
                  "Failed to locate image writer for file format '(null)'.",
                  "File '" + dir.file("no/dir/out.png") + "' not found.",
                  "Failed to locate image writer provider for file format '(null)'."}));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"notes.txt"});
}

TEST(ImageFiles, AFailedWriteLeavesNoFileBehind) {
    TempDir dir;
    Image yuv(6, 6, 1, 2, 3, FORMAT_YUV);
    EXPECT_EQ(yuv.write_file(dir.file("a.png").c_str()), RESULT_FAILURE);
    EXPECT_TRUE(dir.entries().empty());
    const std::string old = dir.file("old.png");
    write_bytes(old, {9, 9, 9});
    EXPECT_EQ(yuv.write_file(old.c_str()), RESULT_FAILURE);
    EXPECT_EQ(read_bytes(old), (Bytes{9, 9, 9}));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.png"});
}

TEST(ImageFiles, PassesTheQualityAndAppendsTheExtension) {
    TempDir dir;
    const Bytes rgb = pattern_rgb(5, 4);
    Image image(5, 4, FORMAT_RGB24, rgb.data());
    ASSERT_EQ(image.write_file_with_extension(dir.file("page").c_str(), 0.75, "BMP"),
              RESULT_SUCCESS);
    ASSERT_EQ(image.write_file_with_extension(dir.file("low").c_str(), 0.05, "image/bmp"),
              RESULT_SUCCESS);
    ASSERT_EQ(image.write_file_with_extension(dir.file("photo").c_str(), 0.9, "JPEG"),
              RESULT_SUCCESS);
    const Bytes page = read_bytes(dir.file("page.BMP"));
    const Bytes low = read_bytes(dir.file("low.BMP"));
    ASSERT_GT(page.size(), 30u);
    ASSERT_GT(low.size(), 30u);
    EXPECT_EQ(page[28], 24);
    EXPECT_EQ(low[28], 8); // quality 0.05 asks the bitmap writer for 8 bits
    EXPECT_FALSE(read_bytes(dir.file("photo.JPG")).empty());
    EXPECT_EQ(image.write_file_with_extension(nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(ImageFiles, RawFilesNeedTheirSizeAndFormat) {
    TempDir dir;
    const Bytes rgb = pattern_rgb(6, 4);
    Image image(6, 4, FORMAT_RGB24, rgb.data());
    const std::string path = dir.file("frame.raw");
    ASSERT_EQ(image.write_file(path.c_str()), RESULT_SUCCESS);
    EXPECT_EQ(read_bytes(path), rgb);

    Image back;
    ASSERT_EQ(back.read_raw_file(path.c_str(), FORMAT_RGB24, 6, 4), RESULT_SUCCESS);
    EXPECT_EQ(back, image);
    Image grey;
    ASSERT_EQ(grey.read_raw_file(path.c_str(), FORMAT_RGB24, 6, 4, FORMAT_GRAYSCALE),
              RESULT_SUCCESS);
    EXPECT_EQ(grey, Image(image, FORMAT_GRAYSCALE));
    // A smaller picture takes only its bytes; a larger one finds the file short.
    Image part;
    EXPECT_EQ(part.read_raw_file(path.c_str(), FORMAT_GRAYSCALE, 6, 4), RESULT_SUCCESS);
    EXPECT_EQ(image_bytes(part), Bytes(rgb.begin(), rgb.begin() + 24));
    Image larger;
    EXPECT_EQ(larger.read_raw_file(path.c_str(), FORMAT_RGB24, 6, 5), RESULT_FAILURE);
    {
        // No buffer is sized for a picture the file cannot hold.
        test_support::LogRecorder log("Vudaviz.Core.Resource.Image");
        test_support::AllocationWatch watch;
        EXPECT_EQ(larger.read_raw_file(path.c_str(), FORMAT_GRAYSCALE, 20000, 20000),
                  RESULT_FAILURE);
        if (test_support::AllocationWatch::available()) {
            EXPECT_LT(watch.largest(), size_t(1) << 20);
        }
        EXPECT_TRUE(log.contains("Raw file '" + path +
                                 "' holds 72 bytes, fewer than the 400000000 of its picture."));
    }
    EXPECT_EQ(larger.get_format(), FORMAT_UNSPECIFIED);
    Image unsized;
    EXPECT_EQ(unsized.read_raw_file(path.c_str(), FORMAT_RGB24, 0, 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(unsized.read_raw_file(path.c_str(), FORMAT_UNSPECIFIED, 6, 4),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(unsized.read_raw_file(dir.file("none.raw").c_str(), FORMAT_RGB24, 6, 4),
              RESULT_NOT_FOUND);
    EXPECT_EQ(unsized.get_format(), FORMAT_UNSPECIFIED);
}

TEST(ImageMatrices, OutputsGreyAndTriplets) {
    const Bytes rgb = pattern_rgb(5, 3);
    Image image(5, 3, FORMAT_RGB24, rgb.data());
    Matrix<unsigned char> bytes;
    image.output_matrix(&bytes);
    ASSERT_EQ(bytes.rows, 3u);
    ASSERT_EQ(bytes.cols, 5u);
    Bytes y800(15);
    ColorspaceConverter::rgb24_to_y800(5, 3, rgb.data(), y800.data());
    EXPECT_EQ(Bytes(bytes.data[0], bytes.data[0] + 15), y800);

    // Planar formats give their luminance plane.
    Image yuv(image, FORMAT_YUV);
    yuv.output_matrix(&bytes);
    EXPECT_EQ(Bytes(bytes.data[0], bytes.data[0] + 15),
              Bytes(yuv.get_raw_data(), yuv.get_raw_data() + 15));
    {
        LogRecorder log(IMAGE_LOG);
        Image uyvy(4, 2, 1, 2, 3, FORMAT_UYVY);
        uyvy.output_matrix(&bytes);
        EXPECT_EQ(log.messages(), std::vector<std::string>{"Unsupported format."});
    }

    Matrix<ColorTriplet> triplets;
    image.output_matrix(&triplets);
    ASSERT_EQ(triplets.rows, 3u);
    ASSERT_EQ(triplets.cols, 5u);
    EXPECT_EQ((ColorTriplet{rgb[3 * 6], rgb[3 * 6 + 1], rgb[3 * 6 + 2]}), triplets.data[1][1]);
    Image grey(image, FORMAT_GRAYSCALE);
    grey.output_matrix(&triplets);
    EXPECT_EQ((ColorTriplet{y800[7], y800[7], y800[7]}), triplets.data[1][2]);

    // And back into images.
    Image from_triplets(triplets);
    EXPECT_EQ(from_triplets, Image(grey, FORMAT_RGB24));
    Image from_bytes;
    Matrix<unsigned char> grey_bytes;
    grey.output_matrix(&grey_bytes);
    from_bytes.copy_matrix(grey_bytes);
    EXPECT_EQ(from_bytes, grey);

    LogRecorder log(IMAGE_LOG);
    Image from_nothing(Matrix<ColorTriplet>{});
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Cannot create image from null matrix data."});
}

TEST(ImageMatrices, StoresDoublesTruncatedToTheirLowByte) {
    Matrix<double> m(1, 6, 0.0);
    const double values[6] = {256.7, -1.0, 3.9,
                              -0.5,  1e12, std::numeric_limits<double>::quiet_NaN()};
    for (int i = 0; i < 6; ++i) {
        m.data[0][i] = values[i];
    }
    Image grey(1, 1, 0, 0, 0, FORMAT_GRAYSCALE);
    ASSERT_EQ(grey.read_matrix_channel(m, 0), RESULT_SUCCESS);
    EXPECT_EQ(grey.get_width(), 6u);
    EXPECT_EQ(grey.get_height(), 1u);
    EXPECT_EQ(image_bytes(grey), (Bytes{0, 255, 3, 0, 255, 0}));

    // Colour images: one channel, or all three for a negative channel.
    Image colour(6, 1, 9, 9, 9, FORMAT_RGB24);
    ASSERT_EQ(colour.read_matrix_channel(m, 1), RESULT_SUCCESS);
    EXPECT_EQ(image_bytes(colour),
              (Bytes{9, 0, 9, 9, 255, 9, 9, 3, 9, 9, 0, 9, 9, 255, 9, 9, 0, 9}));
    ASSERT_EQ(colour.read_matrix_channel(m, -1), RESULT_SUCCESS);
    EXPECT_EQ(image_bytes(colour),
              (Bytes{0, 0, 0, 255, 255, 255, 3, 3, 3, 0, 0, 0, 255, 255, 255, 0, 0, 0}));

    LogRecorder log(IMAGE_LOG);
    EXPECT_EQ(colour.read_matrix_channel(m, 3), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(grey.read_matrix_channel(m, 1), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>(
                  2, "channel argument exceeds available channels. (read_matrix_channel)"));
    Image empty;
    EXPECT_EQ(empty.read_matrix_channel(m, 0), RESULT_PRECONDITION_ERROR);
}

TEST(ImageMatrices, StoresBlocksInsideBothAndPaintsFalseColourBlack) {
    Matrix<double> m(3, 3, 0.0);
    for (unsigned i = 0; i < 3; ++i) {
        for (unsigned j = 0; j < 3; ++j) {
            m.data[i][j] = 10.0 * i + j;
        }
    }
    Image grey(4, 4, 100, 0, 0, FORMAT_GRAYSCALE);
    // Matrix rows 1-2, columns 0-1 to image rows 2-3, columns 1-2.
    ASSERT_EQ(grey.read_matrix_channel(m, 2, 1, 1, 0, 2, 2, 0), RESULT_SUCCESS);
    EXPECT_EQ(image_bytes(grey),
              (Bytes{100, 100, 100, 100, 100, 100, 100, 100, 100, 10, 11, 100, 100, 20, 21, 100}));
    struct Case {
        unsigned image_row, image_column, matrix_row, matrix_column, width, height;
    } outside[] = {{3, 0, 0, 0, 1, 2}, {0, 3, 0, 0, 2, 1}, {0, 0, 2, 0, 1, 2},
                   {0, 0, 0, 2, 2, 1}, {0, 0, 0, 0, 5, 1}, {4294967295u, 0, 0, 0, 1, 2}};
    for (const Case& c : outside) {
        EXPECT_EQ(grey.read_matrix_channel(m, c.image_row, c.image_column, c.matrix_row,
                                           c.matrix_column, c.width, c.height, 0),
                  RESULT_PRECONDITION_ERROR);
    }

    Image colour(1, 1, 5, 5, 5, FORMAT_RGB24);
    ASSERT_EQ(colour.read_matrix_false_color(m, 0.0, 1.0), RESULT_SUCCESS);
    EXPECT_EQ(image_bytes(colour), Bytes(27, 0));
    EXPECT_EQ(grey.read_matrix_false_color(m, 0.0, 1.0), RESULT_PRECONDITION_ERROR);
}

} // namespace
