#pragma once

#include <crvbase/logging.h>
#include <crvbase/result_code.h>
#include <crvresource/color_format.h>

#include <cstdint>
#include <deque>

namespace Vudaviz {

// Queries on the format table.
class CRVRESOURCE_API ColorspaceUtils {
public:
    enum MatchCriteria : unsigned {
        MATCH_COLORSPACE = 1,
        MATCH_BITS_PER_PIXEL = 2,
        MATCH_PLANAR = 4,
    };

    // The table row of the format, or null.
    static const ColorFormatDesc* get_format_description(ColorFormat format);
    // Exact, case-sensitive names; anything else is FORMAT_UNSPECIFIED.
    static ColorFormat string_to_format(const char* name);
    static void get_all_formats(std::deque<ColorFormat>* out);
    // Appends the format, then every other row that shares the property named by the lowest of
    // the criteria bits.
    static void find_matching_format(ColorFormat format, unsigned criteria,
                                     std::deque<ColorFormat>* out);
};

// Converts whole buffers from one format into another, and single pixels between colour spaces.
class CRVRESOURCE_API ColorspaceConverter {
public:
    typedef void (*BufferRoutine)(unsigned width, unsigned height, const unsigned char* source,
                                  unsigned char* destination);

    ColorspaceConverter(ColorFormat source, ColorFormat destination);
    ColorspaceConverter(const ColorspaceConverter& other) = default;
    ColorspaceConverter& operator=(const ColorspaceConverter& other) = default;
    ~ColorspaceConverter() = default;

    void set_source_format(ColorFormat format);
    void set_destination_format(ColorFormat format);
    ColorFormat get_source_format() const { return source_format; }
    ColorFormat get_destination_format() const { return destination_format; }
    // Whether the pair has a routine.
    bool is_supported() const { return routine != nullptr; }

    uint32_t calculate_buffer_size(unsigned width, unsigned height) const;
    uint32_t calculate_bpp() const;

    // The destination must hold calculate_buffer_size bytes. RESULT_NOT_IMPLEMENTED (with a
    // warning) for a pair without a routine; nothing is touched then.
    unsigned long operator()(unsigned width, unsigned height, const unsigned char* source,
                             unsigned char* destination) const;

    // A destination format of 0 means the source format.
    static unsigned long convert_buffer(unsigned width, unsigned height, ColorFormat source_format,
                                        const unsigned char* source, ColorFormat destination_format,
                                        unsigned char* destination);
    // RESULT_INVALID_ARGUMENT, nothing written, for a pair of colour spaces it does not handle.
    static unsigned long convert_pixel(Colorspace from, unsigned char a, unsigned char b,
                                       unsigned char c, Colorspace to, unsigned char* o1,
                                       unsigned char* o2, unsigned char* o3);

    static unsigned char bound_pixel_value(int value);
    static uint16_t bound_pixel_value_16(int value);

    // Integer pixel formulas.
    static void rgb_to_yuv_pixel(int r, int g, int b, unsigned char* y, unsigned char* u,
                                 unsigned char* v);
    static void yuv_to_rgb_pixel(int y, int u, int v, unsigned char* r, unsigned char* g,
                                 unsigned char* b);
    static void rgb_to_ycbcr_pixel(int r, int g, int b, unsigned char* y, unsigned char* cb,
                                   unsigned char* cr);
    static void ycbcr_to_rgb_pixel(int y, int cb, int cr, unsigned char* r, unsigned char* g,
                                   unsigned char* b);
    static void rgb_to_grayscale_pixel(int r, int g, int b, unsigned char* gray);
    static void rgb_to_grayscale_pixel_16(int r, int g, int b, uint16_t* gray);
    static void rgb_to_vwx_pixel(int r, int g, int b, unsigned char* v, unsigned char* w,
                                 unsigned char* x);
    static void rgb_to_vwx_pixel_float(int r, int g, int b, unsigned char* v, unsigned char* w,
                                       unsigned char* x);
    // The inverse of rgb_to_vwx_pixel; w and x are the signed bytes it stores.
    static void vwx_to_rgb_pixel(int v, int w, int x, unsigned char* r, unsigned char* g,
                                 unsigned char* b);
    static void vwx_to_rgb_pixel_float(int v, int w, int x, unsigned char* r, unsigned char* g,
                                       unsigned char* b);

    // Floating-point pixel formulas (single precision, rounded half away from zero, clamped).
    static void rgb_to_yuv_pixel_float(int r, int g, int b, unsigned char* y, unsigned char* u,
                                       unsigned char* v);
    static void yuv_to_rgb_pixel_float(int y, int u, int v, unsigned char* r, unsigned char* g,
                                       unsigned char* b);
    static void rgb_to_ycbcr_pixel_float(int r, int g, int b, unsigned char* y, unsigned char* cb,
                                         unsigned char* cr);
    static void ycbcr_to_rgb_pixel_float(int y, int cb, int cr, unsigned char* r, unsigned char* g,
                                         unsigned char* b);
    static void rgb_to_grayscale_pixel_float(int r, int g, int b, unsigned char* gray);

    // Buffer routines (width, height, source, destination), layouts of the format table.
    static void iyuv_to_rgb24(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void iyuv_to_rgb32(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void yv12_to_rgb24(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void yv12_to_rgb32(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void yvu9_to_rgb24(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void yvu9_to_rgb32(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void iyu1_to_rgb24(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void iyu1_to_rgb32(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void iyu2_to_rgb24(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void iyu2_to_rgb32(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void uyvy_to_rgb24(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void uyvy_to_rgb32(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void yuv_to_rgb24(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void rgb24_to_yuv(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void rgb32_to_yuv(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void y800_to_yuv(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void rgb24_to_rgb24(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void rgb32_to_rgb32(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void y800_to_y800(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void y1600_to_y1600(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void rgb32_to_rgb24(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void rgb24_to_rgb32(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void y800_to_rgb24(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void y800_to_rgb32(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void iyu1_to_y800(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void iyu2_to_y800(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void uyvy_to_y800(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void rgb24_to_y800(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void rgb32_to_y800(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void rgb24_to_y1600(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void rgb32_to_y1600(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void y800_to_y1600(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void rgb24_to_vwx(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void vwx_to_rgb24(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    // Not available: they only log that they are not implemented.
    static void iyu1_to_yuv(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void iyu2_to_yuv(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void uyvy_to_yuv(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void yvu9_to_yuv(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);
    static void yv12_to_yuv(unsigned w, unsigned h, const unsigned char* s, unsigned char* d);

    VIZI_LOG_DECLARE(ColorspaceConverter)

private:
    void look_up();

    ColorFormat source_format;
    ColorFormat destination_format;
    BufferRoutine routine;
};

} // namespace Vudaviz
