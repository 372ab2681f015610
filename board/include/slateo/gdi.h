// The board library's own memory device contexts: device-independent section bitmaps of 8 bits
// (grey palette) or 32 bits (premultiplied BGRA, rows bottom-up) selected into a context, and the
// drawing calls the board makes on them, with their Windows names. Drawing runs on Cairo.
#pragma once

#include <platform/ui/win_ui.h>

#include <cstdint>

#ifndef SLATEO_API
#define SLATEO_API
#endif

typedef void* HANDLE;
typedef struct GdiDc* HDC;
typedef struct GdiObject* HGDIOBJ;
typedef HGDIOBJ HBITMAP;
typedef HGDIOBJ HPEN;
typedef HGDIOBJ HBRUSH;

struct SIZE {
    LONG cx = 0, cy = 0;
};

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);

inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr int BLACKONWHITE = 1;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;

// A memory context; the argument is ignored (there is no screen to be compatible with).
SLATEO_API HDC CreateCompatibleDC(HDC hdc);
SLATEO_API BOOL DeleteDC(HDC hdc);
// Only uncompressed, bottom-up (positive height) 8- or 32-bit sections are made; the pixels are
// zeroed. An 8-bit section takes its palette from the info block.
SLATEO_API HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits,
                                    HANDLE section, DWORD offset);
SLATEO_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
// A stock object or an object still selected into a context is not deleted.
SLATEO_API BOOL DeleteObject(HGDIOBJ object);
SLATEO_API HGDIOBJ GetStockObject(int which);
SLATEO_API HPEN CreatePen(int style, int width, COLORREF colour);
SLATEO_API HBRUSH CreateSolidBrush(COLORREF colour);
SLATEO_API int SetStretchBltMode(HDC hdc, int mode);

SLATEO_API BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop);
// Negative extents mirror. HALFTONE filters (Cairo's good filter), the other modes take the
// nearest pixel.
SLATEO_API BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws,
                           int hs, DWORD rop);
// Fills with the brush's colour; a 32-bit target gets blue, green, red and an alpha byte of 0.
SLATEO_API int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
SLATEO_API BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
SLATEO_API BOOL Polygon(HDC hdc, const POINT* points, int count);
SLATEO_API BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous);
SLATEO_API BOOL LineTo(HDC hdc, int x, int y);
