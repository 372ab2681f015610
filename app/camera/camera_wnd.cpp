#include "camera/camera_wnd.h"

#include "camera/app_access.h"

#include <platform/ui/messages.h>
#include <platform/ui/wx_window.h>
#include <project/varano_doc.h>

#include <wx/dcclient.h>
#include <wx/utils.h>

#include <algorithm>

RECT FitCameraRect(int W, int H, int parentWidth, int parentHeight, int offset, bool toolbarTop) {
    int M = 42;
    if (offset > 0)
        M = 42 - offset;
    else if (offset < 0)
        M = 4 - offset;
    // The picture's own size when narrower than the parent, else the parent's width at 4:3;
    // centred below the tool bar, or, when too tall for that, the height left there at 4:3.
    int w = W, h = H;
    if (W >= parentWidth) {
        w = parentWidth;
        h = w * 3 / 4;
    }
    int x = (parentWidth - w) / 2, y;
    if (h < parentHeight - M) {
        y = (parentHeight + M - h) / 2;
    } else {
        y = M;
        h = parentHeight - M;
        w = h * 4 / 3;
        x = (parentWidth - w) / 2;
    }
    if (!toolbarTop)
        y -= M;
    // One more row than the picture, as the window always had.
    return RECT{x, y, x + w, y + h + 1};
}

CCameraWnd::CCameraWnd(wxWindow* parent, int id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CCameraWnd::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CCameraWnd::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CCameraWnd::OnLeftUp, this);
    Bind(wxEVT_MOTION, &CCameraWnd::OnMouseMove, this);
}

// The graph manager goes first (it is a member), which stops and releases every graph.
CCameraWnd::~CCameraWnd() = default;

int CCameraWnd::StartCamera(int mode) {
    m_graph.StopPreview(TRUE);
    if (m_graph.StartPreview(ui::HandleOf(this), mode == 1 ? 6 : 2)) {
        FitVideoWindow(0);
        FitPicture();
        return 0;
    }
    m_graph.EnableAutoFocus();
    return 1;
}

int CCameraWnd::TriggerFocus() {
    return m_graph.TriggerFocus(1, 0);
}

int CCameraWnd::StartPreview(int mode) {
    return m_graph.StartPreview(ui::HandleOf(this), mode);
}

int CCameraWnd::StopPreview() {
    return m_graph.StopPreview(TRUE);
}

BOOL CCameraWnd::CaptureStill() {
    return m_graph.CaptureStill() == S_OK;
}

std::string CCameraWnd::CaptureToFile(std::string& result) {
    return m_graph.CaptureToFile(result);
}

int CCameraWnd::GetCurrentFrame(int* width, int* height, BYTE** bits) {
    return m_graph.GetCurrentFrame(width, height, bits);
}

void CCameraWnd::ZoomIn() {
    m_graph.ZoomIn();
}

void CCameraWnd::ZoomOut() {
    m_graph.ZoomOut();
}

void CCameraWnd::ResetZoom() {
    m_graph.ResetZoom();
}

int CCameraWnd::TogglePreviewPause() {
    return m_graph.TogglePreviewPause();
}

HRESULT CCameraWnd::ShowCameraPropertyPages() {
    return m_graph.ShowCameraPropertyPages(ui::HandleOf(this));
}

BOOL CCameraWnd::IsPreviewRunning() const {
    return m_graph.GetCameraState() == 1;
}

void CCameraWnd::FitVideoWindow(int offset) {
    m_largestWidth = m_graph.GetLargestWidth();
    m_largestHeight = m_graph.GetLargestHeight();
    wxWindow* parent = GetParent();
    if (!parent)
        return;
    const wxSize size = parent->GetClientSize();
    CVaranoDoc* doc = GetMainDoc();
    const bool toolbarTop = doc ? doc->GetToolbarTop() == 1 : true;
    const RECT r =
        FitCameraRect(m_largestWidth, m_largestHeight, size.x, size.y, offset, toolbarTop);
    // A parent smaller than the margin (before its first layout) gives no room at all.
    SetSize(r.left, r.top, std::max<LONG>(r.right - r.left, 0),
            std::max<LONG>(r.bottom - r.top, 0));
    Lower();
}

// A new graph places its picture at the window's size of the moment, which the window leaves as
// it is fitted for the new resolution: the picture stayed at the old size, larger than the window
// and cropped. It is placed again for the window's size, at its zoom. Before the view first placed
// the picture (the start) the graph's own place stands; the view places it once laid out.
void CCameraWnd::FitPicture() {
    const RECT& base = m_graph.GetBaseRect();
    if (base.right <= base.left || base.bottom <= base.top)
        return;
    const wxSize size = GetClientSize();
    const int level = m_graph.GetZoomLevel();
    m_graph.SetBaseRect(RECT{0, 0, size.x, size.y});
    m_graph.ResetZoom();
    for (int i = 0; i < level; ++i)
        m_graph.ZoomIn();
}

void CCameraWnd::OnPaint(wxPaintEvent&) {
    // The video draws itself into its own child window, which the painting here never reaches.
    // Without one (the preview stopped while the recording dialog runs) the window is white, as
    // the work area around it: painted with nothing, a dialog that moved over it (one that a
    // window manager placed twice) stayed on it as a ghost.
    wxPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
}

void CCameraWnd::SendPictureMouse(WPARAM what) {
    if (HWND view = GetMainViewWindow())
        ui::SendMessage(view, WM_PICTURE_MOUSE, what, 0);
}

static POINT CursorPos() {
    const wxPoint p = wxGetMousePosition();
    return POINT{p.x, p.y};
}

void CCameraWnd::OnLeftDown(wxMouseEvent& event) {
    m_dragging = 1;
    if (!HasCapture())
        CaptureMouse();
    m_lastCursor = CursorPos();
    if (m_graph.IsZoomed())
        SendPictureMouse(0);
    event.Skip();
}

void CCameraWnd::OnLeftUp(wxMouseEvent& event) {
    m_dragging = 0;
    if (HasCapture())
        ReleaseMouse();
    if (m_graph.IsZoomed()) {
        if (m_panX || m_panY)
            m_dragRemainder =
                POINT{m_lastCursor.x - m_lastPanStep.x, m_lastCursor.y - m_lastPanStep.y};
        else
            m_dragRemainder = POINT{0, 0};
        SendPictureMouse(1);
    }
    event.Skip();
}

void CCameraWnd::OnMouseMove(wxMouseEvent& event) {
    const POINT now = CursorPos();
    const POINT delta{now.x - m_lastCursor.x, now.y - m_lastCursor.y};
    if (m_graph.IsZoomed() && !m_dragging)
        SendPictureMouse(1);
    if (m_dragging && m_graph.IsZoomed())
        m_graph.PanVideo(delta.x, delta.y, &m_panX, &m_panY, &m_lastPanStep);
    m_lastCursor.x += delta.x;
    m_lastCursor.y += delta.y;
    event.Skip();
}
