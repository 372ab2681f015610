#include <slateo/sl_bitmap.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

struct Px {
    uint32_t v;
    int b() const { return v & 0xFF; }
    int g() const { return (v >> 8) & 0xFF; }
    int r() const { return (v >> 16) & 0xFF; }
    int a() const { return v >> 24; }
};

uint32_t pack(int b, int g, int r, int a) {
    return uint32_t(b & 0xFF) | (uint32_t(g & 0xFF) << 8) | (uint32_t(r & 0xFF) << 16) |
           (uint32_t(a & 0xFF) << 24);
}

uint32_t load(const BYTE* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void store(BYTE* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

RECT normalised(RECT r) {
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    return r;
}

// Clips r to a width x height picture; false when nothing is left.
bool clip_to(RECT& r, int width, int height) {
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, width);
    r.bottom = std::min<LONG>(r.bottom, height);
    return r.right > r.left && r.bottom > r.top;
}

// Premultiplied colour of a COLORREF at alpha a, as a pixel word.
uint32_t premultiplied(DWORD colour, int a) {
    const int R = colour & 0xFF, G = (colour >> 8) & 0xFF, B = (colour >> 16) & 0xFF;
    return pack(B * a / 255, G * a / 255, R * a / 255, a);
}

} // namespace

CSlBitmap::CSlBitmap()
    : m_pInfo(nullptr), m_hBitmap(nullptr), m_pBits(nullptr), m_hDC(nullptr), m_nStride(0) {}

CSlBitmap::~CSlBitmap() {
    Destroy();
}

int CSlBitmap::Create(int width, int height, int bitsPerPixel) {
    Destroy();
    m_hDC = CreateCompatibleDC(nullptr);
    const size_t infoSize =
        sizeof(BITMAPINFOHEADER) + (bitsPerPixel == 8 ? 256 * sizeof(RGBQUAD) : 0);
    m_pInfo = static_cast<BITMAPINFOHEADER*>(std::calloc(1, infoSize));
    if (!m_hDC || !m_pInfo) {
        Destroy();
        return 0;
    }
    m_pInfo->biSize = sizeof(BITMAPINFOHEADER);
    m_pInfo->biWidth = width;
    m_pInfo->biHeight = height;
    m_pInfo->biPlanes = 1;
    m_pInfo->biBitCount = static_cast<WORD>(bitsPerPixel);
    m_pInfo->biCompression = BI_RGB;
    if (bitsPerPixel == 8) {
        auto* palette = reinterpret_cast<RGBQUAD*>(m_pInfo + 1);
        for (int i = 0; i < 256; ++i)
            palette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    }
    void* bits = nullptr;
    m_hBitmap = CreateDIBSection(m_hDC, reinterpret_cast<BITMAPINFO*>(m_pInfo), DIB_RGB_COLORS,
                                 &bits, nullptr, 0);
    if (!m_hBitmap || !bits) {
        Destroy();
        return 0;
    }
    m_pBits = static_cast<BYTE*>(bits);
    m_nStride = bitsPerPixel == 8 ? (width + 3) & ~3 : bitsPerPixel == 32 ? width * 4 : 0;
    CleanAll();
    m_hOldBitmap = SelectObject(m_hDC, m_hBitmap);
    return 1;
}

int CSlBitmap::Destroy() {
    if (m_hDC) {
        if (m_hOldBitmap)
            SelectObject(m_hDC, m_hOldBitmap);
        DeleteDC(m_hDC);
    }
    if (m_hBitmap)
        DeleteObject(m_hBitmap);
    std::free(m_pInfo);
    m_hDC = nullptr;
    m_hBitmap = nullptr;
    m_hOldBitmap = nullptr;
    m_pInfo = nullptr;
    m_pBits = nullptr;
    m_nStride = 0;
    return 1;
}

int CSlBitmap::Clone(CSlBitmap& target) const {
    if (!m_hDC)
        return 0;
    if (&target == this)
        return 1;
    target.Destroy();
    if (!target.Create(GetWidth(), GetHeight(), GetBitsPerPixel()))
        return 0;
    std::memcpy(target.m_pBits, m_pBits, static_cast<size_t>(m_nStride) * GetHeight());
    return 1;
}

void CSlBitmap::Clean(RECT rect) {
    if (!m_pBits || !m_nStride)
        return;
    // Not normalised: a reversed rectangle clears nothing.
    if (!clip_to(rect, GetWidth(), GetHeight()))
        return;
    const int bytes = GetBitsPerPixel() == 8 ? 1 : 4;
    for (int y = rect.top; y < rect.bottom; ++y)
        std::memset(Row(y) + rect.left * bytes, 0,
                    static_cast<size_t>(rect.right - rect.left) * bytes);
}

void CSlBitmap::CleanAll() {
    if (m_pBits)
        std::memset(m_pBits, 0, static_cast<size_t>(m_nStride) * GetHeight());
}

void CSlBitmap::FillSolidRect(RECT rect, DWORD colour, BYTE alpha) {
    if (!m_pBits || GetBitsPerPixel() != 32)
        return;
    rect = normalised(rect);
    if (!clip_to(rect, GetWidth(), GetHeight()))
        return;
    const uint32_t s = premultiplied(colour, alpha);
    for (int y = rect.top; y < rect.bottom; ++y) {
        BYTE* row = Row(y);
        for (int x = rect.left; x < rect.right; ++x) {
            if (colour == 0xFFFFFFFF)
                row[x * 4 + 3] = alpha;
            else
                store(row + x * 4, s);
        }
    }
}

void CSlBitmap::DrawSolidRect(RECT rect, DWORD colour, BYTE alpha, BOOL combineAlpha) {
    if (!m_pBits || GetBitsPerPixel() != 32 || alpha == 0)
        return;
    rect = normalised(rect);
    if (!clip_to(rect, GetWidth(), GetHeight()))
        return;
    const Px s{premultiplied(colour, alpha)};
    const int a = alpha;
    for (int y = rect.top; y < rect.bottom; ++y) {
        BYTE* row = Row(y);
        for (int x = rect.left; x < rect.right; ++x) {
            const Px d{load(row + x * 4)};
            uint32_t out;
            if (a == 255) {
                out = s.v;
            } else if (combineAlpha) {
                const int D = d.a();
                if (D == 0) {
                    out = s.v;
                } else {
                    const int m = std::max(a, D);
                    auto ch = [&](int sc, int dc) { return (sc + dc) * 255 / (a + D) * m / 255; };
                    out = pack(ch(s.b(), d.b()), ch(s.g(), d.g()), ch(s.r(), d.r()), m);
                }
            } else {
                auto ch = [&](int sc, int dc) { return (sc + dc) * 255 / (a + 255); };
                out = pack(ch(s.b(), d.b()), ch(s.g(), d.g()), ch(s.r(), d.r()), 255);
            }
            store(row + x * 4, out);
        }
    }
}

namespace {

// The destination rectangle (used as given) and the source rectangle of its size at origin,
// clipped together to both pictures. False when nothing is left.
bool clip_pair(RECT& dst, POINT& origin, int dw, int dh, int sw, int sh) {
    if (dst.right <= dst.left || dst.bottom <= dst.top)
        return false;
    const int dx = std::max<LONG>({0, -dst.left, -origin.x});
    const int dy = std::max<LONG>({0, -dst.top, -origin.y});
    dst.left += dx;
    origin.x += dx;
    dst.top += dy;
    origin.y += dy;
    dst.right = std::min<LONG>({dst.right, dw, dst.left + (sw - origin.x)});
    dst.bottom = std::min<LONG>({dst.bottom, dh, dst.top + (sh - origin.y)});
    return dst.right > dst.left && dst.bottom > dst.top;
}

// Blends each source pixel that has some alpha onto the clipped destination rectangle;
// blend(source, destination) gives the new destination pixel. Both pictures are 32-bit ones.
template <class Blend>
void blend_over(CSlBitmap& dst, RECT rect, const CSlBitmap& src, POINT origin, Blend blend) {
    if (!dst.GetDC() || !dst.GetBits() || !src.GetBits() || dst.GetBitsPerPixel() != 32 ||
        src.GetBitsPerPixel() != 32)
        return;
    if (!clip_pair(rect, origin, dst.GetWidth(), dst.GetHeight(), src.GetWidth(), src.GetHeight()))
        return;
    for (int y = rect.top; y < rect.bottom; ++y) {
        BYTE* drow = dst.Row(y);
        const BYTE* srow = src.Row(origin.y + (y - rect.top));
        for (int x = rect.left; x < rect.right; ++x) {
            const Px s{load(srow + (origin.x + x - rect.left) * 4)};
            if (s.a() == 0)
                continue;
            store(drow + x * 4, blend(s, Px{load(drow + x * 4)}));
        }
    }
}

} // namespace

void CSlBitmap::DrawAlphaBitmap(RECT rect, CSlBitmap& source, POINT origin, BYTE alpha,
                                BOOL writeAlpha) {
    const int g = alpha;
    blend_over(*this, rect, source, origin, [&](Px s, Px d) {
        const int S = s.a();
        const int e = 255 - S * g / 255;
        auto ch = [&](int sc, int dc) { return dc * e / 255 + std::min(sc, S) * g / 255; };
        const int A = writeAlpha ? 255 - (255 - d.a()) * e / 255 : d.a();
        return pack(ch(s.b(), d.b()), ch(s.g(), d.g()), ch(s.r(), d.r()), A);
    });
}

void CSlBitmap::FillAlphaBitmap(RECT rect, CSlBitmap& source, POINT origin, BYTE alpha,
                                BOOL writeAlpha) {
    const int g = alpha;
    blend_over(*this, rect, source, origin, [&](Px s, Px d) {
        const int S = s.a();
        auto ch = [&](int sc) { return std::min(sc, S) * g / 255; };
        const int A = writeAlpha ? S * g / 255 : d.a();
        return pack(ch(s.b()), ch(s.g()), ch(s.r()), A);
    });
}

void CSlBitmap::FillAlphaBitmap(RECT destination, CSlBitmap& source, RECT sourceRect, BYTE, BOOL) {
    if (!m_hDC || !source.m_hDC || GetBitsPerPixel() != 32 || source.GetBitsPerPixel() != 32)
        return;
    destination = normalised(destination);
    if (destination.right <= destination.left || destination.bottom <= destination.top)
        return;
    sourceRect = normalised(sourceRect);
    if (!clip_to(sourceRect, source.GetWidth(), source.GetHeight()))
        return;
    const int sw = sourceRect.right - sourceRect.left, sh = sourceRect.bottom - sourceRect.top;
    const int dw = destination.right - destination.left;
    const int dh = destination.bottom - destination.top;

    // The source's alpha, scaled like the colours, lands in every colour channel.
    CSlBitmap grey;
    if (!grey.Create(sw, sh, 8))
        return;
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            grey.Row(y)[x] = source.Row(sourceRect.top + y)[(sourceRect.left + x) * 4 + 3];
    SetStretchBltMode(m_hDC, HALFTONE);
    StretchBlt(m_hDC, destination.left, destination.top, dw, dh, grey.GetDC(), 0, 0, sw, sh,
               SRCCOPY);

    RECT clipped = destination;
    if (!clip_to(clipped, GetWidth(), GetHeight()))
        return;
    const int cw = clipped.right - clipped.left, chh = clipped.bottom - clipped.top;
    std::vector<BYTE> savedAlpha(static_cast<size_t>(cw) * chh);
    for (int y = 0; y < chh; ++y)
        for (int x = 0; x < cw; ++x)
            savedAlpha[static_cast<size_t>(y) * cw + x] =
                Row(clipped.top + y)[(clipped.left + x) * 4 + 2];

    SetStretchBltMode(m_hDC, HALFTONE);
    StretchBlt(m_hDC, destination.left, destination.top, dw, dh, source.GetDC(), sourceRect.left,
               sourceRect.top, sw, sh, SRCCOPY);
    for (int y = 0; y < chh; ++y)
        for (int x = 0; x < cw; ++x)
            Row(clipped.top + y)[(clipped.left + x) * 4 + 3] =
                savedAlpha[static_cast<size_t>(y) * cw + x];
}

void CSlBitmap::DrawDC(RECT destination, HDC source, RECT sourceRect, DWORD colourKey, BYTE alpha,
                       BOOL keepMaximumAlpha) {
    if (!m_pBits || GetBitsPerPixel() != 32)
        return;
    const RECT n = normalised(destination);
    const int tw = n.right - n.left, th = n.bottom - n.top;
    if (tw <= 0 || th <= 0)
        return;
    CSlBitmap temp;
    if (!temp.Create(tw, th, 32))
        return;
    const bool keyed = colourKey < 0x1000000;
    if (keyed) {
        HBRUSH brush = CreateSolidBrush(colourKey);
        RECT all{0, 0, tw, th};
        FillRect(temp.GetDC(), &all, brush);
        DeleteObject(brush);
    }
    const int w = destination.right - destination.left;
    const int h = destination.bottom - destination.top;
    const int sw = sourceRect.right - sourceRect.left, sh = sourceRect.bottom - sourceRect.top;
    const int px = w <= 0 ? -w - 1 : 0;
    const int py = h <= 0 ? -h - 1 : 0;
    if (w == sw && h == sh) {
        BitBlt(temp.GetDC(), px, py, w, h, source, sourceRect.left, sourceRect.top, SRCCOPY);
    } else {
        SetStretchBltMode(temp.GetDC(), HALFTONE);
        StretchBlt(temp.GetDC(), px, py, w, h, source, sourceRect.left, sourceRect.top, sw, sh,
                   SRCCOPY);
    }

    // The fill wrote the key as a COLORREF (red low); the pixel word has blue low.
    const uint32_t keyWord =
        ((colourKey & 0xFF) << 16) | (colourKey & 0xFF00) | ((colourKey >> 16) & 0xFF);
    RECT c = n;
    if (!clip_to(c, GetWidth(), GetHeight()))
        return;
    const int a = alpha;
    for (int y = c.top; y < c.bottom; ++y) {
        BYTE* drow = Row(y);
        const BYTE* trow = temp.Row(y - n.top);
        for (int x = c.left; x < c.right; ++x) {
            const Px t{load(trow + (x - n.left) * 4)};
            if (keyed && (t.v & 0xFFFFFF) == keyWord)
                continue;
            const Px d{load(drow + x * 4)};
            auto ch = [&](int tc, int dc) { return (tc * a + dc * (255 - a)) / 255; };
            const int A = keepMaximumAlpha ? std::max(a, d.a()) : t.a();
            store(drow + x * 4, pack(ch(t.b(), d.b()), ch(t.g(), d.g()), ch(t.r(), d.r()), A));
        }
    }
}

void CSlBitmap::FrameDC(RECT D, HDC source, RECT O, RECT I, BOOL drawCentre, DWORD key, BYTE alpha,
                        BOOL keep) {
    if (!m_hDC)
        return;
    const LONG l = I.left - O.left, t = I.top - O.top, r = O.right - I.right,
               b = O.bottom - I.bottom;
    // Columns and rows of the nine pieces, in the destination and in the source.
    const LONG dx[4] = {D.left, D.left + l, D.right - r, D.right};
    const LONG dy[4] = {D.top, D.top + t, D.bottom - b, D.bottom};
    const LONG sx[4] = {O.left, I.left, I.right, O.right};
    const LONG sy[4] = {O.top, I.top, I.bottom, O.bottom};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            if (row == 1 && col == 1 && !drawCentre)
                continue;
            DrawDC(RECT{dx[col], dy[row], dx[col + 1], dy[row + 1]}, source,
                   RECT{sx[col], sy[row], sx[col + 1], sy[row + 1]}, key, alpha, keep);
        }
}
