#include "image/image_library.h"

#include "platform/kernel/kernel_test_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

struct Image {
    int32_t width, height, channels, step;
    std::vector<uint8_t> bytes;
    Image(int32_t w, int32_t h, int32_t c, uint8_t fill = 0, int32_t gap = 0)
        : width(w), height(h), channels(c), step(w * c + gap),
          bytes(static_cast<size_t>(w * c + gap) * h, fill) {}
    uint8_t& At(int32_t x, int32_t y, int32_t c = 0) { return bytes[y * step + x * channels + c]; }
    ImageSize Size() const { return {width, height}; }
    void Randomise(std::mt19937& random) {
        for (auto& b : bytes)
            b = static_cast<uint8_t>(random());
    }
};

IppStatus Resize(const Image& source, ImageRect roi, Image& destination, double fx, double fy,
                 int32_t interpolation = IPPI_INTER_LINEAR) {
    auto call = source.channels == 1 ? ippiResize_8u_C1R : ippiResize_8u_C4R;
    return call(source.bytes.data(), source.Size(), source.step, roi, destination.bytes.data(),
                destination.step, destination.Size(), fx, fy, interpolation);
}

ImageRect Whole(const Image& image) {
    return {0, 0, image.width, image.height};
}

class ResizeTest : public KernelTest {};

TEST_F(ResizeTest, SmallEnlargementGivesTheFixedPointValues) {
    // 2 x 2 doubled: weights 5461 and 10922 in 1/16384, rounded in two stages.
    const std::vector<uint8_t> expected = {0,   33,  67, 100, 67,  72,  76, 81,
                                           133, 110, 86, 63,  200, 148, 96, 44};
    for (int32_t channels : {1, 4}) {
        SCOPED_TRACE(channels);
        Image source(2, 2, channels);
        const uint8_t values[4] = {0, 100, 200, 44};
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < channels; ++c)
                source.At(i % 2, i / 2, c) = values[i];
        Image out(4, 4, channels, 0xEE);
        ASSERT_EQ(ippStsNoErr, Resize(source, Whole(source), out, 2.0, 2.0));
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < channels; ++c)
                EXPECT_EQ(expected[i], out.At(i % 4, i / 4, c)) << i;
    }
}

// Two rows stretched to 257, and two columns: weights 0, 64, ... 16384 in 1/16384, the other
// way unchanged. Every pixel of every row and column is the rounded blend, through the
// eight-at-a-time passes and the one-at-a-time tails alike.
TEST_F(ResizeTest, EveryWeightGivesTheRoundedBlendAlongWholeRowsAndColumns) {
    auto horizontal = [](uint32_t left, uint32_t right, uint32_t r) {
        return (left * (16384u - r) + right * r + 128u) >> 8;
    };
    auto vertical = [](uint32_t upper, uint32_t lower, uint32_t a) {
        return (a * lower + (16384u - a) * upper + 524288u) >> 20;
    };
    std::mt19937 random(7);
    for (const bool across : {false, true})
        for (const int32_t channels : {1, 4}) {
            SCOPED_TRACE(testing::Message() << (across ? "columns " : "rows ") << channels);
            Image source(across ? 2 : 37, across ? 37 : 2, channels);
            source.Randomise(random);
            Image out(across ? 257 : 37, across ? 37 : 257, channels, 0xEE);
            ASSERT_EQ(ippStsNoErr, Resize(source, Whole(source), out, across ? 128.5 : 1.0,
                                          across ? 1.0 : 128.5));
            int wrong = 0;
            for (int32_t y = 0; y < out.height; ++y)
                for (int32_t x = 0; x < out.width; ++x)
                    for (int32_t c = 0; c < channels; ++c) {
                        uint32_t want;
                        if (across) {
                            const uint32_t h =
                                horizontal(source.At(0, y, c), source.At(1, y, c), 64u * x);
                            want = vertical(h, h, 0);
                        } else {
                            want = vertical(64u * source.At(x, 0, c), 64u * source.At(x, 1, c),
                                            64u * y);
                        }
                        if (out.At(x, y, c) != want && ++wrong <= 5)
                            ADD_FAILURE() << "row " << y << " x " << x << " channel " << c;
                    }
            EXPECT_EQ(0, wrong);
        }
}

TEST_F(ResizeTest, UnitFactorsCopyAndHalvingKeepsTheCorners) {
    std::mt19937 random(1);
    for (int32_t channels : {1, 4}) {
        SCOPED_TRACE(channels);
        Image source(17, 9, channels, 0, 3);
        source.Randomise(random);
        Image out(17, 9, channels, 0xEE, 5);
        ASSERT_EQ(ippStsNoErr, Resize(source, Whole(source), out, 1.0, 1.0));
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 17; ++x)
                for (int32_t c = 0; c < channels; ++c)
                    ASSERT_EQ(source.At(x, y, c), out.At(x, y, c)) << x << "," << y;
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t g = 17 * channels; g < out.step; ++g)
                EXPECT_EQ(0xEE, out.bytes[y * out.step + g]) << "row gap untouched";
    }
    Image big(320, 240, 4);
    big.Randomise(random);
    Image half(160, 120, 4, 0xEE);
    ASSERT_EQ(ippStsNoErr, Resize(big, Whole(big), half, 0.5, 0.5));
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(big.At(0, 0, c), half.At(0, 0, c));
        EXPECT_EQ(big.At(319, 239, c), half.At(159, 119, c));
        EXPECT_EQ(big.At(319, 0, c), half.At(159, 0, c));
    }
}

TEST_F(ResizeTest, AnInnerRoiResizesLikeTheSamePixelsAlone) {
    std::mt19937 random(2);
    Image source(40, 30, 4);
    source.Randomise(random);
    const ImageRect roi{5, 7, 20, 12};
    Image alone(20, 12, 4);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 20; ++x)
            for (int c = 0; c < 4; ++c)
                alone.At(x, y, c) = source.At(roi.x + x, roi.y + y, c);
    for (double f : {0.5, 1.3, 2.75}) {
        SCOPED_TRACE(f);
        Image a(60, 40, 4, 0xEE), b(60, 40, 4, 0xEE);
        ASSERT_EQ(ippStsNoErr, Resize(source, roi, a, f, f));
        ASSERT_EQ(ippStsNoErr, Resize(alone, Whole(alone), b, f, f));
        EXPECT_EQ(b.bytes, a.bytes);
    }
    // A ROI running past the image is cut to it.
    Image cut(30, 20, 4, 0xEE), tail(30, 20, 4, 0xEE);
    ASSERT_EQ(ippStsNoErr, Resize(source, {30, 20, 50, 50}, cut, 1.0, 1.0));
    ASSERT_EQ(ippStsNoErr, Resize(source, {30, 20, 10, 10}, tail, 1.0, 1.0));
    EXPECT_EQ(tail.bytes, cut.bytes);
    EXPECT_EQ(source.At(39, 29, 3), cut.At(9, 9, 3));
    EXPECT_EQ(0xEE, cut.At(10, 0, 0));
}

TEST_F(ResizeTest, TheWrittenBlockFollowsTheFactorsWithinTheDestinationRoi) {
    std::mt19937 random(3);
    Image source(10, 8, 1);
    source.Randomise(random);
    // Full result: 25 x 20.
    Image full(25, 20, 1);
    ASSERT_EQ(ippStsNoErr, Resize(source, Whole(source), full, 2.5, 2.5));
    // A smaller destination ROI gets the top-left part.
    Image part(7, 5, 1, 0xEE);
    ASSERT_EQ(ippStsNoErr, Resize(source, Whole(source), part, 2.5, 2.5));
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x)
            ASSERT_EQ(full.At(x, y), part.At(x, y));
    // A larger one keeps its surplus.
    Image room(30, 24, 1, 0xEE);
    ASSERT_EQ(ippStsNoErr, Resize(source, Whole(source), room, 2.5, 2.5));
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 30; ++x)
            ASSERT_EQ(x < 25 && y < 20 ? full.At(x, y) : 0xEE, room.At(x, y)) << x << "," << y;
    // A factor giving at most one column writes one, from the ROI's first column.
    Image thin(5, 8, 1, 0xEE);
    ASSERT_EQ(ippStsNoErr, Resize(source, {2, 0, 3, 8}, thin, 0.3, 1.0));
    for (int32_t y = 0; y < 8; ++y) {
        EXPECT_EQ(source.At(2, y), thin.At(0, y));
        EXPECT_EQ(0xEE, thin.At(1, y));
    }
    // A factor just below the exact ratio writes one column fewer (2271.99997 columns).
    Image row(640, 2, 1);
    row.Randomise(random);
    const double factor = static_cast<double>(2272.0f / 640.0f);
    Image first(2272, 2, 1, 0xEE), second(2272, 2, 1, 0x11);
    ASSERT_EQ(ippStsNoErr, Resize(row, Whole(row), first, factor, 1.0));
    ASSERT_EQ(ippStsNoErr, Resize(row, Whole(row), second, factor, 1.0));
    EXPECT_EQ(first.At(2270, 1), second.At(2270, 1)) << "written";
    EXPECT_EQ(0xEE, first.At(2271, 1)) << "not written";
    EXPECT_EQ(0x11, second.At(2271, 1));
}

TEST_F(ResizeTest, WithinOneOfACornerAlignedBilinearReference) {
    std::mt19937 random(4);
    int worst = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const int32_t channels = trial % 2 ? 4 : 1;
        std::uniform_int_distribution<int32_t> side(2, 48);
        std::uniform_real_distribution<double> factor(0.3, 3.5);
        Image source(side(random), side(random), channels);
        source.Randomise(random);
        const double fx = factor(random), fy = factor(random);
        const double W = source.width * fx, H = source.height * fy;
        const int32_t cols = std::max(1, static_cast<int32_t>(W + 1e-7));
        const int32_t rows = std::max(1, static_cast<int32_t>(H + 1e-7));
        Image out(cols, rows, channels);
        ASSERT_EQ(ippStsNoErr, Resize(source, Whole(source), out, fx, fy));
        for (int32_t i = 0; i < rows; ++i) {
            double sy = H > 1 ? i * (source.height - 1) / (H - 1) : 0;
            int32_t y0 = std::min(static_cast<int32_t>(sy), source.height - 2);
            double ty = sy - y0;
            for (int32_t j = 0; j < cols; ++j) {
                double sx = W > 1 ? j * (source.width - 1) / (W - 1) : 0;
                int32_t x0 = std::min(static_cast<int32_t>(sx), source.width - 2);
                double tx = sx - x0;
                for (int32_t c = 0; c < channels; ++c) {
                    double top = source.At(x0, y0, c) * (1 - tx) + source.At(x0 + 1, y0, c) * tx;
                    double bottom =
                        source.At(x0, y0 + 1, c) * (1 - tx) + source.At(x0 + 1, y0 + 1, c) * tx;
                    double want = top * (1 - ty) + bottom * ty;
                    worst = std::max(worst, static_cast<int>(std::ceil(
                                                std::abs(out.At(j, i, c) - want) - 1e-9)));
                }
            }
        }
    }
    EXPECT_LE(worst, 1);
}

TEST_F(ResizeTest, ChecksComeInOrderAndRefusalsWriteNothing) {
    Image source(4, 4, 1, 9);
    Image one_row(4, 1, 1, 9);
    Image out(8, 8, 1, 0xEE);
    const auto untouched = out.bytes;
    const uint8_t* s = source.bytes.data();
    uint8_t* d = out.bytes.data();
    struct Case {
        const char* why;
        const uint8_t* source;
        ImageSize size;
        int32_t source_step;
        ImageRect roi;
        uint8_t* destination;
        int32_t destination_step;
        ImageSize destination_size;
        double fx, fy;
        int32_t interpolation;
        IppStatus status;
    };
    const Case cases[] = {
        {"fine", s, {4, 4}, 4, {0, 0, 4, 4}, d, 8, {8, 8}, 2, 2, 2, ippStsNoErr},
        {"null source", nullptr, {4, 4}, 4, {0, 0, 4, 4}, d, 8, {8, 8}, 2, 2, 2, ippStsNullPtrErr},
        {"null destination",
         s,
         {4, 4},
         4,
         {0, 0, 4, 4},
         nullptr,
         8,
         {8, 8},
         2,
         2,
         2,
         ippStsNullPtrErr},
        {"source width before steps",
         s,
         {0, 4},
         0,
         {0, 0, 4, 4},
         d,
         8,
         {8, 8},
         2,
         2,
         2,
         ippStsSizeErr},
        {"source step", s, {4, 4}, 0, {0, 0, 4, 4}, d, 8, {8, 8}, 2, 2, 2, ippStsStepErr},
        {"one row, step 0",
         one_row.bytes.data(),
         {4, 1},
         0,
         {0, 0, 4, 1},
         d,
         8,
         {8, 8},
         2,
         2,
         2,
         ippStsStepErr},
        {"destination step", s, {4, 4}, 4, {0, 0, 4, 4}, d, 0, {8, 8}, 2, 2, 2, ippStsStepErr},
        {"negative ROI x", s, {4, 4}, 4, {-1, 0, 4, 4}, d, 8, {8, 8}, 2, 2, 2, ippStsSizeErr},
        {"empty ROI", s, {4, 4}, 4, {0, 0, 4, 0}, d, 8, {8, 8}, 2, 2, 2, ippStsSizeErr},
        {"empty destination", s, {4, 4}, 4, {0, 0, 4, 4}, d, 8, {8, 0}, 2, 2, 2, ippStsSizeErr},
        {"ROI x at the width",
         s,
         {4, 4},
         4,
         {4, 0, 4, 4},
         d,
         8,
         {8, 8},
         0,
         2,
         3,
         ippStsNoOperation},
        {"ROI y past the height",
         s,
         {4, 4},
         4,
         {0, 5, 4, 4},
         d,
         8,
         {8, 8},
         2,
         2,
         2,
         ippStsNoOperation},
        {"x factor 0", s, {4, 4}, 4, {0, 0, 4, 4}, d, 8, {8, 8}, 0.0, 2, 3, ippStsResizeFactorErr},
        {"y factor negative",
         s,
         {4, 4},
         4,
         {0, 0, 4, 4},
         d,
         8,
         {8, 8},
         2,
         -1,
         2,
         ippStsResizeFactorErr},
        {"interpolation 3",
         s,
         {4, 4},
         4,
         {0, 0, 4, 4},
         d,
         8,
         {8, 8},
         2,
         2,
         3,
         ippStsInterpolationErr},
        {"super-sampling enlarging",
         s,
         {4, 4},
         4,
         {0, 0, 4, 4},
         d,
         8,
         {8, 8},
         1.5,
         0.5,
         8,
         ippStsInterpolationErr},
        {"super-sampling shrinking",
         nullptr,
         {4, 4},
         4,
         {0, 0, 4, 4},
         d,
         8,
         {8, 8},
         0.5,
         0.5,
         8,
         ippStsInterpolationErr},
        {"nearest", s, {4, 4}, 4, {0, 0, 4, 4}, d, 8, {8, 8}, 2, 2, 1, ippStsInterpolationErr},
        {"cubic", s, {4, 4}, 4, {0, 0, 4, 4}, d, 8, {8, 8}, 2, 2, 4, ippStsInterpolationErr},
        {"one row turns to nearest",
         one_row.bytes.data(),
         {4, 1},
         4,
         {0, 0, 4, 1},
         d,
         8,
         {8, 8},
         2,
         2,
         2,
         ippStsInterpolationErr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        out.bytes = untouched;
        IppStatus status =
            ippiResize_8u_C1R(c.source, c.size, c.source_step, c.roi, c.destination,
                              c.destination_step, c.destination_size, c.fx, c.fy, c.interpolation);
        EXPECT_EQ(c.status, status);
        if (status != ippStsNoErr)
            EXPECT_EQ(untouched, out.bytes);
        else
            EXPECT_EQ(9, out.At(7, 7));
    }
    // Cubic on a picture below 4 pixels is linear.
    Image small(3, 3, 1, 50);
    Image grown(6, 6, 1, 0xEE);
    EXPECT_EQ(ippStsNoErr, Resize(small, Whole(small), grown, 2, 2, IPPI_INTER_CUBIC));
    EXPECT_EQ(50, grown.At(5, 5));
}

TEST_F(ResizeTest, AWorkingBlockThePoolRefusesEndsTheCallWithEveryBlockReturned) {
    std::mt19937 random(5);
    Image source(12, 10, 4);
    source.Randomise(random);
    for (int nth = 1; nth <= 6; ++nth) {
        SCOPED_TRACE(nth);
        Image out(30, 25, 4, 0xEE);
        const auto untouched = out.bytes;
        uint64_t mark = kernel_host::PoolMark();
        kernel_host::FailPoolAllocation(nth);
        EXPECT_EQ(ippStsMemAllocErr, Resize(source, Whole(source), out, 2.5, 2.5));
        kernel_host::FailPoolAllocation(0);
        EXPECT_TRUE(kernel_host::PoolBlocksSince(mark).empty());
        EXPECT_EQ(untouched, out.bytes);
    }
    // The seventh allocation is past the call's six.
    Image out(30, 25, 4, 0xEE);
    kernel_host::FailPoolAllocation(7);
    EXPECT_EQ(ippStsNoErr, Resize(source, Whole(source), out, 2.5, 2.5));
    kernel_host::FailPoolAllocation(0);
}

} // namespace
