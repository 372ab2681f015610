#include "board_fixtures.h"

#include <slateo/bmp_merger.h>

#include <gtest/gtest.h>
#include <pixman.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

using namespace board_test;
using BoardContentsInterface::CBmpMerger;
using BoardContentsInterface::tagARGB32_UNION;

namespace {

uint32_t argb(int a, int r, int g, int b) {
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

std::vector<tagARGB32_UNION> random_span(std::mt19937& rng, int n) {
    CSlBitmap row;
    row.Create(n, 1, 32);
    fill_random(row, rng);
    std::vector<tagARGB32_UNION> span(n);
    std::memcpy(span.data(), row.GetBits(), n * 4);
    return span;
}

TEST(BoardMerger, EdgeCasesOfTheSpanOperations) {
    CSlBitmap dst;
    ASSERT_TRUE(dst.Create(4, 2, 32));
    CBmpMerger m;
    m.InitDst(&dst);
    set_pixel(dst, 0, 0, 0xFFFFFFFF);
    set_pixel(dst, 1, 0, argb(77, 1, 2, 3));
    set_pixel(dst, 2, 0, 0xFFFFFFFF);
    tagARGB32_UNION span[3];
    span[0].argb = 0x00FFFFFF;            // transparent: destination unchanged
    span[1].argb = argb(255, 16, 32, 48); // opaque over anything
    span[2].argb = argb(128, 64, 64, 64);
    CBmpMerger::SolidDst(span, 2, 0, 0, &m);
    EXPECT_EQ(pixel(dst, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(dst, 1, 0), argb(77, 16, 32, 48)) << "keeps the destination's alpha";
    CBmpMerger::AlphaDst(span + 2, 1, 2, 0, &m);
    EXPECT_EQ(pixel(dst, 2, 0), argb(255, 191, 191, 191));

    // Cut at the right edge; a row at the height or above the top, or a span left of the
    // picture, writes nothing outside (ASan watches).
    tagARGB32_UNION wide[6];
    for (auto& p : wide)
        p.argb = argb(255, 9, 9, 9);
    CBmpMerger::SolidDst(wide, 6, 2, 1, &m);
    EXPECT_EQ(pixel(dst, 3, 1), argb(0, 9, 9, 9));
    EXPECT_EQ(pixel(dst, 1, 1), 0u);
    const std::string before = bits_of(dst);
    CBmpMerger::SolidDst(wide, 6, 0, 2, &m);
    CBmpMerger::AlphaDst(wide, 6, 0, -1, &m);
    CBmpMerger::AlphaSrcSolidDst(wide, 6, 0, 2, &m);
    CBmpMerger::AlphaSrc(wide, 6, 0, 0, &m); // no source bound
    CBmpMerger::SolidDst(wide, 6, -6, 0, &m);
    CBmpMerger::SolidDst(wide, 6, 4, 0, &m);
    EXPECT_EQ(bits_of(dst), before);
    CBmpMerger::SolidDst(wide, 6, -5, 0, &m);
    EXPECT_EQ(pixel(dst, 0, 0), argb(255, 9, 9, 9)) << "the last pixel of a span from x = -5";
    EXPECT_EQ(pixel(dst, 1, 0), argb(77, 16, 32, 48));
}

TEST(BoardMerger, SetBgColorStoresTheRangeOrSwitchesOff) {
    CBmpMerger m;
    EXPECT_FALSE(m.m_bBackground);
    m.SetBgColor(0x00FF8000, 16);
    EXPECT_TRUE(m.m_bBackground);
    EXPECT_EQ(m.m_lowRed, 0);
    EXPECT_EQ(m.m_lowGreen, 112);
    EXPECT_EQ(m.m_lowBlue, 239);
    EXPECT_EQ(m.m_highRed, 16);
    EXPECT_EQ(m.m_highGreen, 144);
    EXPECT_EQ(m.m_highBlue, 255);
    m.SetBgColor(0xFFFFFFFF, 3);
    EXPECT_FALSE(m.m_bBackground);
    EXPECT_EQ(m.m_highGreen, 144) << "the range stays";
}

// Random spans at random places, partly outside, through every operation, against the numpy
// replica of the integer formulas.
TEST(BoardMerger, SpanOperationsMatchTheIntegerReplica) {
    std::mt19937 rng(42);
    const int w = 40, h = 30;
    CSlBitmap dst, src;
    ASSERT_TRUE(create_random(dst, w, h, rng));
    ASSERT_TRUE(create_random(src, w, h, rng));
    const auto dir = scratch_dir("merger_spans");
    write_bits(dst, dir / "dst.bin");
    write_bits(src, dir / "src.bin");
    CBmpMerger m;
    m.InitDst(&dst);
    m.InitSrc(&src);
    const char* kinds[] = {"SolidDst", "AlphaDst", "AlphaSrcSolidDst", "AlphaSrc"};
    std::ostringstream ops;
    std::uniform_int_distribution<int> xs(-12, w + 2), ys(-2, h + 1), ns(1, 25);
    for (int i = 0; i < 200; ++i) {
        const int k = i % 4, x = xs(rng), y = ys(rng), n = ns(rng);
        auto span = random_span(rng, n);
        std::vector<tagARGB32_UNION> copy = span;
        switch (k) {
        case 0:
            CBmpMerger::SolidDst(copy.data(), n, x, y, &m);
            break;
        case 1:
            CBmpMerger::AlphaDst(copy.data(), n, x, y, &m);
            break;
        case 2:
            CBmpMerger::AlphaSrcSolidDst(copy.data(), n, x, y, &m);
            break;
        default:
            CBmpMerger::AlphaSrc(copy.data(), n, x, y, &m);
        }
        ops << (i ? "," : "") << "{\"op\":\"Span\",\"kind\":\"" << kinds[k] << "\",\"x\":" << x
            << ",\"y\":" << y << ",\"pixels\":[";
        for (int j = 0; j < n; ++j)
            ops << (j ? "," : "") << span[j].argb;
        ops << "]}";
    }
    std::ofstream(dir / "case.json")
        << "{\"bitmaps\":{\"dst\":{\"w\":" << w << ",\"h\":" << h
        << ",\"file\":\"dst.bin\"},\"src\":{\"w\":" << w << ",\"h\":" << h
        << ",\"file\":\"src.bin\"}},\"ops\":[" << ops.str() << "]}";
    ASSERT_TRUE(run_replica("pixels.py", dir));
    EXPECT_TRUE(read_file(dir / "dst.out") == bits_of(dst));
    EXPECT_TRUE(read_file(dir / "src.out") == bits_of(src));
    save_png(dst, "merger_spans_destination");
}

// The blend is pixman's OVER (a8r8g8b8) within 1 per channel: SolidDst on the colours,
// AlphaDst on all four channels.
TEST(BoardMerger, SolidDstAndAlphaDstAreCloseToPixmanOver) {
    std::mt19937 rng(11);
    const int w = 128, h = 64;
    for (bool withAlpha : {false, true}) {
        CSlBitmap dst, layer;
        ASSERT_TRUE(create_random(dst, w, h, rng));
        ASSERT_TRUE(create_random(layer, w, h, rng));
        std::vector<uint32_t> ref(w * h);
        std::memcpy(ref.data(), dst.GetBits(), ref.size() * 4);
        pixman_image_t* pd = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, ref.data(), w * 4);
        pixman_image_t* ps = pixman_image_create_bits(
            PIXMAN_a8r8g8b8, w, h, reinterpret_cast<uint32_t*>(layer.GetBits()), w * 4);
        pixman_image_composite32(PIXMAN_OP_OVER, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, w, h);
        pixman_image_unref(pd);
        pixman_image_unref(ps);
        CBmpMerger m;
        m.InitDst(&dst);
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<tagARGB32_UNION*>(layer.Row(y));
            (withAlpha ? CBmpMerger::AlphaDst : CBmpMerger::SolidDst)(row, w, 0, y, &m);
        }
        int worst = 0;
        const auto* ours = dst.GetBits();
        const auto* theirs = reinterpret_cast<const BYTE*>(ref.data());
        for (size_t i = 0; i < ref.size() * 4; ++i) {
            if (!withAlpha && i % 4 == 3)
                continue;
            worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
        }
        EXPECT_LE(worst, 1) << (withAlpha ? "AlphaDst" : "SolidDst");
    }
}

// The source half of AlphaSrcSolidDst clips by the source, the other half by the destination,
// so bitmaps of different sizes are safe (ASan watches).
TEST(BoardMerger, AlphaSrcSolidDstClipsByBothBitmaps) {
    CSlBitmap dst, src;
    ASSERT_TRUE(dst.Create(8, 6, 32));
    ASSERT_TRUE(src.Create(3, 2, 32));
    CBmpMerger m;
    m.InitDst(&dst);
    m.InitSrc(&src);
    tagARGB32_UNION span[8];
    for (auto& p : span)
        p.argb = argb(255, 1, 2, 3);
    CBmpMerger::AlphaSrcSolidDst(span, 8, 0, 1, &m);
    CBmpMerger::AlphaSrcSolidDst(span, 8, -2, 4, &m);
    EXPECT_EQ(pixel(src, 2, 1), argb(255, 1, 2, 3));
    EXPECT_EQ(pixel(src, 0, 0), 0u);
    EXPECT_EQ(pixel(dst, 7, 1), argb(0, 1, 2, 3));
    EXPECT_EQ(pixel(dst, 5, 4), argb(0, 1, 2, 3));
    EXPECT_EQ(pixel(dst, 6, 4), 0u);
}

} // namespace
