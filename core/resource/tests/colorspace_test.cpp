#include "conversion_test_support.h"
#include "log_recorder.h"

#include <crvresource/colorspace.h>
#include <crvresource/image.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Vudaviz;
using test_support::Bytes;
using CC = ColorspaceConverter;

namespace {

struct Rgb {
    int r, g, b;
};

Rgb ycbcr_rgb(int y, int cb, int cr) {
    unsigned char r, g, b;
    CC::ycbcr_to_rgb_pixel(y, cb, cr, &r, &g, &b);
    return {r, g, b};
}

} // namespace

TEST(ColorspacePixels, IntegerFormulasAtTheirKnownPoints) {
    unsigned char a, b, c;
    CC::rgb_to_yuv_pixel(255, 255, 255, &a, &b, &c);
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{249, 0, 0}));
    CC::rgb_to_ycbcr_pixel(0, 0, 0, &a, &b, &c);
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{16, 128, 128}));
    CC::ycbcr_to_rgb_pixel(16, 128, 128, &a, &b, &c);
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{0, 0, 0}));
    uint16_t g16;
    CC::rgb_to_grayscale_pixel_16(255, 255, 255, &g16);
    EXPECT_EQ(g16, 32640);
    CC::rgb_to_grayscale_pixel(255, 255, 255, &a);
    EXPECT_EQ(a, 255); // 77 + 150 + 29 = 256, no rounding term
    CC::rgb_to_grayscale_pixel(1, 1, 1, &a);
    EXPECT_EQ(a, 1);
    // Negative chroma clamps to 0: U of pure yellow.
    CC::rgb_to_yuv_pixel(255, 255, 0, &a, &b, &c);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(CC::bound_pixel_value(-7), 0);
    EXPECT_EQ(CC::bound_pixel_value(300), 255);
    EXPECT_EQ(CC::bound_pixel_value_16(70000), 65535);
    EXPECT_EQ(CC::bound_pixel_value_16(-1), 0);
}

TEST(ColorspacePixels, IntegerFormulasFollowTheirFloatingPointForms) {
    for (int y = 0; y < 256; y += 15) {
        for (int u = 0; u < 256; u += 15) {
            for (int v = 0; v < 256; v += 15) {
                unsigned char i[3], f[3];
                CC::ycbcr_to_rgb_pixel(y, u, v, i, i + 1, i + 2);
                CC::ycbcr_to_rgb_pixel_float(y, u, v, f, f + 1, f + 2);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(i[k], f[k], 4) << y << " " << u << " " << v;
                }
                CC::rgb_to_grayscale_pixel(y, u, v, i);
                CC::rgb_to_grayscale_pixel_float(y, u, v, f);
                EXPECT_NEAR(i[0], f[0], 2);
            }
        }
    }
}

TEST(ColorspacePixels, VwxHoldsSignedOpponentsAndComesBack) {
    const struct {
        int r, g, b;
        int v, w, x;
    } cases[] = {
        {255, 0, 0, 85, 0, 127},
        {0, 255, 0, 85, 110, 256 - 63},
        {0, 0, 255, 85, 256 - 110, 256 - 63},
        {10, 10, 10, 10, 0, 0},
    };
    for (const auto& c : cases) {
        unsigned char v, w, x;
        CC::rgb_to_vwx_pixel(c.r, c.g, c.b, &v, &w, &x);
        EXPECT_EQ((std::vector<int>{v, w, x}), (std::vector<int>{c.v, c.w, c.x}));
    }
    for (int r = 0; r < 256; r += 17) {
        for (int g = 0; g < 256; g += 17) {
            for (int b = 0; b < 256; b += 17) {
                unsigned char v, w, x, o[3];
                CC::rgb_to_vwx_pixel(r, g, b, &v, &w, &x);
                CC::vwx_to_rgb_pixel(v, w, x, o, o + 1, o + 2);
                EXPECT_NEAR(o[0], r, 3);
                EXPECT_NEAR(o[1], g, 3);
                EXPECT_NEAR(o[2], b, 3);
            }
        }
    }
}

TEST(ColorspacePixels, ConvertPixelHandlesItsPairsOnly) {
    struct Case {
        Colorspace from, to;
        unsigned char in[3];
        unsigned long result;
        int out[3]; // -1: not written
    };
    unsigned char y, cb, cr, g, v, w, x;
    CC::rgb_to_ycbcr_pixel(200, 100, 50, &y, &cb, &cr);
    CC::rgb_to_grayscale_pixel(200, 100, 50, &g);
    CC::rgb_to_vwx_pixel(200, 100, 50, &v, &w, &x);
    const Rgb back = ycbcr_rgb(90, 100, 160);
    const Case cases[] = {
        {COLORSPACE_RGB, COLORSPACE_RGB, {1, 2, 3}, RESULT_SUCCESS, {1, 2, 3}},
        {COLORSPACE_GRAYSCALE, COLORSPACE_GRAYSCALE, {9, 2, 3}, RESULT_SUCCESS, {9, -1, -1}},
        {COLORSPACE_RGB, COLORSPACE_YCBCR, {200, 100, 50}, RESULT_SUCCESS, {y, cb, cr}},
        {COLORSPACE_RGB, COLORSPACE_GRAYSCALE, {200, 100, 50}, RESULT_SUCCESS, {g, -1, -1}},
        {COLORSPACE_RGB, COLORSPACE_VWX, {200, 100, 50}, RESULT_SUCCESS, {v, w, x}},
        {COLORSPACE_YCBCR,
         COLORSPACE_RGB,
         {90, 100, 160},
         RESULT_SUCCESS,
         {back.r, back.g, back.b}},
        {COLORSPACE_YCBCR, COLORSPACE_GRAYSCALE, {90, 100, 160}, RESULT_SUCCESS, {90, -1, -1}},
        {COLORSPACE_GRAYSCALE, COLORSPACE_YCBCR, {77, 1, 1}, RESULT_SUCCESS, {77, 0, 0}},
        {COLORSPACE_GRAYSCALE, COLORSPACE_RGB, {77, 1, 1}, RESULT_SUCCESS, {77, 77, 77}},
        {COLORSPACE_YUV, COLORSPACE_RGB, {1, 2, 3}, RESULT_INVALID_ARGUMENT, {-1, -1, -1}},
        {COLORSPACE_RGB, COLORSPACE_YUV, {1, 2, 3}, RESULT_INVALID_ARGUMENT, {-1, -1, -1}},
        {COLORSPACE_VWX, COLORSPACE_YCBCR, {1, 2, 3}, RESULT_INVALID_ARGUMENT, {-1, -1, -1}},
        {COLORSPACE_YCBCR, COLORSPACE_VWX, {1, 2, 3}, RESULT_INVALID_ARGUMENT, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        unsigned char o[3] = {0xEE, 0xEE, 0xEE};
        EXPECT_EQ(CC::convert_pixel(c.from, c.in[0], c.in[1], c.in[2], c.to, o, o + 1, o + 2),
                  c.result);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(o[k], c.out[k] < 0 ? 0xEE : c.out[k]) << k;
        }
    }
    unsigned char o[3];
    CC::convert_pixel(COLORSPACE_VWX, v, w, x, COLORSPACE_RGB, o, o + 1, o + 2);
    EXPECT_NEAR(o[0], 200, 3);
    EXPECT_NEAR(o[1], 100, 3);
    EXPECT_NEAR(o[2], 50, 3);
}

namespace {

// What the routine of a pair must make of one source pixel, by the pixel formulas.
void expected_pixel(ColorFormat src, const unsigned char* c, ColorFormat dst, int* out) {
    const Colorspace from = colorspace_of(src);
    unsigned char o[3] = {0, 0, 0};
    switch (dst) {
    case FORMAT_RGB24:
    case FORMAT_RGB32:
        if (from == COLORSPACE_YCBCR) {
            CC::ycbcr_to_rgb_pixel(c[0], c[1], c[2], o, o + 1, o + 2);
        } else if (from == COLORSPACE_YUV) {
            CC::yuv_to_rgb_pixel(c[0], c[1], c[2], o, o + 1, o + 2);
        } else if (from == COLORSPACE_GRAYSCALE) {
            o[0] = o[1] = o[2] = c[0];
        } else {
            std::memcpy(o, c, 3);
        }
        break;
    case FORMAT_GRAYSCALE:
        if (from == COLORSPACE_RGB) {
            CC::rgb_to_grayscale_pixel(c[0], c[1], c[2], o);
        } else {
            o[0] = c[0];
        }
        break;
    case FORMAT_GRAYSCALE_16:
        if (from == COLORSPACE_RGB) {
            uint16_t g;
            CC::rgb_to_grayscale_pixel_16(c[0], c[1], c[2], &g);
            out[0] = g;
            return;
        }
        out[0] = c[0];
        return;
    case FORMAT_YUV:
        if (from == COLORSPACE_RGB) {
            CC::rgb_to_yuv_pixel(c[0], c[1], c[2], o, o + 1, o + 2);
        } else {
            o[0] = c[0];
        }
        break;
    default:
        break;
    }
    out[0] = o[0];
    out[1] = o[1];
    out[2] = o[2];
}

// The destination pixel as the layout of its format stores it.
void stored_pixel(ColorFormat dst, const Bytes& d, unsigned w, unsigned h, unsigned x, unsigned y,
                  int* out) {
    const size_t i = size_t(y) * w + x, n = size_t(w) * h;
    switch (dst) {
    case FORMAT_RGB24:
        out[0] = d[3 * i], out[1] = d[3 * i + 1], out[2] = d[3 * i + 2];
        break;
    case FORMAT_RGB32:
        out[0] = d[4 * i], out[1] = d[4 * i + 1], out[2] = d[4 * i + 2];
        break;
    case FORMAT_GRAYSCALE:
        out[0] = d[i];
        break;
    case FORMAT_GRAYSCALE_16:
        out[0] = d[2 * i] | (d[2 * i + 1] << 8);
        break;
    case FORMAT_YUV:
        out[0] = d[i], out[1] = d[n + i], out[2] = d[2 * n + i];
        break;
    default:
        break;
    }
}

} // namespace

TEST(ColorspaceBuffers, EveryPairOfTheTableAppliesItsPixelFormula) {
    const ColorFormat destinations[] = {FORMAT_YUV, FORMAT_RGB24, FORMAT_RGB32, FORMAT_GRAYSCALE,
                                        FORMAT_GRAYSCALE_16};
    const ColorFormatDesc* table = color_format_table();
    const unsigned w = 16, h = 8;
    int pairs = 0;
    test_support::LogRecorder quiet("Vudaviz.Core.Resource.ColorspaceConverter");
    for (ColorFormat dst : destinations) {
        for (unsigned row = 1; row < COLOR_FORMAT_COUNT; ++row) {
            const ColorFormat src = table[row].format;
            SCOPED_TRACE(std::string(table[row].name) + " -> " +
                         ColorspaceUtils::get_format_description(dst)->name);
            const Bytes source =
                test_support::random_bytes(calculate_format_buffer_size(w, h, src), row);
            Bytes out(calculate_format_buffer_size(w, h, dst), 0xA5);
            const unsigned long result =
                CC::convert_buffer(w, h, src, source.data(), dst, out.data());
            if (!ColorspaceConverter(src, dst).is_supported()) {
                EXPECT_EQ(result, RESULT_NOT_IMPLEMENTED);
                EXPECT_EQ(out, Bytes(out.size(), 0xA5));
                continue;
            }
            ++pairs;
            ASSERT_EQ(result, RESULT_SUCCESS);
            if (src == FORMAT_GRAYSCALE_16) {
                EXPECT_EQ(out, source);
                continue;
            }
            Image picture(w, h, src, source.data());
            for (unsigned y = 0; y < h; ++y) {
                for (unsigned x = 0; x < w; ++x) {
                    unsigned char c[3] = {0, 0, 0};
                    picture.get_pixel(x, y, c, c + 1, c + 2, COLORSPACE_NONE);
                    int want[3] = {0, 0, 0}, got[3] = {0, 0, 0};
                    expected_pixel(src, c, dst, want);
                    stored_pixel(dst, out, w, h, x, y, got);
                    ASSERT_EQ(std::vector<int>(got, got + 3), std::vector<int>(want, want + 3))
                        << "pixel " << x << "," << y;
                    if (dst == FORMAT_RGB32 && src != FORMAT_RGB32) {
                        // The spare byte is cleared, so equal pictures compare equal.
                        ASSERT_EQ(out[(size_t(y) * w + x) * 4 + 3], 0);
                    }
                }
            }
        }
    }
    EXPECT_EQ(pairs, 40);
}

TEST(ColorspaceBuffers, PairsWithoutRoutineAreReportedAndTouchNothing) {
    test_support::LogRecorder log("Vudaviz.Core.Resource.ColorspaceConverter");
    Bytes src(12, 1), dst(12, 7);
    EXPECT_EQ(CC::convert_buffer(2, 2, FORMAT_RGB24, src.data(), FORMAT_VWX, dst.data()),
              RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(dst, Bytes(12, 7));
    EXPECT_TRUE(log.contains(
        "Color format conversion from (RGB24: 536870912) to (VWX: 67108864) not implemented "));
    log.clear();
    EXPECT_EQ(ColorspaceConverter(FORMAT_RGB24, ColorFormat(0x123))(2, 2, src.data(), dst.data()),
              RESULT_NOT_IMPLEMENTED);
    EXPECT_TRUE(log.contains(
        "Color format conversion from (RGB24: 536870912) to (Unknown: 291) not implemented "));

    // A destination of 0 means the source format: a plain copy.
    Bytes rgb = test_support::random_bytes(12, 3), copy(12);
    EXPECT_EQ(CC::convert_buffer(2, 2, FORMAT_RGB24, rgb.data(), FORMAT_UNSPECIFIED, copy.data()),
              RESULT_SUCCESS);
    EXPECT_EQ(copy, rgb);

    ColorspaceConverter converter(FORMAT_RGB24, FORMAT_VWX);
    EXPECT_FALSE(converter.is_supported());
    converter.set_destination_format(FORMAT_GRAYSCALE);
    EXPECT_TRUE(converter.is_supported());
    EXPECT_EQ(converter.calculate_bpp(), 8u);
    converter.set_source_format(FORMAT_I420);
    EXPECT_FALSE(converter.is_supported()); // I420 converts into RGB24 only

    log.clear();
    CC::iyu1_to_yuv(2, 2, src.data(), dst.data());
    CC::yv12_to_yuv(2, 2, src.data(), dst.data());
    EXPECT_EQ(dst, Bytes(12, 7));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Method iyu1_to_yuv() not implemented.",
                                                        "Method yv12_to_yuv() not implemented."}));
}

namespace {

// Builds a buffer of one of our camera formats from ffmpeg's planar or packed output.
struct FfmpegCase {
    const char* pix_fmt;
    ColorFormat format;
    Bytes (*arrange)(const Bytes& raw, unsigned w, unsigned h);
};

Bytes as_is(const Bytes& raw, unsigned, unsigned) {
    return raw;
}

// Exchanges the two chroma planes that follow a W x H luminance plane.
Bytes swap_chroma(const Bytes& raw, unsigned w, unsigned h) {
    const size_t luma = size_t(w) * h, chroma = (raw.size() - luma) / 2;
    Bytes out(raw.begin(), raw.begin() + luma);
    out.insert(out.end(), raw.begin() + luma + chroma, raw.end());
    out.insert(out.end(), raw.begin() + luma, raw.begin() + luma + chroma);
    return out;
}

// Planes Y, U, V of 4:4:4 into U, Y, V triples.
Bytes pack_iyu2(const Bytes& raw, unsigned w, unsigned h) {
    const size_t n = size_t(w) * h;
    Bytes out(3 * n);
    for (size_t i = 0; i < n; ++i) {
        out[3 * i] = raw[n + i];
        out[3 * i + 1] = raw[i];
        out[3 * i + 2] = raw[2 * n + i];
    }
    return out;
}

// Planes of 4:1:1 into U, Y0, Y1, V, Y2, Y3 groups.
Bytes pack_iyu1(const Bytes& raw, unsigned w, unsigned h) {
    const size_t n = size_t(w) * h, q = n / 4;
    Bytes out(n * 3 / 2);
    for (size_t g = 0; g < q; ++g) {
        const uint8_t* y = raw.data() + 4 * g;
        const uint8_t group[6] = {raw[n + g], y[0], y[1], raw[n + q + g], y[2], y[3]};
        std::copy(group, group + 6, out.begin() + 6 * g);
    }
    return out;
}

} // namespace

TEST(ColorspaceBuffers, CameraFormatsMadeByFfmpegDecodeToTheirColours) {
    const unsigned w = 64, h = 32;
    const Bytes rgb = test_support::tile_picture(w, h);
    const Bytes planes444 = test_support::ffmpeg_convert(rgb, w, h, "yuv444p");
    const FfmpegCase cases[] = {
        {"yuv420p", FORMAT_IYUV, as_is},       {"yuv420p", FORMAT_I420, as_is},
        {"yuv420p", FORMAT_YV12, swap_chroma}, {"yuv410p", FORMAT_YVU9, swap_chroma},
        {"uyvy422", FORMAT_UYVY, as_is},       {"yuv444p", FORMAT_IYU2, pack_iyu2},
        {"yuv411p", FORMAT_IYU1, pack_iyu1},
    };
    for (const FfmpegCase& c : cases) {
        SCOPED_TRACE(std::string(c.pix_fmt) + " as " +
                     ColorspaceUtils::get_format_description(c.format)->name);
        const Bytes raw = std::string(c.pix_fmt) == "yuv444p"
                              ? planes444
                              : test_support::ffmpeg_convert(rgb, w, h, c.pix_fmt);
        ASSERT_FALSE(raw.empty()) << "ffmpeg is needed (scripts/deps/images.txt)";
        const Bytes ours = c.arrange(raw, w, h);
        ASSERT_EQ(ours.size(), calculate_format_buffer_size(w, h, c.format));
        for (ColorFormat dst : {FORMAT_RGB24, FORMAT_RGB32}) {
            if (c.format == FORMAT_I420 && dst == FORMAT_RGB32) {
                continue;
            }
            const unsigned n = dst == FORMAT_RGB24 ? 3 : 4;
            Bytes out(calculate_format_buffer_size(w, h, dst));
            ASSERT_EQ(CC::convert_buffer(w, h, c.format, ours.data(), dst, out.data()),
                      RESULT_SUCCESS);
            // Tile centres, away from where chroma samples mix neighbouring tiles.
            for (unsigned ty = 0; ty < h / 8; ++ty) {
                for (unsigned tx = 0; tx < w / 8; ++tx) {
                    const size_t i = size_t(ty * 8 + 4) * w + tx * 8 + 4;
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_NEAR(out[i * n + k], rgb[i * 3 + k], 6)
                            << "tile " << tx << "," << ty << " component " << k;
                    }
                }
            }
        }
        // The luminance plane alone, for the formats that turn into grey.
        ColorspaceConverter to_grey(c.format, FORMAT_GRAYSCALE);
        if (to_grey.is_supported()) {
            Bytes grey(size_t(w) * h);
            ASSERT_EQ(to_grey(w, h, ours.data(), grey.data()), RESULT_SUCCESS);
            EXPECT_EQ(grey, Bytes(planes444.begin(), planes444.begin() + size_t(w) * h));
        }
    }
}

TEST(ColorspaceBuffers, GreyFromColourMatchesFfmpeg) {
    const unsigned w = 64, h = 32;
    const Bytes rgb = test_support::tile_picture(w, h);
    const Bytes reference = test_support::ffmpeg_convert(rgb, w, h, "gray");
    ASSERT_EQ(reference.size(), size_t(w) * h);
    Image picture(w, h, FORMAT_GRAYSCALE, rgb.data(), FORMAT_RGB24);
    ASSERT_EQ(picture.get_format(), FORMAT_GRAYSCALE);
    for (size_t i = 0; i < reference.size(); ++i) {
        EXPECT_NEAR(picture.get_raw_data()[i], reference[i], 2) << i;
    }
}
