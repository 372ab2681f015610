#include "picture_windows.h"

#include "main_view.h"
#include "shell_windows.h"

#include <camera/app_access.h>
#include <camera/camera_wnd.h>
#include <platform/ui/messages.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_window.h>
#include <project/picture_file.h>
#include <project/varano_doc.h>

#include <wx/dcclient.h>
#include <wx/graphics.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

void sendToView(WPARAM what) {
    if (CVaranoView* view = GetMainView())
        ui::SendMessage(ui::HandleOf(view), WM_PICTURE_MOUSE, what, 0);
}

void enableToolbarKey(int key, BOOL enable) {
    if (CVaranoView* view = GetMainView())
        view->EnableToolbarButton(key, enable);
}

// A picture file through the image library, as rows of red, green and blue.
wxImage readPicture(const std::string& path) {
    RgbPicture read;
    if (!ReadPictureFile(path, read))
        return {};
    wxImage picture(read.width, read.height, false);
    std::memcpy(picture.GetData(), read.rgb.data(), read.rgb.size());
    return picture;
}

} // namespace

// ---- A picture file -----------------------------------------------------------------------

CSCGDIPlus::CSCGDIPlus(wxWindow* parent, int id, const wxPoint& at, const wxSize& size)
    : wxWindow(parent, id, at, size, wxBORDER_NONE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CSCGDIPlus::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CSCGDIPlus::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CSCGDIPlus::OnMouseMove, this);
    Bind(wxEVT_LEFT_UP, &CSCGDIPlus::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        m_dragging = FALSE;
        m_captured = FALSE;
    });
    ui::BindMessage(this, WM_PICTURE_ZOOM,
                    [this](WPARAM what, LPARAM amount) { return OnPictureZoom(what, amount); });
    ui::BindMessage(this, WM_USER + 707, [](WPARAM, LPARAM) -> LRESULT { return 0; });
    ui::BindMessage(this, WM_TIMER, [this](WPARAM id, LPARAM) -> LRESULT {
        if (id == 10)
            ui::KillTimer(ui::HandleOf(this), 10);
        return 0;
    });
}

CSCGDIPlus::~CSCGDIPlus() {
    if (HasCapture())
        ReleaseMouse();
}

int CSCGDIPlus::LoadImage(const std::string& path) {
    if (path.empty())
        return 0;
    m_path = path;
    m_zoom = 100;
    m_turned = FALSE;
    m_pan = m_livePan = m_dragStart = POINT{};
    m_drawn = m_destination = DrawRect{};
    m_picture = readPicture(path);
    // A file that is not a picture shows nothing and says so.
    if (!m_picture.IsOk())
        return 0;
    return 1;
}

void CSCGDIPlus::Redraw() {
    if (m_path.empty() || !m_picture.IsOk())
        return;
    wxClientDC dc(this);
    DrawImage(dc);
}

void CSCGDIPlus::DrawImage(wxDC& dc) {
    const wxSize client = GetClientSize();
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    if (!m_picture.IsOk())
        return;
    const int w = m_picture.GetWidth(), h = m_picture.GetHeight();
    m_destination = ZoomPicture(client.x, client.y, w, h, m_zoom, m_livePan);
    if (m_zoom == 100) {
        m_pan = POINT{};
        m_drawn = DrawRect{0, 0, m_destination.width, m_destination.height};
    } else {
        m_drawn = m_destination;
    }
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(static_cast<wxWindowDC&>(dc)));
    if (!gc)
        return;
    gc->Clip(m_destination.x, m_destination.y, m_destination.width, m_destination.height);
    gc->SetInterpolationQuality(wxINTERPOLATION_GOOD);
    gc->DrawBitmap(gc->CreateBitmapFromImage(m_picture), m_destination.x, m_destination.y,
                   m_destination.width, m_destination.height);
}

void CSCGDIPlus::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    DrawImage(dc);
}

void CSCGDIPlus::Zoom(int kind) {
    switch (kind) {
    case 0:
        if (m_zoom < kZoomLimit) {
            m_zoom += kZoomStep;
            Redraw();
            enableToolbarKey(16, TRUE);
        } else {
            enableToolbarKey(15, FALSE);
        }
        break;
    case 1:
        if (m_zoom > 100) {
            m_zoom -= kZoomStep;
            Redraw();
            enableToolbarKey(15, TRUE);
        } else {
            enableToolbarKey(16, FALSE);
        }
        break;
    case 2:
        m_zoom = 100;
        Redraw();
        break;
    default:
        break;
    }
}

LRESULT CSCGDIPlus::OnPictureZoom(WPARAM what, LPARAM amount) {
    if (what == kPictureTurn) {
        for (LPARAM i = 0; i < amount; ++i) {
            if (m_picture.IsOk())
                m_picture = m_picture.Rotate90(true);
            m_turned = TRUE;
            if (CVaranoView* view = GetMainView())
                view->SetLayoutStep((view->GetLayoutStep() + 1) % 4);
        }
        Redraw();
    } else if (what == kPictureZoom) {
        Zoom(int(amount));
    }
    return 0;
}

void CSCGDIPlus::OnLeftDown(wxMouseEvent& event) {
    if (m_mode == 2) {
        // A window out of sight cannot hold the pointer.
        if (!HasCapture() && IsShownOnScreen())
            CaptureMouse();
        m_dragging = TRUE;
        const wxPoint p = event.GetPosition();
        m_dragStart = POINT{p.x + m_pan.x, p.y + m_pan.y};
        m_captured = TRUE;
        sendToView(0);
    }
    event.Skip();
}

void CSCGDIPlus::OnMouseMove(wxMouseEvent& event) {
    if (m_dragging && m_mode == 2) {
        const wxPoint p = event.GetPosition();
        m_livePan = POINT{m_dragStart.x - p.x, m_dragStart.y - p.y};
        Redraw();
    } else {
        CVaranoDoc* doc = GetMainDoc();
        const bool teach = doc != nullptr && doc->GetWorkMode() == 2;
        sendToView(teach && m_zoom != 100 ? 1 : 2);
    }
    event.Skip();
}

void CSCGDIPlus::OnLeftUp(wxMouseEvent& event) {
    if (!(m_dragging && m_mode == 2)) {
        event.Skip();
        return;
    }
    const wxPoint p = event.GetPosition();
    const LONG dx = m_dragStart.x - std::max(p.x, 0);
    const LONG dy = m_dragStart.y - std::max(p.y, 0);
    if (m_zoom == 100) {
        m_pan = POINT{};
    } else {
        const wxSize client = GetClientSize();
        const LONG limitX = std::abs((client.x - m_drawn.width) / 2);
        const LONG limitY = std::abs((client.y - m_drawn.height) / 2);
        m_pan = POINT{std::clamp(dx, -limitX, limitX), std::clamp(dy, -limitY, limitY)};
    }
    m_livePan = m_pan;
    m_dragging = FALSE;
    if (HasCapture())
        ReleaseMouse();
    m_captured = FALSE;
    SetFocus();
    sendToView(0);
}

// ---- The live picture -----------------------------------------------------------------------

CVideoDraw::CVideoDraw(wxWindow* parent, int id)
    : wxWindow(parent, id, wxPoint(0, 56), wxSize(0, 0), wxBORDER_NONE) {
    // The frames cover the window; nothing is erased beneath them.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CVideoDraw::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CVideoDraw::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CVideoDraw::OnMouseMove, this);
    Bind(wxEVT_LEFT_UP, &CVideoDraw::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_dragging = FALSE; });
}

CVideoDraw::~CVideoDraw() {
    if (HasCapture())
        ReleaseMouse();
}

int CVideoDraw::Margin() const {
    CVaranoDoc* doc = GetMainDoc();
    return doc != nullptr && doc->GetOverflow() == 1 ? kMargin : 0;
}

bool CVideoDraw::DragAllowed() const {
    CVaranoDoc* doc = GetMainDoc();
    return doc != nullptr &&
           (doc->GetOverflow() == 1 || doc->GetCompareView() == 1 || doc->GetPanMode() == 1);
}

BOOL CVideoDraw::TakeLiveFrame(CDibImage& frame) const {
    if (m_camera == nullptr)
        return FALSE;
    int w = 0, h = 0;
    BYTE* bits = nullptr;
    if (!m_camera->GetCurrentFrame(&w, &h, &bits))
        return FALSE;
    std::unique_ptr<BYTE[]> owned(bits);
    if (!frame.CreateFromBits(bits, w, h, 24, nullptr))
        return FALSE;
    CVaranoDoc* doc = GetMainDoc();
    switch (doc != nullptr ? doc->GetRotation() : 0) {
    case 90:
        frame.RotateRight();
        break;
    case 180:
        frame.RotateHalf();
        break;
    case 270:
        frame.RotateLeft();
        break;
    default:
        break;
    }
    return TRUE;
}

void CVideoDraw::DrawFrame(wxDC& dc, const CDibImage& frame, const wxRect& area) {
    const int m = Margin();
    CVaranoDoc* doc = GetMainDoc();
    if (doc == nullptr || (doc->GetPanMode() == 0 && m == 0 && doc->GetCompareView() == 0))
        m_moved = POINT{};
    m_moved.x = std::clamp<LONG>(m_moved.x, -m, m);
    m_moved.y = std::clamp<LONG>(m_moved.y, -m, m);
    dc.SetClippingRegion(area);
    frame.StretchDraw(dc, area.x - m - m_moved.x, area.y + m_moved.y - m, area.width + 2 * m,
                      area.height + 2 * m);
    dc.DestroyClippingRegion();
}

wxRect CVideoDraw::TurnedPictureRect() const {
    // Before its first placement the picture fills the window.
    if (m_picture.right <= m_picture.left || m_picture.bottom <= m_picture.top)
        return GetClientRect();
    return wxRect(int(m_picture.left + m_moved.x), int(m_picture.top + m_moved.y),
                  int(m_picture.right - m_picture.left), int(m_picture.bottom - m_picture.top));
}

// The turned picture at the size it was placed at, never enlarged: a picture taller than its room
// is moved by a drag, never further than to show its own edge.
void CVideoDraw::DrawTurned(wxDC& dc, const CDibImage& frame) {
    CVaranoDoc* doc = GetMainDoc();
    if (doc == nullptr || (doc->GetPanMode() == 0 && doc->GetOverflow() == 0))
        m_moved = POINT{};
    m_moved.x = std::clamp<LONG>(m_moved.x, m_pan.left, m_pan.right);
    m_moved.y = std::clamp<LONG>(m_moved.y, m_pan.top, m_pan.bottom);
    const wxRect at = TurnedPictureRect();
    dc.SetClippingRegion(GetClientRect());
    frame.StretchDraw(dc, at.x, at.y, at.width, at.height);
    dc.DestroyClippingRegion();
}

void CVideoDraw::DrawLive() {
    if (!TakeLiveFrame(m_live))
        return;
    wxClientDC dc(this);
    DrawTurned(dc, m_live);
}

void CVideoDraw::Report(WPARAM half) {
    if (CVaranoDoc* doc = GetMainDoc())
        doc->SetMovedPosition(m_moved.x, m_moved.y);
    if (CVaranoView* view = GetMainView())
        ui::PostMessage(ui::HandleOf(view), WM_PICTURE_MOVED, half, 0);
}

void CVideoDraw::DrawLiveHalf(const wxRect& rect, BOOL report) {
    m_liveHalf = rect;
    if (!TakeLiveFrame(m_live))
        return;
    wxClientDC dc(this);
    DrawFrame(dc, m_live, rect);
    if (report)
        Report(1);
}

void CVideoDraw::DrawStillHalf(const wxRect& rect, BOOL report) {
    m_keptHalf = rect;
    // The kept half takes its frame once and keeps it.
    if (!m_kept.IsValid() && !TakeLiveFrame(m_kept))
        return;
    wxClientDC dc(this);
    DrawFrame(dc, m_kept, rect);
    if (report)
        Report(0);
}

void CVideoDraw::DiscardStill() {
    m_kept.Clear();
}

void CVideoDraw::Place(const TurnedPlacement& placement) {
    m_picture = placement.picture;
    m_pan = placement.pan;
    const RECT& w = placement.window;
    SetSize(int(w.left), int(w.top), int(w.right - w.left), int(w.bottom - w.top));
}

void CVideoDraw::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    CVaranoDoc* doc = GetMainDoc();
    if (doc == nullptr || doc->GetCompareView() != 1) {
        if (m_live.IsValid())
            DrawTurned(dc, m_live);
        return;
    }
    if (!m_keptHalf.IsEmpty() && m_kept.IsValid())
        DrawFrame(dc, m_kept, m_keptHalf);
    // While the bar slides only every eleventh paint takes a new frame.
    CVaranoView* view = GetMainView();
    const bool sliding = view != nullptr && view->GetMainToolbar() != nullptr &&
                         view->GetMainToolbar()->GetSlideStep() < CMainToolbar::kSlideEnd;
    if (!m_liveHalf.IsEmpty() && (!sliding || ++m_paints % 11 == 0))
        if (TakeLiveFrame(m_live))
            DrawFrame(dc, m_live, m_liveHalf);
}

void CVideoDraw::OnLeftDown(wxMouseEvent& event) {
    m_dragging = TRUE;
    // A window out of sight cannot hold the pointer.
    if (!HasCapture() && IsShownOnScreen())
        CaptureMouse();
    const wxPoint p = ClientToScreen(event.GetPosition());
    m_dragStart = POINT{p.x, p.y};
    if (DragAllowed())
        sendToView(0);
    event.Skip();
}

void CVideoDraw::OnMouseMove(wxMouseEvent& event) {
    if (!DragAllowed()) {
        sendToView(2);
        event.Skip();
        return;
    }
    if (m_dragging) {
        const wxPoint p = ClientToScreen(event.GetPosition());
        m_moved.x += p.x - m_dragStart.x;
        m_moved.y += p.y - m_dragStart.y;
        m_dragStart = POINT{p.x, p.y};
        if (m_moved.x != 0 || m_moved.y != 0) {
            CVaranoDoc* doc = GetMainDoc();
            if (doc != nullptr && doc->GetCompareView() == 1) {
                if (!m_keptHalf.IsEmpty())
                    DrawStillHalf(m_keptHalf, TRUE);
                if (!m_liveHalf.IsEmpty())
                    DrawLiveHalf(m_liveHalf, TRUE);
            } else {
                DrawLive();
            }
        }
    }
    sendToView(1);
    event.Skip();
}

void CVideoDraw::OnLeftUp(wxMouseEvent& event) {
    m_dragging = FALSE;
    if (HasCapture())
        ReleaseMouse();
    if (DragAllowed())
        sendToView(1);
    event.Skip();
}
