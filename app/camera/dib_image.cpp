#include <camera/dib_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

void put16(BYTE* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}
void put32(BYTE* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
int32_t get32(const BYTE* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t get16(const BYTE* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

BYTE clampInt(int v) {
    return BYTE(v < 0 ? 0 : v > 255 ? 255 : v);
}
BYTE clampFloat(float v) {
    if (v > 255.0f)
        v = 255.0f;
    if (v < 0.0f)
        v = 0.0f;
    return BYTE(v);
}

bool knownDepth(int bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
           bitCount == 32;
}

// Bytes of the packed block, or -1 when it would not fit the 32-bit size field.
int64_t blockSize(int width, int height, int bitCount) {
    const int64_t stride = ((int64_t(width) * bitCount + 31) / 32) * 4;
    const int64_t size =
        CDibImage::kHeaderSize + 4 * CDibImage::PaletteEntries(bitCount) + stride * height;
    return size > std::numeric_limits<int32_t>::max() ? -1 : size;
}

} // namespace

CDibImage::CDibImage(const CDibImage& other) {
    CopyFrom(other);
}

CDibImage& CDibImage::operator=(const CDibImage& other) {
    if (this != &other)
        CopyFrom(other);
    return *this;
}

BOOL CDibImage::CopyFrom(const CDibImage& other) {
    if (this == &other)
        return TRUE;
    if (!other.IsValid()) {
        Clear();
        return TRUE;
    }
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size_t(other.GetSize())]);
    if (!block) {
        Clear();
        return FALSE;
    }
    std::memcpy(block.get(), other.GetDib(), size_t(other.GetSize()));
    Clear();
    _block = std::move(block);
    _size = other.GetSize();
    return UpdateInfo();
}

bool CDibImage::Allocate(int width, int height, int bitCount) {
    Clear();
    if (width <= 0 || height <= 0 || !knownDepth(bitCount))
        return false;
    const int64_t size = blockSize(width, height, bitCount);
    if (size < 0)
        return false;
    _block.reset(new (std::nothrow) BYTE[size_t(size)]());
    if (!_block)
        return false;
    BYTE* h = _block.get();
    put32(h, kHeaderSize);
    put32(h + 4, uint32_t(width));
    put32(h + 8, uint32_t(height));
    put16(h + 12, 1);
    put16(h + 14, uint16_t(bitCount));
    put32(h + 16, 0);
    put32(h + 20, uint32_t(Stride(width, bitCount) * height));
    _size = int32_t(size);
    return UpdateInfo();
}

BOOL CDibImage::UpdateInfo() {
    FreeRowTables();
    if (!_block) {
        Clear();
        return FALSE;
    }
    const BYTE* h = _block.get();
    const int32_t width = get32(h + 4);
    const int32_t height = get32(h + 8);
    const int bitCount = get16(h + 14);
    const int64_t size = blockSize(width, height, bitCount);
    // A header that does not describe a block we made would send the tables outside it.
    if (get32(h) != kHeaderSize || width <= 0 || height <= 0 || !knownDepth(bitCount) || size < 0 ||
        (_size != 0 && size > _size)) {
        Clear();
        return FALSE;
    }
    _width = width;
    _height = height;
    _bitCount = uint16_t(bitCount);
    _size = int32_t(size);
    return BuildRowTables();
}

BOOL CDibImage::BuildRowTables() {
    FreeRowTables();
    if (!_block)
        return FALSE;
    std::vector<BYTE*>& table = _bitCount == 24 ? _rgbRows : _rows;
    try {
        table.resize(size_t(_height));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    BYTE* bits = GetBits();
    const int stride = GetStride();
    for (int i = 0; i < _height; ++i)
        table[size_t(i)] = bits + size_t(_height - 1 - i) * size_t(stride);
    return TRUE;
}

void CDibImage::FreeRowTables() {
    _rows.clear();
    _rows.shrink_to_fit();
    _rgbRows.clear();
    _rgbRows.shrink_to_fit();
}

void CDibImage::Clear() {
    FreeRowTables();
    _block.reset();
    _width = _height = 0;
    _bitCount = 0;
    _size = 0;
}

BYTE* CDibImage::GetBits() {
    return _block ? _block.get() + kHeaderSize + 4 * GetPaletteSize() : nullptr;
}
const BYTE* CDibImage::GetBits() const {
    return _block ? _block.get() + kHeaderSize + 4 * GetPaletteSize() : nullptr;
}
BYTE* CDibImage::GetPalette() {
    return _block ? _block.get() + kHeaderSize : nullptr;
}

BOOL CDibImage::CreateFromBits(const BYTE* bits, int width, int height, int bitCount,
                               const BYTE* palette) {
    const bool paletted = bitCount == 1 || bitCount == 4 || bitCount == 8;
    if (bits == nullptr || (paletted && palette == nullptr) || width <= 0 || height <= 0) {
        Clear();
        return FALSE;
    }
    if (!Allocate(width, height, 24))
        return FALSE;
    const int dstStride = GetStride();
    BYTE* dst = GetBits();
    if (bitCount == 24) {
        std::memcpy(dst, bits, size_t(dstStride) * size_t(height));
        return TRUE;
    }
    // Other depths stay black: the block is allocated zeroed.
    if (!paletted)
        return TRUE;
    const int srcStride = Stride(width, bitCount);
    for (int row = 0; row < height; ++row) {
        const BYTE* s = bits + size_t(row) * size_t(srcStride);
        BYTE* d = dst + size_t(row) * size_t(dstStride);
        for (int x = 0; x < width; ++x) {
            int index;
            if (bitCount == 8)
                index = s[x];
            else if (bitCount == 4)
                index = (x % 2 == 0) ? s[x / 2] >> 4 : s[x / 2] & 0x0F;
            else
                index = (s[x / 8] >> (7 - x % 8)) & 1;
            const BYTE* entry = palette + 4 * index;
            d[3 * x] = entry[0];
            d[3 * x + 1] = entry[1];
            d[3 * x + 2] = entry[2];
        }
    }
    return TRUE;
}

BOOL CDibImage::CreateFromRGB(const BYTE* bytes, int width, int height) {
    if (bytes == nullptr) {
        Clear();
        return FALSE;
    }
    if (!Allocate(width, height, 24))
        return FALSE;
    const int stride = GetStride();
    for (int y = 0; y < height; ++y) {
        const BYTE* s = bytes + size_t(y) * size_t(stride);
        BYTE* d = _rgbRows[size_t(y)];
        for (int x = 0; x < width; ++x) {
            d[3 * x] = s[3 * x + 2];
            d[3 * x + 1] = s[3 * x + 1];
            d[3 * x + 2] = s[3 * x];
        }
    }
    return TRUE;
}

BOOL CDibImage::CreateFilled(int width, int height, COLORREF colour) {
    if (!Allocate(width, height, 24))
        return FALSE;
    const CRgbPixel pixel = CRgbPixel::FromColorRef(colour);
    if (pixel != CRgbPixel())
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                SetPixel(x, y, pixel);
    return TRUE;
}

BOOL CDibImage::CreateBlank(int width, int height, BYTE fill, int bitCount, const BYTE* palette) {
    if (!Allocate(width, height, bitCount))
        return FALSE;
    const int entries = GetPaletteSize();
    BYTE* pal = GetPalette();
    for (int i = 0; i < entries; ++i) {
        if (palette != nullptr) {
            std::memcpy(pal + 4 * i, palette + 4 * i, 4);
        } else {
            pal[4 * i] = pal[4 * i + 1] = pal[4 * i + 2] = BYTE(i);
            pal[4 * i + 3] = 0;
        }
    }
    std::memset(GetBits(), fill, size_t(GetStride()) * size_t(height));
    return TRUE;
}

namespace {

// Remakes the picture from a copy of itself: pixel (c, r) comes from the copy's pixel
// from(c, r, width, height), the copy's size given. A turn swaps the picture's width and height.
template <typename From> void remapPixels(CDibImage& image, bool turn, From from) {
    const CDibImage old(image);
    const int w = old.GetWidth(), h = old.GetHeight();
    if (!old.IsValid() || (turn && !image.CreateFilled(h, w, 0)))
        return;
    for (int r = 0; r < image.GetHeight(); ++r)
        for (int c = 0; c < image.GetWidth(); ++c) {
            const POINT p = from(c, r, w, h);
            image.SetPixel(c, r, old.GetPixel(p.x, p.y));
        }
}

} // namespace

void CDibImage::RotateRight() {
    if (Is24())
        remapPixels(*this, true, [](int c, int r, int, int h) { return POINT{r, h - 1 - c}; });
}

void CDibImage::RotateLeft() {
    if (Is24())
        remapPixels(*this, true, [](int c, int r, int w, int) { return POINT{w - 1 - r, c}; });
}

void CDibImage::RotateHalf() {
    if (Is24())
        remapPixels(*this, false, [](int c, int r, int w, int h) {
            return POINT{w - 1 - c, h - 1 - r};
        });
}

void CDibImage::Mirror() {
    if (Is24())
        remapPixels(*this, false, [](int c, int r, int w, int) { return POINT{w - 1 - c, r}; });
}

void CDibImage::Flip() {
    if (Is24())
        remapPixels(*this, false, [](int c, int r, int, int h) { return POINT{c, h - 1 - r}; });
}

template <typename F> void CDibImage::ForEachChannel(F f) {
    for (int r = 0; r < _height; ++r) {
        BYTE* row = _rgbRows[size_t(r)];
        for (int i = 0; i < 3 * _width; ++i)
            row[i] = f(row[i]);
    }
}

void CDibImage::AdjustBrightness(int amount) {
    if (!Is24() || amount == 0)
        return;
    ForEachChannel([amount](BYTE v) { return clampInt(v + amount); });
}

void CDibImage::AdjustContrast(int amount) {
    if (!Is24() || amount == 0)
        return;
    ForEachChannel([amount](BYTE v) { return clampInt(v + (amount * (v - 128)) / 100); });
}

void CDibImage::Invert() {
    if (!Is24())
        return;
    ForEachChannel([](BYTE v) { return BYTE(255 - v); });
}

void CDibImage::Sharpen(int amount) {
    if (!Is24() || amount == 0 || _width <= 2 || _height <= 2)
        return;
    const CDibImage old(*this);
    if (!old.IsValid())
        return;
    const float k = float(double(amount) / 50.0 + 5.0);
    // The kernel's weights add up to k - 4; a sharpening is divided by that sum, so that flat
    // areas and the picture's mean brightness stay as they were. Written as the centre plus the
    // scaled edge, a flat area comes out exact. Negative amounts keep the plain kernel.
    const float weights = float(double(amount) / 50.0 + 1.0);
    for (int r = 1; r < _height - 1; ++r) {
        const BYTE* up = old._rgbRows[size_t(r) - 1];
        const BYTE* mid = old._rgbRows[size_t(r)];
        const BYTE* down = old._rgbRows[size_t(r) + 1];
        BYTE* out = _rgbRows[size_t(r)];
        for (int c = 1; c < _width - 1; ++c)
            for (int ch = 0; ch < 3; ++ch) {
                const int i = 3 * c + ch;
                const float centre = float(mid[i]);
                const float v = amount > 0
                                    ? centre + (4.0f * centre - float(up[i]) - float(mid[i - 3]) -
                                                float(down[i]) - float(mid[i + 3])) /
                                                   weights
                                    : k * centre - float(up[i]) - float(mid[i - 3]) -
                                          float(down[i]) - float(mid[i + 3]);
                out[i] = clampFloat(v);
            }
    }
}

void CDibImage::Smooth(int amount) {
    if (!Is24() || amount == 0 || _width <= 4 || _height <= 4)
        return;
    const CDibImage old(*this);
    if (!old.IsValid())
        return;
    const float w = float(amount + 50);
    const float divisor = 5.0f * w + 20.0f;
    for (int r = 2; r < _height - 2; ++r) {
        BYTE* out = _rgbRows[size_t(r)];
        for (int c = 2; c < _width - 2; ++c)
            for (int ch = 0; ch < 3; ++ch) {
                float sum = 0.0f;
                for (int dy = -2; dy <= 2; ++dy) {
                    const int y = r + dy;
                    const BYTE* row = old._rgbRows[size_t(y)];
                    for (int dx = -2; dx <= 2; ++dx) {
                        const bool cross = std::abs(dx) + std::abs(dy) <= 1;
                        sum += (cross ? w : 1.0f) * float(row[3 * (c + dx) + ch]);
                    }
                }
                out[3 * c + ch] = clampFloat(sum / divisor + 0.5f);
            }
    }
}

void CDibImage::CropZoom(POINT first, POINT second, double scale) {
    if (!Is24())
        return;
    const int64_t rectWidth = std::abs(int64_t(second.x) - first.x);
    const int64_t rectHeight = std::abs(int64_t(second.y) - first.y);
    const double newWidth = std::fabs(std::trunc(double(rectWidth) * scale));
    const double newHeight = std::fabs(std::trunc(double(rectHeight) * scale));
    if (!(newWidth >= 1 && newHeight >= 1 && newWidth <= std::numeric_limits<int32_t>::max() &&
          newHeight <= std::numeric_limits<int32_t>::max()))
        return;
    const double x0 = std::trunc(scale * first.x);
    const double y0 = std::trunc(scale * first.y);
    CDibImage cropped;
    if (!cropped.CreateFilled(int(newWidth), int(newHeight), 0))
        return;
    for (int r = 0; r < cropped.GetHeight(); ++r) {
        const double y = y0 + r;
        if (y < 0 || y >= _height)
            continue;
        for (int c = 0; c < cropped.GetWidth(); ++c) {
            const double x = x0 + c;
            if (x >= 0 && x < _width)
                cropped.SetPixel(c, r, GetPixel(int(x), int(y)));
        }
    }
    *this = cropped;
}
