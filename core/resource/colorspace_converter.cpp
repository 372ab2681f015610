#include "pixel_layout.h"

#include <crvresource/colorspace.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vudaviz {

VIZI_LOG_DEFINE(ColorspaceConverter, "Vudaviz.Core.Resource.ColorspaceConverter")

namespace {

using pixel_layout::Locator;
using uchar = unsigned char;
using CC = ColorspaceConverter;

uchar clamp8(int v) {
    return CC::bound_pixel_value(v);
}
uchar clamp8f(float v) {
    return CC::bound_pixel_value(static_cast<int>(std::round(v)));
}

void put16(uchar* d, int value) {
    const uint16_t v = CC::bound_pixel_value_16(value);
    d[0] = static_cast<uchar>(v & 0xFF);
    d[1] = static_cast<uchar>(v >> 8);
}

// Every camera format into RGB, pixel by pixel through the shared layout.
template <Locator Locate, unsigned N>
void ycbcr_to_rgb(unsigned w, unsigned h, const uchar* s, uchar* d) {
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            size_t o[3];
            Locate(w, h, x, y, o);
            uchar* p = d + (y * w + x) * N;
            CC::ycbcr_to_rgb_pixel(s[o[0]], s[o[1]], s[o[2]], p, p + 1, p + 2);
            if constexpr (N == 4) {
                // The spare byte is cleared so that equal pictures have equal buffers.
                p[3] = 0;
            }
        }
    }
}

template <Locator Locate> void luma_to_y800(unsigned w, unsigned h, const uchar* s, uchar* d) {
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            size_t o[3];
            Locate(w, h, x, y, o);
            d[y * w + x] = s[o[0]];
        }
    }
}

template <unsigned N> void rgb_to_yuv_planes(unsigned w, unsigned h, const uchar* s, uchar* d) {
    const size_t n = size_t(w) * h;
    for (size_t i = 0; i < n; ++i) {
        const uchar* p = s + i * N;
        CC::rgb_to_yuv_pixel(p[0], p[1], p[2], d + i, d + n + i, d + 2 * n + i);
    }
}

template <unsigned N> void rgb_to_y800(unsigned w, unsigned h, const uchar* s, uchar* d) {
    const size_t n = size_t(w) * h;
    for (size_t i = 0; i < n; ++i) {
        const uchar* p = s + i * N;
        CC::rgb_to_grayscale_pixel(p[0], p[1], p[2], d + i);
    }
}

template <unsigned N> void rgb_to_y1600(unsigned w, unsigned h, const uchar* s, uchar* d) {
    const size_t n = size_t(w) * h;
    for (size_t i = 0; i < n; ++i) {
        const uchar* p = s + i * N;
        uint16_t g;
        CC::rgb_to_grayscale_pixel_16(p[0], p[1], p[2], &g);
        put16(d + 2 * i, g);
    }
}

template <unsigned N> void y800_to_rgb(unsigned w, unsigned h, const uchar* s, uchar* d) {
    const size_t n = size_t(w) * h;
    for (size_t i = 0; i < n; ++i) {
        uchar* p = d + i * N;
        p[0] = p[1] = p[2] = s[i];
        if constexpr (N == 4) {
            p[3] = 0;
        }
    }
}

void copy_bytes(const uchar* s, uchar* d, size_t n) {
    if (n != 0) {
        std::memcpy(d, s, n);
    }
}

struct PairRow {
    ColorFormat destination;
    ColorFormat source;
    CC::BufferRoutine routine;
};

// Sorted by destination, then source, both as signed 32-bit numbers.
const PairRow kPairs[] = {
    {FORMAT_YUV, FORMAT_RGB24, CC::rgb24_to_yuv},
    {FORMAT_YUV, FORMAT_GRAYSCALE, CC::y800_to_yuv},
    {FORMAT_RGB24, FORMAT_IYUV, CC::iyuv_to_rgb24},
    {FORMAT_RGB24, FORMAT_IYU1, CC::iyu1_to_rgb24},
    {FORMAT_RGB24, FORMAT_IYU2, CC::iyu2_to_rgb24},
    {FORMAT_RGB24, FORMAT_UYVY, CC::uyvy_to_rgb24},
    {FORMAT_RGB24, FORMAT_YVU9, CC::yvu9_to_rgb24},
    {FORMAT_RGB24, FORMAT_YV12, CC::yv12_to_rgb24},
    {FORMAT_RGB24, FORMAT_I420, CC::iyuv_to_rgb24},
    {FORMAT_RGB24, FORMAT_YUV, CC::yuv_to_rgb24},
    {FORMAT_RGB24, FORMAT_RGB24, CC::rgb24_to_rgb24},
    {FORMAT_RGB24, FORMAT_RGB32, CC::rgb32_to_rgb24},
    {FORMAT_RGB24, FORMAT_GRAYSCALE, CC::y800_to_rgb24},
    {FORMAT_RGB32, FORMAT_IYUV, CC::iyuv_to_rgb32},
    {FORMAT_RGB32, FORMAT_IYU1, CC::iyu1_to_rgb32},
    {FORMAT_RGB32, FORMAT_IYU2, CC::iyu2_to_rgb32},
    {FORMAT_RGB32, FORMAT_UYVY, CC::uyvy_to_rgb32},
    {FORMAT_RGB32, FORMAT_YVU9, CC::yvu9_to_rgb32},
    {FORMAT_RGB32, FORMAT_YV12, CC::yv12_to_rgb32},
    {FORMAT_RGB32, FORMAT_RGB24, CC::rgb24_to_rgb32},
    {FORMAT_RGB32, FORMAT_RGB32, CC::rgb32_to_rgb32},
    {FORMAT_RGB32, FORMAT_GRAYSCALE, CC::y800_to_rgb32},
    {FORMAT_GRAYSCALE, FORMAT_IYUV, CC::y800_to_y800},
    {FORMAT_GRAYSCALE, FORMAT_IYU1, CC::iyu1_to_y800},
    {FORMAT_GRAYSCALE, FORMAT_IYU2, CC::iyu2_to_y800},
    {FORMAT_GRAYSCALE, FORMAT_UYVY, CC::uyvy_to_y800},
    {FORMAT_GRAYSCALE, FORMAT_YVU9, CC::y800_to_y800},
    {FORMAT_GRAYSCALE, FORMAT_YV12, CC::y800_to_y800},
    {FORMAT_GRAYSCALE, FORMAT_YUV, CC::y800_to_y800},
    {FORMAT_GRAYSCALE, FORMAT_RGB24, CC::rgb24_to_y800},
    {FORMAT_GRAYSCALE, FORMAT_RGB32, CC::rgb32_to_y800},
    {FORMAT_GRAYSCALE, FORMAT_GRAYSCALE, CC::y800_to_y800},
    {FORMAT_GRAYSCALE_16, FORMAT_IYUV, CC::y800_to_y1600},
    {FORMAT_GRAYSCALE_16, FORMAT_YVU9, CC::y800_to_y1600},
    {FORMAT_GRAYSCALE_16, FORMAT_YV12, CC::y800_to_y1600},
    {FORMAT_GRAYSCALE_16, FORMAT_YUV, CC::y800_to_y1600},
    {FORMAT_GRAYSCALE_16, FORMAT_RGB24, CC::rgb24_to_y1600},
    {FORMAT_GRAYSCALE_16, FORMAT_RGB32, CC::rgb32_to_y1600},
    {FORMAT_GRAYSCALE_16, FORMAT_GRAYSCALE, CC::y800_to_y1600},
    {FORMAT_GRAYSCALE_16, FORMAT_GRAYSCALE_16, CC::y1600_to_y1600},
};
static_assert(sizeof(kPairs) / sizeof(kPairs[0]) == 40);

bool pair_less(ColorFormat ad, ColorFormat as, ColorFormat bd, ColorFormat bs) {
    const auto sd = [](ColorFormat f) { return static_cast<int32_t>(f); };
    return sd(ad) != sd(bd) ? sd(ad) < sd(bd) : sd(as) < sd(bs);
}

const char* format_name(ColorFormat format) {
    const ColorFormatDesc* row = ColorspaceUtils::get_format_description(format);
    return row == nullptr ? "Unknown" : row->name;
}

} // namespace

ColorspaceConverter::ColorspaceConverter(ColorFormat source, ColorFormat destination)
    : source_format(source), destination_format(destination), routine(nullptr) {
    look_up();
}

void ColorspaceConverter::set_source_format(ColorFormat format) {
    source_format = format;
    look_up();
}

void ColorspaceConverter::set_destination_format(ColorFormat format) {
    destination_format = format;
    look_up();
}

void ColorspaceConverter::look_up() {
    const PairRow* end = kPairs + sizeof(kPairs) / sizeof(kPairs[0]);
    const PairRow* row = std::lower_bound(kPairs, end, 0, [this](const PairRow& r, int) {
        return pair_less(r.destination, r.source, destination_format, source_format);
    });
    routine = (row != end && row->destination == destination_format && row->source == source_format)
                  ? row->routine
                  : nullptr;
}

uint32_t ColorspaceConverter::calculate_buffer_size(unsigned width, unsigned height) const {
    return calculate_format_buffer_size(width, height, destination_format);
}

uint32_t ColorspaceConverter::calculate_bpp() const {
    return calculate_format_bpp(destination_format);
}

unsigned long ColorspaceConverter::operator()(unsigned width, unsigned height,
                                              const unsigned char* source,
                                              unsigned char* destination) const {
    if (routine == nullptr) {
        VIZI_LOG(ColorspaceConverter)
            .warn("Color format conversion from (%s: %d) to (%s: %d) not implemented ",
                  format_name(source_format), static_cast<int>(source_format),
                  format_name(destination_format), static_cast<int>(destination_format));
        return RESULT_NOT_IMPLEMENTED;
    }
    routine(width, height, source, destination);
    return RESULT_SUCCESS;
}

unsigned long ColorspaceConverter::convert_buffer(unsigned width, unsigned height,
                                                  ColorFormat source_format,
                                                  const unsigned char* source,
                                                  ColorFormat destination_format,
                                                  unsigned char* destination) {
    if (destination_format == FORMAT_UNSPECIFIED) {
        destination_format = source_format;
    }
    return ColorspaceConverter(source_format, destination_format)(width, height, source,
                                                                  destination);
}

unsigned long ColorspaceConverter::convert_pixel(Colorspace from, unsigned char a, unsigned char b,
                                                 unsigned char c, Colorspace to, unsigned char* o1,
                                                 unsigned char* o2, unsigned char* o3) {
    if (from == to) {
        *o1 = a;
        if (to != COLORSPACE_GRAYSCALE) {
            *o2 = b;
            *o3 = c;
        }
        return RESULT_SUCCESS;
    }
    switch (from) {
    case COLORSPACE_YCBCR:
        if (to == COLORSPACE_RGB) {
            ycbcr_to_rgb_pixel(a, b, c, o1, o2, o3);
            return RESULT_SUCCESS;
        }
        if (to == COLORSPACE_GRAYSCALE) {
            *o1 = a;
            return RESULT_SUCCESS;
        }
        break;
    case COLORSPACE_RGB:
        if (to == COLORSPACE_YCBCR) {
            rgb_to_ycbcr_pixel(a, b, c, o1, o2, o3);
            return RESULT_SUCCESS;
        }
        if (to == COLORSPACE_GRAYSCALE) {
            rgb_to_grayscale_pixel(a, b, c, o1);
            return RESULT_SUCCESS;
        }
        if (to == COLORSPACE_VWX) {
            rgb_to_vwx_pixel(a, b, c, o1, o2, o3);
            return RESULT_SUCCESS;
        }
        break;
    case COLORSPACE_GRAYSCALE:
        if (to == COLORSPACE_YCBCR) {
            *o1 = a;
            *o2 = 0;
            *o3 = 0;
            return RESULT_SUCCESS;
        }
        if (to == COLORSPACE_RGB) {
            *o1 = *o2 = *o3 = a;
            return RESULT_SUCCESS;
        }
        break;
    case COLORSPACE_VWX:
        if (to == COLORSPACE_RGB) {
            vwx_to_rgb_pixel(a, b, c, o1, o2, o3);
            return RESULT_SUCCESS;
        }
        break;
    default:
        break;
    }
    return RESULT_INVALID_ARGUMENT;
}

unsigned char ColorspaceConverter::bound_pixel_value(int value) {
    return static_cast<unsigned char>(std::clamp(value, 0, 255));
}

uint16_t ColorspaceConverter::bound_pixel_value_16(int value) {
    return static_cast<uint16_t>(std::clamp(value, 0, 65535));
}

void ColorspaceConverter::rgb_to_yuv_pixel(int r, int g, int b, unsigned char* y, unsigned char* u,
                                           unsigned char* v) {
    *y = clamp8((77 * r + 145 * g + 28 * b + 128) >> 8);
    *u = clamp8((128 * (b + 1) - 85 * g - 43 * r) >> 8);
    *v = clamp8((128 * (r + 1) - 107 * g - 21 * b) >> 8);
}

void ColorspaceConverter::yuv_to_rgb_pixel(int y, int u, int v, unsigned char* r, unsigned char* g,
                                           unsigned char* b) {
    *r = clamp8((256 * y + 358 * v + 128) >> 8);
    *g = clamp8((256 * y - 88 * u - 183 * v + 128) >> 8);
    *b = clamp8((256 * y + 454 * u + 128) >> 8);
}

void ColorspaceConverter::rgb_to_ycbcr_pixel(int r, int g, int b, unsigned char* y,
                                             unsigned char* cb, unsigned char* cr) {
    const int ly = (77 * r + 145 * g + 28 * b + 128) >> 8;
    const int lu = (128 * (b + 1) - 85 * g - 43 * r) >> 8;
    const int lv = (128 * (r + 1) - 107 * g - 21 * b) >> 8;
    *y = clamp8(((ly * 220) >> 8) + 16);
    *cb = clamp8(((lu * 226) >> 8) + 128);
    *cr = clamp8(((lv * 226) >> 8) + 128);
}

void ColorspaceConverter::ycbcr_to_rgb_pixel(int y, int cb, int cr, unsigned char* r,
                                             unsigned char* g, unsigned char* b) {
    const int ly = 256 * (((y - 16) * 298) >> 8);
    const int lu = ((cb - 128) * 290) >> 8;
    const int lv = ((cr - 128) * 290) >> 8;
    *r = clamp8((ly + 359 * lv) >> 8);
    *g = clamp8((ly - 88 * lu - 183 * lv) >> 8);
    *b = clamp8((ly + 454 * lu) >> 8);
}

void ColorspaceConverter::rgb_to_grayscale_pixel(int r, int g, int b, unsigned char* gray) {
    *gray = clamp8((77 * r + 150 * g + 29 * b) >> 8);
}

void ColorspaceConverter::rgb_to_grayscale_pixel_16(int r, int g, int b, uint16_t* gray) {
    *gray = bound_pixel_value_16(38 * r + 75 * g + 15 * b);
}

void ColorspaceConverter::rgb_to_vwx_pixel(int r, int g, int b, unsigned char* v, unsigned char* w,
                                           unsigned char* x) {
    *v = static_cast<unsigned char>((r + g + b) / 3);
    *w = static_cast<unsigned char>(
        static_cast<int>(std::round(0.8660254f * 0.5f * static_cast<float>(g - b))));
    *x = static_cast<unsigned char>((r - (g + b) / 2) / 2);
}

void ColorspaceConverter::rgb_to_vwx_pixel_float(int r, int g, int b, unsigned char* v,
                                                 unsigned char* w, unsigned char* x) {
    rgb_to_vwx_pixel(r, g, b, v, w, x);
}

void ColorspaceConverter::vwx_to_rgb_pixel(int v, int w, int x, unsigned char* r, unsigned char* g,
                                           unsigned char* b) {
    vwx_to_rgb_pixel_float(v, w, x, r, g, b);
}

void ColorspaceConverter::vwx_to_rgb_pixel_float(int v, int w, int x, unsigned char* r,
                                                 unsigned char* g, unsigned char* b) {
    // W and X arrive as the stored bytes; they are signed.
    const float sw = static_cast<float>(static_cast<signed char>(w & 0xFF));
    const float sx = static_cast<float>(static_cast<signed char>(x & 0xFF));
    const float sum = 3.0f * static_cast<float>(v);
    const float red = (sum + 4.0f * sx) / 3.0f;
    const float g_minus_b = sw / (0.8660254f * 0.5f);
    const float g_plus_b = sum - red;
    *r = clamp8f(red);
    *g = clamp8f((g_plus_b + g_minus_b) / 2.0f);
    *b = clamp8f((g_plus_b - g_minus_b) / 2.0f);
}

void ColorspaceConverter::rgb_to_yuv_pixel_float(int r, int g, int b, unsigned char* y,
                                                 unsigned char* u, unsigned char* v) {
    const float fr = static_cast<float>(r), fg = static_cast<float>(g), fb = static_cast<float>(b);
    *y = clamp8f(0.299f * fr + 0.587f * fg + 0.114f * fb);
    *u = clamp8f(0.5f * fb - (0.3313f * fg + 0.1687f * fr));
    *v = clamp8f(0.5f * fr - 0.4187f * fg - 0.0813f * fb);
}

namespace {
void yuv_float_to_rgb(float y, float u, float v, unsigned char* r, unsigned char* g,
                      unsigned char* b) {
    *r = clamp8f(y + 1.402f * v);
    *g = clamp8f(y - 0.344f * u - 0.714f * v);
    *b = clamp8f(y + 1.772f * u);
}
} // namespace

void ColorspaceConverter::yuv_to_rgb_pixel_float(int y, int u, int v, unsigned char* r,
                                                 unsigned char* g, unsigned char* b) {
    yuv_float_to_rgb(static_cast<float>(y), static_cast<float>(u), static_cast<float>(v), r, g, b);
}

void ColorspaceConverter::rgb_to_ycbcr_pixel_float(int r, int g, int b, unsigned char* y,
                                                   unsigned char* cb, unsigned char* cr) {
    const float fr = static_cast<float>(r), fg = static_cast<float>(g), fb = static_cast<float>(b);
    *y = clamp8f(16.0f + 0.85882354f * (0.299f * fr + 0.587f * fg + 0.114f * fb));
    *cb = clamp8f(128.0f + 0.88188976f * (0.5f * fb - 0.3313f * fg - 0.1687f * fr));
    *cr = clamp8f(128.0f + 0.88188976f * (0.5f * fr - 0.4187f * fg - 0.0813f * fb));
}

void ColorspaceConverter::ycbcr_to_rgb_pixel_float(int y, int cb, int cr, unsigned char* r,
                                                   unsigned char* g, unsigned char* b) {
    yuv_float_to_rgb(1.1643835f * static_cast<float>(y - 16),
                     1.1339285f * static_cast<float>(cb - 128),
                     1.1339285f * static_cast<float>(cr - 128), r, g, b);
}

void ColorspaceConverter::rgb_to_grayscale_pixel_float(int r, int g, int b, unsigned char* gray) {
    *gray = clamp8f(0.299f * static_cast<float>(r) + 0.587f * static_cast<float>(g) +
                    0.114f * static_cast<float>(b));
}

// Buffer routines.

void CC::iyuv_to_rgb24(unsigned w, unsigned h, const uchar* s, uchar* d) {
    ycbcr_to_rgb<pixel_layout::iyuv, 3>(w, h, s, d);
}
void CC::iyuv_to_rgb32(unsigned w, unsigned h, const uchar* s, uchar* d) {
    ycbcr_to_rgb<pixel_layout::iyuv, 4>(w, h, s, d);
}
void CC::yv12_to_rgb24(unsigned w, unsigned h, const uchar* s, uchar* d) {
    ycbcr_to_rgb<pixel_layout::yv12, 3>(w, h, s, d);
}
void CC::yv12_to_rgb32(unsigned w, unsigned h, const uchar* s, uchar* d) {
    ycbcr_to_rgb<pixel_layout::yv12, 4>(w, h, s, d);
}
void CC::yvu9_to_rgb24(unsigned w, unsigned h, const uchar* s, uchar* d) {
    ycbcr_to_rgb<pixel_layout::yvu9, 3>(w, h, s, d);
}
void CC::yvu9_to_rgb32(unsigned w, unsigned h, const uchar* s, uchar* d) {
    ycbcr_to_rgb<pixel_layout::yvu9, 4>(w, h, s, d);
}
void CC::iyu1_to_rgb24(unsigned w, unsigned h, const uchar* s, uchar* d) {
    ycbcr_to_rgb<pixel_layout::iyu1, 3>(w, h, s, d);
}
void CC::iyu1_to_rgb32(unsigned w, unsigned h, const uchar* s, uchar* d) {
    ycbcr_to_rgb<pixel_layout::iyu1, 4>(w, h, s, d);
}
void CC::iyu2_to_rgb24(unsigned w, unsigned h, const uchar* s, uchar* d) {
    ycbcr_to_rgb<pixel_layout::iyu2, 3>(w, h, s, d);
}
void CC::iyu2_to_rgb32(unsigned w, unsigned h, const uchar* s, uchar* d) {
    ycbcr_to_rgb<pixel_layout::iyu2, 4>(w, h, s, d);
}
void CC::uyvy_to_rgb24(unsigned w, unsigned h, const uchar* s, uchar* d) {
    ycbcr_to_rgb<pixel_layout::uyvy, 3>(w, h, s, d);
}
void CC::uyvy_to_rgb32(unsigned w, unsigned h, const uchar* s, uchar* d) {
    ycbcr_to_rgb<pixel_layout::uyvy, 4>(w, h, s, d);
}

void CC::yuv_to_rgb24(unsigned w, unsigned h, const uchar* s, uchar* d) {
    const size_t n = size_t(w) * h;
    for (size_t i = 0; i < n; ++i) {
        yuv_to_rgb_pixel(s[i], s[n + i], s[2 * n + i], d + 3 * i, d + 3 * i + 1, d + 3 * i + 2);
    }
}

void CC::rgb24_to_yuv(unsigned w, unsigned h, const uchar* s, uchar* d) {
    rgb_to_yuv_planes<3>(w, h, s, d);
}
void CC::rgb32_to_yuv(unsigned w, unsigned h, const uchar* s, uchar* d) {
    rgb_to_yuv_planes<4>(w, h, s, d);
}

void CC::y800_to_yuv(unsigned w, unsigned h, const uchar* s, uchar* d) {
    const size_t n = size_t(w) * h;
    copy_bytes(s, d, n);
    std::memset(d + n, 0, 2 * n);
}

void CC::rgb24_to_rgb24(unsigned w, unsigned h, const uchar* s, uchar* d) {
    copy_bytes(s, d, size_t(w) * h * 3);
}
void CC::rgb32_to_rgb32(unsigned w, unsigned h, const uchar* s, uchar* d) {
    copy_bytes(s, d, size_t(w) * h * 4);
}
void CC::y800_to_y800(unsigned w, unsigned h, const uchar* s, uchar* d) {
    copy_bytes(s, d, size_t(w) * h);
}
void CC::y1600_to_y1600(unsigned w, unsigned h, const uchar* s, uchar* d) {
    copy_bytes(s, d, size_t(w) * h * 2);
}

void CC::rgb32_to_rgb24(unsigned w, unsigned h, const uchar* s, uchar* d) {
    const size_t n = size_t(w) * h;
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(d + 3 * i, s + 4 * i, 3);
    }
}

void CC::rgb24_to_rgb32(unsigned w, unsigned h, const uchar* s, uchar* d) {
    const size_t n = size_t(w) * h;
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(d + 4 * i, s + 3 * i, 3);
        d[4 * i + 3] = 0;
    }
}

void CC::y800_to_rgb24(unsigned w, unsigned h, const uchar* s, uchar* d) {
    y800_to_rgb<3>(w, h, s, d);
}
void CC::y800_to_rgb32(unsigned w, unsigned h, const uchar* s, uchar* d) {
    y800_to_rgb<4>(w, h, s, d);
}
void CC::iyu1_to_y800(unsigned w, unsigned h, const uchar* s, uchar* d) {
    luma_to_y800<pixel_layout::iyu1>(w, h, s, d);
}
void CC::iyu2_to_y800(unsigned w, unsigned h, const uchar* s, uchar* d) {
    luma_to_y800<pixel_layout::iyu2>(w, h, s, d);
}
void CC::uyvy_to_y800(unsigned w, unsigned h, const uchar* s, uchar* d) {
    luma_to_y800<pixel_layout::uyvy>(w, h, s, d);
}
void CC::rgb24_to_y800(unsigned w, unsigned h, const uchar* s, uchar* d) {
    rgb_to_y800<3>(w, h, s, d);
}
void CC::rgb32_to_y800(unsigned w, unsigned h, const uchar* s, uchar* d) {
    rgb_to_y800<4>(w, h, s, d);
}
void CC::rgb24_to_y1600(unsigned w, unsigned h, const uchar* s, uchar* d) {
    rgb_to_y1600<3>(w, h, s, d);
}
void CC::rgb32_to_y1600(unsigned w, unsigned h, const uchar* s, uchar* d) {
    rgb_to_y1600<4>(w, h, s, d);
}

void CC::y800_to_y1600(unsigned w, unsigned h, const uchar* s, uchar* d) {
    const size_t n = size_t(w) * h;
    for (size_t i = 0; i < n; ++i) {
        put16(d + 2 * i, s[i]);
    }
}

void CC::rgb24_to_vwx(unsigned w, unsigned h, const uchar* s, uchar* d) {
    const size_t n = size_t(w) * h * 3;
    for (size_t i = 0; i < n; i += 3) {
        rgb_to_vwx_pixel(s[i], s[i + 1], s[i + 2], d + i, d + i + 1, d + i + 2);
    }
}

void CC::vwx_to_rgb24(unsigned w, unsigned h, const uchar* s, uchar* d) {
    const size_t n = size_t(w) * h * 3;
    for (size_t i = 0; i < n; i += 3) {
        vwx_to_rgb_pixel(s[i], s[i + 1], s[i + 2], d + i, d + i + 1, d + i + 2);
    }
}

void CC::iyu1_to_yuv(unsigned, unsigned, const uchar*, uchar*) {
    VIZI_LOG(ColorspaceConverter).warn("Method iyu1_to_yuv() not implemented.");
}
void CC::iyu2_to_yuv(unsigned, unsigned, const uchar*, uchar*) {
    VIZI_LOG(ColorspaceConverter).warn("Method iyu2_to_yuv() not implemented.");
}
void CC::uyvy_to_yuv(unsigned, unsigned, const uchar*, uchar*) {
    VIZI_LOG(ColorspaceConverter).warn("Method uyvy_to_yuv() not implemented.");
}
void CC::yvu9_to_yuv(unsigned, unsigned, const uchar*, uchar*) {
    VIZI_LOG(ColorspaceConverter).warn("Method yvu9_to_yuv() not implemented.");
}
void CC::yv12_to_yuv(unsigned, unsigned, const uchar*, uchar*) {
    VIZI_LOG(ColorspaceConverter).warn("Method yv12_to_yuv() not implemented.");
}

} // namespace Vudaviz
