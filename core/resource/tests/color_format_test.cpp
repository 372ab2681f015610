#include <crvresource/colorspace.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

using namespace Vudaviz;

TEST(ColorFormatTable, RowsInTheirFixedOrder) {
    struct Row {
        ColorFormat format;
        uint32_t value;
        const char* name;
        Colorspace cs;
        uint32_t bpp;
        bool planar;
        uint32_t xs[3], ys[3];
    };
    const Row expected[COLOR_FORMAT_COUNT] = {
        {FORMAT_UNSPECIFIED, 0, "Unspecified", COLORSPACE_NONE, 0, false, {0, 0, 0}, {0, 0, 0}},
        {FORMAT_IYUV, 0x08000000, "IYUV", COLORSPACE_YCBCR, 12, true, {1, 2, 2}, {1, 2, 2}},
        {FORMAT_I420, 0x08000006, "I420", COLORSPACE_YCBCR, 12, true, {1, 2, 2}, {1, 2, 2}},
        {FORMAT_YVU9, 0x08000004, "YVU9", COLORSPACE_YCBCR, 9, true, {1, 4, 4}, {1, 4, 4}},
        {FORMAT_YV12, 0x08000005, "YV12", COLORSPACE_YCBCR, 12, true, {1, 2, 2}, {1, 2, 2}},
        {FORMAT_IYU1, 0x08000001, "IYU1", COLORSPACE_YCBCR, 12, false, {1, 4, 4}, {1, 1, 1}},
        {FORMAT_IYU2, 0x08000002, "IYU2", COLORSPACE_YCBCR, 24, false, {1, 1, 1}, {1, 1, 1}},
        {FORMAT_UYVY, 0x08000003, "UYVY", COLORSPACE_YCBCR, 16, false, {1, 2, 2}, {1, 1, 1}},
        {FORMAT_YUV, 0x10000000, "YUV", COLORSPACE_YUV, 24, false, {1, 1, 1}, {1, 1, 1}},
        {FORMAT_RGB24, 0x20000000, "RGB24", COLORSPACE_RGB, 24, false, {1, 1, 1}, {1, 1, 1}},
        {FORMAT_RGB32, 0x20000001, "RGB32", COLORSPACE_RGB, 32, false, {1, 1, 1}, {1, 1, 1}},
        {FORMAT_VWX, 0x04000000, "VWX", COLORSPACE_VWX, 24, false, {1, 1, 1}, {1, 1, 1}},
        {FORMAT_GRAYSCALE,
         0x40000000,
         "Grayscale/Y800",
         COLORSPACE_GRAYSCALE,
         8,
         false,
         {1, 0, 0},
         {1, 0, 0}},
        {FORMAT_GRAYSCALE_16,
         0x40000001,
         "Grayscale_16/Y1600",
         COLORSPACE_GRAYSCALE,
         16,
         false,
         {1, 0, 0},
         {1, 0, 0}},
    };
    const ColorFormatDesc* table = color_format_table();
    for (unsigned i = 0; i < COLOR_FORMAT_COUNT; ++i) {
        SCOPED_TRACE(expected[i].name);
        const ColorFormatDesc& row = table[i];
        EXPECT_EQ(row.format, expected[i].format);
        EXPECT_EQ(uint32_t(row.format), expected[i].value);
        EXPECT_STREQ(row.name, expected[i].name);
        EXPECT_EQ(row.colorspace, expected[i].cs);
        EXPECT_EQ(colorspace_of(row.format), expected[i].cs);
        EXPECT_EQ(row.bits_per_pixel, expected[i].bpp);
        EXPECT_EQ(calculate_format_bpp(row.format), expected[i].bpp);
        EXPECT_EQ(row.planar, expected[i].planar);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(row.x_subsampling[k], expected[i].xs[k]);
            EXPECT_EQ(row.y_subsampling[k], expected[i].ys[k]);
        }
        EXPECT_EQ(ColorspaceUtils::get_format_description(row.format), &row);
    }
    EXPECT_EQ(ColorspaceUtils::get_format_description(ColorFormat(0x20000002)), nullptr);
    EXPECT_EQ(calculate_format_bpp(ColorFormat(0x20000002)), 0u);
}

TEST(ColorFormatTable, BufferSizesRoundToWholeSubsamplingBlocks) {
    struct Case {
        uint32_t w, h;
        ColorFormat format;
        uint32_t size;
    } cases[] = {
        {5, 3, FORMAT_IYUV, 36}, // 6 x 4
        {320, 240, FORMAT_RGB24, 230400},
        {7, 7, FORMAT_YVU9, 72}, // 8 x 8
        {640, 480, FORMAT_YVU9, 345600},
        {5, 3, FORMAT_IYU1, 36}, // 8 x 3
        {5, 3, FORMAT_UYVY, 36}, // 6 x 3
        {5, 3, FORMAT_RGB32, 60},
        {5, 3, FORMAT_GRAYSCALE_16, 30},
        {640, 480, FORMAT_YUV, 921600},
        {0, 480, FORMAT_RGB24, 0},
        {640, 480, FORMAT_UNSPECIFIED, 0},
        {640, 480, ColorFormat(0x12345678), 0},
        // Too large for 32 bits: no size rather than a wrapped one.
        {70000, 70000, FORMAT_RGB24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " +
                     std::to_string(c.format));
        EXPECT_EQ(calculate_format_buffer_size(c.w, c.h, c.format), c.size);
        EXPECT_EQ(ColorspaceConverter(FORMAT_RGB24, c.format).calculate_buffer_size(c.w, c.h),
                  c.size);
    }
}

TEST(ColorspaceUtils, EachNameOfATableRowGivesItsFormatAndNothingElseIsKnown) {
    // A row's name lists its accepted names, "/" between them; each alone gives the row's
    // format, the combined form none.
    unsigned known = 0;
    for (unsigned i = 1; i < COLOR_FORMAT_COUNT; ++i) {
        const ColorFormatDesc& row = color_format_table()[i];
        const std::string listed = row.name;
        size_t from = 0;
        for (size_t slash = 0; slash != std::string::npos; from = slash + 1) {
            slash = listed.find('/', from);
            const std::string name = listed.substr(from, slash - from);
            EXPECT_EQ(ColorspaceUtils::string_to_format(name.c_str()), row.format) << name;
            ++known;
        }
        if (listed.find('/') != std::string::npos) {
            EXPECT_EQ(ColorspaceUtils::string_to_format(listed.c_str()), FORMAT_UNSPECIFIED)
                << listed;
        }
    }
    EXPECT_EQ(known, 15u) << "thirteen rows, two of them with a second name";

    for (const char* unknown : {"rgb24", "Unspecified", "RGB", "RGB24 ", "Y80", "", "Z"}) {
        EXPECT_EQ(ColorspaceUtils::string_to_format(unknown), FORMAT_UNSPECIFIED) << unknown;
    }
    EXPECT_EQ(ColorspaceUtils::string_to_format(nullptr), FORMAT_UNSPECIFIED);
}

TEST(ColorspaceUtils, AllFormatsAndMatchingFormats) {
    std::deque<ColorFormat> all = {FORMAT_VWX};
    ColorspaceUtils::get_all_formats(&all);
    ASSERT_EQ(all.size(), 13u);
    for (unsigned i = 0; i < 13; ++i) {
        EXPECT_EQ(all[i], color_format_table()[i + 1].format);
    }

    using F = std::deque<ColorFormat>;
    const struct {
        ColorFormat format;
        unsigned criteria;
        F expected;
    } cases[] = {
        {FORMAT_RGB24, 1, {FORMAT_RGB24, FORMAT_RGB32}},
        {FORMAT_RGB24, 2, {FORMAT_RGB24, FORMAT_IYU2, FORMAT_YUV, FORMAT_VWX}},
        {FORMAT_RGB24, 3, {FORMAT_RGB24, FORMAT_RGB32}}, // the lowest bit decides
        {FORMAT_IYUV, 4, {FORMAT_IYUV, FORMAT_I420, FORMAT_YVU9, FORMAT_YV12}},
        {FORMAT_RGB24, 0, {FORMAT_RGB24}},
        {FORMAT_RGB24, 8, {FORMAT_RGB24}},
        {ColorFormat(0x123), 1, {ColorFormat(0x123)}},
    };
    for (const auto& c : cases) {
        F out;
        ColorspaceUtils::find_matching_format(c.format, c.criteria, &out);
        EXPECT_EQ(out, c.expected) << c.format << " criteria " << c.criteria;
    }
}
