#include <platform/ui/dib.h>
#include <platform/ui/wx_dib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// A picture whose every pixel differs from its neighbours.
ui::Dib pattern(int width, int height, int seed = 0) {
    ui::Dib dib(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dib.SetPixel(x, y, RGB(x * 17 + seed, y * 29 + 3 * seed, (x + y) * 7 + 11));
    return dib;
}

TEST(Dib, RowsArePaddedStoredBottomUpAndSurviveTheToolkitImage) {
    struct Case {
        int width, stride;
    };
    for (Case c : {Case{1, 4}, Case{3, 12}, Case{5, 16}, Case{4, 12}}) {
        SCOPED_TRACE(c.width);
        const int height = 3;
        EXPECT_EQ(c.stride, ui::DibStride(c.width));
        ui::Dib dib = pattern(c.width, height);
        EXPECT_EQ(size_t(c.stride * height), dib.BitsSize());
        // The top row is the last one stored; bytes are blue, green, red.
        const uint8_t* last_stored = dib.Bits() + size_t(c.stride) * (height - 1);
        EXPECT_EQ(GetBValue(dib.GetPixel(0, 0)), last_stored[0]);
        EXPECT_EQ(GetGValue(dib.GetPixel(0, 0)), last_stored[1]);
        EXPECT_EQ(GetRValue(dib.GetPixel(0, 0)), last_stored[2]);

        wxImage image = ui::DibToImage(dib);
        ASSERT_TRUE(image.IsOk());
        EXPECT_EQ(GetRValue(dib.GetPixel(c.width - 1, 0)), image.GetRed(c.width - 1, 0));
        EXPECT_EQ(GetBValue(dib.GetPixel(0, height - 1)), image.GetBlue(0, height - 1));
        EXPECT_EQ(dib, ui::DibFromImage(image));

        std::vector<uint8_t> packed = dib.Packed();
        EXPECT_EQ(dib, ui::Dib::FromPacked(packed.data(), packed.size()));
        // A packed picture one byte short is refused, not read past its end.
        EXPECT_TRUE(ui::Dib::FromPacked(packed.data(), packed.size() - 1).IsEmpty());
    }
}

TEST(Dib, KeyedCopyLeavesTheTargetWhereTheSourceIsTheKey) {
    const COLORREF key = RGB(255, 0, 0);
    ui::Dib source(4, 2);
    ui::FillRect(source, 0, 0, 4, 2, RGB(1, 2, 3));
    source.SetPixel(1, 0, key);
    source.SetPixel(3, 1, key);
    ui::Dib target = pattern(6, 4);
    const ui::Dib before = target;
    ui::CopyRectKeyed(target, 2, 1, source, 0, 0, 4, 2, key);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 2 && y >= 1 && y < 3;
            const bool keyed = (x == 3 && y == 1) || (x == 5 && y == 2);
            EXPECT_EQ(inside && !keyed ? RGB(1, 2, 3) : before.GetPixel(x, y),
                      target.GetPixel(x, y))
                << x << "," << y;
        }
}

TEST(Dib, CopiesAreClippedToBothPictures) {
    ui::Dib source = pattern(5, 5);
    ui::Dib target(4, 4);
    ui::CopyRect(target, -2, 3, source, 0, 0, 10, 10);
    EXPECT_EQ(source.GetPixel(2, 0), target.GetPixel(0, 3));
    EXPECT_EQ(source.GetPixel(5 - 1, 0), target.GetPixel(2, 3));
    EXPECT_EQ(0u, target.GetPixel(3, 3));
    EXPECT_EQ(0u, target.GetPixel(0, 2));
    // A block moved inside one picture.
    ui::Dib moved = pattern(3, 6);
    const ui::Dib original = moved;
    ui::CopyRect(moved, 0, 2, moved, 0, 0, 3, 4);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(original.GetPixel(1, y), moved.GetPixel(1, y + 2));
}

// The stretch written as plainly as possible.
ui::Dib reference_stretch(ui::Dib target, int dx, int dy, int dw, int dh, const ui::Dib& source,
                          int sx, int sy, int sw, int sh) {
    const int w = std::abs(dw), h = std::abs(dh);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            int u = dw < 0 ? w - 1 - j : j;
            int v = dh < 0 ? h - 1 - i : i;
            int col = sx + u * sw / w, row = sy + v * sh / h;
            int x = dx + j, y = dy + i;
            if (x < 0 || y < 0 || x >= target.Width() || y >= target.Height())
                continue;
            if (col < 0 || row < 0 || col >= source.Width() || row >= source.Height())
                continue;
            target.SetPixel(x, y, source.GetPixel(col, row));
        }
    return target;
}

TEST(Dib, StretchEqualsAPlainReferenceAlsoMirroredAndClipped) {
    const ui::Dib source = pattern(7, 5, 3);
    struct Case {
        int dx, dy, dw, dh, sx, sy, sw, sh;
    };
    for (Case c : {Case{0, 0, 16, 12, 0, 0, 7, 5}, Case{1, 2, 5, 3, 1, 1, 6, 4},
                   Case{0, 0, -16, 12, 0, 0, 7, 5}, Case{2, 0, 9, -11, 0, 0, 7, 5},
                   Case{-3, -2, -20, -15, 2, 1, 5, 4}, Case{0, 0, 3, 3, 4, 3, 6, 6}}) {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy << " " << c.dw << " " << c.dh);
        ui::Dib target = pattern(13, 9, 9);
        ui::Dib expected =
            reference_stretch(target, c.dx, c.dy, c.dw, c.dh, source, c.sx, c.sy, c.sw, c.sh);
        ui::StretchNearest(target, c.dx, c.dy, c.dw, c.dh, source, c.sx, c.sy, c.sw, c.sh);
        EXPECT_EQ(expected, target);
    }
}

} // namespace
