#include <platform/ui/dib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ui {
namespace {

constexpr size_t kHeaderSize = 40;

uint32_t read32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t read16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
void write32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Clips a block copy to both pictures; false when nothing is left.
bool clip(int& dx, int& dy, int& sx, int& sy, int& w, int& h, const Dib& target,
          const Dib& source) {
    auto clip_axis = [](int& d, int& s, int& n, int d_limit, int s_limit) {
        int shift = std::max({0, -d, -s});
        d += shift;
        s += shift;
        n -= shift;
        n = std::min({n, d_limit - d, s_limit - s});
        return n > 0;
    };
    return clip_axis(dx, sx, w, target.Width(), source.Width()) &&
           clip_axis(dy, sy, h, target.Height(), source.Height());
}

} // namespace

Dib::Dib(int width, int height) {
    if (width <= 0 || height <= 0)
        return;
    _width = width;
    _height = height;
    _bits.assign(size_t(Stride()) * height, 0);
}

Dib Dib::FromBits(const uint8_t* bits, int width, int height) {
    Dib dib(width, height);
    if (!dib.IsEmpty() && bits != nullptr)
        std::memcpy(dib._bits.data(), bits, dib._bits.size());
    return dib;
}

Dib Dib::FromPacked(const uint8_t* packed, size_t size) {
    if (packed == nullptr || size < kHeaderSize || read32(packed) != kHeaderSize ||
        read16(packed + 14) != 24 || read32(packed + 16) != 0)
        return {};
    const int32_t width = int32_t(read32(packed + 4));
    const int32_t height = int32_t(read32(packed + 8));
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return {};
    if ((size - kHeaderSize) / size_t(DibStride(width)) < size_t(height))
        return {};
    return FromBits(packed + kHeaderSize, width, height);
}

COLORREF Dib::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= _width || y >= _height)
        return 0;
    const uint8_t* p = Row(y) + 3 * x;
    return RGB(p[2], p[1], p[0]);
}

void Dib::SetPixel(int x, int y, COLORREF colour) {
    if (x < 0 || y < 0 || x >= _width || y >= _height)
        return;
    uint8_t* p = Row(y) + 3 * x;
    p[0] = uint8_t(GetBValue(colour));
    p[1] = uint8_t(GetGValue(colour));
    p[2] = uint8_t(GetRValue(colour));
}

std::vector<uint8_t> Dib::Packed() const {
    std::vector<uint8_t> packed(kHeaderSize + _bits.size(), 0);
    write32(&packed[0], kHeaderSize);
    write32(&packed[4], uint32_t(_width));
    write32(&packed[8], uint32_t(_height));
    packed[12] = 1;  // planes
    packed[14] = 24; // bits per pixel
    write32(&packed[20], uint32_t(_bits.size()));
    std::copy(_bits.begin(), _bits.end(), packed.begin() + kHeaderSize);
    return packed;
}

void CopyRect(Dib& target, int dx, int dy, const Dib& source, int sx, int sy, int w, int h) {
    if (!clip(dx, dy, sx, sy, w, h, target, source))
        return;
    // Within one picture a block moved down is copied from its bottom row up.
    const bool upward = &target == &source && dy > sy;
    for (int i = 0; i < h; ++i) {
        const int y = upward ? h - 1 - i : i;
        std::memmove(target.Row(dy + y) + 3 * dx, source.Row(sy + y) + 3 * sx, 3 * size_t(w));
    }
}

void CopyRectKeyed(Dib& target, int dx, int dy, const Dib& source, int sx, int sy, int w, int h,
                   COLORREF key) {
    if (!clip(dx, dy, sx, sy, w, h, target, source))
        return;
    const uint8_t kb = uint8_t(GetBValue(key)), kg = uint8_t(GetGValue(key)),
                  kr = uint8_t(GetRValue(key));
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = source.Row(sy + y) + 3 * sx;
        uint8_t* d = target.Row(dy + y) + 3 * dx;
        for (int x = 0; x < w; ++x, s += 3, d += 3)
            if (s[0] != kb || s[1] != kg || s[2] != kr)
                std::memcpy(d, s, 3);
    }
}

void StretchNearest(Dib& target, int dx, int dy, int dw, int dh, const Dib& source, int sx, int sy,
                    int sw, int sh) {
    if (dw == 0 || dh == 0 || sw <= 0 || sh <= 0 || source.IsEmpty())
        return;
    const bool mirror_x = dw < 0, mirror_y = dh < 0;
    const int64_t w = std::abs(int64_t(dw)), h = std::abs(int64_t(dh));
    const int64_t x0 = std::max<int64_t>(0, -int64_t(dx)),
                  x1 = std::min<int64_t>(w, target.Width() - int64_t(dx));
    const int64_t y0 = std::max<int64_t>(0, -int64_t(dy)),
                  y1 = std::min<int64_t>(h, target.Height() - int64_t(dy));
    for (int64_t i = y0; i < y1; ++i) {
        const int64_t row = sy + ((mirror_y ? h - 1 - i : i) * sh) / h;
        if (row < 0 || row >= source.Height())
            continue;
        const uint8_t* s = source.Row(int(row));
        uint8_t* d = target.Row(int(dy + i));
        for (int64_t j = x0; j < x1; ++j) {
            const int64_t col = sx + ((mirror_x ? w - 1 - j : j) * sw) / w;
            if (col < 0 || col >= source.Width())
                continue;
            std::memcpy(d + 3 * (dx + j), s + 3 * col, 3);
        }
    }
}

void FillRect(Dib& target, int x, int y, int w, int h, COLORREF colour) {
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = int(std::min<int64_t>(target.Width(), int64_t(x) + w));
    const int y1 = int(std::min<int64_t>(target.Height(), int64_t(y) + h));
    for (int row = y0; row < y1; ++row)
        for (int col = x0; col < x1; ++col)
            target.SetPixel(col, row, colour);
}

} // namespace ui
