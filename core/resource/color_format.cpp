#include <crvresource/color_format.h>

#include <algorithm>

namespace Vudaviz {

namespace {

const ColorFormatDesc kTable[COLOR_FORMAT_COUNT] = {
    {FORMAT_UNSPECIFIED, COLORSPACE_NONE, "Unspecified", 0, false, {0, 0, 0}, {0, 0, 0}},
    {FORMAT_IYUV, COLORSPACE_YCBCR, "IYUV", 12, true, {1, 2, 2}, {1, 2, 2}},
    {FORMAT_I420, COLORSPACE_YCBCR, "I420", 12, true, {1, 2, 2}, {1, 2, 2}},
    {FORMAT_YVU9, COLORSPACE_YCBCR, "YVU9", 9, true, {1, 4, 4}, {1, 4, 4}},
    {FORMAT_YV12, COLORSPACE_YCBCR, "YV12", 12, true, {1, 2, 2}, {1, 2, 2}},
    {FORMAT_IYU1, COLORSPACE_YCBCR, "IYU1", 12, false, {1, 4, 4}, {1, 1, 1}},
    {FORMAT_IYU2, COLORSPACE_YCBCR, "IYU2", 24, false, {1, 1, 1}, {1, 1, 1}},
    {FORMAT_UYVY, COLORSPACE_YCBCR, "UYVY", 16, false, {1, 2, 2}, {1, 1, 1}},
    // Three full planes, yet not marked planar.
    {FORMAT_YUV, COLORSPACE_YUV, "YUV", 24, false, {1, 1, 1}, {1, 1, 1}},
    {FORMAT_RGB24, COLORSPACE_RGB, "RGB24", 24, false, {1, 1, 1}, {1, 1, 1}},
    {FORMAT_RGB32, COLORSPACE_RGB, "RGB32", 32, false, {1, 1, 1}, {1, 1, 1}},
    {FORMAT_VWX, COLORSPACE_VWX, "VWX", 24, false, {1, 1, 1}, {1, 1, 1}},
    {FORMAT_GRAYSCALE, COLORSPACE_GRAYSCALE, "Grayscale/Y800", 8, false, {1, 0, 0}, {1, 0, 0}},
    {FORMAT_GRAYSCALE_16,
     COLORSPACE_GRAYSCALE,
     "Grayscale_16/Y1600",
     16,
     false,
     {1, 0, 0},
     {1, 0, 0}},
};

const ColorFormatDesc* find_row(ColorFormat format) {
    for (const ColorFormatDesc& row : kTable) {
        if (row.format == format) {
            return &row;
        }
    }
    return nullptr;
}

uint64_t round_up(uint64_t value, uint64_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

} // namespace

const ColorFormatDesc* color_format_table() {
    return kTable;
}

uint32_t calculate_format_buffer_size(uint32_t width, uint32_t height, ColorFormat format) {
    const ColorFormatDesc* row = find_row(format);
    if (row == nullptr) {
        return 0;
    }
    const uint32_t* xs = row->x_subsampling;
    const uint32_t* ys = row->y_subsampling;
    const uint64_t mx = std::max({1u, xs[0], xs[1], xs[2]});
    const uint64_t my = std::max({1u, ys[0], ys[1], ys[2]});
    const uint64_t size = row->bits_per_pixel * round_up(width, mx) * round_up(height, my) / 8;
    // A size that wrapped around would give a buffer smaller than the pixels it must hold.
    return size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
}

uint32_t calculate_format_bpp(ColorFormat format) {
    const ColorFormatDesc* row = find_row(format);
    return row == nullptr ? 0 : row->bits_per_pixel;
}

} // namespace Vudaviz
