// Joins spans of premultiplied pixels produced by drawables into up to two 32-bit bitmaps: a
// destination (composited over) and a source (copied into).
#pragma once

#include <slateo/sl_bitmap.h>

#include <cstdint>

namespace BoardContentsInterface {

union tagARGB32_UNION {
    uint32_t argb; // 0xAARRGGBB
    struct {
        uint8_t b, g, r, a;
    } c;
};
static_assert(sizeof(tagARGB32_UNION) == 4);

using SpanFn = void (*)(tagARGB32_UNION* span, int count, int x, int y, void* user);

class SLATEO_API CBmpMerger {
public:
    CBmpMerger();
    ~CBmpMerger();

    void SetBgColor(DWORD colour, UINT tolerance);
    void InitDst(CSlBitmap* bitmap);
    void InitSrc(CSlBitmap* bitmap);

    static void AlphaSrc(tagARGB32_UNION* span, int count, int x, int y, void* merger);
    static void SolidDst(tagARGB32_UNION* span, int count, int x, int y, void* merger);
    static void AlphaSrcSolidDst(tagARGB32_UNION* span, int count, int x, int y, void* merger);
    static void AlphaDst(tagARGB32_UNION* span, int count, int x, int y, void* merger);

    struct Binding {
        int stride = 0; // in pixels
        int width = 0;
        int height = 0;
        uint32_t* pixels = nullptr;
    };

    BOOL m_bBackground;
    int32_t m_lowRed, m_lowGreen, m_lowBlue, m_highRed, m_highGreen, m_highBlue;
    Binding m_dst;
    Binding m_src;
};

} // namespace BoardContentsInterface
