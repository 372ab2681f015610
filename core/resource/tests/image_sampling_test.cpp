#include "conversion_test_support.h"

#include <crvresource/camera_parameters.h>
#include <crvresource/image.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Vudaviz;
using test_support::Bytes;

namespace {

// Truncated mean of each fx x fy block of a packed picture of n components of `bytes` bytes
// (1 or 2, little-endian), computed straight from the buffer.
Bytes block_means(const Bytes& src, unsigned w, unsigned h, unsigned n, unsigned bytes, unsigned fx,
                  unsigned fy) {
    const unsigned tw = w / fx, th = h / fy;
    Bytes out(size_t(tw) * th * n * bytes);
    for (unsigned ty = 0; ty < th; ++ty) {
        for (unsigned tx = 0; tx < tw; ++tx) {
            for (unsigned k = 0; k < n; ++k) {
                uint64_t sum = 0;
                for (unsigned j = 0; j < fy; ++j) {
                    for (unsigned i = 0; i < fx; ++i) {
                        const size_t at = ((size_t(ty * fy + j) * w + tx * fx + i) * n + k) * bytes;
                        sum += bytes == 1 ? src[at] : src[at] | (src[at + 1] << 8);
                    }
                }
                const uint64_t mean = sum / (fx * fy);
                const size_t to = ((size_t(ty) * tw + tx) * n + k) * bytes;
                out[to] = uint8_t(mean & 0xFF);
                if (bytes == 2) {
                    out[to + 1] = uint8_t(mean >> 8);
                }
            }
        }
    }
    return out;
}

Bytes bytes_of(const Image& image) {
    return Bytes(image.get_raw_data(), image.get_raw_data() + image.get_data_size());
}

} // namespace

TEST(ImageSampling, DownSampleIsTheTruncatedBlockMean) {
    const unsigned w = 37, h = 23; // leftover columns and rows are dropped
    const struct {
        ColorFormat format;
        unsigned n, bytes;
    } formats[] = {
        {FORMAT_RGB24, 3, 1}, {FORMAT_GRAYSCALE, 1, 1},    {FORMAT_RGB32, 4, 1},
        {FORMAT_IYU2, 3, 1},  {FORMAT_GRAYSCALE_16, 1, 2},
    };
    const unsigned factors[][2] = {{1, 1},   {2, 2}, {3, 3}, {2, 3}, {4, 1},
                                   {37, 23}, {5, 7}, {6, 2}, {5, 5}};
    for (const auto& f : formats) {
        const Bytes src = test_support::random_bytes(size_t(w) * h * f.n * f.bytes, f.format);
        for (const auto& factor : factors) {
            SCOPED_TRACE(std::to_string(f.format) + " by " + std::to_string(factor[0]) + "x" +
                         std::to_string(factor[1]));
            const Image image(w, h, f.format, src.data());
            Image target;
            ASSERT_EQ(image.down_sample_copy(factor[0], factor[1], &target, false), RESULT_SUCCESS);
            EXPECT_EQ(target.get_width(), w / factor[0]);
            EXPECT_EQ(target.get_height(), h / factor[1]);
            EXPECT_EQ(bytes_of(target), block_means(src, w, h, f.n, f.bytes, factor[0], factor[1]));
        }
    }
}

// The camera road's 2 x 2 reduction of 3-byte pixels goes four target pixels at a time: every
// row length, so that every leftover count meets the rest of the row, and the brightest blocks,
// whose sums need ten bits.
TEST(ImageSampling, DownSampleByTwoOfThreeBytePixelsAtEveryRowLength) {
    for (ColorFormat format : {FORMAT_RGB24, FORMAT_IYU2}) {
        for (unsigned w = 2; w <= 42; ++w) {
            const unsigned h = 5;
            Bytes src = test_support::random_bytes(size_t(w) * h * 3, w);
            std::fill(src.begin(), src.begin() + std::min<size_t>(src.size(), 18), 0xFF);
            SCOPED_TRACE(std::to_string(format) + ", " + std::to_string(w) + " wide");
            const Image image(w, h, format, src.data());
            Image target;
            ASSERT_EQ(image.down_sample_copy(2, 2, &target, false), RESULT_SUCCESS);
            EXPECT_EQ(bytes_of(target), block_means(src, w, h, 3, 1, 2, 2));
        }
    }
    const unsigned w = 640, h = 480;
    const Bytes src = test_support::random_bytes(size_t(w) * h * 3, 7);
    Image frame(w, h, FORMAT_RGB24, src.data());
    ASSERT_EQ(frame.down_sample(2, 2, false), RESULT_SUCCESS);
    EXPECT_EQ(bytes_of(frame), block_means(src, w, h, 3, 1, 2, 2));
}

TEST(ImageSampling, DownSampleOfLargeBlocks) {
    // Blocks of more than 65535 pixels, whose sums are divided another way.
    const unsigned w = 600, h = 260;
    const Bytes src = test_support::random_bytes(size_t(w) * h, 21);
    const Image image(w, h, FORMAT_GRAYSCALE, src.data());
    for (const auto& factor : {std::pair{255u, 257u}, std::pair{260u, 260u}}) {
        Image target;
        ASSERT_EQ(image.down_sample_copy(factor.first, factor.second, &target, false),
                  RESULT_SUCCESS);
        EXPECT_EQ(bytes_of(target), block_means(src, w, h, 1, 1, factor.first, factor.second));
    }
}

TEST(ImageSampling, DownSampleOfPlanesAndSharedChroma) {
    const unsigned w = 12, h = 8;
    // Three full planes: each is reduced on its own.
    const Bytes yuv = test_support::random_bytes(size_t(w) * h * 3, 11);
    Image planes(w, h, FORMAT_YUV, yuv.data());
    ASSERT_EQ(planes.down_sample(2, 2, false), RESULT_SUCCESS);
    for (int k = 0; k < 3; ++k) {
        const Bytes plane(yuv.begin() + k * w * h, yuv.begin() + (k + 1) * w * h);
        const Bytes reduced(planes.get_raw_data() + k * 24, planes.get_raw_data() + (k + 1) * 24);
        EXPECT_EQ(reduced, block_means(plane, w, h, 1, 1, 2, 2)) << "plane " << k;
    }

    // IYUV: the luminance is the block mean; a chroma sample shared by four target pixels holds
    // the mean written last, that of the block's bottom-right target pixel.
    const Bytes iyuv = test_support::random_bytes(size_t(w) * h * 3 / 2, 12);
    Image camera(w, h, FORMAT_IYUV, iyuv.data());
    Image reduced;
    ASSERT_EQ(camera.down_sample_copy(2, 2, &reduced, false), RESULT_SUCCESS);
    const Bytes luma(iyuv.begin(), iyuv.begin() + w * h);
    EXPECT_EQ(Bytes(reduced.get_raw_data(), reduced.get_raw_data() + 24),
              block_means(luma, w, h, 1, 1, 2, 2));
    for (unsigned cy = 0; cy < 2; ++cy) {
        for (unsigned cx = 0; cx < 3; ++cx) {
            // Target pixel (2cx+1, 2cy+1) averages source pixels (4cx+2..4cx+3, 4cy+2..4cy+3),
            // whose chroma is the one source sample (2cx+1, 2cy+1).
            const uint8_t u = iyuv[w * h + (2 * cy + 1) * 6 + 2 * cx + 1];
            const uint8_t v = iyuv[w * h + 24 + (2 * cy + 1) * 6 + 2 * cx + 1];
            EXPECT_EQ(reduced.get_raw_data()[24 + cy * 3 + cx], u);
            EXPECT_EQ(reduced.get_raw_data()[24 + 6 + cy * 3 + cx], v);
        }
    }
}

TEST(ImageSampling, InPlaceReductionKeepsFrameDataAndRefusesZeroFactors) {
    const Bytes frame = test_support::random_bytes(640 * 480 * 3, 5);
    CameraParameters* camera = new CameraParameters();
    Image image(640, 480, FORMAT_RGB24, frame.data(), FORMAT_UNSPECIFIED, 4.5, camera);
    camera->remove_ref();
    for (const auto& zero : {std::pair{0u, 2u}, std::pair{2u, 0u}}) {
        EXPECT_EQ(image.down_sample(zero.first, zero.second, false), RESULT_INVALID_ARGUMENT);
        Image target;
        EXPECT_EQ(image.down_sample_copy(zero.first, zero.second, &target, false),
                  RESULT_INVALID_ARGUMENT);
    }
    EXPECT_EQ(bytes_of(image), frame);
    ASSERT_EQ(image.down_sample(3, 3, false), RESULT_SUCCESS);
    EXPECT_EQ(image.get_width(), 213u);
    EXPECT_EQ(image.get_height(), 160u);
    EXPECT_EQ(bytes_of(image), block_means(frame, 640, 480, 3, 1, 3, 3));
    EXPECT_EQ(image.get_timestamp(), 4.5);
    EXPECT_NE(image.get_camera_parameters(), nullptr);

    Image unformatted;
    Image target;
    EXPECT_EQ(unformatted.down_sample_copy(2, 2, &target, false), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(image.down_sample_copy(2, 2, nullptr, false), RESULT_INVALID_ARGUMENT);
}

TEST(ImageSampling, UpSampleReplicatesPixels) {
    const Bytes src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (ColorFormat format : {FORMAT_RGB24, FORMAT_VWX}) {
        Image image(2, 2, format, src.data());
        ASSERT_EQ(image.up_sample(2, 3), RESULT_SUCCESS);
        ASSERT_EQ(image.get_width(), 4u);
        ASSERT_EQ(image.get_height(), 6u);
        for (unsigned y = 0; y < 6; ++y) {
            for (unsigned x = 0; x < 4; ++x) {
                unsigned char c[3];
                image.get_pixel(x, y, c, c + 1, c + 2, COLORSPACE_NONE);
                const size_t s = ((y / 3) * 2 + x / 2) * 3;
                EXPECT_EQ((Bytes{c[0], c[1], c[2]}), Bytes(src.begin() + s, src.begin() + s + 3));
            }
        }
    }
    // IYUV: each target pixel takes its source pixel's luminance and chroma.
    const Bytes iyuv = test_support::random_bytes(4 * 2 * 3 / 2, 6);
    const Image small(4, 2, FORMAT_IYUV, iyuv.data());
    Image large;
    ASSERT_EQ(small.up_sample_copy(3, 2, &large), RESULT_SUCCESS);
    for (unsigned y = 0; y < 4; ++y) {
        for (unsigned x = 0; x < 12; ++x) {
            unsigned char a[3], b[3];
            large.get_pixel(x, y, a, a + 1, a + 2, COLORSPACE_NONE);
            small.get_pixel(x / 3, y / 2, b, b + 1, b + 2, COLORSPACE_NONE);
            EXPECT_EQ(a[0], b[0]);
            // Chroma holds the last of the source pixels written into its 2 x 2 block.
            unsigned char last[3];
            small.get_pixel(std::min(11u, x / 2 * 2 + 1) / 3, (y / 2 * 2 + 1) / 2, last, last + 1,
                            last + 2, COLORSPACE_NONE);
            EXPECT_EQ(a[1], last[1]);
            EXPECT_EQ(a[2], last[2]);
        }
    }
    ASSERT_EQ(small.up_sample_copy(0, 2, &large), RESULT_SUCCESS);
    EXPECT_EQ(large.get_width(), 0u);
}

TEST(ImageSampling, CropAtTheEdges) {
    const unsigned w = 20, h = 10;
    const Bytes frame = test_support::random_bytes(w * h * 3, 7);
    const struct {
        unsigned x0, y0, x1, y1;
        unsigned long result;
    } cases[] = {
        {0, 0, w, h, RESULT_SUCCESS},
        {w - 1, h - 1, w, h, RESULT_SUCCESS},
        {3, 2, 11, 9, RESULT_SUCCESS},
        {5, 5, 5, 7, RESULT_SUCCESS},
        {0, 0, w + 1, h, RESULT_INVALID_ARGUMENT},
        {0, 0, w, h + 1, RESULT_INVALID_ARGUMENT},
        {10, 0, 5, h, RESULT_INVALID_ARGUMENT},
        {0, 6, w, 5, RESULT_INVALID_ARGUMENT},
    };
    for (ColorFormat format : {FORMAT_RGB24, FORMAT_IYUV, FORMAT_UYVY, FORMAT_YUV}) {
        const Bytes pixels =
            test_support::random_bytes(calculate_format_buffer_size(w, h, format), 7);
        const Image source(w, h, format, pixels.data());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(format) + " " + std::to_string(c.x0) + "," +
                         std::to_string(c.y0) + "-" + std::to_string(c.x1) + "," +
                         std::to_string(c.y1));
            CameraParameters* camera = new CameraParameters();
            Image image(source);
            image.set_timestamp(2.0);
            image.set_camera_parameters(camera);
            camera->remove_ref();
            ASSERT_EQ(image.crop(c.x0, c.y0, c.x1, c.y1), c.result);
            if (c.result != RESULT_SUCCESS) {
                EXPECT_TRUE(image == source);
                EXPECT_EQ(image.get_timestamp(), 2.0);
                continue;
            }
            EXPECT_EQ(image.get_width(), c.x1 - c.x0);
            EXPECT_EQ(image.get_height(), c.y1 - c.y0);
            EXPECT_EQ(image.get_timestamp(), 0.0);
            EXPECT_EQ(image.get_camera_parameters(), nullptr);
            {
                // Every pixel is the one of the rectangle (the luminance alone where chroma is
                // shared by neighbours, whose grouping the crop shifts).
                const int n = format == FORMAT_RGB24 || format == FORMAT_YUV ? 3 : 1;
                for (unsigned y = c.y0; y < c.y1; ++y) {
                    for (unsigned x = c.x0; x < c.x1; ++x) {
                        unsigned char a[3], b[3];
                        image.get_pixel(x - c.x0, y - c.y0, a, a + 1, a + 2, COLORSPACE_NONE);
                        source.get_pixel(x, y, b, b + 1, b + 2, COLORSPACE_NONE);
                        ASSERT_EQ(Bytes(a, a + n), Bytes(b, b + n)) << x << "," << y;
                    }
                }
            }
        }
    }
    Image source(w, h, FORMAT_RGB24, frame.data());
    EXPECT_EQ(source.crop_copy(0, 0, 1, 1, nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(ImageSampling, PastingWritesOnlyTheOverlap) {
    const unsigned W = 30, H = 20, w = 10, h = 10;
    const int offsets[][2] = {{-5, 15}, {25, -5}, {-5, -5}, {25, 15},    {10, 5},
                              {-10, 0}, {30, 0},  {0, 20},  {-100, -100}};
    const Bytes patch_rgb = test_support::random_bytes(w * h * 3, 8);
    for (ColorFormat format : {FORMAT_RGB24, FORMAT_GRAYSCALE, FORMAT_YUV}) {
        const Image patch(w, h, format, patch_rgb.data(), FORMAT_RGB24);
        for (const auto& o : offsets) {
            SCOPED_TRACE(std::to_string(format) + " at " + std::to_string(o[0]) + "," +
                         std::to_string(o[1]));
            Image target(W, H, 1, 2, 3, format);
            ASSERT_EQ(target.copy(o[0], o[1], patch), RESULT_SUCCESS);
            for (unsigned y = 0; y < H; ++y) {
                for (unsigned x = 0; x < W; ++x) {
                    const int i = int(x) - o[0], j = int(y) - o[1];
                    unsigned char want[3] = {1, 2, 3}, got[3] = {0, 0, 0};
                    if (i >= 0 && i < int(w) && j >= 0 && j < int(h)) {
                        patch.get_pixel(i, j, want, want + 1, want + 2, COLORSPACE_NONE);
                    }
                    target.get_pixel(x, y, got, got + 1, got + 2, COLORSPACE_NONE);
                    const int n = format == FORMAT_GRAYSCALE ? 1 : 3;
                    ASSERT_EQ(Bytes(got, got + n), Bytes(want, want + n)) << x << "," << y;
                }
            }
        }
    }
    Image rgb(4, 4, FORMAT_RGB24), grey(4, 4, FORMAT_GRAYSCALE);
    EXPECT_EQ(rgb.copy(0, 0, grey), RESULT_INVALID_ARGUMENT);
    // Pasting an image into itself, shifted, reads the original pixels.
    const Bytes self = test_support::random_bytes(4 * 4 * 3, 9);
    Image shifted(4, 4, FORMAT_RGB24, self.data());
    ASSERT_EQ(shifted.copy(1, 1, shifted), RESULT_SUCCESS);
    EXPECT_EQ(
        Bytes(shifted.get_raw_data() + (1 * 4 + 1) * 3, shifted.get_raw_data() + (1 * 4 + 4) * 3),
        Bytes(self.begin(), self.begin() + 9));
}
