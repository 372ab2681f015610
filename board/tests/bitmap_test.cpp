#include "board_fixtures.h"

#include <slateo/sl_bitmap.h>

#include <gtest/gtest.h>
#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace board_test;

namespace {

uint32_t argb(int a, int r, int g, int b) {
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

std::string rect_json(const RECT& r) {
    std::ostringstream s;
    s << "[" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "]";
    return s.str();
}

TEST(BoardBitmap, CreateGivesStridePaletteAndZeroPixels) {
    CSlBitmap grey, colour;
    ASSERT_EQ(grey.Create(5, 3, 8), 1);
    ASSERT_EQ(colour.Create(5, 3, 32), 1);
    EXPECT_EQ(grey.GetStride(), 8);
    EXPECT_EQ(colour.GetStride(), 20);
    const auto* palette = reinterpret_cast<const RGBQUAD*>(grey.GetHeader() + 1);
    for (int i : {0, 1, 127, 255}) {
        EXPECT_EQ(palette[i].rgbRed, i);
        EXPECT_EQ(palette[i].rgbGreen, i);
        EXPECT_EQ(palette[i].rgbBlue, i);
        EXPECT_EQ(palette[i].rgbReserved, 0);
    }
    EXPECT_EQ(grey.GetHeader()->biHeight, 3) << "bottom-up rows";
    EXPECT_EQ(bits_of(grey), std::string(24, '\0'));
    EXPECT_EQ(bits_of(colour), std::string(60, '\0'));
    EXPECT_NE(colour.GetDC(), nullptr);

    CSlBitmap failed;
    EXPECT_EQ(failed.Create(0, 3, 32), 0);
    EXPECT_EQ(failed.GetDC(), nullptr);
    EXPECT_EQ(failed.GetBits(), nullptr);
    EXPECT_EQ(failed.Destroy(), 1) << "safe on an empty bitmap";
}

TEST(BoardBitmap, RowsAreBottomUpAndCloneCopiesThem) {
    CSlBitmap b, copy, empty;
    ASSERT_TRUE(b.Create(4, 3, 32));
    b.FillSolidRect(RECT{0, 0, 4, 1}, 0x0000FF, 255); // top row red
    uint32_t last;
    std::memcpy(&last, b.GetBits() + 2 * b.GetStride(), 4);
    EXPECT_EQ(last, argb(255, 255, 0, 0)) << "the top row is stored last";
    EXPECT_EQ(empty.Clone(copy), 0);
    ASSERT_EQ(b.Clone(copy), 1);
    EXPECT_EQ(bits_of(copy), bits_of(b));
    EXPECT_EQ(copy.GetWidth(), 4);
}

TEST(BoardBitmap, FillSolidRectStoresPremultipliedColourOrOnlyAlpha) {
    CSlBitmap b;
    ASSERT_TRUE(b.Create(4, 4, 32));
    b.FillSolidRect(RECT{0, 0, 2, 2}, 0x000000FF, 128);
    EXPECT_EQ(pixel(b, 1, 1), argb(128, 128, 0, 0));
    b.FillSolidRect(RECT{1, 1, 3, 3}, 0xFFFFFFFF, 7);
    EXPECT_EQ(pixel(b, 1, 1), argb(7, 128, 0, 0)) << "colour stays, alpha set";
    EXPECT_EQ(pixel(b, 2, 2), argb(7, 0, 0, 0));
    EXPECT_EQ(pixel(b, 0, 0), argb(128, 128, 0, 0));
}

TEST(BoardBitmap, DrawSolidRectWithAlphaZeroOrFull) {
    std::mt19937 rng(7);
    CSlBitmap b, filled;
    ASSERT_TRUE(create_random(b, 9, 7, rng));
    const std::string before = bits_of(b);
    b.DrawSolidRect(RECT{0, 0, 9, 7}, 0x123456, 0, TRUE);
    EXPECT_EQ(bits_of(b), before);
    ASSERT_TRUE(b.Clone(filled));
    b.DrawSolidRect(RECT{2, 1, 7, 5}, 0x123456, 255, FALSE);
    filled.FillSolidRect(RECT{2, 1, 7, 5}, 0x123456, 255);
    EXPECT_EQ(bits_of(b), bits_of(filled));
}

// Random bitmaps through a sequence of operations, against the numpy replica of the integer
// formulas; the rectangles include the edge cases (outside, reversed, negative origins).
TEST(BoardBitmap, OperationsMatchTheIntegerReplica) {
    std::mt19937 rng(1234);
    CSlBitmap dst, src;
    ASSERT_TRUE(create_random(dst, 37, 23, rng));
    ASSERT_TRUE(create_random(src, 29, 31, rng));
    const auto dir = scratch_dir("bitmap_ops");
    write_bits(dst, dir / "dst.bin");
    write_bits(src, dir / "src.bin");

    const std::vector<RECT> rects = {{3, 2, 30, 20}, {-5, -7, 12, 9},    {30, 15, 60, 40},
                                     {20, 18, 4, 3}, {-10, -10, -2, -1}, {40, 0, 50, 10},
                                     {0, 0, 37, 23}, {5, 5, 5, 9}};
    const std::vector<POINT> origins = {{0, 0}, {-4, 3}, {10, 12}, {25, -6}};
    std::ostringstream ops;
    std::uniform_int_distribution<int> byte(0, 255);
    bool first = true;
    auto add = [&](const std::string& op) {
        ops << (first ? "" : ",") << op;
        first = false;
    };
    for (size_t i = 0; i < rects.size(); ++i) {
        const RECT& r = rects[i];
        const POINT& o = origins[i % origins.size()];
        const DWORD colour = static_cast<DWORD>(rng()) & 0xFFFFFF;
        const int a = i == 0 ? 255 : byte(rng);
        const int g = byte(rng);
        const BOOL flag = static_cast<BOOL>(i % 2);
        dst.FillSolidRect(r, i == 3 ? 0xFFFFFFFF : colour, static_cast<BYTE>(a));
        add("{\"op\":\"FillSolidRect\",\"rect\":" + rect_json(r) +
            ",\"colour\":" + std::to_string(i == 3 ? 0xFFFFFFFFu : colour) +
            ",\"alpha\":" + std::to_string(a) + "}");
        const RECT shifted{r.left + 1, r.top + 2, r.right - 3, r.bottom + 1};
        dst.DrawSolidRect(shifted, colour ^ 0x5A5A5A, static_cast<BYTE>(g), flag);
        add("{\"op\":\"DrawSolidRect\",\"rect\":" + rect_json(shifted) +
            ",\"colour\":" + std::to_string(colour ^ 0x5A5A5A) + ",\"alpha\":" + std::to_string(g) +
            ",\"combine\":" + std::to_string(flag) + "}");
        dst.DrawAlphaBitmap(r, src, o, static_cast<BYTE>(g), !flag);
        add("{\"op\":\"DrawAlphaBitmap\",\"rect\":" + rect_json(r) + ",\"origin\":[" +
            std::to_string(o.x) + "," + std::to_string(o.y) + "],\"alpha\":" + std::to_string(g) +
            ",\"write_alpha\":" + std::to_string(!flag) + "}");
        const RECT other{r.left + 4, r.top - 3, r.right + 2, r.bottom - 1};
        dst.FillAlphaBitmap(other, src, POINT{o.y, o.x}, static_cast<BYTE>(a), flag);
        add("{\"op\":\"FillAlphaBitmap\",\"rect\":" + rect_json(other) + ",\"origin\":[" +
            std::to_string(o.y) + "," + std::to_string(o.x) + "],\"alpha\":" + std::to_string(a) +
            ",\"write_alpha\":" + std::to_string(flag) + "}");
    }
    std::ofstream(dir / "case.json")
        << "{\"bitmaps\":{\"dst\":{\"w\":37,\"h\":23,\"file\":\"dst.bin\"},"
           "\"src\":{\"w\":29,\"h\":31,\"file\":\"src.bin\"}},\"ops\":["
        << ops.str() << "]}";
    ASSERT_TRUE(run_replica("pixels.py", dir));
    const std::string expected = read_file(dir / "dst.out");
    const std::string got = bits_of(dst);
    ASSERT_EQ(expected.size(), got.size());
    int differing = 0;
    for (size_t i = 0; i < got.size(); i += 4)
        if (std::memcmp(&got[i], &expected[i], 4) != 0)
            ++differing;
    EXPECT_EQ(differing, 0);
    save_png(dst, "bitmap_operations");
}

TEST(BoardBitmap, RectanglesOutsideOrReversedChangeNothing) {
    std::mt19937 rng(3);
    CSlBitmap b, src;
    ASSERT_TRUE(create_random(b, 10, 8, rng));
    ASSERT_TRUE(create_random(src, 10, 8, rng));
    const std::string before = bits_of(b);
    for (const RECT& r :
         {RECT{20, 20, 30, 30}, RECT{-9, -9, 0, 0}, RECT{-5, 2, -1, 6}, RECT{2, 12, 6, 20}}) {
        b.FillSolidRect(r, 0x00FF00, 200);
        b.DrawSolidRect(r, 0x00FF00, 200, TRUE);
        b.DrawAlphaBitmap(r, src, POINT{0, 0}, 255, TRUE);
        b.FillAlphaBitmap(r, src, POINT{0, 0}, 255, TRUE);
        b.Clean(r);
    }
    // Reversed rectangles mean nothing to these three; the others normalise them.
    const RECT reversed{8, 6, 2, 1};
    b.Clean(reversed);
    b.DrawAlphaBitmap(reversed, src, POINT{0, 0}, 255, TRUE);
    b.FillAlphaBitmap(reversed, src, POINT{0, 0}, 255, TRUE);
    EXPECT_EQ(bits_of(b), before);
    b.FillSolidRect(reversed, 0x00FF00, 255);
    EXPECT_EQ(pixel(b, 2, 1), argb(255, 0, 255, 0));
    EXPECT_EQ(pixel(b, 7, 5), argb(255, 0, 255, 0));
    b.Clean(RECT{-3, -3, 3, 2});
    EXPECT_EQ(pixel(b, 2, 1), 0u);
    EXPECT_EQ(pixel(b, 0, 0), 0u);
}

// The blend is real source-over: pixman composes the same pictures, with the global alpha as a
// solid mask, within 2 per channel.
TEST(BoardBitmap, DrawAlphaBitmapIsCloseToPixmanOver) {
    std::mt19937 rng(99);
    const int w = 64, h = 48;
    for (int g : {255, 200, 77}) {
        CSlBitmap dst, src;
        ASSERT_TRUE(create_random(dst, w, h, rng));
        ASSERT_TRUE(create_random(src, w, h, rng));
        // pixman's a8r8g8b8 is the same word; rows in the same memory order for both.
        std::vector<uint32_t> d(w * h), s(w * h);
        std::memcpy(d.data(), dst.GetBits(), d.size() * 4);
        std::memcpy(s.data(), src.GetBits(), s.size() * 4);
        pixman_image_t* pd = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, d.data(), w * 4);
        pixman_image_t* ps = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, s.data(), w * 4);
        pixman_color_t mc{0, 0, 0, static_cast<uint16_t>(g * 257)};
        pixman_image_t* pm = pixman_image_create_solid_fill(&mc);
        pixman_image_composite32(PIXMAN_OP_OVER, ps, pm, pd, 0, 0, 0, 0, 0, 0, w, h);
        pixman_image_unref(pd);
        pixman_image_unref(ps);
        pixman_image_unref(pm);
        dst.DrawAlphaBitmap(RECT{0, 0, w, h}, src, POINT{0, 0}, static_cast<BYTE>(g), TRUE);
        int worst = 0;
        const BYTE* ours = dst.GetBits();
        const auto* theirs = reinterpret_cast<const BYTE*>(d.data());
        for (size_t i = 0; i < d.size() * 4; ++i)
            worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
        EXPECT_LE(worst, 2) << "global alpha " << g;
    }
}

// A context holding a picture with distinct corners, to draw from.
struct Picture {
    CSlBitmap bitmap;
    Picture(int w, int h) {
        bitmap.Create(w, h, 32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                set_pixel(bitmap, x, y, argb(255, 10 + x * 20, 10 + y * 20, (x + y) % 2 ? 0 : 90));
    }
};

TEST(BoardBitmap, DrawDCCopiesEqualSizesExactlyAndMirrorsReversedRectangles) {
    Picture pic(6, 5);
    CSlBitmap b;
    ASSERT_TRUE(b.Create(12, 10, 32));
    b.DrawDC(RECT{3, 2, 9, 7}, pic.bitmap.GetDC(), RECT{0, 0, 6, 5}, 0xFFFFFFFF, 255, FALSE);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(pixel(b, 3 + x, 2 + y), pixel(pic.bitmap, x, y)) << x << "," << y;
    EXPECT_EQ(pixel(b, 2, 2), 0u);

    CSlBitmap m;
    ASSERT_TRUE(m.Create(12, 10, 32));
    m.DrawDC(RECT{9, 2, 3, 7}, pic.bitmap.GetDC(), RECT{0, 0, 6, 5}, 0xFFFFFFFF, 255, FALSE);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(pixel(m, 3 + x, 2 + y), pixel(pic.bitmap, 5 - x, y)) << x << "," << y;
    CSlBitmap v;
    ASSERT_TRUE(v.Create(12, 10, 32));
    v.DrawDC(RECT{3, 7, 9, 2}, pic.bitmap.GetDC(), RECT{0, 0, 6, 5}, 0xFFFFFFFF, 255, FALSE);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(pixel(v, 3 + x, 2 + y), pixel(pic.bitmap, x, 4 - y)) << x << "," << y;
    save_png(m, "drawdc_mirrored");
}

TEST(BoardBitmap, DrawDCKeysOutItsColourInEitherByteOrder) {
    // A picture of black, a red-blue-distinct key colour, and its byte-swapped twin.
    const COLORREF key = RGB(200, 40, 10);
    const uint32_t keyWord = argb(0, 200, 40, 10);
    const uint32_t twinWord = argb(0, 10, 40, 200); // the key read with red low
    CSlBitmap pic;
    ASSERT_TRUE(pic.Create(3, 1, 32));
    set_pixel(pic, 0, 0, argb(255, 0, 0, 0));
    set_pixel(pic, 1, 0, keyWord | 0xFF000000u);
    set_pixel(pic, 2, 0, twinWord | 0xFF000000u);

    struct Case {
        DWORD key;
        bool black_kept, key_kept, twin_kept;
    } cases[] = {{0, false, true, true}, {key, true, false, true}, {0xFFFFFFFF, true, true, true}};
    for (const Case& c : cases) {
        CSlBitmap b;
        ASSERT_TRUE(b.Create(3, 1, 32));
        b.FillSolidRect(RECT{0, 0, 3, 1}, RGB(1, 2, 3), 255);
        const uint32_t under = pixel(b, 0, 0);
        b.DrawDC(RECT{0, 0, 3, 1}, pic.GetDC(), RECT{0, 0, 3, 1}, c.key, 255, FALSE);
        EXPECT_EQ(pixel(b, 0, 0) != under, c.black_kept) << std::hex << c.key;
        EXPECT_EQ(pixel(b, 1, 0) != under, c.key_kept) << std::hex << c.key;
        EXPECT_EQ(pixel(b, 2, 0) != under, c.twin_kept) << std::hex << c.key;
    }
}

TEST(BoardBitmap, DrawDCBlendsWithGlobalAlphaAndKeepsMaximumAlpha) {
    CSlBitmap pic, b;
    ASSERT_TRUE(pic.Create(1, 1, 32));
    set_pixel(pic, 0, 0, argb(200, 100, 50, 20));
    ASSERT_TRUE(b.Create(1, 1, 32));
    set_pixel(b, 0, 0, argb(90, 10, 20, 30));
    b.DrawDC(RECT{0, 0, 1, 1}, pic.GetDC(), RECT{0, 0, 1, 1}, 0xFFFFFFFF, 60, TRUE);
    auto ch = [](int t, int d) { return (t * 60 + d * 195) / 255; };
    EXPECT_EQ(pixel(b, 0, 0), argb(90, ch(100, 10), ch(50, 20), ch(20, 30)));
    b.DrawDC(RECT{0, 0, 1, 1}, pic.GetDC(), RECT{0, 0, 1, 1}, 0xFFFFFFFF, 255, FALSE);
    EXPECT_EQ(pixel(b, 0, 0), argb(200, 100, 50, 20)) << "the picture's alpha byte";
}

TEST(BoardBitmap, FrameDCKeepsCornersAndSkipsTheCentreUnlessAsked) {
    Picture pic(9, 9); // borders of 3 around a 3x3 centre
    for (BOOL centre : {FALSE, TRUE}) {
        CSlBitmap b;
        ASSERT_TRUE(b.Create(20, 16, 32));
        b.FrameDC(RECT{1, 2, 19, 15}, pic.bitmap.GetDC(), RECT{0, 0, 9, 9}, RECT{3, 3, 6, 6},
                  centre, 0xFFFFFFFF, 255, FALSE);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(pixel(b, 1 + x, 2 + y), pixel(pic.bitmap, x, y));
                EXPECT_EQ(pixel(b, 16 + x, 2 + y), pixel(pic.bitmap, 6 + x, y));
                EXPECT_EQ(pixel(b, 1 + x, 12 + y), pixel(pic.bitmap, x, 6 + y));
                EXPECT_EQ(pixel(b, 16 + x, 12 + y), pixel(pic.bitmap, 6 + x, 6 + y));
            }
        EXPECT_EQ(pixel(b, 10, 8) != 0, bool(centre));
        EXPECT_NE(pixel(b, 10, 3), 0u) << "top edge";
        EXPECT_NE(pixel(b, 2, 8), 0u) << "left edge";
        save_png(b, centre ? "framedc_centre" : "framedc_no_centre");
    }
}

TEST(BoardBitmap, ScaledFillAlphaBitmapScalesColoursAndAlpha) {
    std::mt19937 rng(5);
    CSlBitmap src, same;
    ASSERT_TRUE(create_random(src, 8, 6, rng));
    ASSERT_TRUE(same.Create(8, 6, 32));
    same.FillAlphaBitmap(RECT{0, 0, 8, 6}, src, RECT{0, 0, 8, 6}, 0, FALSE);
    EXPECT_EQ(bits_of(same), bits_of(src)) << "an unscaled copy is exact";

    CSlBitmap flat, big;
    ASSERT_TRUE(flat.Create(4, 4, 32));
    flat.FillSolidRect(RECT{0, 0, 4, 4}, RGB(200, 100, 50), 128);
    ASSERT_TRUE(big.Create(20, 20, 32));
    big.FillAlphaBitmap(RECT{18, 18, 2, 2}, flat, RECT{0, 0, 4, 4}, 0, FALSE);
    EXPECT_EQ(pixel(big, 10, 10), pixel(flat, 0, 0));
    EXPECT_EQ(pixel(big, 2, 17), pixel(flat, 0, 0));
    EXPECT_EQ(pixel(big, 1, 1), 0u);
    // Partly outside: clipped, nothing written beyond the picture (ASan watches).
    big.FillAlphaBitmap(RECT{-30, -5, 15, 40}, src, RECT{-2, -2, 20, 20}, 0, FALSE);
    EXPECT_EQ(pixel(big, 19, 19), 0u);
}

// Destinations and sources partly or wholly outside, reversed, at negative origins: clipped,
// never written or read outside a picture (ASan and UBSan watch).
TEST(BoardBitmap, DrawDCAndFrameDCClipEverything) {
    Picture pic(6, 5);
    CSlBitmap b;
    ASSERT_TRUE(b.Create(10, 8, 32));
    const RECT dsts[] = {
        {-5, -3, 4, 4}, {7, 6, 15, 12}, {12, 2, -4, 9}, {-9, -9, -1, -1}, {3, 3, 3, 8}};
    const RECT srcs[] = {{0, 0, 6, 5}, {-2, -2, 9, 7}, {4, 4, 1, 1}, {20, 20, 26, 25}};
    for (const RECT& d : dsts)
        for (const RECT& s : srcs) {
            b.DrawDC(d, pic.bitmap.GetDC(), s, 0, 200, TRUE);
            b.FrameDC(d, pic.bitmap.GetDC(), s,
                      RECT{s.left + 1, s.top + 1, s.right - 1, s.bottom - 1}, TRUE, 0xFFFFFFFF, 255,
                      FALSE);
        }
    CSlBitmap copy;
    ASSERT_TRUE(copy.Create(10, 8, 32));
    copy.DrawDC(RECT{-3, -2, 3, 3}, pic.bitmap.GetDC(), RECT{0, 0, 6, 5}, 0xFFFFFFFF, 255, FALSE);
    EXPECT_EQ(pixel(copy, 0, 0), pixel(pic.bitmap, 3, 2)) << "each pixel keeps its source pixel";
    EXPECT_EQ(pixel(copy, 2, 2), pixel(pic.bitmap, 5, 4));
    EXPECT_EQ(pixel(copy, 3, 3), 0u);
}

} // namespace
