#include "board_fixtures.h"

#include <slateo/sl_gdiplus_util.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace board_test;

namespace {

using Util = CSlGdiplusUtil;

using Stream = MemoryStream;

bool zero_guid(const GUID& g) {
    static const GUID zero{};
    return g == zero;
}

// Runs before anything starts the encoder table (tests run in declaration order).
TEST(PictureFiles, CodecIdsAreZeroUntilStarted) {
    EXPECT_TRUE(zero_guid(Util::CGdiplus::GetPngCodecID()));
    EXPECT_TRUE(zero_guid(Util::CGdiplus::GetJpgCodecID()));
    void* token = Util::CGdiplus::InitGdiPlus();
    EXPECT_NE(token, nullptr);
    EXPECT_FALSE(zero_guid(Util::CGdiplus::GetPngCodecID()));
    EXPECT_FALSE(zero_guid(Util::CGdiplus::GetJpgCodecID()));
    EXPECT_FALSE(zero_guid(Util::CGdiplus::GetBmpCodecID()));
    EXPECT_FALSE(Util::CGdiplus::GetPngCodecID() == Util::CGdiplus::GetJpgCodecID());
    EXPECT_TRUE(zero_guid(Util::CGdiplus::GetGifCodecID())) << "no GIF encoder here";
    EXPECT_TRUE(zero_guid(Util::CGdiplus::GetEmfCodecID())) << "no EMF encoder here";
    Util::CGdiplus::ExitGdiPlus(token);
}

class PictureFilesStarted : public ::testing::Test {
protected:
    void SetUp() override { token_ = Util::CGdiplus::InitGdiPlus(); }
    void TearDown() override { Util::CGdiplus::ExitGdiPlus(token_); }
    void* token_ = nullptr;
};

cairo_status_t collect(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t feed(void* closure, unsigned char* data, unsigned int length) {
    auto* s = static_cast<std::pair<const std::string*, size_t>*>(closure);
    if (s->second + length > s->first->size())
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, s->first->data() + s->second, length);
    s->second += length;
    return CAIRO_STATUS_SUCCESS;
}

TEST_F(PictureFilesStarted, LoadsCairosPngToItsPremultipliedPixels) {
    const int w = 23, h = 17;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    std::mt19937 rng(8);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t a = rng() % 256;
            auto c = [&] { return a ? rng() % (a + 1) : 0; };
            const uint32_t v = (a << 24) | (c() << 16) | (c() << 8) | c();
            std::memcpy(data + y * stride + x * 4, &v, 4);
        }
    cairo_surface_mark_dirty(s);
    std::string png;
    ASSERT_EQ(cairo_surface_write_to_png_stream(s, collect, &png), CAIRO_STATUS_SUCCESS);

    CSlBitmap b;
    Stream in(png);
    ASSERT_EQ(Util::Load(in.s, b), 1);
    ASSERT_EQ(b.GetWidth(), w);
    ASSERT_EQ(b.GetHeight(), h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t want;
            std::memcpy(&want, data + y * stride + x * 4, 4);
            ASSERT_EQ(pixel(b, x, y), want) << x << "," << y;
        }
    cairo_surface_destroy(s);
}

TEST_F(PictureFilesStarted, OurPngIsReadByCairoAndOurJpegByDjpeg) {
    CSlBitmap b;
    ASSERT_TRUE(b.Create(40, 30, 32));
    b.FillSolidRect(RECT{0, 0, 40, 30}, RGB(250, 240, 230), 255);
    b.FillSolidRect(RECT{0, 0, 20, 10}, RGB(200, 30, 40), 255);
    b.FillSolidRect(RECT{20, 20, 40, 30}, RGB(10, 20, 200), 100); // alpha is dropped

    Stream png;
    ASSERT_EQ(Util::Save(png.s, Util::CGdiplus::GetPngCodecID(), b, 150), 1);
    const std::string bytes = png.bytes();
    std::pair<const std::string*, size_t> reader{&bytes, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(feed, &reader);
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(s), 40);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            uint32_t theirs;
            std::memcpy(&theirs, data + y * stride + x * 4, 4);
            ASSERT_EQ(theirs, pixel(b, x, y) | 0xFF000000u) << "colour bytes as stored";
        }
    cairo_surface_destroy(s);

    Stream jpeg, again;
    ASSERT_EQ(Util::Save(jpeg.s, Util::CGdiplus::GetJpgCodecID(), b, 150), 1);
    ASSERT_EQ(Util::Save(again.s, Util::CGdiplus::GetJpgCodecID(), b, 100), 1);
    const std::string jpg = jpeg.bytes();
    EXPECT_EQ(jpg, again.bytes()) << "quality is clamped to 100";
    const auto dir = scratch_dir("picture_files");
    {
        FILE* f = std::fopen((dir / "ours.jpg").c_str(), "wb");
        std::fwrite(jpg.data(), 1, jpg.size(), f);
        std::fclose(f);
    }
    const std::string cmd =
        "djpeg -pnm '" + (dir / "ours.jpg").string() + "' > '" + (dir / "ours.ppm").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string ppm = read_file(dir / "ours.ppm");
    ASSERT_EQ(ppm.rfind("P6\n40 30\n255\n", 0), 0u);
    const auto* rgb = reinterpret_cast<const unsigned char*>(ppm.data()) + 13;
    EXPECT_NEAR(rgb[(5 * 40 + 5) * 3 + 0], 200, 6);
    EXPECT_NEAR(rgb[(5 * 40 + 5) * 3 + 2], 40, 6);
    EXPECT_NEAR(rgb[(25 * 40 + 35) * 3 + 2], 200 * 100 / 255, 6);

    Stream bmp;
    EXPECT_EQ(Util::Save(bmp.s, Util::CGdiplus::GetBmpCodecID(), b, 0), 1);
    EXPECT_EQ(bmp.bytes().substr(0, 2), "BM");
    CSlBitmap back;
    bmp.rewind();
    ASSERT_EQ(Util::Load(bmp.s, back), 1);
    EXPECT_EQ(pixel(back, 3, 3), pixel(b, 3, 3));
}

TEST_F(PictureFilesStarted, FailuresGiveZero) {
    CSlBitmap b;
    ASSERT_TRUE(b.Create(4, 4, 32));
    Stream junk(std::string("this is not a picture at all"));
    EXPECT_EQ(Util::Load(junk.s, b), 0);
    EXPECT_EQ(b.GetDC(), nullptr) << "destroyed before decoding";
    Stream empty;
    EXPECT_EQ(Util::Load(empty.s, b), 0);
    CSlBitmap none;
    Stream out;
    EXPECT_EQ(Util::Save(out.s, Util::CGdiplus::GetPngCodecID(), none, 0), 0);
    ASSERT_TRUE(b.Create(4, 4, 32));
    EXPECT_EQ(Util::Save(out.s, Util::CGdiplus::GetGifCodecID(), b, 0), 0);
    EXPECT_EQ(out.bytes(), "");
}

} // namespace
