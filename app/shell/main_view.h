// The one view of the main frame: it owns the camera window, the main tool bar, the three mode
// frames and the three live picture windows, switches the work modes, lays its children out
// around the tool bar and carries out the Camera-mode picture commands.
#pragma once

#include "inner_frames.h"
#include "main_toolbar.h"
#include "picture_windows.h"
#include "view_layout.h"

#include <camera/camera_wnd.h>
#include <project/page_recognizer.h>
#include <shell/display_monitors.h>

#include <wx/panel.h>

#include <project/board_records.h>

#include <list>

class CVaranoDoc;
class CPageRecognizer;

CPageRecognizer& GetPageRecognizer();

inline constexpr UINT WM_RELOAD_PAGE_LIST = WM_USER + 709;

class CVaranoView : public wxPanel {
public:
    static constexpr int kRotatedWindow = 11104;
    static constexpr int kRightCompare = 11105;
    static constexpr int kLeftCompare = 11106;

    explicit CVaranoView(wxWindow* parent);
    ~CVaranoView() override;
    // Creates the children; false (after saying why) when one of them cannot be made.
    bool CreateChildren();
    // After the first layout: the monitors and the bar's buttons.
    void OnInitialUpdate();

    // 0 when the camera runs, 1 when none was found or its graph cannot run.
    int StartCamera();

    CCameraWnd* GetCameraWnd() const { return m_camera; }
    CMainToolbar* GetMainToolbar() const { return m_toolbar; }
    // 0 Camera, 1 Make, 2 Teach; null when absent.
    CVaranoInnerFrame* GetInnerFrame(int kind) const;
    // Whether the Teach frame's recognition runs.
    bool IsRecognitionOn() const;
    const std::list<CVaranoInnerFrame*>& GetFrames() const { return m_frames; }
    CVaranoInnerFrame* GetCurrentFrame() const { return m_currentFrame; }
    CVideoDraw* GetPictureWindow(int id) const;
    int GetLayoutStep() const { return m_layoutStep; }
    void SetLayoutStep(int step) { m_layoutStep = step; }
    void EnableToolbarButton(int key, BOOL enable);
    int IsFullScreen() const { return m_fullScreen; }
    int IsPreviewRunning() const { return m_previewRunning; }
    // The cursor resource last chosen for a picture report (321, 322, 323), 0 before any.
    UINT GetPictureCursor() const { return m_pictureCursor; }
    int LoadRecognitionDatabase();
    // The program's one page recogniser (the Teach and Make frames share it).
    CPageRecognizer* GetPageRecognizer() { return &::GetPageRecognizer(); }

    // The work modes and the layout.
    void SetWorkMode(int mode, BOOL reset);
    void LayoutFrames(BOOL activate);
    // Lays every child out again for the view's size now: the bar, the frames and the pictures of
    // the current mode and view. Runs on every size change and on every change of full screen.
    void Relayout();
    // The state the layout follows, and the places it gives.
    ViewState LayoutState() const;
    void ResetRotation();
    // Tool-bar buttons and the menu commands.
    void OnToolbarCommand(UINT id);
    void OnCommand(UINT command);
    // Whether a menu command is enabled and checked now.
    void GetCommandState(UINT command, bool* enabled, bool* checked) const;

    // Puts the keys where the current mode reads them: the live picture in Camera mode, the page
    // picture in Teach mode, the view itself in Make mode (Tab goes on from there to the mode's
    // controls). The program's keys (F5, + and -) work wherever the focus is in the main window,
    // but only while some control of it has the focus.
    void FocusKeyboard();

    void Rotate(int kind);
    void ToggleCompareView();
    void MoveToolbar();
    void ToggleFullScreen();
    void PrintPicture();
    // The picture File > Print takes in Make (1) or Teach (2) mode, as a local path; empty when
    // there is none: no project, no selected page or no recognised page.
    std::string PictureToPrint(int mode);

private:
    CVaranoDoc* Doc() const;
    int Mode() const;
    wxRect WorkArea() const;
    void FillWorkAreaWhite();
    void OnSize(wxSizeEvent& event);
    LRESULT OnTimer(UINT_PTR id);
    LRESULT OnPictureMouse(WPARAM what);
    bool FilterEvent(wxEvent& event);
    void OnDisplayChanged();
    void LeaveCameraMode();
    void EnterMake();
    void EnterTeach();
    void EnterCamera();
    void ZoomIn();
    void ZoomOut();
    void ToggleFreeze();
    void StillCapture();
    void RecordVideo();
    void RedrawCompareWindows();
    void ToTeachPictures(WPARAM what, LPARAM amount);
    void StartPictureTimer();
    void PlaceRotatedWindow();
    void PlaceBarForSize();
    // The bar stays above the pictures, which a window shown again is put over.
    void KeepBarOnTop();
    void SetResolution(int mode);
    void ReapplyZoom();
    template <class Each> void ForEachFrame(int kind, Each each);

    CCameraWnd* m_camera = nullptr;
    CMainToolbar* m_toolbar = nullptr;
    CVaranoInnerFrame* m_currentFrame = nullptr;
    std::list<CVaranoInnerFrame*> m_frames;
    int m_fullScreen = 0;
    CVideoDraw* m_rotated = nullptr;
    CVideoDraw* m_rightCompare = nullptr;
    CVideoDraw* m_leftCompare = nullptr;
    int m_layoutStep = 0;
    int m_previewRunning = 1;
    int m_compareReentry = 0;
    int m_boardOverCamera = 0;
    CDisplayMonitors m_monitors;
    int m_redrawGuard = 0;
    int m_pictureTicks = 0;
    UINT m_pictureCursor = 0;
    // Where the window stood before full screen, and its client size: its outer size cannot be
    // given back while a window manager's frame is still coming back around it.
    wxRect m_windowedRect;
    wxSize m_windowedClient;
    wxSize m_laidOutSize;
};
