#pragma once

#include <crvresource/color_format.h>

#include <cstddef>

// Where the three stored components of pixel (x, y) lie in a buffer of each format, in the
// component order of the format's colour space (Y, Cb, Cr for the camera formats). Shared by the
// pixel accessors and the conversion routines so that both read the same bytes.
namespace Vudaviz::pixel_layout {

using Locator = void (*)(size_t w, size_t h, size_t x, size_t y, size_t* o);

// Chroma planes hold whole samples for partial blocks too (a width of 5 has 3 samples a row),
// so that odd sizes never share one byte between two samples.
inline void iyuv(size_t w, size_t h, size_t x, size_t y, size_t* o) {
    const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    o[0] = y * w + x;
    o[1] = w * h + (y / 2) * cw + x / 2;
    o[2] = o[1] + cw * ch;
}

inline void yv12(size_t w, size_t h, size_t x, size_t y, size_t* o) {
    const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    o[0] = y * w + x;
    o[2] = w * h + (y / 2) * cw + x / 2;
    o[1] = o[2] + cw * ch;
}

inline void yvu9(size_t w, size_t h, size_t x, size_t y, size_t* o) {
    const size_t cw = (w + 3) / 4, ch = (h + 3) / 4;
    o[0] = y * w + x;
    o[2] = w * h + (y / 4) * cw + x / 4;
    o[1] = o[2] + cw * ch;
}

// Six bytes U, Y0, Y1, V, Y2, Y3 for four pixels in a row of the whole picture.
inline void iyu1(size_t w, size_t, size_t x, size_t y, size_t* o) {
    static const unsigned char luma[4] = {1, 2, 4, 5};
    const size_t i = y * w + x;
    const size_t base = i / 4 * 6;
    o[0] = base + luma[i % 4];
    o[1] = base;
    o[2] = base + 3;
}

inline void iyu2(size_t w, size_t, size_t x, size_t y, size_t* o) {
    const size_t i = (y * w + x) * 3;
    o[0] = i + 1;
    o[1] = i;
    o[2] = i + 2;
}

// U, Y0, V, Y1 for two pixels in a row of the whole picture (so that an odd width never makes
// two pairs share a chroma byte).
inline void uyvy(size_t w, size_t, size_t x, size_t y, size_t* o) {
    const size_t i = y * w + x;
    const size_t p = i * 2;
    o[0] = p + 1;
    if (i % 2 == 0) {
        o[1] = p;
        o[2] = p + 2;
    } else {
        o[1] = p - 2;
        o[2] = p;
    }
}

inline void yuv(size_t w, size_t h, size_t x, size_t y, size_t* o) {
    o[0] = y * w + x;
    o[1] = o[0] + w * h;
    o[2] = o[1] + w * h;
}

inline void packed3(size_t w, size_t, size_t x, size_t y, size_t* o) {
    o[0] = (y * w + x) * 3;
    o[1] = o[0] + 1;
    o[2] = o[0] + 2;
}

inline void packed4(size_t w, size_t, size_t x, size_t y, size_t* o) {
    o[0] = (y * w + x) * 4;
    o[1] = o[0] + 1;
    o[2] = o[0] + 2;
}

// The locator of a three-component format; null for the grey formats and unknown ones.
inline Locator locator_of(ColorFormat format) {
    switch (format) {
    case FORMAT_IYUV:
    case FORMAT_I420:
        return iyuv;
    case FORMAT_YV12:
        return yv12;
    case FORMAT_YVU9:
        return yvu9;
    case FORMAT_IYU1:
        return iyu1;
    case FORMAT_IYU2:
        return iyu2;
    case FORMAT_UYVY:
        return uyvy;
    case FORMAT_YUV:
        return yuv;
    case FORMAT_RGB24:
    case FORMAT_VWX:
        return packed3;
    case FORMAT_RGB32:
        return packed4;
    default:
        return nullptr;
    }
}

} // namespace Vudaviz::pixel_layout
