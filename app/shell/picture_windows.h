// The two picture windows: a picture file fitted, zoomed, turned and panned (the Make and Teach
// frames' page), and the live camera frame turned by the document's rotation or shown as one half
// of the comparison (the main view's three windows).
#pragma once

#include "picture_geometry.h"
#include "view_layout.h"

#include <camera/dib_image.h>
#include <platform/ui/win_ui.h>

#include <wx/image.h>
#include <wx/window.h>

#include <memory>
#include <string>

inline constexpr UINT WM_PICTURE_ZOOM = WM_USER + 701;
inline constexpr UINT WM_PICTURE_MOVED = WM_USER + 703;
inline constexpr WPARAM kPictureTurn = 11134;
inline constexpr WPARAM kPictureZoom = 11135;

class CSCGDIPlus : public wxWindow {
public:
    static constexpr int kZoomLimit = 2400;
    static constexpr int kZoomStep = 40;

    CSCGDIPlus(wxWindow* parent, int id, const wxPoint& at = wxDefaultPosition,
               const wxSize& size = wxDefaultSize);
    ~CSCGDIPlus() override;

    // 1 when the picture was read (the path native or stored); 0 for an empty path or a file
    // that is not a picture, which then shows nothing.
    int LoadImage(const std::string& path);
    void Redraw();
    // 0 in, 1 out, 2 back to the fitted size.
    void Zoom(int kind);

    int GetZoom() const { return m_zoom; }
    BOOL IsTurned() const { return m_turned; }
    bool HasPicture() const { return m_picture.IsOk(); }
    wxSize PictureSize() const { return m_picture.GetSize(); }
    void SetInteractionMode(int mode) { m_mode = mode; }
    int GetInteractionMode() const { return m_mode; }
    POINT GetCommittedPan() const { return m_pan; }
    POINT GetLivePan() const { return m_livePan; }
    // Where the picture was last drawn, in client pixels.
    DrawRect GetDrawnRect() const { return m_drawn; }
    DrawRect GetDestination() const { return m_destination; }

private:
    void DrawImage(wxDC& dc);
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    LRESULT OnPictureZoom(WPARAM what, LPARAM amount);

    BOOL m_dragging = FALSE;
    POINT m_dragStart;
    POINT m_pan;
    POINT m_livePan;
    wxImage m_picture;
    std::string m_path;
    int m_zoom = 100;
    BOOL m_turned = FALSE;
    BOOL m_captured = FALSE;
    DrawRect m_drawn;
    DrawRect m_destination;
    int m_mode = 1;
};

class CCameraWnd;

class CVideoDraw : public wxWindow {
public:
    static constexpr int kMargin = 272;

    CVideoDraw(wxWindow* parent, int id);
    ~CVideoDraw() override;

    // The camera window whose frames are drawn (not owned).
    void SetCamera(CCameraWnd* camera) { m_camera = camera; }
    // The live frame turned by the document's rotation, at its place in the window and moved by
    // the last drag.
    void DrawLive();
    // Takes the camera's current frame, turned by the document's rotation; FALSE without one.
    BOOL TakeLiveFrame(CDibImage& frame) const;
    void DrawLiveHalf(const wxRect& rect, BOOL report);
    void DrawStillHalf(const wxRect& rect, BOOL report);
    // Forgets the kept frame; the next kept half takes a new one.
    void DiscardStill();
    // Moves the window to the turned picture's place and keeps where the picture goes in it.
    void Place(const TurnedPlacement& placement);
    // Where the turned picture is drawn now, in the window's coordinates.
    wxRect TurnedPictureRect() const;
    const CDibImage& LiveFrame() const { return m_live; }
    BOOL HasStill() const { return m_kept.IsValid(); }
    POINT GetMovedOffset() const { return m_moved; }
    // Places the picture where a drag let it go (0, 0: centred), drawn with the next frame.
    void SetDropPoint(int x, int y) { m_moved = POINT{x, y}; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    bool DragAllowed() const;
    void DrawFrame(wxDC& dc, const CDibImage& frame, const wxRect& area);
    void DrawTurned(wxDC& dc, const CDibImage& frame);
    void Report(WPARAM half);
    int Margin() const;

    CCameraWnd* m_camera = nullptr;
    CDibImage m_live;
    CDibImage m_kept;
    BOOL m_dragging = FALSE;
    POINT m_dragStart;
    POINT m_moved;
    wxRect m_liveHalf;
    wxRect m_keptHalf;
    RECT m_picture{};
    RECT m_pan{};
    int m_paints = 0;
};
