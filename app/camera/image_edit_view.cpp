// The editor's canvas and its crop selection.

#include <camera/image_editor.h>

#include <platform/ui/messages.h>
#include <platform/ui/wx_window.h>

#include <wx/brush.h>
#include <wx/dcclient.h>
#include <wx/pen.h>

#include <algorithm>
#include <cmath>

namespace {

// What the picture must keep free of the bounds' right and bottom edges.
constexpr int kFarLimit = 11;
constexpr int kFarClamp = 14;
// The bounds lie this far into the dialog from the canvas's own corner.
constexpr int kBoundsOffset = 13;

bool Contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

RECT Normalised(RECT r) {
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    return r;
}

} // namespace

// --- selection --------------------------------------------------------------------------------

void CSelectionTracker::SetBounds(const RECT& canvas) {
    _bounds = RECT{canvas.left + kBoundsOffset, canvas.top + kBoundsOffset,
                   canvas.right + kBoundsOffset, canvas.bottom + kBoundsOffset};
}

POINT CSelectionTracker::Clamp(POINT p) const {
    const LONG width = _bounds.right - _bounds.left;
    const LONG height = _bounds.bottom - _bounds.top;
    if (p.x < _bounds.left)
        p.x = _bounds.left;
    if (p.y < _bounds.top)
        p.y = _bounds.top;
    if (p.x > _bounds.left + width - kFarLimit)
        p.x = _bounds.left + width - kFarClamp;
    if (p.y > _bounds.top + height - kFarLimit)
        p.y = _bounds.top + height - kFarClamp;
    return p;
}

void CSelectionTracker::Start(POINT first) {
    const POINT p = Clamp(first);
    _rect = RECT{p.x, p.y, p.x, p.y};
    _handle = 0;
    _shown = true;
}

void CSelectionTracker::SetSecond(POINT second) {
    const POINT p = Clamp(second);
    _rect.right = p.x;
    _rect.bottom = p.y;
}

void CSelectionTracker::Layout() {
    _rect = Normalised(_rect);
    const LONG midX = (_rect.left + _rect.right) / 2;
    const LONG midY = (_rect.top + _rect.bottom) / 2;
    const POINT corners[8] = {{_rect.left, _rect.top},  {midX, _rect.top},
                              {_rect.right, _rect.top}, {_rect.left, midY},
                              {_rect.right, midY},      {_rect.left, _rect.bottom},
                              {midX, _rect.bottom},     {_rect.right, _rect.bottom}};
    for (size_t i = 0; i < 8; ++i)
        _hits[i] = RECT{corners[i].x - 2, corners[i].y - 2, corners[i].x + 3, corners[i].y + 2};
    _hits[8] = RECT{_rect.left + 3, _rect.top + 3, _rect.right - 4, _rect.bottom - 3};
}

int CSelectionTracker::HitTest(POINT point) const {
    for (int i = 0; i < 9; ++i)
        if (Contains(_hits[size_t(i)], point))
            return i + 1;
    return 0;
}

void CSelectionTracker::BeginDrag(POINT start, int handle) {
    _dragStart = start;
    _handle = handle;
    _dragRect = _rect;
}

RECT CSelectionTracker::DraggedRect(POINT point) const {
    RECT r = _rect;
    if (_handle == kInner) {
        // The whole rectangle moves, no further than the bounds allow.
        LONG dx = point.x - _dragStart.x;
        LONG dy = point.y - _dragStart.y;
        dx = std::max(dx, _bounds.left - r.left);
        dy = std::max(dy, _bounds.top - r.top);
        dx = std::min(dx, _bounds.right - kFarLimit - r.right);
        dy = std::min(dy, _bounds.bottom - kFarLimit - r.bottom);
        return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    }
    const POINT p = Clamp(point);
    const LONG dx = p.x - _dragStart.x;
    const LONG dy = p.y - _dragStart.y;
    switch (_handle) {
    case 1:
        r.left += dx;
        r.top += dy;
        break;
    case 2:
        r.top += dy;
        break;
    case 3:
        r.top += dy;
        r.right = p.x;
        break;
    case 4:
        r.left += dx;
        break;
    case 5:
        r.right = p.x;
        break;
    case 6:
        r.left += dx;
        r.bottom = p.y;
        break;
    case 7:
        r.bottom = p.y;
        break;
    case 8:
        r.right = p.x;
        r.bottom = p.y;
        break;
    default:
        break;
    }
    return r;
}

void CSelectionTracker::DragTo(POINT point) {
    _dragRect = DraggedRect(point);
}

void CSelectionTracker::CommitDrag() {
    if (_handle == 0)
        return;
    _rect = _dragRect;
    _handle = 0;
    Layout();
}

void CSelectionTracker::Paint(wxDC& dc, POINT origin) const {
    if (!_shown)
        return;
    const RECT r = Normalised(_handle != 0 ? _dragRect : _rect);
    dc.SetPen(wxPen(*wxBLACK, 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(r.left - origin.x, r.top - origin.y, r.right - r.left + 1,
                     r.bottom - r.top + 1);
    if (_handle != 0)
        return;
    dc.SetBrush(wxBrush(*wxBLACK, wxBRUSHSTYLE_CROSS_HATCH));
    for (size_t i = 0; i < 8; ++i) {
        const RECT& h = _hits[i];
        dc.DrawRectangle(h.left - origin.x, h.top - origin.y, h.right - h.left, h.bottom - h.top);
    }
}

// --- canvas -----------------------------------------------------------------------------------

CImageEditView::CImageEditView(wxWindow* parent, int id, const wxPoint& at, const wxSize& size)
    : wxWindow(parent, id, at, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CImageEditView::OnPaint, this);
    for (const wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MOTION,
                                   wxEVT_RIGHT_DOWN, wxEVT_MOUSEWHEEL})
        Bind(wxEventTypeTag<wxMouseEvent>(type), &CImageEditView::OnMouse, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CImageEditView::OnCaptureLost, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        UpdateDrawnRect();
        event.Skip();
    });
}

int CImageEditView::ComputeFitZoom(int width, int height, int canvasWidth, int canvasHeight) {
    double f = 0;
    if (3.0 * width < 4.0 * height && height >= canvasHeight)
        f = double(canvasHeight) / height - 1;
    else if (width >= canvasWidth)
        f = double(canvasWidth) / width - 1;
    return int(std::floor(100 * f));
}

void CImageEditView::SetImage(const CDibImage& picture) {
    _picture = picture;
    UpdateDrawnRect();
    Refresh();
}

int CImageEditView::FitZoom() {
    const wxSize canvas = GetClientSize();
    _fitZoom = ComputeFitZoom(_picture.GetWidth(), _picture.GetHeight(), canvas.x, canvas.y);
    _zoom = _fitZoom;
    _pan = POINT{};
    UpdateDrawnRect();
    Refresh();
    return _zoom;
}

void CImageEditView::SetZoom(int zoom) {
    _zoom = zoom;
    _pan = POINT{};
    UpdateDrawnRect();
    Refresh();
}

void CImageEditView::UpdateDrawnRect() {
    const wxSize canvas = GetClientSize();
    const double factor = 1 + _zoom / 100.0;
    const LONG width = LONG(_picture.GetWidth() * factor);
    const LONG height = LONG(_picture.GetHeight() * factor);
    LONG x = (canvas.x - width) / 2;
    LONG y = (canvas.y - height) / 2;
    if (width > canvas.x)
        x -= _pan.x;
    if (height > canvas.y)
        y -= _pan.y;
    _drawn = RECT{x, y, x + width, y + height};
}

void CImageEditView::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(wxColour(128, 128, 128)));
    dc.Clear();
    const LONG width = _drawn.right - _drawn.left;
    const LONG height = _drawn.bottom - _drawn.top;
    if (_picture.IsValid() && width > 0 && height > 0) {
        // Only the part inside the canvas is scaled: a picture zoomed four times would not fit
        // in memory whole.
        const wxSize canvas = GetClientSize();
        const LONG left = std::max<LONG>(_drawn.left, 0);
        const LONG top = std::max<LONG>(_drawn.top, 0);
        const LONG right = std::min<LONG>(_drawn.right, canvas.x);
        const LONG bottom = std::min<LONG>(_drawn.bottom, canvas.y);
        if (right > left && bottom > top) {
            const double sx = double(_picture.GetWidth()) / width;
            const double sy = double(_picture.GetHeight()) / height;
            const int srcX = int((left - _drawn.left) * sx);
            const int srcY = int((top - _drawn.top) * sy);
            const int srcW = std::max(1, int(std::ceil((right - left) * sx)));
            const int srcH = std::max(1, int(std::ceil((bottom - top) * sy)));
            _picture.StretchDrawPart(dc, int(left), int(top), int(right - left), int(bottom - top),
                                     srcX, srcY, std::min(srcW, _picture.GetWidth() - srcX),
                                     std::min(srcH, _picture.GetHeight() - srcY));
        }
    }
    if (_tracker) {
        const wxPoint at = GetPosition();
        _tracker->Paint(dc, POINT{at.x, at.y});
    }
}

void CImageEditView::OnMouse(wxMouseEvent& event) {
    auto* dialog = dynamic_cast<CImageCapDlg*>(GetParent());
    const wxPoint here = event.GetPosition();
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_MOUSEWHEEL) {
        if (dialog)
            dialog->OnCommand(event.GetWheelRotation() > 0 ? CImageCapDlg::IDC_ZOOM_PLUS
                                                           : CImageCapDlg::IDC_ZOOM_MINUS);
        return;
    }
    if (_cropMode && dialog) {
        // In crop mode the dialog draws the selection; it works in its own coordinates.
        const wxPoint at = GetPosition();
        const POINT p{here.x + at.x, here.y + at.y};
        if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK) {
            const bool capture =
                type == wxEVT_LEFT_DOWN ? dialog->MouseDown(p) : dialog->MouseDoubleClick(p);
            if (capture && !HasCapture())
                CaptureMouse();
        } else if (type == wxEVT_MOTION) {
            dialog->MouseMove(p);
        } else if (type == wxEVT_LEFT_UP) {
            dialog->MouseUp(p);
            if (HasCapture())
                ReleaseMouse();
        } else if (type == wxEVT_RIGHT_DOWN) {
            dialog->RightDown(p);
        }
        return;
    }
    const wxSize canvas = GetClientSize();
    const LONG width = _drawn.right - _drawn.left;
    const LONG height = _drawn.bottom - _drawn.top;
    // A quick second press arrives as a double click: it pans like the first.
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK) {
        const bool larger = width > canvas.x || height > canvas.y;
        if (larger && Contains(_drawn, POINT{here.x, here.y})) {
            _panning = true;
            // The drag continues from where the last one left the picture.
            _panStart = POINT{here.x + _pan.x, here.y + _pan.y};
            if (!HasCapture())
                CaptureMouse();
        }
    } else if (type == wxEVT_MOTION) {
        if (_panning) {
            _pan = POINT{_panStart.x - here.x, _panStart.y - here.y};
            UpdateDrawnRect();
            Refresh();
        }
        if (GetParent())
            ui::PostMessage(ui::HandleOf(GetParent()), WM_EDIT_VIEW_MOUSE, _panning ? 0 : 1, 0);
    } else if (type == wxEVT_LEFT_UP && _panning) {
        // A quick drag may bring no move before the release, which says where the drag ended.
        _panning = false;
        _pan = POINT{_panStart.x - here.x, _panStart.y - here.y};
        const LONG limitX = width > canvas.x ? (width - canvas.x) / 2 : 0;
        const LONG limitY = height > canvas.y ? (height - canvas.y) / 2 : 0;
        _pan.x = std::clamp(_pan.x, -limitX, limitX);
        _pan.y = std::clamp(_pan.y, -limitY, limitY);
        UpdateDrawnRect();
        Refresh();
        if (HasCapture())
            ReleaseMouse();
    }
}

void CImageEditView::OnCaptureLost(wxMouseCaptureLostEvent&) {
    _panning = false;
}
