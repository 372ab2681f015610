// 24-bit device-independent bitmaps in our own buffers: rows stored bottom-up, pixels blue,
// green, red, each row padded to 4 bytes. Coordinates count rows from the top of the picture.
// Every copy is clipped to both pictures, so no call reads or writes outside a buffer.
#pragma once

#include <platform/ui/win_ui.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ui {

// Bytes per stored row of a picture `width` pixels wide at `bits` per pixel.
constexpr int DibStride(int width, int bits = 24) {
    return ((width * bits + 31) / 32) * 4;
}

class PLATFORM_UI_API Dib {
public:
    Dib() = default;
    // A black picture; a non-positive size gives an empty one.
    Dib(int width, int height);
    // Copies rows given bottom-up at 24 bits with the padded stride.
    static Dib FromBits(const uint8_t* bits, int width, int height);
    // Reads a packed DIB (40-byte header and rows); empty when it is not a whole 24-bit one.
    static Dib FromPacked(const uint8_t* packed, size_t size);

    bool IsEmpty() const { return _width <= 0 || _height <= 0; }
    int Width() const { return _width; }
    int Height() const { return _height; }
    int Stride() const { return DibStride(_width); }
    // The stored rows, bottom row first.
    uint8_t* Bits() { return _bits.data(); }
    const uint8_t* Bits() const { return _bits.data(); }
    size_t BitsSize() const { return _bits.size(); }
    // Row `y` counted from the top.
    uint8_t* Row(int y) { return _bits.data() + size_t(_height - 1 - y) * Stride(); }
    const uint8_t* Row(int y) const { return _bits.data() + size_t(_height - 1 - y) * Stride(); }

    COLORREF GetPixel(int x, int y) const;
    void SetPixel(int x, int y, COLORREF colour);
    // The 40-byte header and the rows, as the clipboard and the bitmap files hold them.
    std::vector<uint8_t> Packed() const;

    bool operator==(const Dib& other) const = default;

private:
    int _width = 0, _height = 0;
    std::vector<uint8_t> _bits;
};

// Copies a w × h block from (sx, sy) of `source` to (dx, dy) of `target`.
PLATFORM_UI_API void CopyRect(Dib& target, int dx, int dy, const Dib& source, int sx, int sy, int w,
                              int h);
// The same, leaving the target's pixel where the source pixel is the key colour.
PLATFORM_UI_API void CopyRectKeyed(Dib& target, int dx, int dy, const Dib& source, int sx, int sy,
                                   int w, int h, COLORREF key);
// Nearest-neighbour stretch of the source block (sx, sy, sw, sh) onto the target block
// (dx, dy, |dw|, |dh|); a negative dw or dh mirrors the picture on that axis inside that block.
PLATFORM_UI_API void StretchNearest(Dib& target, int dx, int dy, int dw, int dh, const Dib& source,
                                    int sx, int sy, int sw, int sh);
PLATFORM_UI_API void FillRect(Dib& target, int x, int y, int w, int h, COLORREF colour);

} // namespace ui
