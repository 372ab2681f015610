// The child window of the main view that shows the live camera picture. It owns the graph
// manager and forwards the camera operations to it; of its own it places itself in its parent
// with the picture's 4:3 shape and turns drags over a zoomed picture into pans.
#pragma once

#include "camera/camera_graph_manager.h"

#include <wx/window.h>

#include <string>

// Sent to the main view: wParam 0 press, 1 grab cursor, 2 plain cursor.
inline constexpr UINT WM_PICTURE_MOUSE = WM_USER + 700;

// Where the camera window goes in a parent of the given size (FitVideoWindow's rule): the
// largest capture size W × H centred below a top margin, or the parent's width at 4:3.
RECT FitCameraRect(int largestWidth, int largestHeight, int parentWidth, int parentHeight,
                   int offset, bool toolbarTop);

class CCameraWnd : public wxWindow {
public:
    static constexpr int kControlId = 10100;

    CCameraWnd(wxWindow* parent, int id = kControlId);
    ~CCameraWnd() override;

    // 0 when the camera runs, 1 when it does not.
    int StartCamera(int mode);
    int StartPreview(int mode);
    int StopPreview();
    int TriggerFocus();
    BOOL CaptureStill();
    std::string CaptureToFile(std::string& result);
    int GetCurrentFrame(int* width, int* height, BYTE** bits);
    void ZoomIn();
    void ZoomOut();
    void ResetZoom();
    int TogglePreviewPause();
    HRESULT ShowCameraPropertyPages();
    BOOL IsPreviewRunning() const;
    void FitVideoWindow(int offset);

    CCameraGraphManager& GraphManager() { return m_graph; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void SendPictureMouse(WPARAM what);
    void FitPicture();

    CCameraGraphManager m_graph;
    int m_largestWidth = 0;
    int m_largestHeight = 0;
    int m_dragging = 0;
    POINT m_lastCursor;
    POINT m_dragRemainder;
    BOOL m_panX = 0;
    BOOL m_panY = 0;
    POINT m_lastPanStep;
};
