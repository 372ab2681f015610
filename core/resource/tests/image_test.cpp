#include "conversion_test_support.h"
#include "log_recorder.h"

#include <crvresource/camera_parameters.h>
#include <crvresource/colorspace.h>
#include <crvresource/image.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Vudaviz;
using test_support::Bytes;

namespace {

// Opens the sizing operation that the camera driver base uses as a friend.
class SizedImage : public Image {
public:
    using Image::alloc_buffer;
};

std::vector<ColorFormat> all_formats() {
    std::deque<ColorFormat> formats;
    ColorspaceUtils::get_all_formats(&formats);
    return std::vector<ColorFormat>(formats.begin(), formats.end());
}

std::string name_of(ColorFormat format) {
    return ColorspaceUtils::get_format_description(format)->name;
}

bool grey(ColorFormat format) {
    return colorspace_of(format) == COLORSPACE_GRAYSCALE;
}

} // namespace

TEST(ImageBuffers, SizingKeepsTheBufferWhenTheByteSizeIsUnchanged) {
    SizedImage image;
    EXPECT_EQ(image.get_raw_data(), nullptr);
    EXPECT_EQ(image.get_format(), FORMAT_UNSPECIFIED);
    ASSERT_EQ(image.alloc_buffer(640, 480, FORMAT_RGB24), RESULT_SUCCESS);
    unsigned char* buffer = image.get_raw_data();
    EXPECT_EQ(image.get_data_size(), 921600u);
    ASSERT_EQ(image.alloc_buffer(640, 480, FORMAT_YUV), RESULT_SUCCESS);
    EXPECT_EQ(image.get_raw_data(), buffer);
    EXPECT_EQ(image.get_format(), FORMAT_YUV);
    ASSERT_EQ(image.resize_buffer(320, 240, FORMAT_UNSPECIFIED), RESULT_SUCCESS);
    EXPECT_EQ(image.get_format(), FORMAT_YUV);
    EXPECT_EQ(image.get_data_size(), 230400u);
    ASSERT_EQ(image.reformat_buffer(FORMAT_GRAYSCALE), RESULT_SUCCESS);
    EXPECT_EQ(image.get_data_size(), 76800u);

    Image empty;
    EXPECT_EQ(empty.resize_buffer(4, 4, FORMAT_UNSPECIFIED), RESULT_PRECONDITION_ERROR);
}

TEST(ImageBuffers, AFailedSizingLeavesAConsistentEmptyImage) {
    test_support::LogRecorder log("Vudaviz.Core.Resource.Image");
    SizedImage image;
    ASSERT_EQ(image.alloc_buffer(8, 8, FORMAT_RGB24), RESULT_SUCCESS);
    // 70000 x 70000 RGB24 needs more bytes than a size can say.
    EXPECT_EQ(image.alloc_buffer(70000, 70000, FORMAT_RGB24), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(image.get_raw_data(), nullptr);
    EXPECT_EQ(image.get_data_size(), 0u);
    EXPECT_EQ(image.get_width(), 0u);
    EXPECT_EQ(image.get_height(), 0u);
    EXPECT_EQ(image.get_format(), FORMAT_UNSPECIFIED);
    EXPECT_TRUE(log.contains("Failed to allocate image buffer."));
    // Pixel and drawing calls on it touch nothing; it can be sized again.
    image.set_pixel(3, 3, 1, 2, 3, COLORSPACE_NONE);
    image.draw_line(0, 0, 7, 7, 1, 2, 3, COLORSPACE_NONE);
    EXPECT_EQ(image.alloc_buffer(8, 8, FORMAT_RGB24), RESULT_SUCCESS);

    log.clear();
    Image filled(70000, 70000, 1, 2, 3, FORMAT_RGB24);
    EXPECT_EQ(filled.get_raw_data(), nullptr);
    EXPECT_EQ(filled.get_width(), 0u);
    EXPECT_TRUE(log.contains("Problem allocating buffer: data is (nil)"));
}

TEST(ImageBuffers, ColourFilledImagesHoldPixelsOfTheirOwnFormat) {
    // Odd sizes, so that subsampled formats have partial blocks.
    const unsigned w = 7, h = 5;
    for (ColorFormat format : all_formats()) {
        SCOPED_TRACE(name_of(format));
        const Image image(w, h, 40, 150, 220, format);
        ASSERT_EQ(image.get_format(), format);
        ASSERT_EQ(image.get_data_size(), calculate_format_buffer_size(w, h, format));
        EXPECT_GT(image.get_timestamp(), 0.0);
        EXPECT_EQ(image.get_camera_parameters(), nullptr);
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < w; ++x) {
                unsigned char c[3] = {0, 0, 0};
                image.get_pixel(x, y, c, c + 1, c + 2, COLORSPACE_NONE);
                const std::vector<int> want =
                    grey(format) ? std::vector<int>{40, 0, 0} : std::vector<int>{40, 150, 220};
                ASSERT_EQ((std::vector<int>{c[0], c[1], c[2]}), want) << x << "," << y;
            }
        }
    }
    // The spare byte of RGB32 and the second byte of 16-bit grey are defined.
    const Image rgb32(2, 1, 1, 2, 3, FORMAT_RGB32);
    EXPECT_EQ(Bytes(rgb32.get_raw_data(), rgb32.get_raw_data() + 8),
              (Bytes{1, 2, 3, 0, 1, 2, 3, 0}));
    const Image grey16(2, 1, 9, 2, 3, FORMAT_GRAYSCALE_16);
    EXPECT_EQ(Bytes(grey16.get_raw_data(), grey16.get_raw_data() + 4), (Bytes{9, 0, 9, 0}));
}

TEST(ImageBuffers, RgbAndYuvColoursAreWrittenInTheImagesOwnFormat) {
    const unsigned w = 6, h = 4;
    unsigned char y, cb, cr, g, v, vw, vx, yy, u, vv;
    ColorspaceConverter::rgb_to_ycbcr_pixel(200, 100, 50, &y, &cb, &cr);
    ColorspaceConverter::rgb_to_grayscale_pixel(200, 100, 50, &g);
    ColorspaceConverter::rgb_to_vwx_pixel(200, 100, 50, &v, &vw, &vx);
    ColorspaceConverter::rgb_to_yuv_pixel(200, 100, 50, &yy, &u, &vv);
    for (ColorFormat format : all_formats()) {
        SCOPED_TRACE(name_of(format));
        Image image(w, h, 0, 0, 0, format);
        // The last pixel: any write of a foreign layout would leave the buffer.
        image.set_rgb(w - 1, h - 1, 200, 100, 50);
        unsigned char c[3] = {0, 0, 0};
        image.get_pixel(w - 1, h - 1, c, c + 1, c + 2, COLORSPACE_NONE);
        std::vector<int> want;
        switch (colorspace_of(format)) {
        case COLORSPACE_RGB:
            want = {200, 100, 50};
            break;
        case COLORSPACE_YCBCR:
            want = {y, cb, cr};
            break;
        case COLORSPACE_GRAYSCALE:
            want = {g, 0, 0};
            break;
        case COLORSPACE_VWX:
            want = {v, vw, vx};
            break;
        default:
            want = {yy, u, vv};
            break;
        }
        EXPECT_EQ((std::vector<int>{c[0], c[1], c[2]}), want);

        // set_yuv of the YUV form of that colour gives (nearly) the same pixel.
        Image other(w, h, 0, 0, 0, format);
        other.set_yuv(w - 1, h - 1, yy, u, vv);
        unsigned char d[3] = {0, 0, 0};
        other.get_pixel_rgb(w - 1, h - 1, d, d + 1, d + 2);
        if (format == FORMAT_YUV) {
            other.get_pixel(w - 1, h - 1, d, d + 1, d + 2, COLORSPACE_NONE);
            EXPECT_EQ((std::vector<int>{d[0], d[1], d[2]}), (std::vector<int>{yy, u, vv}));
        } else if (!grey(format) && format != FORMAT_VWX) {
            // Chroma centred on 0 clamps negative values, so only the red end survives well.
            EXPECT_NEAR(d[0], 200, 40);
        }
        image.set_pixel_bounded_rgb(w, 0, 1, 2, 3, COLORSPACE_NONE);
        image.set_pixel_bounded_rgb(0, h, 1, 2, 3, COLORSPACE_NONE);
    }
}

TEST(ImageBuffers, CopyBufferKeepsAnEqualSizedBufferAndResetsTheFrameData) {
    const unsigned w = 8, h = 6;
    const Bytes frame = test_support::random_bytes(w * h * 3, 1);
    CameraParameters* camera = new CameraParameters();
    camera->set_camera_center(3, 4);
    Image image(w, h, FORMAT_RGB24, nullptr, FORMAT_UNSPECIFIED, 12.5, camera);
    EXPECT_EQ(image.get_timestamp(), 12.5);
    ASSERT_NE(image.get_camera_parameters(), nullptr);
    EXPECT_NE(image.get_camera_parameters(), camera); // its own copy
    camera->remove_ref();
    unsigned char* buffer = image.get_raw_data();

    ASSERT_EQ(image.copy_buffer(w, h, FORMAT_RGB24, frame.data(), FORMAT_UNSPECIFIED),
              RESULT_SUCCESS);
    EXPECT_EQ(image.get_raw_data(), buffer);
    EXPECT_EQ(Bytes(buffer, buffer + frame.size()), frame);
    EXPECT_EQ(image.get_timestamp(), 0.0);
    EXPECT_EQ(image.get_camera_parameters(), nullptr);

    ASSERT_EQ(image.copy_buffer(w, h, FORMAT_RGB24, frame.data(), FORMAT_GRAYSCALE),
              RESULT_SUCCESS);
    Bytes grey(w * h);
    ColorspaceConverter::rgb24_to_y800(w, h, frame.data(), grey.data());
    EXPECT_EQ(Bytes(image.get_raw_data(), image.get_raw_data() + w * h), grey);
    EXPECT_EQ(image.copy_buffer(w, h, FORMAT_RGB24, nullptr, FORMAT_RGB24),
              RESULT_INVALID_ARGUMENT);

    // From a buffer inside the image itself, into another format.
    Image self(w, h, FORMAT_RGB24, frame.data());
    ASSERT_EQ(self.copy_buffer(w, h, FORMAT_RGB24, self.get_raw_data(), FORMAT_GRAYSCALE),
              RESULT_SUCCESS);
    EXPECT_EQ(Bytes(self.get_raw_data(), self.get_raw_data() + w * h), grey);
}

TEST(ImageBuffers, ConvertReplacesTheBufferOnlyOnSuccess) {
    const unsigned w = 4, h = 2;
    const Bytes frame = test_support::random_bytes(w * h * 3, 2);
    Image image(w, h, FORMAT_RGB24, frame.data());
    {
        test_support::LogRecorder quiet("Vudaviz.Core.Resource.ColorspaceConverter");
        EXPECT_EQ(image.convert(FORMAT_VWX), RESULT_NOT_IMPLEMENTED);
    }
    EXPECT_EQ(image.get_format(), FORMAT_RGB24);
    EXPECT_EQ(Bytes(image.get_raw_data(), image.get_raw_data() + frame.size()), frame);
    EXPECT_EQ(image.convert(FORMAT_UNSPECIFIED), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(image.convert(FORMAT_RGB24), RESULT_SUCCESS);
    ASSERT_EQ(image.convert(FORMAT_RGB32), RESULT_SUCCESS);
    EXPECT_EQ(image.get_data_size(), w * h * 4);
    unsigned char c[3];
    image.get_pixel(3, 1, c, c + 1, c + 2, COLORSPACE_NONE);
    EXPECT_EQ((Bytes{c[0], c[1], c[2]}), Bytes(frame.begin() + 21, frame.begin() + 24));
}

TEST(ImageBuffers, CopyBufferWithoutAConversionWritesNothing) {
    // Grey pictures have no conversion into I420: no image of that format may come out of one
    // with pixels nobody wrote.
    const unsigned w = 8, h = 4;
    const Bytes grey = test_support::random_bytes(w * h, 4);
    test_support::LogRecorder quiet("Vudaviz.Core.Resource.ColorspaceConverter");
    Image made(w, h, FORMAT_I420, grey.data(), FORMAT_GRAYSCALE);
    EXPECT_EQ(made.get_format(), FORMAT_UNSPECIFIED);
    EXPECT_EQ(made.get_raw_data(), nullptr);
    EXPECT_EQ(made.get_width(), 0u);

    const Bytes frame = test_support::random_bytes(w * h * 3, 5);
    Image image(w, h, FORMAT_RGB24, frame.data());
    EXPECT_EQ(image.copy_buffer(w, h, FORMAT_GRAYSCALE, grey.data(), FORMAT_I420),
              RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(image.get_format(), FORMAT_RGB24);
    EXPECT_EQ(Bytes(image.get_raw_data(), image.get_raw_data() + frame.size()), frame);

    // Nor a grey copy of an I420 picture.
    Image i420(w, h, FORMAT_I420);
    i420.clear();
    Image as_grey(i420, FORMAT_GRAYSCALE);
    EXPECT_EQ(as_grey.get_format(), FORMAT_UNSPECIFIED);
    EXPECT_EQ(as_grey.get_raw_data(), nullptr);
}

TEST(ImageBuffers, CopiesComparisonAndEmptyImages) {
    const Bytes frame = test_support::random_bytes(4 * 4 * 3, 3);
    CameraParameters* camera = new CameraParameters();
    Image a(4, 4, FORMAT_RGB24, frame.data(), FORMAT_UNSPECIFIED, 3.0, camera);
    camera->remove_ref();
    Image b(a);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(b.get_timestamp(), 3.0);
    EXPECT_NE(b.get_camera_parameters(), nullptr);
    b.set_timestamp(9.0);
    b.set_camera_parameters(nullptr);
    EXPECT_TRUE(a == b); // timestamps and cameras are not compared
    b.set_pixel(0, 0, frame[0] ^ 1, frame[1], frame[2], COLORSPACE_NONE);
    EXPECT_TRUE(a != b);

    Image grey(a, FORMAT_GRAYSCALE);
    EXPECT_EQ(grey.get_format(), FORMAT_GRAYSCALE);
    EXPECT_FALSE(grey == a);

    a = a; // assignment to itself keeps everything
    EXPECT_EQ(a.get_timestamp(), 3.0);
    EXPECT_NE(a.get_camera_parameters(), nullptr);
    a.copy(a, FORMAT_GRAYSCALE);
    EXPECT_TRUE(a == grey);
    EXPECT_EQ(a.get_timestamp(), 3.0);

    const Image empty;
    b.copy(empty, FORMAT_UNSPECIFIED);
    EXPECT_EQ(b.get_raw_data(), nullptr);
    EXPECT_EQ(b.get_width(), 0u);
    EXPECT_EQ(b.get_format(), FORMAT_UNSPECIFIED);
    EXPECT_EQ(b.get_timestamp(), 0.0);
    EXPECT_EQ(b.get_camera_parameters(), nullptr);
    EXPECT_TRUE(b == empty);
    b = grey;
    EXPECT_TRUE(b == grey);

    Image* counted = new Image(2, 2, FORMAT_RGB24);
    EXPECT_EQ(counted->ref_count(), 1u);
    EXPECT_EQ(counted->add_ref(), 2u);
    EXPECT_EQ(counted->remove_ref(), 1u);
    EXPECT_EQ(counted->remove_ref(), 0u); // deleted here; the sanitizer sees a leak otherwise

    unsigned char* adopted = new unsigned char[12];
    b.acquire_buffer(2, 2, FORMAT_RGB24, adopted);
    EXPECT_EQ(b.get_raw_data(), adopted);
    EXPECT_EQ(b.get_data_size(), 12u);
}

TEST(ImagePixels, AddressingByFormat) {
    // Grey images hand out one component, whatever colour space is asked for.
    Image grey(4, 4, 0, 0, 0, FORMAT_GRAYSCALE);
    grey.set_pixel(1, 2, 99, 5, 5, COLORSPACE_RGB);
    unsigned char c[3] = {7, 7, 7};
    grey.get_pixel(1, 2, c, c + 1, c + 2, COLORSPACE_RGB);
    EXPECT_EQ((Bytes{c[0], c[1], c[2]}), (Bytes{99, 7, 7}));
    EXPECT_EQ(grey.get_raw_data()[2 * 4 + 1], 99);

    // UYVY: odd columns share the chroma of the column before.
    Image uyvy(4, 2, 16, 128, 128, FORMAT_UYVY);
    uyvy.set_pixel(3, 1, 50, 60, 70, COLORSPACE_NONE);
    const unsigned char* p = uyvy.get_raw_data() + (1 * 4 + 2) * 2;
    EXPECT_EQ((Bytes{p[0], p[1], p[2], p[3]}), (Bytes{60, 16, 70, 50}));
    uyvy.get_pixel(2, 1, c, c + 1, c + 2, COLORSPACE_NONE);
    EXPECT_EQ((Bytes{c[0], c[1], c[2]}), (Bytes{16, 60, 70}));

    // IYUV: one chroma sample per 2 x 2 block; the fast forms address the same bytes.
    Image iyuv(4, 4, 16, 128, 128, FORMAT_IYUV);
    iyuv.set_pixel(3, 3, 90, 10, 20, COLORSPACE_NONE);
    const unsigned char* b = iyuv.get_raw_data();
    EXPECT_EQ(b[15], 90);
    EXPECT_EQ(b[16 + 3], 10);
    EXPECT_EQ(b[16 + 4 + 3], 20);
    iyuv.get_pixel_iyuv_fast(2, 2, c, c + 1, c + 2);
    EXPECT_EQ((Bytes{c[0], c[1], c[2]}), (Bytes{16, 10, 20}));

    // Conversion on the way in and out.
    Image rgb(2, 2, 0, 0, 0, FORMAT_RGB24);
    rgb.set_ycbcr(1, 1, 16, 128, 128);
    rgb.get_pixel_ycbcr(1, 1, c, c + 1, c + 2);
    EXPECT_EQ((Bytes{c[0], c[1], c[2]}), (Bytes{16, 128, 128}));
    rgb.set_pixel_rgb24_fast(0, 1, 255, 255, 255);
    unsigned char g = 0;
    rgb.get_pixel_grayscale(0, 1, &g);
    EXPECT_EQ(g, 255);
    rgb.set_pixel_component(0, 1, 7, 1, COLORSPACE_RGB);
    rgb.get_pixel_rgb24_fast(0, 1, c, c + 1, c + 2);
    EXPECT_EQ((Bytes{c[0], c[1], c[2]}), (Bytes{255, 7, 255}));
    rgb.set_pixel_component(0, 1, 1, 3, COLORSPACE_RGB); // no fourth component
    rgb.get_pixel_rgb24_fast(0, 1, c, c + 1, c + 2);
    EXPECT_EQ((Bytes{c[0], c[1], c[2]}), (Bytes{255, 7, 255}));

    // 16-bit grey keeps whole samples; reading as bytes saturates.
    Image g16(2, 1, FORMAT_GRAYSCALE_16, Bytes{0x34, 0x12, 200, 0}.data());
    g16.get_pixel(0, 0, c, c + 1, c + 2, COLORSPACE_NONE);
    EXPECT_EQ(c[0], 255);
    g16.get_pixel(1, 0, c, c + 1, c + 2, COLORSPACE_NONE);
    EXPECT_EQ(c[0], 200);
}
