#include <slateo/sl_windows.h>

#include "gdi_section.h"
#include "x_desktop.h"
#include "x_window_tree.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using slateo_x::Desktop;
using slateo_x::HasProperty;
using slateo_x::QueryParent;

Window xid(HWND w) {
    return static_cast<Window>(reinterpret_cast<uintptr_t>(w));
}
HWND hwnd(Window w) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(w));
}

// The marker of mode 2: no window covered, but the window keeps its frame.
const HWND kNothingCovered = hwnd(1);

bool is_desktop_window(Display* d, Window w) {
    const Atom typeAtom = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom desktop = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool result = false;
    if (XGetWindowProperty(d, w, typeAtom, 0, 16, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            result = result || atoms[i] == desktop;
    }
    if (data)
        XFree(data);
    return result;
}

// The program's own window inside a window manager's frame (the frame itself without one).
Window client_of(Display* d, Window frame) {
    const Atom state = XInternAtom(d, "WM_STATE", False);
    if (HasProperty(d, frame, state))
        return frame;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = frame;
    if (XQueryTree(d, frame, &root, &parent, &children, &n)) {
        for (unsigned int i = n; i-- > 0;)
            if (HasProperty(d, children[i], state)) {
                found = children[i];
                break;
            }
    }
    if (children)
        XFree(children);
    return found;
}

bool client_rect(Display* d, Window w, Window root, RECT* rect) {
    XWindowAttributes a;
    Window child = 0;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(d, w, &a) || !XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child))
        return false;
    *rect = RECT{x, y, x + a.width, y + a.height};
    return true;
}

Window top_level_of(Display* d, Window w, Window root) {
    while (w && w != root && w != PointerRoot) {
        Window parent = 0;
        if (!QueryParent(d, w, &parent))
            return 0;
        if (parent == root)
            return w;
        w = parent;
    }
    return 0;
}

// The window to cover: from the focused window down the stacking order, the first shown window
// without per-pixel alpha whose client rectangle is rect; a managed window that does not match
// ends the search.
Window find_covered(Display* d, Window root, const RECT& rect) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    const Window start = top_level_of(d, focus, root);
    Window r = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &r, &parent, &children, &n))
        return 0;
    long i = static_cast<long>(n) - 1; // the top of the stack
    for (long k = 0; start && k < static_cast<long>(n); ++k)
        if (children[k] == start)
            i = k;
    Window found = 0;
    for (; i >= 0; --i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable ||
            a.depth == 32 || is_desktop_window(d, children[i]))
            continue;
        const Window client = client_of(d, children[i]);
        RECT cr;
        if (client_rect(d, client, root, &cr) && cr.left == rect.left && cr.top == rect.top &&
            cr.right == rect.right && cr.bottom == rect.bottom) {
            found = client;
            break;
        }
        if (!a.override_redirect)
            break;
    }
    if (children)
        XFree(children);
    return found;
}

// No title bar or frame: the window manager is asked to leave the window undecorated.
void remove_decorations(Display* d, Window w) {
    const Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    const long value[5] = {2, 0, 0, 0, 0}; // decorations given, none
    XChangeProperty(d, w, hints, hints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value), 5);
}

} // namespace

CSlFullscreenWnd::~CSlFullscreenWnd() {
    DestroyWindow();
}

BOOL CSlFullscreenWnd::Create(Mode mode, const RECT& rect, HWND parent) {
    Desktop* x = Desktop::Get();
    if (!x || m_hWnd)
        return FALSE;
    BOOL ok = FALSE;
    x->Run([&] {
        Display* d = x->display();
        const Window root = x->root();
        Window covered = 0;
        if (mode == CoverWindow)
            covered = find_covered(d, root, rect);
        m_hCovered = covered ? hwnd(covered) : mode == Framed ? kNothingCovered : nullptr;

        RECT at = rect;
        if (!m_hCovered) // the whole screen, caption-less
            at = RECT{0, 0, DisplayWidth(d, x->screen()), DisplayHeight(d, x->screen())};
        const int w = std::max<LONG>(1, at.right - at.left),
                  h = std::max<LONG>(1, at.bottom - at.top);
        XSetWindowAttributes attrs{};
        attrs.background_pixel = BlackPixel(d, x->screen());
        const Window win = XCreateWindow(d, root, at.left, at.top, static_cast<unsigned>(w),
                                         static_cast<unsigned>(h), 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWBackPixel, &attrs);
        if (!win)
            return;
        if (!m_hCovered)
            remove_decorations(d, win);
        if (parent)
            XSetTransientForHint(d, win, xid(parent));
        // The position is the program's own, not the window manager's choice.
        XSizeHints size{};
        size.flags = USPosition | USSize;
        size.x = at.left;
        size.y = at.top;
        size.width = w;
        size.height = h;
        XSetWMNormalHints(d, win, &size);
        XMapRaised(d, win);
        XSetInputFocus(d, win, RevertToParent, CurrentTime);
        XSync(d, False);
        m_hWnd = hwnd(win);
        ok = TRUE;
    });
    return ok;
}

BOOL CSlFullscreenWnd::DestroyWindow() {
    if (!m_hWnd)
        return FALSE;
    Desktop* x = Desktop::Get();
    if (x) {
        x->Run([&] {
            Display* d = x->display();
            XDestroyWindow(d, xid(m_hWnd));
            if (m_hCovered && m_hCovered != kNothingCovered) {
                XRaiseWindow(d, xid(m_hCovered));
                XSetInputFocus(d, xid(m_hCovered), RevertToParent, CurrentTime);
            }
            XSync(d, False);
        });
    }
    m_hWnd = nullptr;
    m_hCovered = nullptr;
    return TRUE;
}

// A tile keeps its picture in a 32-bit pixmap that is its background: X keeps no contents.
struct CSlTransparentWnd::Tile {
    Window window = 0;
    Colormap colormap = 0;
    Pixmap pixmap = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool mapped = false;
};

CSlTransparentWnd::CSlTransparentWnd() : m_rect{}, m_nColumns(0), m_nRows(0) {}

CSlTransparentWnd::~CSlTransparentWnd() {
    Destroy();
}

HWND CSlTransparentWnd::GetTile(int column, int row) const {
    if (column < 0 || row < 0 || column >= m_nColumns || row >= m_nRows)
        return nullptr;
    const Tile* t = m_tiles[static_cast<size_t>(row) * m_nColumns + column];
    return t ? hwnd(t->window) : nullptr;
}

BOOL CSlTransparentWnd::Create(HWND parent, RECT rect) {
    Destroy(); // a second Create would leave the old tiles on the screen
    Desktop* x = Desktop::Get();
    if (!x)
        return FALSE;
    x->Run([&] {
        Display* d = x->display();
        Visual* visual = x->argb_visual();
        int rows = 0, columns = 0;
        for (LONG top = rect.top; top < rect.bottom; top += TileSize, ++rows) {
            int inRow = 0;
            for (LONG left = rect.left; left < rect.right; left += TileSize, ++inRow) {
                Tile* tile = nullptr;
                if (visual) {
                    tile = new Tile;
                    tile->x = left;
                    tile->y = top;
                    tile->colormap = XCreateColormap(d, x->root(), visual, AllocNone);
                    XSetWindowAttributes attrs{};
                    attrs.override_redirect = True;
                    attrs.colormap = tile->colormap;
                    attrs.border_pixel = 0;
                    attrs.background_pixel = 0;
                    attrs.event_mask = EnterWindowMask | PointerMotionMask;
                    tile->window = XCreateWindow(
                        d, x->root(), left, top, 1, 1, 0, 32, InputOutput, visual,
                        CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixel | CWEventMask,
                        &attrs);
                    if (!tile->window) {
                        XFreeColormap(d, tile->colormap);
                        delete tile;
                        tile = nullptr;
                    } else {
                        if (parent)
                            XSetTransientForHint(d, tile->window, xid(parent));
                        x->Watch(tile->window, [this](XEvent& e) {
                            if (e.type == EnterNotify || e.type == MotionNotify)
                                OnSetCursor();
                        });
                    }
                }
                m_tiles.push_back(tile);
            }
            if (rows == 0)
                columns = inRow;
        }
        m_nColumns = columns;
        m_nRows = rows;
        XSync(d, False);
    });
    m_rect = rect;
    return TRUE;
}

BOOL CSlTransparentWnd::Destroy() {
    m_nColumns = 0;
    m_nRows = 0;
    if (m_tiles.empty())
        return TRUE;
    Desktop* x = Desktop::Get();
    if (x) {
        x->Run([&] {
            Display* d = x->display();
            for (auto it = m_tiles.rbegin(); it != m_tiles.rend(); ++it) {
                Tile* t = *it;
                if (!t)
                    continue;
                x->Unwatch(t->window);
                XDestroyWindow(d, t->window);
                if (t->pixmap)
                    XFreePixmap(d, t->pixmap);
                XFreeColormap(d, t->colormap);
            }
            XSync(d, False);
        });
    }
    for (Tile* t : m_tiles)
        delete t;
    m_tiles.clear();
    return TRUE;
}

void CSlTransparentWnd::UpdateWindowRect(HDC source, const RECT& changed) {
    GdiSectionView src;
    if (m_nColumns == 0 || m_nRows == 0 || !GdiSelectedSection(source, &src) ||
        src.bitsPerPixel != 32)
        return;
    const LONG width = m_rect.right - m_rect.left, height = m_rect.bottom - m_rect.top;
    auto clamp = [](LONG v, int count) { return std::clamp<LONG>(v, 0, count - 1); };
    const LONG c0 = clamp((changed.left - m_rect.left) / TileSize, m_nColumns);
    const LONG r0 = clamp((changed.top - m_rect.top) / TileSize, m_nRows);
    const LONG c1 = clamp((changed.right - m_rect.left) / TileSize, m_nColumns);
    const LONG r1 = clamp((changed.bottom - m_rect.top) / TileSize, m_nRows);
    Desktop* x = Desktop::Get();
    if (!x)
        return;
    x->Run([&] {
        Display* d = x->display();
        for (LONG row = r0; row <= r1; ++row)
            for (LONG col = c0; col <= c1; ++col) {
                Tile* t = m_tiles[static_cast<size_t>(row) * m_nColumns + col];
                const LONG sx = col * TileSize, sy = row * TileSize;
                const int w = static_cast<int>(std::min<LONG>(sx + TileSize, width) - sx);
                const int h = static_cast<int>(std::min<LONG>(sy + TileSize, height) - sy);
                if (!t || w <= 0 || h <= 0)
                    continue;
                // The tile's block of the picture, top row first; outside the source it is clear.
                auto* data = static_cast<char*>(std::calloc(static_cast<size_t>(w) * h, 4));
                if (!data)
                    continue;
                for (int ty = 0; ty < h; ++ty) {
                    const LONG y = sy + ty;
                    if (y >= src.height)
                        break;
                    const BYTE* row0 =
                        src.pixels + static_cast<size_t>(src.height - 1 - y) * src.stride;
                    const LONG n = std::min<LONG>(w, src.width - sx);
                    if (n > 0)
                        std::memcpy(data + static_cast<size_t>(ty) * w * 4, row0 + sx * 4,
                                    static_cast<size_t>(n) * 4);
                }
                XImage* image =
                    XCreateImage(d, x->argb_visual(), 32, ZPixmap, 0, data,
                                 static_cast<unsigned>(w), static_cast<unsigned>(h), 32, w * 4);
                if (!image) {
                    std::free(data);
                    continue;
                }
                image->byte_order = LSBFirst; // the words as they lie in memory
                if (t->pixmap && (t->width != w || t->height != h)) {
                    XFreePixmap(d, t->pixmap);
                    t->pixmap = 0;
                }
                if (!t->pixmap)
                    t->pixmap = XCreatePixmap(d, t->window, static_cast<unsigned>(w),
                                              static_cast<unsigned>(h), 32);
                GC gc = XCreateGC(d, t->pixmap, 0, nullptr);
                XPutImage(d, t->pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(w),
                          static_cast<unsigned>(h));
                XFreeGC(d, gc);
                XDestroyImage(image);
                t->width = w;
                t->height = h;
                XSetWindowBackgroundPixmap(d, t->window, t->pixmap);
                XResizeWindow(d, t->window, static_cast<unsigned>(w), static_cast<unsigned>(h));
                if (!t->mapped) {
                    XMapRaised(d, t->window);
                    t->mapped = true;
                }
                XClearWindow(d, t->window);
            }
        XSync(d, False);
    });
}
