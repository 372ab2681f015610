#include <camera/dib_image.h>

#include <gtest/gtest.h>

#include "wx_test_support.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <vector>

namespace {

// What another program gets from the clipboard in the given format; the toolkit answers the
// request from our event loop, so events run while the program reads.
std::vector<BYTE> readClipboard(const std::string& type) {
    auto reader = std::async(std::launch::async, [type] {
        std::vector<BYTE> out;
        const std::string command = "xclip -selection clipboard -t " + type + " -o";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return out;
        BYTE buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.insert(out.end(), buffer, buffer + n);
        pclose(pipe);
        return out;
    });
    test_support::PumpUntil(
        [&] { return reader.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return reader.get();
}

uint32_t field32(const std::vector<BYTE>& bytes, size_t offset) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

TEST(DibImageWindow, ClipboardOffersTheBlockAsABitmapFile) {
    CDibImage image;
    ASSERT_TRUE(image.CreateFilled(5, 3, RGB(200, 100, 50)));
    image.SetPixel(4, 0, CRgbPixel(1, 2, 3));
    ASSERT_TRUE(image.CopyToClipboard());
    std::vector<BYTE> file = readClipboard("image/bmp");
    ASSERT_EQ(size_t(14 + image.GetSize()), file.size());
    EXPECT_EQ('B', file[0]);
    EXPECT_EQ('M', file[1]);
    EXPECT_EQ(file.size(), field32(file, 2));
    EXPECT_EQ(14u + 40u, field32(file, 10));
    EXPECT_EQ(0, std::memcmp(file.data() + 14, image.GetDib(), size_t(image.GetSize())));

    // A picture with a palette: the rows start after it.
    CDibImage grey;
    ASSERT_TRUE(grey.CreateBlank(3, 3, 7, 8, nullptr));
    ASSERT_TRUE(grey.CopyToClipboard());
    file = readClipboard("image/bmp");
    ASSERT_EQ(size_t(14 + grey.GetSize()), file.size());
    EXPECT_EQ(14u + 40u + 1024u, field32(file, 10));
    EXPECT_EQ(0, std::memcmp(file.data() + 14, grey.GetDib(), size_t(grey.GetSize())));

    EXPECT_FALSE(CDibImage().CopyToClipboard());
}

class Canvas {
public:
    Canvas() : _bitmap(20, 12, 24) {
        _dc.SelectObject(_bitmap);
        _dc.SetBackground(wxBrush(wxColour(0, 0, 255)));
        _dc.Clear();
    }
    wxDC& dc() { return _dc; }
    wxColour at(int x, int y) {
        _dc.SelectObject(wxNullBitmap);
        const wxImage image = _bitmap.ConvertToImage();
        _dc.SelectObject(_bitmap);
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    }

private:
    wxBitmap _bitmap;
    wxMemoryDC _dc;
};

TEST(DibImageWindow, DrawsUnscaledAndStretched) {
    CDibImage image;
    ASSERT_TRUE(image.CreateFilled(3, 2, RGB(10, 20, 30)));
    image.SetPixel(0, 0, CRgbPixel(250, 0, 0)); // top-left
    const wxColour blue(0, 0, 255), red(250, 0, 0), body(10, 20, 30);

    Canvas plain;
    EXPECT_EQ(2, image.DrawAt(plain.dc(), 4, 5));
    EXPECT_EQ(red, plain.at(4, 5));
    EXPECT_EQ(body, plain.at(6, 6));
    EXPECT_EQ(blue, plain.at(7, 5));
    EXPECT_EQ(blue, plain.at(4, 7));

    Canvas stretched;
    image.StretchDraw(stretched.dc(), 1, 1, 6, 4);
    EXPECT_EQ(red, stretched.at(2, 2));
    EXPECT_EQ(body, stretched.at(3, 2));
    EXPECT_EQ(body, stretched.at(6, 4));
    EXPECT_EQ(blue, stretched.at(7, 4));

    Canvas part;
    image.StretchDrawPart(part.dc(), 0, 0, 4, 4, 0, 0, 1, 1); // the top-left pixel, 4 × 4
    EXPECT_EQ(red, part.at(3, 3));
    EXPECT_EQ(blue, part.at(4, 3));

    Canvas empty;
    EXPECT_EQ(0, CDibImage().DrawAt(empty.dc(), 0, 0));
    CDibImage().StretchDraw(empty.dc(), 0, 0, 10, 10);
    EXPECT_EQ(blue, empty.at(0, 0));
}

} // namespace
