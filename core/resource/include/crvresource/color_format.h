#pragma once

#include <cstdint>

namespace Vudaviz {

// A format's value is its colour-space bits (COLORSPACE_MASK) plus a variant number.
enum ColorFormat : uint32_t {
    FORMAT_UNSPECIFIED = 0,
    FORMAT_IYUV = 0x08000000,
    FORMAT_IYU1 = 0x08000001,
    FORMAT_IYU2 = 0x08000002,
    FORMAT_UYVY = 0x08000003,
    FORMAT_YVU9 = 0x08000004,
    FORMAT_YV12 = 0x08000005,
    FORMAT_I420 = 0x08000006,
    FORMAT_YUV = 0x10000000,
    FORMAT_RGB24 = 0x20000000,
    FORMAT_RGB32 = 0x20000001,
    FORMAT_VWX = 0x04000000,
    FORMAT_GRAYSCALE = 0x40000000,
    FORMAT_GRAYSCALE_16 = 0x40000001,
};

enum Colorspace : uint32_t {
    COLORSPACE_NONE = 0,
    COLORSPACE_VWX = 0x04000000,
    COLORSPACE_YCBCR = 0x08000000,
    COLORSPACE_YUV = 0x10000000,
    COLORSPACE_RGB = 0x20000000,
    COLORSPACE_GRAYSCALE = 0x40000000,
};

constexpr uint32_t COLORSPACE_MASK = 0x7C000000;

inline Colorspace colorspace_of(ColorFormat format) {
    return static_cast<Colorspace>(format & COLORSPACE_MASK);
}

// One row of the format table. A subsampling factor of 0 means the format lacks that plane.
struct CRVRESOURCE_API ColorFormatDesc {
    ColorFormat format;
    Colorspace colorspace;
    const char* name;
    uint32_t bits_per_pixel;
    bool planar;
    uint32_t x_subsampling[3];
    uint32_t y_subsampling[3];

    ColorFormatDesc& operator=(const ColorFormatDesc& other) = default;
};

constexpr unsigned COLOR_FORMAT_COUNT = 14;

// The fourteen rows in their fixed order (row 0 is FORMAT_UNSPECIFIED).
CRVRESOURCE_API const ColorFormatDesc* color_format_table();

// Bytes of a width x height buffer: the size is rounded up to whole subsampling blocks. 0 for an
// unknown format, and 0 when the size does not fit in 32 bits (no buffer can hold it).
CRVRESOURCE_API uint32_t calculate_format_buffer_size(uint32_t width, uint32_t height,
                                                      ColorFormat format);
// Bits per pixel of the table; 0 for an unknown format.
CRVRESOURCE_API uint32_t calculate_format_bpp(ColorFormat format);

} // namespace Vudaviz
