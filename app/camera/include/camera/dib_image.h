// The program's in-memory picture: one packed device-independent bitmap (40-byte header,
// palette, rows bottom-up, each padded to 4 bytes) in a single block of our memory, so that it
// goes to drawing and to the clipboard without repacking, with row tables and pixel filters.
// Every picture made from outside data has 24 bits per pixel; the filters work on those only.
#pragma once

#include <platform/ui/win_ui.h>

#include <cstdint>
#include <memory>
#include <vector>

class wxDC;

// A stored 24-bit pixel: blue, green, red in that byte order.
class CRgbPixel {
public:
    CRgbPixel() = default;
    explicit CRgbPixel(BYTE grey) : _b(grey), _g(grey), _r(grey) {}
    CRgbPixel(BYTE red, BYTE green, BYTE blue) : _b(blue), _g(green), _r(red) {}
    // Three stored bytes, blue first.
    explicit CRgbPixel(const BYTE* stored) : _b(stored[0]), _g(stored[1]), _r(stored[2]) {}
    static CRgbPixel FromColorRef(COLORREF colour) {
        return CRgbPixel(BYTE(GetRValue(colour)), BYTE(GetGValue(colour)), BYTE(GetBValue(colour)));
    }

    BYTE Blue() const { return _b; }
    BYTE Green() const { return _g; }
    BYTE Red() const { return _r; }
    void Store(BYTE* stored) const {
        stored[0] = _b;
        stored[1] = _g;
        stored[2] = _r;
    }
    bool operator==(const CRgbPixel& other) const = default;

private:
    BYTE _b = 0, _g = 0, _r = 0;
};

class CDibImage {
public:
    static constexpr int kHeaderSize = 40;

    CDibImage() = default;
    CDibImage(const CDibImage& other);
    CDibImage& operator=(const CDibImage& other);
    ~CDibImage() = default;

    // Deep copy; an empty source clears this picture and gives 1. 0 when memory runs out.
    BOOL CopyFrom(const CDibImage& other);
    // A 24-bit picture from rows in stored order at 1, 4, 8 or 24 bits, padded to 4 bytes; the
    // palette holds 4-byte entries (blue, green, red, reserved) for the smaller depths. Other
    // depths give a black picture of that size. 0, leaving the picture empty, when the size or
    // the input is unusable or memory runs out.
    BOOL CreateFromBits(const BYTE* bits, int width, int height, int bitCount, const BYTE* palette);
    // Rows top row first, pixels red, green, blue, each row padded to the 24-bit stride.
    BOOL CreateFromRGB(const BYTE* bytes, int width, int height);
    BOOL CreateFilled(int width, int height, COLORREF colour);
    // Any depth; without a palette the smaller depths get a grey ramp. Every pixel byte is `fill`.
    BOOL CreateBlank(int width, int height, BYTE fill, int bitCount, const BYTE* palette);
    void Clear();

    int GetWidth() const { return _width; }
    int GetHeight() const { return _height; }
    int GetBitCount() const { return _bitCount; }
    int GetSize() const { return _size; }
    int GetStride() const { return Stride(_width, _bitCount); }
    BYTE* GetDib() { return _block.get(); }
    const BYTE* GetDib() const { return _block.get(); }
    BYTE* GetBits();
    const BYTE* GetBits() const;
    BYTE* GetPalette();
    int GetPaletteSize() const { return PaletteEntries(_bitCount); }
    // Row i counted from the top, 24-bit pictures only (null otherwise).
    BYTE** GetRowTable() { return _rgbRows.empty() ? nullptr : _rgbRows.data(); }
    BOOL IsValid() const { return _block != nullptr; }
    CRgbPixel GetPixel(int x, int y) const { return CRgbPixel(_rgbRows[y] + 3 * x); }
    void SetPixel(int x, int y, const CRgbPixel& pixel) { pixel.Store(_rgbRows[y] + 3 * x); }

    // Re-reads size and depth from the header and rebuilds the tables; FALSE (and an empty
    // picture) when the header does not describe the block.
    BOOL UpdateInfo();
    BOOL BuildRowTables();
    void FreeRowTables();

    // Nothing is drawn for an empty picture. DrawAt gives the number of rows drawn.
    int Draw(wxDC& dc) const { return DrawAt(dc, 0, 0); }
    int DrawAt(wxDC& dc, int x, int y) const;
    void StretchDraw(wxDC& dc, int x, int y, int width, int height) const;
    // Source rectangle in picture coordinates, rows counted from the top.
    void StretchDrawPart(wxDC& dc, int x, int y, int width, int height, int srcX, int srcY,
                         int srcWidth, int srcHeight) const;

    void RotateRight();
    void RotateLeft();
    void RotateHalf();
    void Mirror();
    void Flip();
    void AdjustBrightness(int amount);
    void AdjustContrast(int amount);
    void Sharpen(int amount);
    void Smooth(int amount);
    void Invert();
    // The rectangle spanned by the two points, in the caller's coordinates, times `scale` in
    // picture coordinates; what lies outside the picture is black. An empty rectangle changes
    // nothing.
    void CropZoom(POINT first, POINT second, double scale);

    // Offers the picture as "image/bmp" (a bitmap file: file header and the packed block).
    BOOL CopyToClipboard() const;

    static constexpr int Stride(int width, int bitCount) {
        return ((width * bitCount + 31) / 32) * 4;
    }
    static constexpr int PaletteEntries(int bitCount) {
        return bitCount == 1 ? 2 : bitCount == 4 ? 16 : bitCount == 8 ? 256 : 0;
    }

private:
    bool Allocate(int width, int height, int bitCount);
    bool Is24() const { return _block != nullptr && _bitCount == 24; }
    template <typename F> void ForEachChannel(F f);

    int32_t _width = 0;
    int32_t _height = 0;
    uint16_t _bitCount = 0;
    int32_t _size = 0;
    std::unique_ptr<BYTE[]> _block;
    std::vector<BYTE*> _rows;    // other depths
    std::vector<BYTE*> _rgbRows; // 24-bit pictures
};
