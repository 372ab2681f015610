// The board's picture: a section bitmap selected into its own memory context, 32 bits a pixel
// (premultiplied 0xAARRGGBB, blue first in memory) or 8 bits with a grey palette; rows bottom-up.
#pragma once

#include <slateo/gdi.h>

#ifndef SLATEO_API
#define SLATEO_API
#endif

class SLATEO_API CSlBitmap {
public:
    CSlBitmap();
    CSlBitmap(const CSlBitmap&) = delete;
    CSlBitmap& operator=(const CSlBitmap&) = delete;

    virtual void Clean(RECT rect);
    virtual void CleanAll();
    // Frees what the bitmap holds, as Destroy does.
    virtual ~CSlBitmap();

    int Create(int width, int height, int bitsPerPixel);
    int Destroy();
    int Clone(CSlBitmap& target) const;

    void FillSolidRect(RECT rect, DWORD colour, BYTE alpha);
    void DrawSolidRect(RECT rect, DWORD colour, BYTE alpha, BOOL combineAlpha);
    void DrawAlphaBitmap(RECT rect, CSlBitmap& source, POINT sourceOrigin, BYTE alpha,
                         BOOL writeAlpha);
    void FillAlphaBitmap(RECT rect, CSlBitmap& source, POINT sourceOrigin, BYTE alpha,
                         BOOL writeAlpha);
    void FillAlphaBitmap(RECT destination, CSlBitmap& source, RECT sourceRect, BYTE alpha,
                         BOOL writeAlpha);
    void DrawDC(RECT destination, HDC source, RECT sourceRect, DWORD colourKey, BYTE alpha,
                BOOL keepMaximumAlpha);
    void FrameDC(RECT destination, HDC source, RECT sourceOuter, RECT sourceInner, BOOL drawCentre,
                 DWORD colourKey, BYTE alpha, BOOL keepMaximumAlpha);

    const BITMAPINFOHEADER* GetHeader() const { return m_pInfo; }
    HBITMAP GetHandle() const { return m_hBitmap; }
    HDC GetDC() const { return m_hDC; }
    BYTE* GetBits() const { return m_pBits; }
    int GetStride() const { return m_nStride; }
    int GetWidth() const { return m_pInfo ? m_pInfo->biWidth : 0; }
    int GetHeight() const { return m_pInfo ? m_pInfo->biHeight : 0; }
    int GetBitsPerPixel() const { return m_pInfo ? m_pInfo->biBitCount : 0; }
    // Start of picture row y (counted from the top).
    BYTE* Row(int y) const { return m_pBits + (GetHeight() - 1 - y) * m_nStride; }

protected:
    BITMAPINFOHEADER* m_pInfo;
    HBITMAP m_hBitmap;
    BYTE* m_pBits;
    HDC m_hDC;
    int m_nStride;

private:
    HGDIOBJ m_hOldBitmap = nullptr;
};
