#include "view_layout.h"

#include "picture_geometry.h"

#include <algorithm>

namespace {

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

} // namespace

RECT ViewLayout::Toolbar() const {
    const int y = m_state.toolbarTop ? 0 : m_state.height - kBarHeight;
    return RECT{0, y, m_state.width, y + kBarHeight};
}

RECT ViewLayout::WorkArea() const {
    RECT area{0, 0, m_state.width, std::max(0, m_state.height - kBarHeight)};
    if (m_state.toolbarTop) {
        area.top += kBarHeight;
        area.bottom += kBarHeight;
    }
    return area;
}

RECT ViewLayout::ModeFrame() const {
    if (m_state.mode == 2 && m_state.fullScreen)
        return RECT{0, 0, m_state.width, m_state.height};
    return WorkArea();
}

RECT ViewLayout::PictureRoom() const {
    return WorkArea();
}

RECT ViewLayout::CompareHalf(int left) const {
    const int shift = m_state.toolbarPinned ? kBarHeight : kBarRim;
    // Fitted so that the shifted half stays inside the client however wide the client is; in a
    // client of the usual shapes the width decides and this is the half's own 4:3 fit.
    const RECT fit =
        FitRect43(RECT{0, 0, m_state.width / 2, std::max(0, m_state.height - 2 * shift)},
                  m_state.captureWidth, 0);
    const int w = fit.right - fit.left, h = fit.bottom - fit.top;
    const int y = (m_state.height - h) / 2 + (m_state.toolbarTop ? shift : -shift);
    return RECT{left, y, left + w, y + h};
}

RECT ViewLayout::LeftCompare() const {
    return CompareHalf(0);
}

RECT ViewLayout::RightCompare() const {
    return CompareHalf(m_state.width / 2);
}

TurnedPlacement ViewLayout::Turned() const {
    const PicturePlacement placed =
        PlacePicture(m_state.width, m_state.height, m_state.captureWidth, m_state.rotation,
                     m_state.toolbarTop, m_state.toolbarShown);
    const RECT& p = placed.rect;
    const RECT room = PictureRoom();
    TurnedPlacement t;
    t.overflow = placed.overflow;
    // The window never reaches past the room, so it lies under no bar: a picture drawn as the
    // camera's frames come would be drawn over a bar above it.
    t.window = Intersect(p, room);
    t.picture = RECT{p.left - t.window.left, p.top - t.window.top, p.right - t.window.left,
                     p.bottom - t.window.top};
    t.pan = RECT{std::min<LONG>(0, room.right - p.right), std::min<LONG>(0, room.bottom - p.bottom),
                 std::max<LONG>(0, room.left - p.left), std::max<LONG>(0, room.top - p.top)};
    return t;
}
