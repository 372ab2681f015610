#include <slateo/bmp_merger.h>

#include <algorithm>
#include <cstddef>

namespace BoardContentsInterface {

namespace {

// Cuts a span to a binding: rows and columns outside it are dropped, also for negative x or y.
// Returns the first span index kept and the count kept (0: nothing).
int clip_span(const CBmpMerger::Binding& b, int& count, int& x, int y) {
    if (!b.pixels || y < 0 || y >= b.height || count <= 0)
        return count = 0, 0;
    int skip = 0;
    if (x < 0) {
        skip = -x;
        count += x;
        x = 0;
    }
    if (count > b.width - x)
        count = b.width - x;
    if (count < 0)
        count = 0;
    return skip;
}

inline uint32_t* row_of(const CBmpMerger::Binding& b, int y) {
    return b.pixels + static_cast<std::ptrdiff_t>(b.height - 1 - y) * b.stride;
}

// Source over destination; the destination's alpha is kept or composited.
template <bool kAlpha> inline uint32_t over(uint32_t s, uint32_t d) {
    const uint32_t A = s >> 24;
    const uint32_t k = 255 - A;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = ((s >> shift) & 0xFF) + ((d >> shift) & 0xFF) * k / 255;
        out |= (c & 0xFF) << shift;
    }
    const uint32_t D = d >> 24;
    const uint32_t a = kAlpha ? 255 - (255 - D) * k / 255 : D;
    return out | (a << 24);
}

template <bool kAlpha>
void composite(CBmpMerger::Binding& b, tagARGB32_UNION* span, int count, int x, int y) {
    const int skip = clip_span(b, count, x, y);
    if (count <= 0)
        return;
    uint32_t* row = row_of(b, y) + x;
    const tagARGB32_UNION* s = span + skip;
    for (int i = 0; i < count; ++i) {
        const uint32_t v = s[i].argb;
        if (v <= 0xFFFFFF)
            continue;
        row[i] = over<kAlpha>(v, row[i]);
    }
}

void copy(CBmpMerger::Binding& b, tagARGB32_UNION* span, int count, int x, int y) {
    const int skip = clip_span(b, count, x, y);
    if (count <= 0)
        return;
    uint32_t* row = row_of(b, y) + x;
    for (int i = 0; i < count; ++i)
        row[i] = span[skip + i].argb;
}

} // namespace

CBmpMerger::CBmpMerger()
    : m_bBackground(FALSE), m_lowRed(0), m_lowGreen(0), m_lowBlue(0), m_highRed(0), m_highGreen(0),
      m_highBlue(0) {}

CBmpMerger::~CBmpMerger() = default;

void CBmpMerger::SetBgColor(DWORD colour, UINT tolerance) {
    if (colour == 0xFFFFFFFF) {
        m_bBackground = FALSE;
        return;
    }
    m_bBackground = TRUE;
    const int t = static_cast<int>(std::min<UINT>(tolerance, 255));
    const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    m_lowRed = std::max(r - t, 0);
    m_lowGreen = std::max(g - t, 0);
    m_lowBlue = std::max(b - t, 0);
    m_highRed = std::min(r + t, 255);
    m_highGreen = std::min(g + t, 255);
    m_highBlue = std::min(b + t, 255);
}

namespace {
void bind(CBmpMerger::Binding& b, CSlBitmap* bitmap) {
    if (!bitmap || bitmap->GetBitsPerPixel() != 32 || !bitmap->GetBits()) {
        b = CBmpMerger::Binding{};
        return;
    }
    b.stride = bitmap->GetStride() / 4;
    b.width = bitmap->GetWidth();
    b.height = bitmap->GetHeight();
    b.pixels = reinterpret_cast<uint32_t*>(bitmap->GetBits());
}
} // namespace

void CBmpMerger::InitDst(CSlBitmap* bitmap) {
    bind(m_dst, bitmap);
}

void CBmpMerger::InitSrc(CSlBitmap* bitmap) {
    bind(m_src, bitmap);
}

void CBmpMerger::AlphaSrc(tagARGB32_UNION* span, int count, int x, int y, void* merger) {
    copy(static_cast<CBmpMerger*>(merger)->m_src, span, count, x, y);
}

void CBmpMerger::SolidDst(tagARGB32_UNION* span, int count, int x, int y, void* merger) {
    composite<false>(static_cast<CBmpMerger*>(merger)->m_dst, span, count, x, y);
}

void CBmpMerger::AlphaSrcSolidDst(tagARGB32_UNION* span, int count, int x, int y, void* merger) {
    auto* m = static_cast<CBmpMerger*>(merger);
    copy(m->m_src, span, count, x, y);
    composite<false>(m->m_dst, span, count, x, y);
}

void CBmpMerger::AlphaDst(tagARGB32_UNION* span, int count, int x, int y, void* merger) {
    composite<true>(static_cast<CBmpMerger*>(merger)->m_dst, span, count, x, y);
}

} // namespace BoardContentsInterface
