// Windows with which a board host draws over the desktop: a full-screen window that covers the
// screen or exactly one other program's window, and an overlay of per-pixel-alpha tiles.
// Window handles are X window ids.
#pragma once

#include <slateo/gdi.h>

#include <vector>

#ifndef SLATEO_API
#define SLATEO_API
#endif

class SLATEO_API CSlFullscreenWnd {
public:
    // 0: cover the window whose client rectangle is rect (the whole screen when none matches);
    // 2: show at rect; other modes: the whole screen.
    enum Mode { CoverWindow = 0, Plain = 1, Framed = 2 };

    CSlFullscreenWnd() = default;
    virtual ~CSlFullscreenWnd();
    CSlFullscreenWnd(const CSlFullscreenWnd&) = delete;
    CSlFullscreenWnd& operator=(const CSlFullscreenWnd&) = delete;

    BOOL Create(Mode mode, const RECT& rect, HWND parent);
    // Gives the focus back to the covered window.
    BOOL DestroyWindow();
    HWND GetSafeHwnd() const { return m_hWnd; }
    // The covered window, or 0, or 1 (mode 2: nothing covered).
    HWND GetCovered() const { return m_hCovered; }

private:
    HWND m_hWnd = nullptr;
    HWND m_hCovered = nullptr;
};

class SLATEO_API CSlTransparentWnd {
public:
    static constexpr int TileSize = 512;

    CSlTransparentWnd();
    // Destroys the tiles that are left.
    virtual ~CSlTransparentWnd();
    CSlTransparentWnd(const CSlTransparentWnd&) = delete;
    CSlTransparentWnd& operator=(const CSlTransparentWnd&) = delete;

    // Tiles of 512 x 512 over rect (screen coordinates), owned by parent; a created overlay's
    // old tiles are destroyed first.
    BOOL Create(HWND parent, RECT rect);
    BOOL Destroy();
    // Pushes the tiles touched by changed (screen coordinates) whole from source, which holds
    // the overlay's picture (premultiplied 32-bit, overlay origin at 0, 0).
    void UpdateWindowRect(HDC source, const RECT& changed);

    int GetColumns() const { return m_nColumns; }
    int GetRows() const { return m_nRows; }
    // The tile window in row order (null where its creation failed).
    HWND GetTile(int column, int row) const;
    const RECT& GetRect() const { return m_rect; }

    // Called on the library's desktop thread when the pointer comes over a tile.
    virtual void OnSetCursor() {}

private:
    struct Tile;
    RECT m_rect;
    int m_nColumns;
    int m_nRows;
    std::vector<Tile*> m_tiles;
};
