#include <slateo/gdi.h>

#include "gdi_section.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

enum class GdiKind { Bitmap, Pen, Brush };

struct GdiObject {
    GdiKind kind;
    bool stock = false;
    int selected = 0; // contexts this object is selected into

    // Bitmap
    int width = 0, height = 0, bpp = 0, stride = 0;
    BYTE* pixels = nullptr;
    RGBQUAD palette[256] = {};

    // Pen and brush
    int style = PS_SOLID;
    int penWidth = 1;
    COLORREF colour = 0;
    bool nullBrush = false;
};

struct GdiDc {
    GdiObject* bitmap = nullptr;
    GdiObject* pen = nullptr;
    GdiObject* brush = nullptr;
    int stretchMode = BLACKONWHITE;
    POINT position;
};

namespace {

GdiObject g_white_brush{GdiKind::Brush,     true, 0, 0, 0, 0, 0, nullptr, {}, PS_SOLID, 1,
                        RGB(255, 255, 255), false};
GdiObject g_black_brush{GdiKind::Brush, true, 0, 0, 0, 0, 0, nullptr, {}, PS_SOLID, 1, 0, false};
GdiObject g_null_brush{GdiKind::Brush, true, 0, 0, 0, 0, 0, nullptr, {}, PS_SOLID, 1, 0, true};
GdiObject g_black_pen{GdiKind::Pen, true, 0, 0, 0, 0, 0, nullptr, {}, PS_SOLID, 1, 0, false};
GdiObject g_white_pen{GdiKind::Pen,       true, 0, 0, 0, 0, 0, nullptr, {}, PS_SOLID, 1,
                      RGB(255, 255, 255), false};

// The palette index a colour takes on an 8-bit section: the nearest entry, which on the grey
// ramp is the rounded mean of the channels.
BYTE palette_index(const GdiObject& bmp, COLORREF c) {
    const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    int best = 0, bestDist = 1 << 30;
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& q = bmp.palette[i];
        const int d = (q.rgbRed - r) * (q.rgbRed - r) + (q.rgbGreen - g) * (q.rgbGreen - g) +
                      (q.rgbBlue - b) * (q.rgbBlue - b);
        if (d < bestDist) {
            bestDist = d;
            best = i;
            if (d == 0)
                break;
        }
    }
    return static_cast<BYTE>(best);
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct PatternDeleter {
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;
using Pattern = std::unique_ptr<cairo_pattern_t, PatternDeleter>;

// The section as Cairo sees it: rows in memory order, so picture row y is Cairo row h - 1 - y.
Surface surface_of(const GdiObject& bmp) {
    const cairo_format_t f = bmp.bpp == 32 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_A8;
    return Surface(
        cairo_image_surface_create_for_data(bmp.pixels, f, bmp.width, bmp.height, bmp.stride));
}

// A context drawing in picture coordinates (y down, rows bottom-up in memory).
Context picture_context(cairo_surface_t* s, int height) {
    Context cr(cairo_create(s));
    cairo_matrix_t flip;
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, height);
    cairo_set_matrix(cr.get(), &flip);
    return cr;
}

// A source section converted to the depth of the target, with the same row order.
Surface converted_source(const GdiObject& src, int targetBpp, std::vector<BYTE>& store) {
    if (src.bpp == targetBpp || (targetBpp != 8 && targetBpp != 32))
        return surface_of(src);
    if (targetBpp == 32) {
        // Palette colours, opaque.
        const int stride = src.width * 4;
        store.assign(static_cast<size_t>(stride) * src.height, 0);
        for (int r = 0; r < src.height; ++r)
            for (int x = 0; x < src.width; ++x) {
                const RGBQUAD& q = src.palette[src.pixels[r * src.stride + x]];
                BYTE* d = &store[static_cast<size_t>(r) * stride + x * 4];
                d[0] = q.rgbBlue;
                d[1] = q.rgbGreen;
                d[2] = q.rgbRed;
                d[3] = 255;
            }
        return Surface(cairo_image_surface_create_for_data(store.data(), CAIRO_FORMAT_ARGB32,
                                                           src.width, src.height, stride));
    }
    const int stride = (src.width + 3) & ~3;
    store.assign(static_cast<size_t>(stride) * src.height, 0);
    for (int r = 0; r < src.height; ++r)
        for (int x = 0; x < src.width; ++x) {
            const BYTE* p = &src.pixels[r * src.stride + x * 4];
            store[static_cast<size_t>(r) * stride + x] =
                static_cast<BYTE>((p[0] + p[1] + p[2] + 1) / 3);
        }
    return Surface(cairo_image_surface_create_for_data(store.data(), CAIRO_FORMAT_A8, src.width,
                                                       src.height, stride));
}

GdiObject* selected_bitmap(HDC hdc) {
    return hdc && hdc->bitmap && hdc->bitmap->pixels ? hdc->bitmap : nullptr;
}

void set_index_or_colour(cairo_t* cr, const GdiObject& target, COLORREF c) {
    if (target.bpp == 8) {
        cairo_set_source_rgba(cr, 0, 0, 0, palette_index(target, c) / 255.0);
    } else {
        cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
    }
}

// Fills the current path with the brush and strokes it with the pen, as GDI's shapes do.
BOOL paint_shape(HDC hdc, cairo_t* cr, const GdiObject& target, bool fill) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    const GdiObject* brush = hdc->brush;
    if (fill && brush && !brush->nullBrush) {
        set_index_or_colour(cr, target, brush->colour);
        cairo_fill_preserve(cr);
    }
    const GdiObject* pen = hdc->pen;
    if (pen && pen->style != PS_NULL) {
        set_index_or_colour(cr, target, pen->colour);
        cairo_set_line_width(cr, std::max(1, pen->penWidth));
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke_preserve(cr);
    }
    cairo_new_path(cr);
    cairo_surface_flush(cairo_get_target(cr));
    return TRUE;
}

} // namespace

HDC CreateCompatibleDC(HDC) {
    GdiDc* dc = new (std::nothrow) GdiDc;
    if (!dc)
        return nullptr;
    dc->pen = &g_black_pen;
    dc->brush = &g_white_brush;
    return dc;
}

BOOL DeleteDC(HDC hdc) {
    if (!hdc)
        return FALSE;
    for (GdiObject* o : {hdc->bitmap, hdc->pen, hdc->brush})
        if (o && !o->stock)
            --o->selected;
    delete hdc;
    return TRUE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
    if (bits)
        *bits = nullptr;
    if (!info)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biWidth <= 0 || h.biHeight <= 0 || h.biCompression != BI_RGB ||
        (h.biBitCount != 8 && h.biBitCount != 32) || h.biWidth > 0x7FFF || h.biHeight > 0x7FFF)
        return nullptr;
    auto* o = new (std::nothrow) GdiObject{GdiKind::Bitmap};
    if (!o)
        return nullptr;
    o->width = h.biWidth;
    o->height = h.biHeight;
    o->bpp = h.biBitCount;
    o->stride = o->bpp == 32 ? o->width * 4 : (o->width + 3) & ~3;
    o->pixels = static_cast<BYTE*>(std::calloc(static_cast<size_t>(o->stride), o->height));
    if (!o->pixels) {
        delete o;
        return nullptr;
    }
    if (o->bpp == 8)
        std::memcpy(o->palette, info->bmiColors, sizeof o->palette);
    if (bits)
        *bits = o->pixels;
    return o;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    if (!hdc || !object)
        return nullptr;
    GdiObject** slot = object->kind == GdiKind::Bitmap ? &hdc->bitmap
                       : object->kind == GdiKind::Pen  ? &hdc->pen
                                                       : &hdc->brush;
    // Stock objects are shared by every thread's contexts and never deleted: not counted.
    GdiObject* old = *slot;
    if (old && !old->stock)
        --old->selected;
    *slot = object;
    if (!object->stock)
        ++object->selected;
    // A context with no bitmap of its own still answers with a handle, as GDI's 1x1 default.
    static GdiObject s_default_bitmap{GdiKind::Bitmap, true};
    return old ? old : &s_default_bitmap;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (!object || object->stock || object->selected > 0)
        return FALSE;
    std::free(object->pixels);
    delete object;
    return TRUE;
}

HGDIOBJ GetStockObject(int which) {
    switch (which) {
    case WHITE_BRUSH:
        return &g_white_brush;
    case BLACK_BRUSH:
        return &g_black_brush;
    case NULL_BRUSH:
        return &g_null_brush;
    case WHITE_PEN:
        return &g_white_pen;
    case BLACK_PEN:
        return &g_black_pen;
    default:
        return nullptr;
    }
}

HPEN CreatePen(int style, int width, COLORREF colour) {
    auto* o = new (std::nothrow) GdiObject{GdiKind::Pen};
    if (!o)
        return nullptr;
    o->style = style;
    o->penWidth = width;
    o->colour = colour;
    return o;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    auto* o = new (std::nothrow) GdiObject{GdiKind::Brush};
    if (!o)
        return nullptr;
    o->colour = colour;
    return o;
}

int SetStretchBltMode(HDC hdc, int mode) {
    if (!hdc)
        return 0;
    const int old = hdc->stretchMode;
    hdc->stretchMode = mode;
    return old;
}

BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop) {
    GdiObject* d = selected_bitmap(dst);
    GdiObject* s = selected_bitmap(src);
    if (!d || !s || rop != SRCCOPY)
        return FALSE;
    if (d->bpp != s->bpp)
        return StretchBlt(dst, x, y, cx, cy, src, x1, y1, cx, cy, rop);
    // Clip the pair of rectangles by both sections.
    int left = std::max({x, 0, x - x1});
    int top = std::max({y, 0, y - y1});
    int right = std::min({x + cx, d->width, x + (s->width - x1)});
    int bottom = std::min({y + cy, d->height, y + (s->height - y1)});
    if (right <= left || bottom <= top)
        return TRUE;
    const int bytes = d->bpp / 8;
    for (int row = top; row < bottom; ++row) {
        const int srow = row - y + y1;
        std::memmove(d->pixels + (d->height - 1 - row) * d->stride + left * bytes,
                     s->pixels + (s->height - 1 - srow) * s->stride + (left - x + x1) * bytes,
                     static_cast<size_t>(right - left) * bytes);
    }
    return TRUE;
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs,
                DWORD rop) {
    GdiObject* d = selected_bitmap(dst);
    GdiObject* s = selected_bitmap(src);
    if (!d || !s || rop != SRCCOPY || w == 0 || h == 0 || ws <= 0 || hs <= 0)
        return FALSE;
    std::vector<BYTE> store;
    Surface whole = converted_source(*s, d->bpp, store);
    // Sample only inside the source rectangle where it lies in the section, padding its edges
    // as GDI's filters do.
    const bool inside = xs >= 0 && ys >= 0 && xs + ws <= s->width && ys + hs <= s->height;
    Surface source = inside ? Surface(cairo_surface_create_for_rectangle(
                                  whole.get(), xs, s->height - ys - hs, ws, hs))
                            : Surface(cairo_surface_reference(whole.get()));
    const double originX = inside ? 0 : xs;
    const double originY = inside ? 0 : ys;
    const double sourceHeight = inside ? hs : s->height;

    Surface target = surface_of(*d);
    Context cr = picture_context(target.get(), d->height);
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    // A negative extent covers the pixels ending at x (or y), mirrored.
    const double ex = w < 0 ? x + 1 : x;
    const double ey = h < 0 ? y + 1 : y;
    const double sx = static_cast<double>(ws) / w;
    const double sy = static_cast<double>(hs) / h;
    Pattern pattern(cairo_pattern_create_for_surface(source.get()));
    cairo_matrix_t m;
    cairo_matrix_init(&m, sx, 0, 0, -sy, originX - ex * sx, sourceHeight - (originY - ey * sy));
    cairo_pattern_set_matrix(pattern.get(), &m);
    cairo_pattern_set_filter(pattern.get(), dst->stretchMode == HALFTONE ? CAIRO_FILTER_GOOD
                                                                         : CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(pattern.get(), inside ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_set_source(cr.get(), pattern.get());
    cairo_rectangle(cr.get(), std::min(ex, ex + w), std::min(ey, ey + h), std::abs(w), std::abs(h));
    cairo_fill(cr.get());
    cairo_surface_flush(target.get());
    return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    GdiObject* d = selected_bitmap(hdc);
    if (!d || !rect || !brush || brush->kind != GdiKind::Brush)
        return 0;
    if (brush->nullBrush)
        return 1;
    const int left = std::max<int>(rect->left, 0), top = std::max<int>(rect->top, 0);
    const int right = std::min<int>(rect->right, d->width);
    const int bottom = std::min<int>(rect->bottom, d->height);
    const COLORREF c = brush->colour;
    for (int y = top; y < bottom; ++y) {
        BYTE* row = d->pixels + (d->height - 1 - y) * d->stride;
        for (int x = left; x < right; ++x) {
            if (d->bpp == 8) {
                row[x] = palette_index(*d, c);
            } else {
                const uint32_t v = (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) |
                                   uint32_t(GetBValue(c));
                std::memcpy(row + x * 4, &v, 4);
            }
        }
    }
    return 1;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    GdiObject* d = selected_bitmap(hdc);
    if (!d)
        return FALSE;
    Surface target = surface_of(*d);
    Context cr = picture_context(target.get(), d->height);
    // The outline runs through the centres of the box's edge pixels (right and bottom excluded).
    const double l = std::min(left, right) + 0.5, r = std::max(left, right) - 0.5;
    const double t = std::min(top, bottom) + 0.5, b = std::max(top, bottom) - 0.5;
    if (r <= l || b <= t)
        return TRUE;
    cairo_save(cr.get());
    cairo_translate(cr.get(), (l + r) / 2, (t + b) / 2);
    cairo_scale(cr.get(), (r - l) / 2, (b - t) / 2);
    cairo_arc(cr.get(), 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr.get());
    return paint_shape(hdc, cr.get(), *d, true);
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
    GdiObject* d = selected_bitmap(hdc);
    if (!d || !points || count < 2)
        return FALSE;
    Surface target = surface_of(*d);
    Context cr = picture_context(target.get(), d->height);
    cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_EVEN_ODD);
    for (int i = 0; i < count; ++i)
        cairo_line_to(cr.get(), points[i].x + 0.5, points[i].y + 0.5);
    cairo_close_path(cr.get());
    return paint_shape(hdc, cr.get(), *d, true);
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
    if (!hdc)
        return FALSE;
    if (previous)
        *previous = hdc->position;
    hdc->position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    GdiObject* d = selected_bitmap(hdc);
    if (!d)
        return FALSE;
    Surface target = surface_of(*d);
    Context cr = picture_context(target.get(), d->height);
    cairo_move_to(cr.get(), hdc->position.x + 0.5, hdc->position.y + 0.5);
    cairo_line_to(cr.get(), x + 0.5, y + 0.5);
    hdc->position = POINT{x, y};
    return paint_shape(hdc, cr.get(), *d, false);
}

bool GdiSelectedSection(HDC hdc, GdiSectionView* view) {
    const GdiObject* bmp = selected_bitmap(hdc);
    if (!bmp || !view)
        return false;
    view->width = bmp->width;
    view->height = bmp->height;
    view->bitsPerPixel = bmp->bpp;
    view->stride = bmp->stride;
    view->pixels = bmp->pixels;
    return true;
}
