#include <camera/dib_image.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

// The picture's pixels top row first, blue, green, red, without padding.
cv::Mat toMat(CDibImage& image) {
    cv::Mat mat(image.GetHeight(), image.GetWidth(), CV_8UC3);
    for (int y = 0; y < image.GetHeight(); ++y)
        std::memcpy(mat.ptr(y), image.GetRowTable()[y], 3 * size_t(image.GetWidth()));
    return mat;
}

CDibImage randomPicture(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    CDibImage image;
    EXPECT_TRUE(image.CreateFilled(width, height, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetPixel(x, y, CRgbPixel(BYTE(random()), BYTE(random()), BYTE(random())));
    return image;
}

bool samePixels(CDibImage& a, CDibImage& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    return cv::norm(toMat(a), toMat(b), cv::NORM_INF) == 0;
}

// A picture of one channel value per pixel, all three channels alike, rows top first.
CDibImage greyPicture(const std::vector<std::vector<int>>& rows) {
    CDibImage image;
    EXPECT_TRUE(image.CreateFilled(int(rows[0].size()), int(rows.size()), 0));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            image.SetPixel(int(x), int(y), CRgbPixel(BYTE(rows[y][x])));
    return image;
}

std::vector<std::vector<int>> greyValues(const CDibImage& image) {
    std::vector<std::vector<int>> rows(size_t(image.GetHeight()));
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            const CRgbPixel p = image.GetPixel(x, y);
            EXPECT_TRUE(p.Blue() == p.Green() && p.Green() == p.Red()) << x << "," << y;
            rows[size_t(y)].push_back(p.Red());
        }
    return rows;
}

int32_t field32(const CDibImage& image, int offset) {
    int32_t v;
    std::memcpy(&v, image.GetDib() + offset, 4);
    return v;
}

TEST(DibImage, PackedBlockLayoutAndStrides) {
    struct Case {
        int width, height, stride;
    };
    for (const Case c : {Case{1, 3, 4}, Case{5, 2, 16}, Case{4, 1, 12}, Case{7, 7, 24}}) {
        CDibImage image;
        ASSERT_TRUE(image.CreateFilled(c.width, c.height, RGB(1, 2, 3)));
        EXPECT_EQ(c.stride, image.GetStride()) << c.width;
        EXPECT_EQ(40 + c.stride * c.height, image.GetSize());
        EXPECT_EQ(40, field32(image, 0));
        EXPECT_EQ(c.width, field32(image, 4));
        EXPECT_EQ(c.height, field32(image, 8));    // positive: bottom-up
        EXPECT_EQ(0x00180001, field32(image, 12)); // one plane, 24 bits
        EXPECT_EQ(0, field32(image, 16));
        EXPECT_EQ(c.stride * c.height, field32(image, 20));
        EXPECT_EQ(image.GetDib() + 40, image.GetBits());
        // Row 0 of the table is the top row, stored last.
        EXPECT_EQ(image.GetBits() + (c.height - 1) * c.stride, image.GetRowTable()[0]);
        const BYTE* first = image.GetBits();
        EXPECT_EQ(3, first[0]); // blue first
        EXPECT_EQ(2, first[1]);
        EXPECT_EQ(1, first[2]);
    }
}

TEST(DibImage, CreationRefusesUnusableInputAndLeavesThePictureEmpty) {
    CDibImage image;
    const BYTE bits[64] = {};
    const auto refused = [&](const std::function<BOOL()>& create) {
        ASSERT_TRUE(image.CreateFilled(3, 3, RGB(9, 9, 9)));
        EXPECT_FALSE(create());
        EXPECT_FALSE(image.IsValid());
        EXPECT_EQ(0, image.GetWidth());
        EXPECT_EQ(0, image.GetHeight());
        EXPECT_EQ(0, image.GetSize());
        EXPECT_EQ(nullptr, image.GetRowTable());
    };
    refused([&] { return image.CreateFilled(0, 5, 0); });
    refused([&] { return image.CreateFilled(5, -1, 0); });
    refused([&] { return image.CreateFilled(100000, 100000, 0); }); // past a 32-bit size
    refused([&] { return image.CreateFromBits(nullptr, 2, 2, 24, nullptr); });
    refused([&] { return image.CreateFromBits(bits, 2, 2, 8, nullptr); }); // no palette
    refused([&] { return image.CreateFromRGB(nullptr, 2, 2); });
    refused([&] { return image.CreateBlank(2, 2, 0, 3, nullptr); });
}

TEST(DibImage, UpdateInfoRereadsTheHeaderAndRefusesOneLargerThanTheBlock) {
    CDibImage image;
    ASSERT_TRUE(image.CreateFilled(8, 4, 0));
    // The same block read as 4 × 8: the rows still fit.
    const int32_t four = 4, eight = 8, huge = 4000;
    std::memcpy(image.GetDib() + 4, &four, 4);
    std::memcpy(image.GetDib() + 8, &eight, 4);
    ASSERT_TRUE(image.UpdateInfo());
    EXPECT_EQ(4, image.GetWidth());
    EXPECT_EQ(8, image.GetHeight());
    EXPECT_EQ(40 + 12 * 8, image.GetSize());
    EXPECT_EQ(image.GetBits() + 7 * 12, image.GetRowTable()[0]);
    // Rows past the block's end would be read and written through the tables.
    std::memcpy(image.GetDib() + 8, &huge, 4);
    EXPECT_FALSE(image.UpdateInfo());
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(nullptr, image.GetRowTable());
}

TEST(DibImage, CreateFromBitsAtEachDepthThroughThePalette) {
    // Four entries: blue, green, red, reserved.
    const BYTE palette[16 * 4] = {0,  0,  0,  0, 255, 255, 255, 0, 10, 20, 30, 0,
                                  40, 50, 60, 0, 1,   2,   3,   0, 4,  5,  6,  0};
    const CRgbPixel colours[] = {CRgbPixel(0, 0, 0),    CRgbPixel(255, 255, 255),
                                 CRgbPixel(30, 20, 10), CRgbPixel(60, 50, 40),
                                 CRgbPixel(3, 2, 1),    CRgbPixel(6, 5, 4)};
    // Two stored rows of five pixels: stored row 0 is the bottom row.
    const std::vector<std::vector<int>> indices = {{1, 0, 1, 1, 0}, {0, 1, 0, 0, 1}};
    const std::vector<std::vector<int>> indices4 = {{2, 3, 4, 5, 1}, {5, 4, 3, 2, 0}};
    struct Case {
        int bits;
        std::vector<BYTE> rows; // each padded to 4 bytes
        const std::vector<std::vector<int>>& expected;
    };
    const Case cases[] = {
        {1, {0xB0, 0, 0, 0, 0x48, 0, 0, 0}, indices},
        {4, {0x23, 0x45, 0x10, 0, 0x54, 0x32, 0x00, 0}, indices4},
        {8, {2, 3, 4, 5, 1, 0, 0, 0, 5, 4, 3, 2, 0, 0, 0, 0}, indices4},
    };
    for (const Case& c : cases) {
        CDibImage image;
        ASSERT_TRUE(image.CreateFromBits(c.rows.data(), 5, 2, c.bits, palette)) << c.bits;
        EXPECT_EQ(24, image.GetBitCount());
        for (int stored = 0; stored < 2; ++stored)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(colours[c.expected[size_t(stored)][size_t(x)]],
                          image.GetPixel(x, 1 - stored))
                    << c.bits << " bits, stored row " << stored << ", column " << x;
    }

    // 24 bits are copied as they stand, padding included.
    std::vector<BYTE> rows(16 * 2);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = BYTE(i * 7);
    CDibImage image;
    ASSERT_TRUE(image.CreateFromBits(rows.data(), 5, 2, 24, nullptr));
    EXPECT_EQ(0, std::memcmp(rows.data(), image.GetBits(), rows.size()));

    // Another depth: the size is kept and every pixel is black, never left unset.
    std::vector<BYTE> sixteen(12 * 3, 0xAB);
    ASSERT_TRUE(image.CreateFromBits(sixteen.data(), 5, 3, 16, nullptr));
    EXPECT_EQ(5, image.GetWidth());
    EXPECT_EQ(3, image.GetHeight());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(CRgbPixel(BYTE(0)), image.GetPixel(x, y));
}

TEST(DibImage, CreateFromRgbTakesRowsTopFirstInRedGreenBlueOrder) {
    // Two rows of two pixels, padded to eight bytes.
    const BYTE rgb[] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    CDibImage image;
    ASSERT_TRUE(image.CreateFromRGB(rgb, 2, 2));
    EXPECT_EQ(CRgbPixel(1, 2, 3), image.GetPixel(0, 0));
    EXPECT_EQ(CRgbPixel(10, 11, 12), image.GetPixel(1, 1));
    const BYTE* bottom = image.GetBits();
    EXPECT_EQ(9, bottom[0]);
    EXPECT_EQ(7, bottom[2]);
}

TEST(DibImage, CreateBlankAtAnyDepth) {
    CDibImage image;
    ASSERT_TRUE(image.CreateBlank(3, 2, 0x5A, 8, nullptr));
    EXPECT_EQ(256, image.GetPaletteSize());
    EXPECT_EQ(40 + 1024 + 4 * 2, image.GetSize());
    EXPECT_EQ(nullptr, image.GetRowTable()); // filters take 24-bit pictures only
    const BYTE* palette = image.GetPalette();
    EXPECT_EQ(0, std::memcmp(palette + 4 * 77, "\x4D\x4D\x4D\x00", 4)); // grey ramp
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(0x5A, image.GetBits()[i]);

    const BYTE two[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    ASSERT_TRUE(image.CreateBlank(9, 1, 0xFF, 1, two));
    EXPECT_EQ(2, image.GetPaletteSize());
    EXPECT_EQ(0, std::memcmp(image.GetPalette(), two, 8));
    EXPECT_EQ(40 + 8 + 4, image.GetSize());
    image.Invert(); // not a 24-bit picture: left alone
    EXPECT_EQ(0xFF, image.GetBits()[0]);
}

TEST(DibImage, CopiesAreDeepAndSelfAssignmentChangesNothing) {
    CDibImage image = randomPicture(6, 4, 1);
    const CDibImage before = image;
    CDibImage copy(image);
    copy.Invert();
    EXPECT_TRUE(samePixels(const_cast<CDibImage&>(before), image));
    EXPECT_FALSE(samePixels(copy, image));

    CDibImage& alias = image;
    image = alias;
    EXPECT_TRUE(image.IsValid());
    EXPECT_EQ(0, std::memcmp(before.GetDib(), image.GetDib(), size_t(image.GetSize())));

    EXPECT_TRUE(copy.CopyFrom(CDibImage()));
    EXPECT_FALSE(copy.IsValid());
    copy = image;
    copy = CDibImage();
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(0, copy.GetSize());
}

TEST(DibImage, TurnsAndReflectionsMatchOpenCv) {
    struct Case {
        const char* name;
        std::function<void(CDibImage&)> ours;
        std::function<void(const cv::Mat&, cv::Mat&)> theirs;
    };
    const Case cases[] = {
        {"right", [](CDibImage& i) { i.RotateRight(); },
         [](const cv::Mat& a, cv::Mat& b) { cv::rotate(a, b, cv::ROTATE_90_CLOCKWISE); }},
        {"left", [](CDibImage& i) { i.RotateLeft(); },
         [](const cv::Mat& a, cv::Mat& b) { cv::rotate(a, b, cv::ROTATE_90_COUNTERCLOCKWISE); }},
        {"half", [](CDibImage& i) { i.RotateHalf(); },
         [](const cv::Mat& a, cv::Mat& b) { cv::rotate(a, b, cv::ROTATE_180); }},
        {"mirror", [](CDibImage& i) { i.Mirror(); },
         [](const cv::Mat& a, cv::Mat& b) { cv::flip(a, b, 1); }},
        {"flip", [](CDibImage& i) { i.Flip(); },
         [](const cv::Mat& a, cv::Mat& b) { cv::flip(a, b, 0); }},
    };
    unsigned seed = 10;
    for (auto [w, h] : {std::pair{7, 5}, std::pair{1, 9}, std::pair{13, 2}, std::pair{4, 4}})
        for (const Case& c : cases) {
            CDibImage image = randomPicture(w, h, ++seed);
            cv::Mat expected;
            c.theirs(toMat(image), expected);
            c.ours(image);
            ASSERT_EQ(expected.cols, image.GetWidth()) << c.name;
            ASSERT_EQ(expected.rows, image.GetHeight()) << c.name;
            // The new stride is used: padding bytes differ between 7 × 5 and 5 × 7.
            EXPECT_EQ(40 + image.GetStride() * image.GetHeight(), image.GetSize());
            EXPECT_EQ(0, cv::norm(expected, toMat(image), cv::NORM_INF))
                << c.name << " " << w << "x" << h;
        }

    CDibImage image = randomPicture(11, 6, 99);
    CDibImage original = image;
    for (int i = 0; i < 4; ++i)
        image.RotateRight();
    EXPECT_TRUE(samePixels(original, image));
    image.RotateRight();
    image.RotateLeft();
    EXPECT_TRUE(samePixels(original, image));
}

TEST(DibImage, BrightnessContrastAndInvertPerChannel) {
    struct Case {
        const char* name;
        std::function<void(CDibImage&)> filter;
        std::vector<std::pair<int, int>> map; // value before → after
    };
    const Case cases[] = {
        {"contrast 30",
         [](CDibImage& i) { i.AdjustContrast(30); },
         {{0, 0}, {128, 128}, {255, 255}, {100, 92}, {200, 221}}},
        {"contrast -50",
         [](CDibImage& i) { i.AdjustContrast(-50); },
         {{0, 64}, {255, 192}, {129, 129}, {127, 127}}},
        {"brightness 80",
         [](CDibImage& i) { i.AdjustBrightness(80); },
         {{0, 80}, {175, 255}, {176, 255}, {255, 255}}},
        {"brightness -30",
         [](CDibImage& i) { i.AdjustBrightness(-30); },
         {{0, 0}, {29, 0}, {31, 1}, {255, 225}}},
        {"invert", [](CDibImage& i) { i.Invert(); }, {{0, 255}, {1, 254}, {255, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<int> before, after;
        for (auto [b, a] : c.map) {
            before.push_back(b);
            after.push_back(a);
        }
        CDibImage image = greyPicture({before});
        c.filter(image);
        EXPECT_EQ(std::vector<std::vector<int>>{after}, greyValues(image)) << c.name;
    }
    // Channels are filtered on their own.
    CDibImage image;
    ASSERT_TRUE(image.CreateFilled(1, 1, RGB(0, 128, 255)));
    image.AdjustContrast(-50);
    EXPECT_EQ(CRgbPixel(64, 128, 192), image.GetPixel(0, 0));
}

TEST(DibImage, SharpenInSinglePrecisionLeavingTheBorder) {
    // The centre 50 with neighbours 10, 20, 30, 40; the corners only border.
    const std::vector<std::vector<int>> picture = {{1, 10, 2}, {20, 50, 30}, {3, 40, 4}};
    struct Case {
        int amount, centre;
    };
    // k = amount / 50 + 5: −100 → 3 (150 − 100); −120 → 2.6f, just below 2.6, times 50 rounds
    // to 130 in single precision (in double it would stay below and truncate to 29); −175 → 1.5
    // (−25 clamped); −250 → 0 (the negated neighbour sum, clamped). A sharpening divides by the
    // weights' sum k − 4: 50 → (300 − 100) / 2; 100 → (350 − 100) / 3 truncated; 200 →
    // (450 − 100) / 5.
    for (const Case c : {Case{-100, 50}, Case{-120, 30}, Case{50, 100}, Case{100, 83},
                         Case{200, 70}, Case{-175, 0}, Case{-250, 0}, Case{0, 50}}) {
        CDibImage image = greyPicture(picture);
        image.Sharpen(c.amount);
        auto expected = picture;
        expected[1][1] = c.centre;
        EXPECT_EQ(expected, greyValues(image)) << c.amount;
    }
    // A sharpening keeps flat areas, and so the mean brightness, as they were.
    for (int amount : {1, 30, 250}) {
        const std::vector<std::vector<int>> flat(4, std::vector<int>(5, 145));
        CDibImage image = greyPicture(flat);
        image.Sharpen(amount);
        EXPECT_EQ(flat, greyValues(image)) << amount;
    }
    // Too small to have an inside: untouched.
    const std::vector<std::vector<int>> thin = {{1, 2, 3}, {4, 5, 6}};
    CDibImage image = greyPicture(thin);
    image.Sharpen(100);
    EXPECT_EQ(thin, greyValues(image));
}

TEST(DibImage, SmoothInSinglePrecisionLeavingTwoBorderRows) {
    // 10 everywhere but the centre of a 5 × 5 picture (the only pixel with a whole window) and
    // one border pixel that only the window of the centre sees.
    std::vector<std::vector<int>> picture(5, std::vector<int>(5, 10));
    picture[2][2] = 100;
    picture[0][4] = 250;
    struct Case {
        int amount, centre;
    };
    // −20: w = 30, (30·100 + 4·30·10 + 19·10 + 250) / 170 + 0.5 = 27.79 → 27.
    // 50: w = 100, (10000 + 4000 + 440) / 520 + 0.5 = 28.27 → 28.
    // −49: w = 1, (100 + 40 + 440) / 25 + 0.5 = 23.7 → 23.
    for (const Case c : {Case{-20, 27}, Case{50, 28}, Case{-49, 23}, Case{0, 100}}) {
        CDibImage image = greyPicture(picture);
        image.Smooth(c.amount);
        auto expected = picture;
        expected[2][2] = c.centre;
        EXPECT_EQ(expected, greyValues(image)) << c.amount;
    }
    std::vector<std::vector<int>> narrow(6, std::vector<int>(4, 10));
    narrow[3][2] = 99;
    CDibImage image = greyPicture(narrow);
    image.Smooth(-20);
    EXPECT_EQ(narrow, greyValues(image));
}

TEST(DibImage, CropZoomTakesThePicturePartAndBlackOutside) {
    std::vector<std::vector<int>> picture(4, std::vector<int>(6));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            picture[size_t(y)][size_t(x)] = 10 * y + x + 1;
    struct Case {
        const char* name;
        POINT first, second;
        double scale;
        std::vector<std::vector<int>> expected;
    };
    const Case cases[] = {
        {"inside", {1, 1}, {3, 3}, 1.0, {{12, 13}, {22, 23}}},
        {"points either way", {1, 1}, {-1, 0}, 1.0, {{12, 13}}},
        {"scaled", {2, 1}, {3, 2}, 2.0, {{25, 26}, {35, 36}}},
        {"past the right and bottom",
         {4, 2},
         {8, 5},
         1.0,
         {{25, 26, 0, 0}, {35, 36, 0, 0}, {0, 0, 0, 0}}},
        {"left of and above", {-1, -1}, {1, 1}, 1.0, {{0, 0}, {0, 1}}},
    };
    for (const Case& c : cases) {
        CDibImage image = greyPicture(picture);
        image.CropZoom(c.first, c.second, c.scale);
        EXPECT_EQ(c.expected, greyValues(image)) << c.name;
    }
    CDibImage image = greyPicture(picture);
    image.CropZoom({2, 2}, {2, 4}, 1.0); // no width: the picture stays
    EXPECT_EQ(picture, greyValues(image));
}

TEST(DibImage, PixelsCompareByAllThreeBytes) {
    EXPECT_EQ(CRgbPixel(7), CRgbPixel(7, 7, 7));
    EXPECT_EQ(CRgbPixel(1, 2, 3), CRgbPixel::FromColorRef(RGB(1, 2, 3)));
    const BYTE stored[] = {3, 2, 1};
    EXPECT_EQ(CRgbPixel(1, 2, 3), CRgbPixel(stored));
    EXPECT_NE(CRgbPixel(1, 2, 3), CRgbPixel(1, 2, 4));
    EXPECT_NE(CRgbPixel(1, 2, 3), CRgbPixel(3, 2, 1));
}

} // namespace
