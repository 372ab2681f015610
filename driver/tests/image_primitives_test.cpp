#include "image/image_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// A 3-byte-per-pixel image whose pixels are numbered (pixel n holds n, n + 100, n + 200 mod 256),
// rows `step` bytes apart with the gap filled with 0xEE.
struct Picture {
    int32_t width, height, step;
    std::vector<uint8_t> bytes;
    Picture(int32_t w, int32_t h, int32_t gap = 0) : width(w), height(h), step(3 * w + gap) {
        bytes.assign(static_cast<size_t>(step) * h, 0xEE);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    bytes[y * step + 3 * x + c] = static_cast<uint8_t>(y * w + x + 100 * c);
    }
    // The pixel number at (x, y).
    int At(int32_t x, int32_t y) const { return bytes[y * step + 3 * x]; }
    ImageSize Size() const { return {width, height}; }
};

TEST(MirrorTest, RowsPixelsOrBothAreExchangedWhole) {
    struct Case {
        int32_t width, height, axis;
        std::vector<int> expected; // pixel numbers, row by row
    };
    const Case cases[] = {
        {3, 3, 0, {6, 7, 8, 3, 4, 5, 0, 1, 2}},
        {3, 3, 1, {2, 1, 0, 5, 4, 3, 8, 7, 6}},
        {3, 3, 2, {8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {2, 2, 2, {3, 2, 1, 0}},
        {4, 1, 0, {0, 1, 2, 3}},
        {4, 1, 1, {3, 2, 1, 0}},
        {4, 1, 2, {3, 2, 1, 0}},
        {1, 3, 1, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " axis " << c.axis);
        Picture p(c.width, c.height, 5);
        ASSERT_EQ(ippStsNoErr, ippiMirror_8u_C3IR(p.bytes.data(), p.step, p.Size(), c.axis));
        std::vector<int> got;
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                got.push_back(p.At(x, y));
                // The three channels travel together.
                EXPECT_EQ(static_cast<uint8_t>(p.At(x, y) + 200), p.bytes[y * p.step + 3 * x + 2]);
            }
            for (int32_t g = 3 * c.width; g < p.step; ++g)
                EXPECT_EQ(0xEE, p.bytes[y * p.step + g]) << "the gap is not touched";
        }
        EXPECT_EQ(c.expected, got);
    }

    // The test picture's size: row 0 with row 479, row 239 with row 240.
    std::vector<uint8_t> big(640 * 480 * 3);
    for (int32_t y = 0; y < 480; ++y)
        std::fill_n(&big[y * 1920], 1920, static_cast<uint8_t>(y));
    ASSERT_EQ(ippStsNoErr, ippiMirror_8u_C3IR(big.data(), 1920, {640, 480}, 0));
    EXPECT_EQ(479 & 0xFF, big[0]);
    EXPECT_EQ(0, big[479 * 1920 + 1919]);
    EXPECT_EQ(240 & 0xFF, big[239 * 1920 + 5]);
    EXPECT_EQ(239, big[240 * 1920 + 5]);
}

TEST(MirrorTest, RefusedCallsChangeNothing) {
    Picture p(3, 2);
    const auto before = p.bytes;
    struct Case {
        uint8_t* image;
        int32_t step;
        ImageSize size;
        int32_t axis;
        IppStatus status;
    };
    const Case cases[] = {
        {nullptr, 9, {3, 2}, 0, ippStsNullPtrErr},
        {p.bytes.data(), 0, {0, 2}, 0, ippStsStepErr}, // step before size
        {p.bytes.data(), 9, {0, 2}, 0, ippStsSizeErr},
        {p.bytes.data(), 9, {3, 0}, 9, ippStsSizeErr}, // size before axis
        {p.bytes.data(), 9, {3, 2}, 3, ippStsMirrorFlipErr},
        {p.bytes.data(), 9, {3, 2}, -1, ippStsMirrorFlipErr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, ippiMirror_8u_C3IR(c.image, c.step, c.size, c.axis));
        EXPECT_EQ(before, p.bytes);
    }
}

TEST(SwapChannelsTest, AnyOrderWorksInPlaceWithOrWithoutRowGaps) {
    struct Case {
        int32_t order[3];
        uint8_t expected[3];
    };
    const Case cases[] = {
        {{2, 1, 0}, {30, 20, 10}},
        {{0, 0, 0}, {10, 10, 10}},
        {{1, 2, 0}, {20, 30, 10}},
        {{0, 1, 2}, {10, 20, 30}},
    };
    for (const auto& c : cases) {
        for (int gap : {0, 2}) {
            SCOPED_TRACE(testing::Message()
                         << c.order[0] << c.order[1] << c.order[2] << " gap " << gap);
            // 7 pixels a row: the unrolled groups of three and the rest.
            const int32_t w = 7, h = 3, step = 3 * w + gap;
            std::vector<uint8_t> image(static_cast<size_t>(step) * h, 0xEE);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    image[y * step + 3 * x] = 10;
                    image[y * step + 3 * x + 1] = 20;
                    image[y * step + 3 * x + 2] = 30;
                }
            ASSERT_EQ(ippStsNoErr, ippiSwapChannels_8u_C3IR(image.data(), step, {w, h}, c.order));
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x)
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(c.expected[k], image[y * step + 3 * x + k]) << x << "," << y;
                for (int32_t g = 3 * w; g < step; ++g)
                    EXPECT_EQ(0xEE, image[y * step + g]);
            }
        }
    }
}

TEST(SwapChannelsTest, RefusedCallsChangeNothing) {
    Picture p(2, 2);
    const auto before = p.bytes;
    const int32_t good[3] = {2, 1, 0}, bad_first[3] = {3, 1, 0}, bad_last[3] = {0, 1, -1};
    EXPECT_EQ(ippStsChannelOrderErr,
              ippiSwapChannels_8u_C3IR(p.bytes.data(), 6, {2, 2}, bad_first));
    EXPECT_EQ(ippStsChannelOrderErr, ippiSwapChannels_8u_C3IR(p.bytes.data(), 6, {2, 2}, bad_last));
    EXPECT_EQ(ippStsNullPtrErr, ippiSwapChannels_8u_C3IR(p.bytes.data(), 6, {2, 2}, nullptr));
    EXPECT_EQ(ippStsNullPtrErr, ippiSwapChannels_8u_C3IR(nullptr, 6, {2, 2}, good));
    EXPECT_EQ(ippStsSizeErr, ippiSwapChannels_8u_C3IR(p.bytes.data(), 0, {0, 2}, good))
        << "size before step";
    EXPECT_EQ(ippStsStepErr, ippiSwapChannels_8u_C3IR(p.bytes.data(), 0, {2, 2}, bad_first))
        << "step before order";
    EXPECT_EQ(before, p.bytes);
}

std::vector<uint8_t> Convert(const std::vector<uint8_t>& rgb, int32_t width, int32_t height,
                             int32_t destination_step) {
    std::vector<uint8_t> out(static_cast<size_t>(destination_step) * height, 0xEE);
    EXPECT_EQ(ippStsNoErr, ippiRGBToYUV422_8u_C3C2R(rgb.data(), 3 * width, out.data(),
                                                    destination_step, {width, height}));
    return out;
}

TEST(RgbToYuv422Test, KnownColoursGiveTheirBytes) {
    struct Case {
        const char* name;
        uint8_t r, g, b;
        uint8_t expected[4];
    };
    const Case cases[] = {
        {"white", 255, 255, 255, {255, 128, 255, 128}},
        {"black", 0, 0, 0, {0, 128, 0, 128}},
        {"red (V clamped)", 255, 0, 0, {76, 90, 76, 255}},
        {"blue", 0, 0, 255, {29, 239, 29, 102}},
        {"green (V clamped at 0)", 0, 255, 0, {149, 54, 149, 0}},
        {"cyan", 0, 255, 255, {178, 165, 178, 0}},
        {"yellow (U at its floor)", 255, 255, 0, {225, 17, 225, 153}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = Convert({c.r, c.g, c.b, c.r, c.g, c.b}, 2, 1, 4);
        EXPECT_EQ(std::vector<uint8_t>(c.expected, c.expected + 4), out);
    }
}

TEST(RgbToYuv422Test, AnOddWidthEndsWithYAndUOnly) {
    // Width 1: each row gives Y, U and nothing more.
    auto out = Convert({0, 0, 255, 255, 255, 255}, 1, 2, 4);
    EXPECT_EQ((std::vector<uint8_t>{29, 239, 0xEE, 0xEE, 255, 128, 0xEE, 0xEE}), out);
    // Width 3: a pair, then the last pixel alone.
    out = Convert({255, 0, 0, 255, 0, 0, 0, 0, 0}, 3, 1, 8);
    EXPECT_EQ((std::vector<uint8_t>{76, 90, 76, 255, 0, 128, 0xEE, 0xEE}), out);
}

TEST(RgbToYuv422Test, WithinOneOfTheDoubleReference) {
    std::mt19937 random(518);
    const int32_t width = 64, height = 16;
    std::vector<uint8_t> rgb(width * height * 3);
    for (auto& v : rgb)
        v = static_cast<uint8_t>(random());
    auto out = Convert(rgb, width, height, 2 * width);
    int worst = 0;
    for (int32_t i = 0; i < width * height; i += 2) {
        const uint8_t* p = &rgb[i * 3];
        auto luma = [](const uint8_t* q) { return 0.299 * q[0] + 0.587 * q[1] + 0.114 * q[2]; };
        double y0 = luma(p), y1 = luma(p + 3);
        double u = 0.492 * ((p[2] + p[5]) / 2.0 - (y0 + y1) / 2.0) + 128;
        double v = std::clamp(0.877 * ((p[0] + p[3]) / 2.0 - (y0 + y1) / 2.0) + 128, 0.0, 255.0);
        const uint8_t* q = &out[i * 2];
        for (auto [got, want] :
             {std::pair<int, double>{q[0], y0}, {q[1], u}, {q[2], y1}, {q[3], v}})
            worst = std::max(worst, static_cast<int>(std::ceil(std::abs(got - want) - 1e-9)));
    }
    EXPECT_LE(worst, 1);
}

TEST(RgbToYuv422Test, RefusedCallsWriteNothing) {
    std::vector<uint8_t> rgb(12, 9), out(8, 0xEE);
    const auto before = out;
    struct Case {
        const uint8_t* source;
        int32_t source_step;
        uint8_t* destination;
        int32_t destination_step;
        ImageSize size;
        IppStatus status;
    };
    const Case cases[] = {
        {nullptr, 6, out.data(), 4, {2, 2}, ippStsNullPtrErr},
        {rgb.data(), 6, nullptr, 4, {2, 2}, ippStsNullPtrErr},
        {rgb.data(), 0, out.data(), 4, {0, 2}, ippStsSizeErr},
        {rgb.data(), 6, out.data(), 0, {2, 2}, ippStsStepErr},
        {rgb.data(), 0, out.data(), 4, {2, 2}, ippStsStepErr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, ippiRGBToYUV422_8u_C3C2R(c.source, c.source_step, c.destination,
                                                     c.destination_step, c.size));
        EXPECT_EQ(before, out);
    }
}

} // namespace
