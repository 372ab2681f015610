#include "main_view.h"
#include "make_frame.h"
#include "teach_frame.h"

#include "shell_seams.h"
#include "shell_windows.h"

#include <camera/app_access.h>
#include <camera/debug_trace.h>
#include <platform/ui/message_box.h>
#include <platform/ui/messages.h>
#include <platform/ui/metrics.h>
#include <platform/ui/resources.h>
#include <platform/ui/timers.h>
#include <platform/ui/window_stacking.h>
#include <platform/ui/wx_resources.h>
#include <platform/ui/wx_window.h>
#include <project/file_ops.h>
#include <project/path_helpers.h>
#include <project/varano_doc.h>

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

enum ViewTimer : UINT_PTR {
    kPictureTimer = 6,
    kCameraReadyTimer = 8,
    kAutoFocusTimer = 10,
    kRedrawGuardTimer = 12,
    kLayoutTimer = 14,
};

// Tool-bar keys.
enum Key : int {
    kCameraKey = 0,
    kMakeKey = 1,
    kTeachKey = 2,
    kRecordKey = 11,
    kStillKey = 12,
    kFreezeKey = 13,
    kTurnKey = 14,
    kZoomInKey = 15,
    kZoomOutKey = 16,
    kRecognitionKey = 18,
    kCompareKey = 20,
    kPinKey = 21,
    kFocusKey = 27,
};

constexpr int kZoomCap = 10;
constexpr UINT kTeachPicture = 11103;

wxRect ToWx(const RECT& r) {
    return wxRect(int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top));
}

} // namespace

// ---- Creation -------------------------------------------------------------------------------

CVaranoView::CVaranoView(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN) {
    SetBackgroundColour(*wxWHITE);
}

bool CVaranoView::CreateChildren() {
    m_camera = new CCameraWnd(this, CCameraWnd::kControlId);
    if (m_camera->GetHandle() == nullptr) {
        ui::MessageBox("It's failed to create the camera window.");
        return false;
    }
    for (int kind = 0; kind < 3; ++kind) {
        CVaranoInnerFrame* frame = CreateInnerFrame(InnerFrameClassName(kind));
        if (frame == nullptr || !frame->Create(this, 10001 + kind)) {
            DebugTrace("It was failed to create inner frame.\n Frame ID : [%d]", 10001 + kind);
            delete frame;
            return false;
        }
        frame->SetCameraWnd(m_camera);
        m_frames.push_front(frame);
    }
    m_toolbar = new CMainToolbar;
    if (!m_toolbar->Create(this, CMainToolbar::kControlId)) {
        DebugTrace("It can't create main Toolbar\n");
        return false;
    }
    // The camera side blocks the camera's buttons while the camera works.
    SetMainToolbarWindow(ui::HandleOf(m_toolbar));
    for (int id : {kRotatedWindow, kRightCompare, kLeftCompare}) {
        auto* window = new CVideoDraw(this, id);
        window->SetCamera(m_camera);
        window->Hide();
        (id == kRotatedWindow  ? m_rotated
         : id == kRightCompare ? m_rightCompare
                               : m_leftCompare) = window;
    }

    Bind(wxEVT_SIZE, &CVaranoView::OnSize, this);
    Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& event) {
        OnToolbarCommand(event.GetWheelRotation() > 0 ? 1465 : 1466);
        event.Skip();
    });
    // The view itself passes no keys on: Tab, when the view holds the keys, starts on the mode
    // frame's controls (Make mode's buttons and page list).
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_TAB && !event.ControlDown() && !event.AltDown() &&
            FindFocus() == this && m_currentFrame != nullptr && m_currentFrame->IsShown() &&
            m_currentFrame->MoveKeyboardFocus(!event.ShiftDown()))
            return;
        event.Skip();
    });
    ui::BindMessage(this, WM_TIMER, [this](WPARAM id, LPARAM) { return OnTimer(id); });
    ui::BindMessage(this, WM_PICTURE_MOUSE,
                    [this](WPARAM what, LPARAM) { return OnPictureMouse(what); });
    ui::BindMessage(this, WM_PICTURE_MOVED, [this](WPARAM half, LPARAM) -> LRESULT {
        // Where the dragged half was let go, as the compare window stored it.
        int x = 0, y = 0;
        if (CVaranoDoc* doc = Doc())
            doc->GetMovedPosition(x, y);
        CVideoDraw* window = half == 1 ? m_leftCompare : m_rightCompare;
        window->SetDropPoint(x, y);
        window->Refresh();
        return 0;
    });
    ui::BindMessage(this, WM_RELOAD_PAGE_LIST, [this](WPARAM, LPARAM) -> LRESULT {
        ForEachFrame(1, [](CVaranoInnerFrame* frame) {
            static_cast<CVaranoInnerMake*>(frame)->ReloadPages();
        });
        return 0;
    });
    ui::BindMessage(this, WM_TOOLBAR_BUTTON, [this](WPARAM id, LPARAM) -> LRESULT {
        OnToolbarCommand(UINT(id));
        return 0;
    });
    ui::BindMessage(this, WM_BOARD_SHOWN, [this](WPARAM shown, LPARAM) -> LRESULT {
        m_boardOverCamera = shown != 0 && Mode() == 0;
        return 0;
    });
    if (wxWindow* top = wxGetTopLevelParent(this)) {
        top->Bind(wxEVT_DISPLAY_CHANGED, [this](wxDisplayChangedEvent& event) {
            OnDisplayChanged();
            event.Skip();
        });
        ui::AddPreDispatchFilter(top, [this](wxEvent& event) { return FilterEvent(event); });
    }

    OnToolbarCommand(1452);
    return true;
}

// The frames go first, then the other children with the window; the camera window, which stops
// and releases every graph, is destroyed with them.
CVaranoView::~CVaranoView() {
    SetMainToolbarWindow(nullptr);
    for (CVaranoInnerFrame* frame : m_frames)
        frame->Destroy();
    m_frames.clear();
    m_currentFrame = nullptr;
}

void CVaranoView::OnInitialUpdate() {
    m_monitors.Refresh();
    if (m_toolbar)
        m_toolbar->LayoutButtons();
    Relayout();
}

int CVaranoView::StartCamera() {
    const int result = m_camera->StartCamera(1);
    if (result == 0) {
        LayoutFrames(FALSE);
        ReapplyZoom();
    }
    return result;
}

// ---- Shared state -----------------------------------------------------------------------------

CVaranoDoc* CVaranoView::Doc() const {
    return GetMainDoc();
}

int CVaranoView::Mode() const {
    CVaranoDoc* doc = Doc();
    return doc ? doc->GetWorkMode() : 0;
}

bool CVaranoView::IsRecognitionOn() const {
    const auto* teach = dynamic_cast<const CVaranoInnerTeach*>(GetInnerFrame(2));
    return teach != nullptr && teach->IsRecognitionOn() != 0;
}

CVaranoInnerFrame* CVaranoView::GetInnerFrame(int kind) const {
    for (CVaranoInnerFrame* frame : m_frames)
        if (IsInnerFrameOfKind(frame, kind))
            return frame;
    return nullptr;
}

template <class Each> void CVaranoView::ForEachFrame(int kind, Each each) {
    for (CVaranoInnerFrame* frame : m_frames)
        if (IsInnerFrameOfKind(frame, kind))
            each(frame);
}

CVideoDraw* CVaranoView::GetPictureWindow(int id) const {
    switch (id) {
    case kRotatedWindow:
        return m_rotated;
    case kRightCompare:
        return m_rightCompare;
    case kLeftCompare:
        return m_leftCompare;
    default:
        return nullptr;
    }
}

void CVaranoView::EnableToolbarButton(int key, BOOL enable) {
    if (m_toolbar)
        m_toolbar->EnableButton(key, enable);
}

ViewState CVaranoView::LayoutState() const {
    ViewState state;
    const wxSize client = GetClientSize();
    state.width = client.x;
    state.height = client.y;
    state.mode = Mode();
    state.fullScreen = m_fullScreen != 0;
    CVaranoDoc* doc = Doc();
    state.toolbarTop = doc == nullptr || doc->GetToolbarTop() == 1;
    state.toolbarPinned = doc != nullptr && doc->GetToolbarPinned();
    state.toolbarShown = m_toolbar != nullptr && m_toolbar->IsBarShown();
    state.rotation = doc != nullptr ? doc->GetRotation() : 0;
    if (m_camera != nullptr) {
        int height = 0;
        m_camera->GraphManager().GetCaptureSize(&state.captureWidth, &height);
    }
    return state;
}

wxRect CVaranoView::WorkArea() const {
    return ToWx(ViewLayout(LayoutState()).WorkArea());
}

void CVaranoView::FillWorkAreaWhite() {
    wxClientDC dc(this);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(WorkArea());
}

int CVaranoView::LoadRecognitionDatabase() {
    CVaranoDoc* doc = Doc();
    if (doc == nullptr || !doc->IsProjectOpen())
        return 1;
    const std::string path = doc->GetDBFolder() + "\\" + doc->GetProjectName() + ".ndb";
    return ::GetPageRecognizer().LoadDatabase(path) ? 1 : 0;
}

// ---- Layout -------------------------------------------------------------------------------

void CVaranoView::LayoutFrames(BOOL activate) {
    CVaranoDoc* doc = Doc();
    const int mode = Mode();
    const ViewLayout layout(LayoutState());
    const wxRect work = ToWx(layout.WorkArea());
    for (CVaranoInnerFrame* frame : m_frames) {
        if (!IsInnerFrameOfKind(frame, mode)) {
            frame->Hide();
            frame->Deactivate();
            continue;
        }
        if (mode == 0 && m_camera != nullptr) {
            if (doc != nullptr && doc->GetRotation() != 0) {
                PlaceRotatedWindow();
                m_rotated->Show();
            } else if (doc == nullptr || doc->GetCompareView() == 0) {
                m_camera->SetSize(work);
                m_camera->FitVideoWindow(doc != nullptr && doc->GetToolbarPinned() ? 0 : -1);
                m_camera->Show();
            }
        } else {
            if (m_camera)
                m_camera->Hide();
            frame->SetSize(ToWx(layout.ModeFrame()));
            frame->Show();
            if (activate)
                frame->Activate(0);
        }
        m_currentFrame = frame;
    }
    KeepBarOnTop();
}

// Only the live pictures reach under the bar; the mode frames keep to the work area.
void CVaranoView::KeepBarOnTop() {
    if (m_toolbar != nullptr && m_toolbar->IsShown() && Mode() == 0)
        m_toolbar->Raise();
}

void CVaranoView::ReapplyZoom() {
    if (m_camera == nullptr)
        return;
    CCameraGraphManager& graph = m_camera->GraphManager();
    const int level = graph.GetZoomLevel();
    const wxSize inside = m_camera->GetClientSize();
    graph.SetBaseRect(RECT{0, 0, inside.x, inside.y});
    graph.ResetZoom();
    for (int i = 0; i < level; ++i)
        graph.ZoomIn();
}

void CVaranoView::OnSize(wxSizeEvent& event) {
    event.Skip();
    // A size event for the size laid out already (sent to have the view laid out again) is
    // served at once.
    if (GetClientSize() == m_laidOutSize) {
        Relayout();
        return;
    }
    // A child moved while the toolkit gives the view a new size keeps its old place on the
    // screen (only the toolkit's record of it moves), so the children are laid out once that is
    // over, by a timer: calls queued for an idle loop wait for as long as the live picture keeps
    // the loop busy. Sizes that come together are laid out once.
    ui::SetTimer(ui::HandleOf(this), kLayoutTimer, 0);
}

// A bar slid away or sliding keeps its place at its edge but takes the new width, so that it comes
// back as wide as the view.
void CVaranoView::PlaceBarForSize() {
    const wxSize client = GetClientSize();
    if (m_toolbar->IsSliding()) {
        m_toolbar->SetSize(client.x, CMainToolbar::kHeight);
    } else if (m_toolbar->IsBarShown()) {
        m_toolbar->PlaceBar();
    } else {
        CVaranoDoc* doc = Doc();
        const bool top = doc == nullptr || doc->GetToolbarTop() == 1;
        m_toolbar->SetSize(
            0, top ? ViewLayout::kBarRim - CMainToolbar::kHeight : client.y - ViewLayout::kBarRim,
            client.x, CMainToolbar::kHeight);
    }
}

void CVaranoView::Relayout() {
    if (m_toolbar == nullptr)
        return;
    m_laidOutSize = GetClientSize();
    PlaceBarForSize();
    m_toolbar->LayoutButtons();
    LayoutFrames(FALSE);
    CVaranoDoc* doc = Doc();
    if (doc == nullptr || Mode() != 0)
        return;
    if (doc->GetCompareView()) {
        m_compareReentry = 1;
        ToggleCompareView();
        ToggleCompareView();
        m_compareReentry = 0;
    }
    if (doc->GetRotation() != 0) {
        // Stepped back and turned once more, so the angle stays.
        doc->SetRotation((doc->GetRotation() + 270) % 360);
        OnToolbarCommand(1464);
        PlaceRotatedWindow();
        m_rotated->Show();
        m_camera->Hide();
        m_camera->Refresh();
    } else if (!doc->GetCompareView()) {
        ReapplyZoom();
    }
    KeepBarOnTop();
}

void CVaranoView::PlaceRotatedWindow() {
    const TurnedPlacement placed = ViewLayout(LayoutState()).Turned();
    if (CVaranoDoc* doc = Doc())
        doc->SetOverflow(placed.overflow);
    m_rotated->Place(placed);
}

// ---- Modes ----------------------------------------------------------------------------------

void CVaranoView::ResetRotation() {
    CVaranoDoc* doc = Doc();
    m_rotated->Hide();
    if (doc) {
        doc->SetZoomLevel(0);
        doc->SetRotation(0);
        doc->SetOverflow(0);
    }
    m_camera->ResetZoom();
    ui::KillTimer(ui::HandleOf(this), kPictureTimer);
    m_camera->Show();
    KeepBarOnTop();
}

void CVaranoView::SetWorkMode(int mode, BOOL reset) {
    if (reset)
        ResetRotation();
    if (m_toolbar) {
        const int keys[] = {kCameraKey, kMakeKey, kTeachKey};
        for (int k = 0; k < 3; ++k)
            m_toolbar->EnableButton(keys[k], k != mode);
        if (m_fullScreen)
            m_toolbar->Show(mode != 2);
    }
    if (CVaranoDoc* doc = Doc())
        doc->SetWorkMode(mode);
    // A control of the mode left (one of its frame, the live picture of Camera mode), hidden with
    // it, would keep the keys from everyone. The new mode's control takes them now, before keys
    // typed ahead (Tab after View > Make Mode) are read.
    wxWindow* focus = FindFocus();
    const bool focusHere = focus != nullptr && IsDescendant(focus);
    LayoutFrames(TRUE);
    if (focusHere && !focus->IsShownOnScreen())
        FocusKeyboard();
    if (m_toolbar) {
        m_toolbar->LayoutButtons();
        m_toolbar->SlideIn();
    }
}

void CVaranoView::SetResolution(int mode) {
    wxBusyCursor wait;
    if (CVaranoDoc* doc = Doc())
        doc->SetResolutionMode(mode);
    m_camera->StartCamera(mode);
}

// Camera mode's own state does not outlive it: the normal resolution and no rotation.
void CVaranoView::LeaveCameraMode() {
    CVaranoDoc* doc = Doc();
    if (Mode() != 0 || doc == nullptr)
        return;
    if (doc->GetResolutionMode() == 2) {
        doc->SetResolutionMode(1);
        m_camera->StartCamera(1);
    }
    ResetRotation();
}

void CVaranoView::EnterMake() {
    wxBusyCursor wait;
    CVaranoDoc* doc = Doc();
    LeaveCameraMode();
    SetWorkMode(1, TRUE);
    ForEachFrame(1, [](CVaranoInnerFrame* frame) {
        frame->LoadBackgroundFile(ui::ProgramFolder() + "/image/main_orvantek.bmp");
    });
    if (doc != nullptr && !doc->IsProjectOpen())
        ui::MessageBox(3067);
}

void CVaranoView::EnterTeach() {
    CVaranoDoc* doc = Doc();
    if (doc != nullptr && doc->IsModified()) {
        doc->SaveProject();
        // Declining leaves the project as it is; Teach mode is entered all the same.
        if (doc->IsModified() && ui::MessageBox(3064, MB_OKCANCEL) == IDOK)
            doc->SaveProject();
    }
    LeaveCameraMode();
    SetWorkMode(2, TRUE);
    ForEachFrame(2, [](CVaranoInnerFrame* frame) {
        frame->LoadBackgroundFile(ui::ProgramFolder() + "/image/main_orvantek.bmp");
        if (auto* picture = dynamic_cast<CSCGDIPlus*>(frame->FindWindow(int(kTeachPicture)))) {
            picture->SetInteractionMode(2);
            picture->SetFocus();
        }
    });
    LoadRecognitionDatabase();
    EnableToolbarButton(kZoomInKey, TRUE);
    EnableToolbarButton(kZoomOutKey, FALSE);
}

void CVaranoView::EnterCamera() {
    CVaranoDoc* doc = Doc();
    if (doc != nullptr && doc->IsModified() && doc->IsProjectOpen())
        doc->SaveProject();
    SetWorkMode(0, TRUE);
    SendSizeEvent();
    EnableToolbarButton(kZoomInKey, TRUE);
    EnableToolbarButton(kZoomOutKey, FALSE);
}

void CVaranoView::FocusKeyboard() {
    if (Mode() == 2)
        if (CVaranoInnerFrame* frame = GetInnerFrame(2))
            if (wxWindow* picture = frame->FindWindow(int(kTeachPicture));
                picture != nullptr && picture->IsShownOnScreen()) {
                picture->SetFocus();
                return;
            }
    // The live picture, as a click on it does; the view itself passes keys on to nobody.
    if (Mode() == 0 && m_camera != nullptr && m_camera->IsShownOnScreen()) {
        m_camera->SetFocus();
        return;
    }
    SetFocus();
}

// ---- Tools ----------------------------------------------------------------------------------

void CVaranoView::OnToolbarCommand(UINT id) {
    CVaranoDoc* doc = Doc();
    const int mode = Mode();
    switch (id) {
    case 1450:
        EnterMake();
        break;
    case 1451:
        EnterTeach();
        break;
    case 1452:
        EnterCamera();
        SetFocus();
        break;
    case 1456:
        PrintPicture();
        break;
    case 1461:
        RecordVideo();
        break;
    case 1462:
        StillCapture();
        break;
    case 1463:
        ToggleFreeze();
        break;
    case 1464:
        if (mode == 0) {
            Rotate(0);
            m_layoutStep = m_layoutStep % 4 + 1;
        } else if (mode == 2) {
            ToTeachPictures(kPictureTurn, 1);
        }
        break;
    case 1465:
        if (mode == 0)
            ZoomIn();
        else if (mode == 2)
            ToTeachPictures(kPictureZoom, 0);
        break;
    case 1466:
        if (mode == 0)
            ZoomOut();
        else if (mode == 2)
            ToTeachPictures(kPictureZoom, 1);
        break;
    case 1468: {
        bool on = false;
        ForEachFrame(2, [&on](CVaranoInnerFrame* frame) {
            auto* teach = static_cast<CVaranoInnerTeach*>(frame);
            teach->IsRecognitionOn() ? teach->SetRecognitionOff() : teach->SetRecognitionOn();
            on = teach->IsRecognitionOn() != 0;
        });
        // The button is drawn pressed while recognition is off, as F5 in the Teach frame draws it.
        m_toolbar->SetButtonCheck(kRecognitionKey, !on);
        break;
    }
    case 1470:
        ToggleCompareView();
        break;
    case 1471:
        if (doc == nullptr)
            break;
        if (doc->GetToolbarPinned()) {
            ui::SendMessage(ui::HandleOf(m_toolbar), WM_TOOLBAR_SLIDE_OUT, 0, 0);
            doc->SetToolbarPinned(0);
        } else {
            doc->SetToolbarPinned(1);
        }
        m_toolbar->SetButtonCheck(kPinKey, !doc->GetToolbarPinned());
        Relayout();
        break;
    case 1472:
        MoveToolbar();
        break;
    case 1474:
        ToggleFullScreen();
        break;
    case 1477:
        m_camera->TriggerFocus();
        break;
    case 1482:
        seams::ToggleWhiteboard(this);
        break;
    default:
        break;
    }
}

// The Teach frames' picture windows, each found under its own frame: the number is used by other
// windows elsewhere.
void CVaranoView::ToTeachPictures(WPARAM what, LPARAM amount) {
    ForEachFrame(2, [&](CVaranoInnerFrame* frame) {
        if (wxWindow* picture = frame->FindWindow(int(kTeachPicture)))
            ui::SendMessage(ui::HandleOf(picture), WM_PICTURE_ZOOM, what, amount);
    });
}

void CVaranoView::RedrawCompareWindows() {
    CVaranoDoc* doc = Doc();
    if (doc == nullptr || !doc->GetCompareView())
        return;
    m_leftCompare->Refresh();
    m_rightCompare->Refresh();
}

void CVaranoView::ZoomIn() {
    CVaranoDoc* doc = Doc();
    m_camera->ZoomIn();
    if (doc) {
        const int level = std::min(doc->GetZoomLevel() + 1, kZoomCap);
        doc->SetZoomLevel(level);
        if (level >= kZoomCap)
            EnableToolbarButton(kZoomInKey, FALSE);
    }
    RedrawCompareWindows();
    EnableToolbarButton(kZoomOutKey, TRUE);
}

void CVaranoView::ZoomOut() {
    CVaranoDoc* doc = Doc();
    m_camera->ZoomOut();
    if (doc) {
        int level = doc->GetZoomLevel() - 1;
        if (level < 1) {
            level = 0;
            EnableToolbarButton(kZoomOutKey, FALSE);
        }
        doc->SetZoomLevel(level);
    }
    RedrawCompareWindows();
    EnableToolbarButton(kZoomInKey, TRUE);
}

void CVaranoView::ToggleFreeze() {
    m_previewRunning = m_camera->TogglePreviewPause();
    const BOOL running = m_previewRunning != 0;
    for (int key : {kStillKey, kRecordKey, kCompareKey, kFocusKey})
        EnableToolbarButton(key, running);
}

void CVaranoView::StartPictureTimer() {
    CVaranoDoc* doc = Doc();
    ui::SetTimer(ui::HandleOf(this), kPictureTimer,
                 doc != nullptr && doc->GetResolutionMode() == 1 ? 200 : 80);
}

void CVaranoView::StillCapture() {
    CVaranoDoc* doc = Doc();
    const bool pictureTimer =
        doc != nullptr && (doc->GetRotation() != 0 || doc->GetCompareView() != 0);
    if (pictureTimer)
        ui::KillTimer(ui::HandleOf(this), kPictureTimer);
    m_camera->CaptureStill();
    if (pictureTimer)
        StartPictureTimer();
}

void CVaranoView::RecordVideo() {
    FillWorkAreaWhite();
    m_camera->StopPreview();
    const int result = seams::RunMovieRecording(this, *m_camera);
    m_camera->ResetZoom();
    // The picture comes back at the resolution it had.
    CVaranoDoc* doc = Doc();
    m_camera->StartCamera(doc != nullptr ? doc->GetResolutionMode() : 1);
    LayoutFrames(FALSE);
    ReapplyZoom();
    if (doc != nullptr && doc->GetCompareView())
        m_leftCompare->Refresh();
    // Told once the picture runs again: the stopped camera window does not paint, and the closed
    // save box's pixels stayed on it behind the message.
    ui::MessageBox(result == IDOK ? 3003 : 3004);
}

void CVaranoView::Rotate(int kind) {
    CVaranoDoc* doc = Doc();
    if (doc == nullptr)
        return;
    ui::KillTimer(ui::HandleOf(this), kPictureTimer);
    m_camera->Hide();
    static constexpr int kDelta[] = {90, 270, 180};
    const int angle = (doc->GetRotation() + kDelta[std::clamp(kind, 0, 2)]) % 360;
    doc->SetRotation(angle);
    FillWorkAreaWhite();
    if (angle != 0) {
        if (angle == 180)
            doc->SetPanMode(0);
        PlaceRotatedWindow();
        m_rotated->Show();
        StartPictureTimer();
    } else {
        m_rotated->Hide();
        doc->SetPanMode(0);
        doc->SetOverflow(0);
        // The live picture at the view's size now, which may have changed while it was turned.
        LayoutFrames(FALSE);
        ReapplyZoom();
    }
    KeepBarOnTop();
}

void CVaranoView::ToggleCompareView() {
    CVaranoDoc* doc = Doc();
    if (doc == nullptr)
        return;
    HWND self = ui::HandleOf(this);
    if (!doc->GetCompareView()) {
        m_leftCompare->SetDropPoint(0, 0);
        m_rightCompare->SetDropPoint(0, 0);
        doc->SetRotation(0);
        doc->SetOverflow(0);
        doc->SetCompareView(1);
        ui::KillTimer(self, kPictureTimer);
        m_camera->Hide();
        m_rotated->Hide();
        FillWorkAreaWhite();
        // The kept half takes a new picture unless the view is only being rebuilt.
        if (!m_compareReentry)
            m_rightCompare->DiscardStill();
        const ViewLayout layout(LayoutState());
        m_leftCompare->SetSize(ToWx(layout.LeftCompare()));
        m_rightCompare->SetSize(ToWx(layout.RightCompare()));
        m_leftCompare->Show();
        m_rightCompare->Show();
        m_leftCompare->DrawLiveHalf(m_leftCompare->GetClientRect(), FALSE);
        m_rightCompare->DrawStillHalf(m_rightCompare->GetClientRect(), FALSE);
        m_leftCompare->Refresh();
        m_rightCompare->Refresh();
        StartPictureTimer();
    } else {
        doc->SetCompareView(0);
        ui::KillTimer(self, kPictureTimer);
        m_leftCompare->Hide();
        m_rightCompare->Hide();
        FillWorkAreaWhite();
        // The picture comes back at the view's size now, which may have changed meanwhile; a
        // rebuild of the compare view shows it no more.
        if (!m_compareReentry) {
            LayoutFrames(FALSE);
            if (doc->GetRotation() == 0)
                ReapplyZoom();
        }
    }
    KeepBarOnTop();
    const BOOL off = !doc->GetCompareView();
    EnableToolbarButton(kFreezeKey, off && doc->GetCameraReady());
    EnableToolbarButton(kTurnKey, off && doc->GetCameraReady());
    if (m_toolbar)
        m_toolbar->SetButtonCheck(kCompareKey, !off);
}

void CVaranoView::MoveToolbar() {
    CVaranoDoc* doc = Doc();
    if (doc == nullptr || m_redrawGuard)
        return;
    m_redrawGuard = 1;
    ui::SetTimer(ui::HandleOf(this), kRedrawGuardTimer, 1000);
    const bool top = doc->GetToolbarTop() != 1;
    doc->SetToolbarTop(top ? 1 : 0);
    m_toolbar->SetBarShown(TRUE);
    m_toolbar->PlaceBar();
    m_toolbar->SetEdgeBitmaps(top);
    m_toolbar->LayoutButtons();
    m_toolbar->EnableButton(kPinKey, m_fullScreen);
    SetWorkMode(Mode(), FALSE);
    FillWorkAreaWhite();
    if (doc->GetCompareView()) {
        m_compareReentry = 1;
        ToggleCompareView();
        ToggleCompareView();
        m_compareReentry = 0;
    }
    Refresh();
}

void CVaranoView::ToggleFullScreen() {
    auto* frame = dynamic_cast<wxFrame*>(wxGetTopLevelParent(this));
    if (frame == nullptr)
        return;
    constexpr long kDecorations =
        wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX;
    if (!m_fullScreen) {
        m_windowedRect = frame->GetRect();
        m_windowedClient = frame->GetClientSize();
        m_fullScreen = 1;
        if (Mode() == 2)
            m_toolbar->Hide();
        frame->SetWindowStyleFlag(frame->GetWindowStyleFlag() & ~kDecorations);
        if (wxMenuBar* menu = frame->GetMenuBar()) {
            frame->SetMenuBar(nullptr);
            delete menu;
        }
        const wxRect at = frame->GetRect();
        DWORD flags = 0;
        const RECT r =
            m_monitors.GetMonitorRect(RECT{at.x, at.y, at.x + at.width, at.y + at.height}, &flags);
        frame->SetMinSize(wxDefaultSize);
        frame->SetSize(r.left, r.top, r.right - r.left, r.bottom - r.top);
        ui::SetCoversMonitor(frame, true);
        m_toolbar->EnableButton(kPinKey, TRUE);
    } else {
        m_fullScreen = 0;
        m_toolbar->Show();
        m_toolbar->SetBarShown(TRUE);
        m_toolbar->PlaceBar();
        frame->SetWindowStyleFlag(frame->GetWindowStyleFlag() | kDecorations);
        if (frame->GetMenuBar() == nullptr) {
            if (auto* main = dynamic_cast<CMainFrame*>(frame))
                main->InstallMenuBar();
            else if (wxMenuBar* menu = ui::CreateMenuBar(128))
                frame->SetMenuBar(menu);
        }
        ui::SetCoversMonitor(frame, false);
        frame->Move(m_windowedRect.GetPosition());
        frame->SetClientSize(m_windowedClient);
        m_toolbar->EnableButton(kPinKey, FALSE);
        CVaranoDoc* doc = Doc();
        if (doc != nullptr && !doc->GetToolbarPinned()) {
            OnToolbarCommand(1471);
            m_toolbar->Refresh();
        }
    }
    // The bar came or went even where the window's size did not change; the size event that
    // the new size brings lays the view out again too.
    Relayout();
}

void CVaranoView::PrintPicture() {
    std::string path;
    bool temporary = false;
    const int mode = Mode();
    if (mode == 0) {
        m_camera->CaptureToFile(path);
        temporary = true;
        // A frozen or lost picture cannot be taken: said, not silently skipped.
        if (path.empty()) {
            ui::MessageBox(3018);
            return;
        }
    } else {
        path = PictureToPrint(mode);
        // A page whose picture has gone from the disk has nothing to print either.
        std::error_code missing;
        if (path.empty() || !std::filesystem::is_regular_file(path, missing)) {
            ui::MessageBox(3018);
            return;
        }
    }
    if (!path.empty())
        seams::PrintPictureFile(this, path);
    if (temporary && !path.empty()) {
        FileOps::Delete(path);
        ReleaseUserTemporaryFolder();
    }
}

std::string CVaranoView::PictureToPrint(int mode) {
    CVaranoDoc* doc = Doc();
    if (doc == nullptr || !doc->IsProjectOpen())
        return {};
    std::string path;
    if (mode == 1) {
        // The selected page's camera picture.
        auto* make = static_cast<CVaranoInnerMake*>(GetInnerFrame(1));
        const int page = make != nullptr ? make->GetSelectedPageIndex() : -1;
        if (page >= 0)
            path = doc->GetProjectXml().GetCameraImageFullPath(page);
    } else if (auto* teach = static_cast<CVaranoInnerTeach*>(GetInnerFrame(2))) {
        // The picture the Teach frame shows: the recognised page or one of its alternates.
        path = teach->GetCurrentPicturePath();
    }
    return FileSystemPath(path).string();
}

// ---- Messages -------------------------------------------------------------------------------

LRESULT CVaranoView::OnTimer(UINT_PTR id) {
    HWND self = ui::HandleOf(this);
    CVaranoDoc* doc = Doc();
    // A board window over the live picture holds the picture timers back.
    if (m_boardOverCamera &&
        (id == kPictureTimer || id == kCameraReadyTimer || id == kAutoFocusTimer))
        return 0;
    switch (id) {
    case kPictureTimer:
        if (doc != nullptr && doc->GetCompareView()) {
            m_leftCompare->DrawLiveHalf(m_leftCompare->GetClientRect(), FALSE);
        } else {
            // While the bar slides only every fifth tick takes a frame.
            const bool sliding = m_toolbar != nullptr && m_toolbar->IsSliding();
            if (!sliding || ++m_pictureTicks % 5 == 0)
                m_rotated->DrawLive();
        }
        break;
    case kCameraReadyTimer:
    case kAutoFocusTimer:
        // The camera side's own timers: the camera is ready, or its focus runs by itself.
        m_camera->GraphManager().OnViewTimer(id, doc != nullptr && doc->GetCompareView());
        break;
    case kRedrawGuardTimer:
        ui::KillTimer(self, kRedrawGuardTimer);
        m_redrawGuard = 0;
        break;
    case kLayoutTimer:
        ui::KillTimer(self, kLayoutTimer);
        Relayout();
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CVaranoView::OnPictureMouse(WPARAM what) {
    const int mode = Mode();
    if (mode == 2) {
        if (m_currentFrame)
            ui::SendMessage(ui::HandleOf(m_currentFrame), WM_PICTURE_MOUSE, what, 0);
    } else if (mode == 0 && what <= 2) {
        m_pictureCursor = UINT(321 + what);
        const wxCursor cursor = ui::LoadCursor(m_pictureCursor);
        SetCursor(cursor);
        if (m_camera)
            m_camera->SetCursor(cursor);
    }
    return 0;
}

void CVaranoView::OnDisplayChanged() {
    if (ui::GetSystemMetrics(ui::SM_CXSCREEN) < 1024 || ui::GetSystemMetrics(ui::SM_CYSCREEN) < 768)
        ui::MessageBox("This program is less than 1024 * 768 resolution does not run. \n 1024 * "
                       "768 or higher resolution, please post.");
    m_camera->StopPreview();
    // Started again as at start-up, at the resolution the user chose.
    CVaranoDoc* doc = Doc();
    m_camera->StartCamera(doc != nullptr ? doc->GetResolutionMode() : 1);
    LayoutFrames(FALSE);
    ReapplyZoom();
}

bool CVaranoView::FilterEvent(wxEvent& event) {
    CVaranoDoc* doc = Doc();
    if (doc == nullptr || m_toolbar == nullptr)
        return false;
    // Until the camera is ready its tools wait.
    if (!doc->GetCameraReady())
        for (int key : {kRecordKey, kFreezeKey, kCompareKey, kFocusKey, kTurnKey})
            EnableToolbarButton(key, FALSE);
    const wxEventType type = event.GetEventType();
    const int mode = Mode();
    if (type == wxEVT_KEY_DOWN) {
        auto& key = static_cast<wxKeyEvent&>(event);
        if (key.GetKeyCode() == WXK_ESCAPE && mode == 2 && m_fullScreen) {
            ToggleFullScreen();
            return false;
        }
        return false;
    }
    if (type == wxEVT_KEY_UP) {
        if (mode != 0)
            return false;
        const int code = static_cast<wxKeyEvent&>(event).GetKeyCode();
        switch (code) {
        case WXK_NUMPAD_ADD:
        case WXK_ADD:
        case '+':
        case '=':
            OnToolbarCommand(1465);
            break;
        case WXK_NUMPAD_SUBTRACT:
        case WXK_SUBTRACT:
        case '-':
            OnToolbarCommand(1466);
            break;
        case WXK_F5:
            if (m_toolbar->GetButtonState(kFreezeKey) != 2 && doc->GetCameraReady()) {
                m_toolbar->SetButtonCheck(kFreezeKey, !m_toolbar->GetButtonCheck(kFreezeKey));
                OnToolbarCommand(1463);
            }
            break;
        default:
            break;
        }
        return false;
    }
    if (type != wxEVT_MOTION)
        return false;
    auto* target = dynamic_cast<wxWindow*>(event.GetEventObject());
    const wxPoint screen =
        target != nullptr ? target->ClientToScreen(static_cast<wxMouseEvent&>(event).GetPosition())
                          : wxPoint();
    if (target == m_toolbar || (target != nullptr && m_toolbar->IsDescendant(target))) {
        m_toolbar->SlideIn();
        return false;
    }
    // The bar comes back when the pointer reaches its edge.
    const int y = ScreenToClient(screen).y;
    const bool top = doc->GetToolbarTop() == 1;
    if (!m_toolbar->IsBarShown() && !m_toolbar->IsSliding() &&
        (top ? y < 7 : y > GetClientSize().y - 10)) {
        m_toolbar->SlideIn();
        return false;
    }
    if (mode == 0 && !doc->GetToolbarPinned() && m_toolbar->IsBarShown() &&
        !m_toolbar->IsSliding() && doc->GetCameraReady() &&
        !m_toolbar->GetScreenRect().Contains(screen))
        m_toolbar->SlideOut();
    return false;
}

// ---- Menu commands --------------------------------------------------------------------------

void CVaranoView::OnCommand(UINT command) {
    CVaranoDoc* doc = Doc();
    const int mode = Mode();
    switch (command) {
    case 32787:
        if (mode == 0 && doc != nullptr) {
            doc->SetPanMode(0);
            ResetRotation();
            m_leftCompare->Hide();
            m_rightCompare->Hide();
            LayoutFrames(FALSE);
        } else if (mode == 2 && m_layoutStep >= 1 && m_layoutStep <= 3) {
            ToTeachPictures(kPictureTurn, 4 - m_layoutStep);
        }
        break;
    case 32788:
        OnToolbarCommand(1465);
        break;
    case 32789:
        OnToolbarCommand(1466);
        break;
    case 32790:
        if (mode == 0 && doc != nullptr) {
            doc->SetPanMode(0);
            m_camera->ResetZoom();
            doc->SetZoomLevel(0);
            RedrawCompareWindows();
        } else if (mode == 2) {
            ToTeachPictures(kPictureZoom, 2);
        }
        break;
    case 32791:
        OnToolbarCommand(1482);
        break;
    case 32793:
    case 32794:
        // "Off" and "On" each go one way only; the tool's toggle draws the button.
        if (IsRecognitionOn() != (command == 32794))
            OnToolbarCommand(1468);
        break;
    case 32795:
        OnToolbarCommand(1474);
        break;
    case 32797:
        OnToolbarCommand(1472);
        break;
    case 32798:
        m_camera->ShowCameraPropertyPages();
        break;
    case 32800:
        SetResolution(2);
        break;
    case 32801:
        SetResolution(1);
        break;
    case 32802:
        OnToolbarCommand(1452);
        break;
    case 32803:
        OnToolbarCommand(1450);
        break;
    case 32804:
        OnToolbarCommand(1451);
        break;
    case 32805:
        OnToolbarCommand(1470);
        break;
    case 32806:
        OnToolbarCommand(1477);
        break;
    case 32808:
        m_toolbar->SetButtonCheck(kFreezeKey, m_previewRunning);
        OnToolbarCommand(1463);
        break;
    case 32809:
        OnToolbarCommand(1462);
        break;
    case 32810:
        OnToolbarCommand(1461);
        break;
    case 32811:
    case 32812:
    case 32813: {
        const int kind = int(command - 32811);
        if (mode == 0)
            Rotate(kind);
        else if (mode == 2)
            ToTeachPictures(kPictureTurn, kind == 0 ? 1 : kind == 1 ? 3 : 2);
        break;
    }
    case 32817:
        seams::ImportProject(this);
        break;
    case 32819:
        seams::ExportProject(this);
        break;
    case 57606:
        seams::PrintSetup(this);
        break;
    case 57607:
        PrintPicture();
        break;
    default:
        break;
    }
}

void CVaranoView::GetCommandState(UINT command, bool* enabled, bool* checked) const {
    CVaranoDoc* doc = Doc();
    const int mode = Mode();
    const bool compare = doc != nullptr && doc->GetCompareView();
    const bool frozen = mode == 0 && !m_previewRunning;
    const int resolution = doc != nullptr ? doc->GetResolutionMode() : 1;
    bool on = true, check = false;
    switch (command) {
    case 32787:
    case 32811:
    case 32812:
    case 32813:
        on = mode != 1 && !compare;
        break;
    case 32788:
    case 32789:
    case 32790:
        on = mode != 1;
        break;
    case 32793:
    case 32794:
        on = mode == 2;
        check = mode == 2 && IsRecognitionOn() == (command == 32794);
        break;
    case 32798:
    case 32806:
        on = !frozen;
        break;
    case 32800:
        on = mode == 0 && resolution == 1;
        break;
    case 32801:
        on = mode == 0 && resolution == 2;
        break;
    case 32802:
    case 32803:
    case 32804:
        on = mode != int(command - 32802);
        break;
    case 32805:
        on = mode == 0 && m_previewRunning;
        check = compare;
        break;
    case 32808:
        on = mode == 0 && !compare;
        check = !m_previewRunning;
        break;
    case 32809:
    case 32810:
        on = mode == 0 && m_previewRunning;
        break;
    case 57600:
        on = mode == 1;
        break;
    case 57601:
        on = mode != 0;
        break;
    case 57603:
        on = mode != 0 && doc != nullptr && doc->IsModified();
        break;
    default:
        break;
    }
    if (enabled)
        *enabled = on;
    if (checked)
        *checked = check;
}
