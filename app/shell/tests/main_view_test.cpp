// The main view with its tool bar, mode frames and picture windows, in a real main frame with
// the picture camera, driven by a manual clock; message boxes go to a recorder.
#include "main_view.h"
#include "shell_seams.h"
#include "shell_windows.h"

#include <camera/app_access.h>
#include <platform/media/media.h>
#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/messages.h>
#include <platform/ui/metrics.h>
#include <platform/ui/native_path.h>
#include <platform/ui/resources.h>
#include <platform/ui/timers.h>
#include <platform/ui/window_stacking.h>
#include <platform/ui/wx_resources.h>
#include <platform/ui/wx_window.h>
#include <project/varano_doc.h>
#include <shell/message_input_dlg.h>

#include "screen.h"
#include "temp_dir.h"
#include "wx_test_support.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/printdlg.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const bool kHeadless = [] {
    setenv("QK318_MEDIA_DEVICES", "simulated", 1);
    setenv("QK318_AUDIO_SINK", "fakesink", 1);
    return true;
}();

// Blue, green / red, white (as blue, green, red).
cv::Mat Quadrants() {
    cv::Mat q(480, 640, CV_8UC3);
    q(cv::Rect(0, 0, 320, 240)).setTo(cv::Scalar(255, 0, 0));
    q(cv::Rect(320, 0, 320, 240)).setTo(cv::Scalar(0, 255, 0));
    q(cv::Rect(0, 240, 320, 240)).setTo(cv::Scalar(0, 0, 255));
    q(cv::Rect(320, 240, 320, 240)).setTo(cv::Scalar(255, 255, 255));
    return q;
}

ui::MonitorInfo Monitor(RECT r, DWORD flags) {
    ui::MonitorInfo m;
    m.rcMonitor = m.rcWork = r;
    m.dwFlags = flags;
    return m;
}

class ViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
    }
    void SetUp() override { Open(); }
    void Open() {
        ASSERT_FALSE(dir_.path().empty());
        setenv("QK318_REGISTRY_DIR", (dir_.path() + "/registry").c_str(), 1);
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        picture_ = dir_.path() + "/quadrants.png";
        ASSERT_TRUE(cv::imwrite(picture_, Quadrants()));
        camera_ = media::AddPictureCamera(picture_, CCameraGraphManager::ProductId(4));
        host_ = MakeShellDocumentHost();
        doc_ = std::make_unique<CVaranoDoc>(*host_);
        SetMainDoc(doc_.get());
        frame_ = new CMainFrame;
        frame_->SetSize(0, 0, 1024, 768);
        frame_->Show();
        view_ = frame_->GetView();
        bar_ = view_->GetMainToolbar();
        ASSERT_TRUE(test_support::PumpUntil([&] { return view_->IsShownOnScreen(); }));
        ASSERT_EQ(0, view_->StartCamera());
        test_support::PumpEvents();
        Settle();
    }
    // The view lays itself out after a change of its size by a timer.
    void Settle() {
        test_support::PumpEvents();
        clock_.Advance(10);
        test_support::PumpEvents();
    }
    void TearDown() override {
        // The program closes its frame when its camera goes: the frame goes first, so that the
        // camera's removal, announced on the next pump, reaches no frame (not the next test's).
        test_support::DestroyNow(frame_);
        media::RemovePictureCamera(camera_);
        test_support::PumpEvents();
        SetMainDoc(nullptr);
        doc_.reset();
        host_.reset();
        CoUninitialize();
        unsetenv("QK318_REGISTRY_DIR");
    }

    void CameraReady() { clock_.Advance(8000); }
    // Runs the manual clock while a dialog is modal: the database update before a save works on
    // timers. Stops once no dialog is modal.
    void DriveModalDialogs() {
        wxTheApp->CallAfter([this] {
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal()) {
                    clock_.Advance(100);
                    DriveModalDialogs();
                    return;
                }
        });
    }
    int Mode() const { return doc_->GetWorkMode(); }
    // The ids of the bar's buttons shown now.
    std::set<UINT> Shown() const {
        std::set<UINT> ids;
        for (UINT id = 1450; id <= 1482; ++id)
            if (const CMainToolbar::ButtonEntry* e = bar_->FindId(id))
                if (e->button->IsShown())
                    ids.insert(id);
        return ids;
    }
    int X(UINT id) const { return bar_->FindId(id)->button->GetPosition().x; }
    // A key released over the view.
    void Key(int code) {
        wxKeyEvent up(wxEVT_KEY_UP);
        up.m_keyCode = code;
        up.SetEventObject(view_);
        view_->GetEventHandler()->ProcessEvent(up);
    }

    test_support::TempDir dir_{"qk318-view"};
    ui::ManualClock clock_;
    ui::MessageBoxRecorder boxes_;
    std::string picture_;
    int camera_ = 0;
    std::unique_ptr<DocumentHost> host_;
    std::unique_ptr<CVaranoDoc> doc_;
    CMainFrame* frame_ = nullptr;
    CVaranoView* view_ = nullptr;
    CMainToolbar* bar_ = nullptr;
};

TEST_F(ViewTest, TheFramesAreMadeByNameAndFoundByKind) {
    // Each added at the head: Teach, Make, Camera.
    std::vector<int> ids;
    for (CVaranoInnerFrame* f : view_->GetFrames())
        ids.push_back(f->GetId());
    EXPECT_EQ((std::vector<int>{10003, 10002, 10001}), ids);
    for (int kind = 0; kind < 3; ++kind) {
        CVaranoInnerFrame* frame = view_->GetInnerFrame(kind);
        ASSERT_NE(nullptr, frame);
        EXPECT_EQ(10001 + kind, frame->GetId());
        EXPECT_EQ(view_->GetCameraWnd(), frame->GetCameraWnd());
        for (int other = 0; other < 3; ++other)
            EXPECT_EQ(kind == other, IsInnerFrameOfKind(frame, other));
    }
    EXPECT_EQ(nullptr, CreateInnerFrame("CVaranoInnerBoard"));
    EXPECT_EQ(nullptr, view_->GetInnerFrame(3));
    // The two picture windows of the same number live under different parents.
    EXPECT_EQ(view_, view_->GetPictureWindow(CVaranoView::kRotatedWindow)->GetParent());
}

TEST_F(ViewTest, TheBarShowsTheButtonsOfEachModeInTheirPlaces) {
    CameraReady();
    const wxSize client = bar_->GetClientSize();
    EXPECT_EQ(CMainToolbar::kHeight, client.y);
    EXPECT_EQ(view_->GetClientSize().x, client.x);
    EXPECT_EQ((std::set<UINT>{1450, 1451, 1452, 1471, 1472, 1474, 1456, 1470, 1477, 1463, 1462,
                              1461, 1465, 1466, 1464, 1482}),
              Shown());
    // The mode tabs overlap; the right list is packed from 330, the separators between.
    const int camera = bar_->FindId(1452)->width, make = bar_->FindId(1450)->width;
    EXPECT_EQ(4, X(1452));
    EXPECT_EQ(camera - 1, X(1450));
    EXPECT_EQ(camera + make - 6, X(1451));
    EXPECT_EQ(330 + 6, X(1456));
    EXPECT_EQ(336 + 40 + 6, X(1470));
    EXPECT_EQ(382 + 40, X(1477));
    EXPECT_EQ(542 + 40 + 6, X(1465));
    // Packed from the right edge in list order.
    EXPECT_EQ(client.x - 40, X(1472));
    EXPECT_EQ(client.x - 80, X(1471));
    EXPECT_EQ(client.x - 120, X(1474));
    // The mode's own tab is disabled; a key no button has reads as disabled.
    EXPECT_EQ(2, bar_->GetButtonState(0));
    EXPECT_EQ(0, bar_->GetButtonState(1));
    EXPECT_EQ(2, bar_->GetButtonState(99));

    view_->OnToolbarCommand(1450);
    EXPECT_EQ(1, Mode());
    const std::vector<UINT> ids = boxes_.Ids();
    EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), 3067u)) << "no project open";
    EXPECT_EQ((std::set<UINT>{1450, 1451, 1452, 1472, 1474, 1453, 1454, 1455, 1456, 1477, 1482}),
              Shown());
    EXPECT_EQ(330 + 6, X(1453));
    EXPECT_TRUE(view_->GetInnerFrame(1)->IsShown());
    EXPECT_FALSE(view_->GetCameraWnd()->IsShown());

    view_->OnToolbarCommand(1451);
    EXPECT_EQ(2, Mode());
    EXPECT_EQ((std::set<UINT>{1450, 1451, 1452, 1472, 1474, 1454, 1456, 1477, 1468, 1465, 1466,
                              1464, 1482}),
              Shown());
    EXPECT_EQ(2, bar_->GetButtonState(2));
    EXPECT_EQ(0, bar_->GetButtonState(0));
    EXPECT_EQ(view_->GetInnerFrame(2), view_->GetCurrentFrame());
}

TEST_F(ViewTest, TheBarSlidesOutOfSightAndBack) {
    CameraReady();
    bar_->SlideOut();
    int ticks = 0;
    while (bar_->IsSliding() && ticks < 100) {
        clock_.Advance(20);
        ++ticks;
    }
    EXPECT_EQ(CMainToolbar::kSlideEnd, bar_->GetSlideStep());
    EXPECT_EQ(-38, bar_->GetPosition().y) << "4 pixels stay in view";
    EXPECT_FALSE(bar_->IsBarShown());
    EXPECT_GT(ticks, 5);
    EXPECT_LT(ticks, 15);

    bar_->SlideIn();
    for (ticks = 0; bar_->IsSliding() && ticks < 100; ++ticks)
        clock_.Advance(10);
    EXPECT_EQ(0, bar_->GetPosition().y);
    EXPECT_TRUE(bar_->IsBarShown());

    // Told to slide out after a slide that ended at step 38: out of sight at the first tick.
    ui::SendMessage(ui::HandleOf(bar_), WM_TOOLBAR_SLIDE_OUT);
    clock_.Advance(10);
    EXPECT_TRUE(bar_->IsSliding());
    clock_.Advance(20);
    EXPECT_FALSE(bar_->IsSliding());
    EXPECT_EQ(-38, bar_->GetPosition().y);

    // A switch to Make mode during a slide-out leaves the bar in its place.
    bar_->SlideIn();
    for (ticks = 0; bar_->IsSliding() && ticks < 100; ++ticks)
        clock_.Advance(10);
    bar_->SlideOut();
    clock_.Advance(40);
    EXPECT_LT(bar_->GetPosition().y, 0);
    doc_->SetWorkMode(1);
    clock_.Advance(20);
    EXPECT_FALSE(bar_->IsSliding());
    EXPECT_TRUE(bar_->IsBarShown());
    EXPECT_EQ(0, bar_->GetPosition().y);
    clock_.Advance(200);
    EXPECT_EQ(0, bar_->GetPosition().y);
}

TEST_F(ViewTest, ThePointerSlidesTheUnpinnedBarAwayAndItsEdgeBringsItBack) {
    CameraReady();
    auto move = [&](wxWindow* target, wxPoint at) {
        wxMouseEvent motion(wxEVT_MOTION);
        motion.SetPosition(at);
        motion.SetEventObject(target);
        target->GetEventHandler()->ProcessEvent(motion);
    };
    move(view_->GetCameraWnd(), wxPoint(200, 200));
    EXPECT_TRUE(bar_->IsSliding());
    clock_.Advance(1000);
    EXPECT_EQ(-38, bar_->GetPosition().y);
    move(view_, wxPoint(300, 3));
    EXPECT_TRUE(bar_->IsBarShown());
    clock_.Advance(1000);
    EXPECT_EQ(0, bar_->GetPosition().y);
    // Pinned, it stays.
    view_->OnToolbarCommand(1471);
    EXPECT_EQ(1, doc_->GetToolbarPinned());
    move(view_->GetCameraWnd(), wxPoint(200, 200));
    EXPECT_FALSE(bar_->IsSliding());
}

TEST_F(ViewTest, ZoomStopsAtTenAndAtNothing) {
    CameraReady();
    // The bar's buttons post their ids to the view; the pin sends its own at once.
    auto click = [&](UINT id) {
        wxCommandEvent e(wxEVT_BUTTON, int(id));
        e.SetEventObject(bar_->FindId(id)->button);
        bar_->GetEventHandler()->ProcessEvent(e);
    };
    click(1465);
    EXPECT_EQ(0, doc_->GetZoomLevel());
    test_support::PumpEvents();
    EXPECT_EQ(1, doc_->GetZoomLevel());
    click(1466);
    test_support::PumpEvents();
    EXPECT_EQ(0, doc_->GetZoomLevel());
    bar_->EnableButton(21, TRUE);
    click(1471);
    EXPECT_EQ(1, doc_->GetToolbarPinned());

    for (int i = 0; i < 11; ++i)
        view_->OnToolbarCommand(1465);
    EXPECT_EQ(10, doc_->GetZoomLevel());
    EXPECT_EQ(10, view_->GetCameraWnd()->GraphManager().GetZoomLevel());
    EXPECT_EQ(2, bar_->GetButtonState(15));
    EXPECT_EQ(0, bar_->GetButtonState(16));
    for (int i = 0; i < 9; ++i)
        view_->OnToolbarCommand(1466);
    EXPECT_EQ(1, doc_->GetZoomLevel());
    EXPECT_EQ(0, bar_->GetButtonState(16));
    EXPECT_EQ(0, bar_->GetButtonState(15));
    view_->OnToolbarCommand(1466);
    EXPECT_EQ(0, doc_->GetZoomLevel());
    EXPECT_EQ(2, bar_->GetButtonState(16));

    // The keys and the wheel are the same tools.
    Key('+');
    Key(WXK_NUMPAD_ADD);
    EXPECT_EQ(2, doc_->GetZoomLevel());
    Key('-');
    EXPECT_EQ(1, doc_->GetZoomLevel());
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = 120;
    wheel.SetEventObject(view_);
    view_->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_EQ(2, doc_->GetZoomLevel());
    // A layout re-applies the graph's level.
    frame_->SetSize(0, 0, 1100, 800);
    Settle();
    EXPECT_EQ(2, view_->GetCameraWnd()->GraphManager().GetZoomLevel());
    // Keys act in Camera mode only.
    doc_->SetWorkMode(1);
    Key('+');
    EXPECT_EQ(2, doc_->GetZoomLevel());
}

TEST_F(ViewTest, TurnsFollowTheTableAndSurviveAResize) {
    CameraReady();
    // Kinds: a quarter forward (32811), back (32812), a half (32813).
    const int expected[4][3] = {{90, 270, 180}, {180, 0, 270}, {270, 90, 0}, {0, 180, 90}};
    for (int from = 0; from < 4; ++from)
        for (int kind = 0; kind < 3; ++kind) {
            doc_->SetRotation(from * 90);
            view_->OnCommand(32811 + UINT(kind));
            EXPECT_EQ(expected[from][kind], doc_->GetRotation())
                << "from " << from * 90 << " kind " << kind;
        }
    doc_->SetRotation(0);
    view_->OnToolbarCommand(1464);
    EXPECT_EQ(90, doc_->GetRotation());
    EXPECT_EQ(1, view_->GetLayoutStep());
    CVideoDraw* rotated = view_->GetPictureWindow(CVaranoView::kRotatedWindow);
    EXPECT_TRUE(rotated->IsShown());
    EXPECT_FALSE(view_->GetCameraWnd()->IsShown());
    EXPECT_TRUE(ui::HasTimer(ui::HandleOf(view_), 6));

    frame_->SetSize(0, 0, 1100, 820);
    Settle();
    EXPECT_EQ(90, doc_->GetRotation());
    EXPECT_TRUE(rotated->IsShown());
    EXPECT_FALSE(view_->GetCameraWnd()->IsShown());

    // The turned frame is the camera's frame turned by the picture class. The picture camera's
    // sensor has a few noisy pixels that change from frame to frame; anything else (a turn the
    // other way, a mirror, a shift) changes nearly every byte.
    auto grab = [&](CDibImage& frame) {
        int w = 0, h = 0;
        BYTE* bits = nullptr;
        if (!view_->GetCameraWnd()->GetCurrentFrame(&w, &h, &bits))
            return false;
        std::unique_ptr<BYTE[]> owned(bits);
        return frame.CreateFromBits(bits, w, h, 24, nullptr) != FALSE;
    };
    CDibImage grabbed, turned;
    ASSERT_TRUE(grab(grabbed));
    ASSERT_TRUE(rotated->TakeLiveFrame(turned));
    EXPECT_EQ(grabbed.GetHeight(), turned.GetWidth());
    grabbed.RotateRight();
    ASSERT_EQ(grabbed.GetWidth(), turned.GetWidth());
    ASSERT_EQ(grabbed.GetHeight(), turned.GetHeight());
    const int bytes = grabbed.GetStride() * grabbed.GetHeight();
    int differing = 0;
    for (int i = 0; i < bytes; ++i)
        differing += grabbed.GetBits()[i] != turned.GetBits()[i];
    EXPECT_LT(differing, bytes / 1000);

    // Turned right, the red quarter (bottom left) is at the top left, the blue one (top left) at
    // the top right. Taller than the view, the picture reaches past its window, which a drag
    // moves it in.
    ASSERT_EQ(1, doc_->GetOverflow());
    const wxRect at = rotated->GetRect();
    const wxRect picture = rotated->TurnedPictureRect();
    EXPECT_GT(picture.height, at.height);
    const wxPoint redAt(at.x + picture.x + picture.width / 4, at.y + at.height * 3 / 8);
    const wxPoint blueAt(at.x + picture.x + picture.width * 3 / 4, at.y + at.height * 3 / 8);
    auto near = [](COLORREF c, int r, int g, int b) {
        return std::abs(GetRValue(c) - r) < 60 && std::abs(GetGValue(c) - g) < 60 &&
               std::abs(GetBValue(c) - b) < 60;
    };
    EXPECT_TRUE(test_support::PumpUntil([&] {
        clock_.Advance(200);
        const ui::Dib shot = test_support::GrabWindow(view_);
        return !shot.IsEmpty() && near(shot.GetPixel(redAt.x, redAt.y), 255, 0, 0) &&
               near(shot.GetPixel(blueAt.x, blueAt.y), 0, 0, 255);
    }));

    // Reset: the live picture again.
    view_->OnCommand(32787);
    EXPECT_EQ(0, doc_->GetRotation());
    EXPECT_FALSE(rotated->IsShown());
    EXPECT_TRUE(view_->GetCameraWnd()->IsShown());
}

TEST_F(ViewTest, TheBarMovesOnceASecondWithItsEdgeBitmaps) {
    const ui::Dib topArrow = ui::LoadBitmap(613), bottomArrow = ui::LoadBitmap(876);
    ButtonCtrl* edge = bar_->FindId(1472)->button;
    EXPECT_EQ(0, test_support::ShowsWithin(edge, topArrow));
    view_->OnToolbarCommand(1472);
    view_->OnToolbarCommand(1472);
    EXPECT_EQ(0, doc_->GetToolbarTop()) << "the second request within a second is dropped";
    EXPECT_EQ(view_->GetClientSize().y - CMainToolbar::kHeight, bar_->GetPosition().y);
    EXPECT_EQ(0, test_support::ShowsWithin(edge, bottomArrow));
    clock_.Advance(1000);
    view_->OnToolbarCommand(1472);
    EXPECT_EQ(1, doc_->GetToolbarTop());
    EXPECT_EQ(0, bar_->GetPosition().y);
}

TEST_F(ViewTest, CommandsAreEnabledByModeAndState) {
    auto enabled = [&](UINT command) {
        bool on = false, checked = false;
        view_->GetCommandState(command, &on, &checked);
        return on;
    };
    EXPECT_TRUE(enabled(32800));
    EXPECT_FALSE(enabled(32801));
    view_->OnCommand(32800);
    EXPECT_EQ(2, doc_->GetResolutionMode());
    EXPECT_FALSE(enabled(32800));
    EXPECT_TRUE(enabled(32801));
    EXPECT_FALSE(enabled(32802)) << "Camera mode from Camera mode";
    EXPECT_FALSE(enabled(57601));
    // Make mode sets the resolution back and allows neither.
    view_->OnToolbarCommand(1450);
    EXPECT_EQ(1, doc_->GetResolutionMode());
    EXPECT_FALSE(enabled(32800));
    EXPECT_FALSE(enabled(32801));
    EXPECT_FALSE(enabled(32811));
    EXPECT_TRUE(enabled(57600));
    EXPECT_TRUE(enabled(57601));
    EXPECT_FALSE(enabled(57603)) << "nothing modified";
}

TEST_F(ViewTest, CameraToolsWaitForTheCameraAndFreezeEndsWithCameraMode) {
    // Any message while the camera is not ready disables its tools.
    wxSizeEvent size(view_->GetSize());
    size.SetEventObject(view_);
    view_->GetEventHandler()->ProcessEvent(size);
    for (int key : {11, 13, 20, 27, 14})
        EXPECT_EQ(2, bar_->GetButtonState(key)) << key;
    Key(WXK_F5);
    EXPECT_EQ(1, view_->IsPreviewRunning()) << "F5 waits for the camera too";
    // A board over the live picture holds the camera's timer back.
    ui::SendMessage(ui::HandleOf(view_), WM_BOARD_SHOWN, 1, 0);
    CameraReady();
    EXPECT_FALSE(doc_->GetCameraReady());
    ui::SendMessage(ui::HandleOf(view_), WM_BOARD_SHOWN, 0, 0);
    CameraReady();
    EXPECT_TRUE(doc_->GetCameraReady());
    for (int key : {11, 13, 20, 27, 14})
        EXPECT_EQ(0, bar_->GetButtonState(key)) << key;

    Key(WXK_F5);
    EXPECT_EQ(0, view_->IsPreviewRunning());
    EXPECT_EQ(1, bar_->GetButtonState(13));
    EXPECT_EQ(2, bar_->GetButtonState(12)) << "no still of a frozen picture";
    EXPECT_EQ(2, view_->GetCameraWnd()->GraphManager().GetCameraState());
    // Leaving Camera mode lets the picture run again.
    view_->OnToolbarCommand(1450);
    EXPECT_EQ(1, view_->IsPreviewRunning());
    EXPECT_EQ(0, bar_->GetButtonCheck(13));
    EXPECT_EQ(1, view_->GetCameraWnd()->GraphManager().GetCameraState());
}

// The keys reach the view after a click on a tool that a freeze then disables: a button that
// had taken the keyboard and was disabled would swallow the second F5.
TEST_F(ViewTest, FiveFreezesAndUnfreezesAfterAToolBarClick) {
    CameraReady();
    wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(view_));
    ASSERT_NE(nullptr, top);
    top->Raise();
    view_->SetFocus();
    ASSERT_TRUE(test_support::PumpUntil([&] { return top->IsActive(); }));
    wxUIActionSimulator input;
    ButtonCtrl* focus = bar_->FindId(1462)->button; // the still picture, disabled while frozen
    ASSERT_TRUE(test_support::PumpUntil([&] { return focus->IsShownOnScreen(); }));
    input.MouseMove(focus->ClientToScreen(wxPoint(10, 10)));
    input.MouseClick();
    test_support::PumpEvents();
    CameraReady();
    EXPECT_NE(wxWindow::FindFocus(), focus);
    for (int running : {0, 1, 0, 1}) {
        input.Char(WXK_F5);
        EXPECT_TRUE(test_support::PumpUntil([&] { return view_->IsPreviewRunning() == running; }))
            << "F5 to " << (running ? "run" : "freeze");
        EXPECT_EQ(running ? 0 : 2, bar_->GetButtonState(12));
    }
}

// Leaving Camera mode with the live picture focused (as after the start) hands the keys to the
// new mode's window at once, before another event is read: keys typed ahead (Tab right after
// View > Make Mode) went to nobody while the hidden picture kept the focus.
TEST_F(ViewTest, LeavingCameraModeGivesTheKeysToTheNewModeAtOnce) {
    CameraReady();
    wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(view_));
    ASSERT_NE(nullptr, top);
    top->Raise();
    ASSERT_TRUE(test_support::PumpUntil([&] { return top->IsActive(); }));
    wxWindow* picture = view_->GetCameraWnd();
    for (const auto& [command, mode] : {std::pair{1450u, "Make"}, std::pair{1451u, "Teach"}}) {
        SCOPED_TRACE(mode);
        view_->OnToolbarCommand(1452);
        picture->SetFocus();
        ASSERT_TRUE(test_support::PumpUntil([&] { return wxWindow::FindFocus() == picture; }));
        view_->OnToolbarCommand(command);
        wxWindow* focused = wxWindow::FindFocus();
        ASSERT_NE(nullptr, focused);
        EXPECT_NE(picture, focused);
        EXPECT_TRUE(focused->IsShownOnScreen());
        EXPECT_TRUE(view_->IsDescendant(focused));
    }
}

// A changed display restarts the picture at the resolution the user chose.
TEST_F(ViewTest, ADisplayChangeKeepsTheChosenResolution) {
    CCameraGraphManager& graph = view_->GetCameraWnd()->GraphManager();
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0, w = 0, h = 0;
    graph.GetCaptureSize(&w1, &h1);
    view_->OnCommand(32800);
    graph.GetCaptureSize(&w2, &h2);
    ASSERT_NE(w1, w2);
    wxDisplayChangedEvent changed;
    changed.SetEventObject(frame_);
    frame_->GetEventHandler()->ProcessEvent(changed);
    graph.GetCaptureSize(&w, &h);
    EXPECT_EQ(w2, w);
    EXPECT_EQ(h2, h);
    EXPECT_EQ(1, graph.GetCameraState());
    EXPECT_TRUE(boxes_.Ids().empty() || boxes_.Ids().back() != 2002);
}

TEST_F(ViewTest, DecliningTheSaveStillEntersTeachMode) {
    CameraReady();
    // A project whose folder is gone cannot be saved.
    const std::string folder = dir_.path() + "/gone";
    ASSERT_EQ(S_OK, doc_->GetProjectXml().CreateProject("Lesson", "Lesson.ndb", folder));
    doc_->SetProjectPaths(folder + "/Lesson.nvp");
    doc_->SetModifiedFlag(TRUE);
    boxes_.Clear();
    boxes_.Answer({IDOK, IDCANCEL, IDOK});
    DriveModalDialogs();
    view_->OnToolbarCommand(1451);
    const std::vector<UINT> ids = boxes_.Ids();
    EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), 3064u)) << testing::PrintToString(ids);
    EXPECT_EQ(2, Mode());
    EXPECT_TRUE(view_->GetInnerFrame(2)->IsShown());
    EXPECT_EQ(0, bar_->GetButtonState(15));
    EXPECT_EQ(2, bar_->GetButtonState(16));
}

TEST_F(ViewTest, CompareWindowsSitSideBySide) {
    CameraReady();
    view_->OnToolbarCommand(1470);
    ASSERT_EQ(1, doc_->GetCompareView());
    const wxSize client = view_->GetClientSize();
    CVideoDraw* left = view_->GetPictureWindow(CVaranoView::kLeftCompare);
    CVideoDraw* right = view_->GetPictureWindow(CVaranoView::kRightCompare);
    EXPECT_TRUE(left->IsShown());
    EXPECT_TRUE(right->IsShown());
    EXPECT_FALSE(view_->GetCameraWnd()->IsShown());
    EXPECT_EQ(0, left->GetPosition().x);
    EXPECT_EQ(client.x / 2, right->GetPosition().x);
    const int h = left->GetSize().y;
    EXPECT_EQ((client.y - h) / 2 + 4, left->GetPosition().y) << "unpinned";
    EXPECT_TRUE(right->HasStill());
    EXPECT_EQ(1, bar_->GetButtonState(20));
    EXPECT_EQ(2, bar_->GetButtonState(13));
    EXPECT_EQ(2, bar_->GetButtonState(14));
    // Pinned, the windows make room for the whole bar; the rebuild keeps the kept picture.
    view_->OnToolbarCommand(1471);
    test_support::PumpEvents();
    EXPECT_EQ((client.y - h) / 2 + 42, left->GetPosition().y);
    EXPECT_TRUE(right->HasStill());
    view_->OnToolbarCommand(1470);
    EXPECT_FALSE(left->IsShown());
    EXPECT_TRUE(view_->GetCameraWnd()->IsShown());
    EXPECT_EQ(0, bar_->GetButtonState(13));
}

// The frame sized through the X server, as a window manager maximises and restores it (a bare
// server has none): the toolkit hears of the new size while it allocates its windows.
void SizeFrame(wxFrame* frame, const wxRect& to) {
    frame->SetTitle("sized through X");
    std::string id;
    ASSERT_TRUE(test_support::PumpUntil([&] {
        id = test_support::RunOutput("xdotool search --onlyvisible --name '^sized through X$'");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
            id.pop_back();
        return !id.empty() && id.find('\n') == std::string::npos;
    }));
    test_support::Xdotool("windowmove " + id + " " + std::to_string(to.x) + " " +
                          std::to_string(to.y) + " windowsize " + id + " " +
                          std::to_string(to.width) + " " + std::to_string(to.height));
    ASSERT_TRUE(test_support::PumpUntil([&] { return frame->GetRect() == to; }));
    test_support::PumpEvents();
}

// Within what the screen's colour depth and the camera's noise leave of a colour.
bool Near(COLORREF c, COLORREF want) {
    return std::abs(GetRValue(c) - GetRValue(want)) <= 60 &&
           std::abs(GetGValue(c) - GetGValue(want)) <= 60 &&
           std::abs(GetBValue(c) - GetBValue(want)) <= 60;
}

wxRect ToWx(const RECT& r) {
    return wxRect(int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top));
}

// Presses are taken from the windows before they act on them: only where a press lands counts.
class PressTest : public ViewTest {
protected:
    void Watch(wxWindow* window) {
        window->Bind(wxEVT_LEFT_DOWN, [this, window](wxMouseEvent&) { hit_ = window; });
        window->Bind(wxEVT_LEFT_UP, [](wxMouseEvent&) {});
        window->Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent&) {});
    }
    void WatchAll() {
        Watch(bar_);
        for (UINT id = 1450; id <= 1482; ++id)
            if (const CMainToolbar::ButtonEntry* e = bar_->FindId(id))
                Watch(e->button);
        pictures_ = {view_->GetCameraWnd()};
        for (int id :
             {CVaranoView::kRotatedWindow, CVaranoView::kLeftCompare, CVaranoView::kRightCompare})
            pictures_.push_back(view_->GetPictureWindow(id));
        for (wxWindow* picture : pictures_)
            Watch(picture);
    }
    // A picture has a window of its own on the X server, the bar none: the toolkit cuts the bar
    // out of a picture's window as it lays out its windows for the next frame, not as the bar is
    // raised, and until then a press there reaches the picture, as the screen shows it. Waits for
    // the server to find the bar in the middle of where it lies over each shown picture.
    void WaitForBarOnTop() {
        if (!bar_->IsShownOnScreen())
            return;
        const wxRect bar = bar_->GetScreenRect();
        for (wxWindow* picture : pictures_) {
            const wxRect over = bar.Intersect(picture->GetScreenRect());
            if (!picture->IsShownOnScreen() || over.IsEmpty())
                continue;
            test_support::Xdotool("mousemove " + std::to_string(over.x + over.width / 2) + " " +
                                  std::to_string(over.y + over.height / 2));
            test_support::PumpUntil([&] { return ui::IsUnderPointer(bar_); }, 10);
        }
    }
    // The window a real press at the screen point reached.
    wxWindow* PressAt(wxPoint at) {
        hit_ = nullptr;
        test_support::Xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) +
                              " click 1");
        test_support::PumpUntil([&] { return hit_ != nullptr; }, 5);
        return hit_;
    }
    // Whether a press at the screen point falls on a disabled button of the bar, which takes none.
    bool OverDisabledButton(wxPoint at) const {
        for (wxWindow* child : bar_->GetChildren())
            if (child->IsShown() && !child->IsEnabled() && child->GetScreenRect().Contains(at))
                return true;
        return false;
    }
    // The bar's pieces its presses missed: "button <id>" or "bar at <x>".
    std::vector<std::string> BarMisses() {
        WaitForBarOnTop();
        std::vector<std::string> missed;
        for (UINT id = 1450; id <= 1482; ++id) {
            const CMainToolbar::ButtonEntry* e = bar_->FindId(id);
            if (e == nullptr || !e->button->IsShown() || !e->button->IsEnabled())
                continue;
            if (PressAt(e->button->GetScreenRect().GetPosition() +
                        wxPoint(e->width / 2, e->height / 2)) != e->button)
                missed.push_back("button " + std::to_string(id));
        }
        // Between the buttons and over them, across the whole bar.
        const wxRect bar = bar_->GetScreenRect();
        for (int x = 8; x < bar.width; x += 48) {
            const wxPoint at(bar.x + x, bar.y + bar.height / 2);
            if (OverDisabledButton(at))
                continue;
            wxWindow* got = PressAt(at);
            while (got != nullptr && got != bar_)
                got = got->GetParent();
            if (got != bar_)
                missed.push_back("bar at " + std::to_string(x));
        }
        return missed;
    }

    std::vector<wxWindow*> pictures_;
    wxWindow* hit_ = nullptr;
};

TEST_F(PressTest, CompareViewFollowsMaximiseRestoreAndFullScreen) {
    CameraReady();
    WatchAll();
    CVideoDraw* left = view_->GetPictureWindow(CVaranoView::kLeftCompare);
    CVideoDraw* right = view_->GetPictureWindow(CVaranoView::kRightCompare);
    CCameraWnd* camera = view_->GetCameraWnd();
    // Both halves fill half the view each, side by side inside it, and show the page: the blue
    // quarter at the top left of each, the white one at the bottom right.
    auto expectHalves = [&](const char* when) {
        SCOPED_TRACE(when);
        const wxSize client = view_->GetClientSize();
        const ViewLayout layout(view_->LayoutState());
        EXPECT_EQ(ToWx(layout.LeftCompare()), left->GetRect());
        EXPECT_EQ(ToWx(layout.RightCompare()), right->GetRect());
        EXPECT_EQ(client.x / 2, left->GetSize().x);
        EXPECT_EQ(client.x / 2, right->GetPosition().x);
        EXPECT_LE(right->GetRect().GetRight(), client.x - 1) << "cut off";
        EXPECT_TRUE(left->IsShown() && right->IsShown());
        EXPECT_FALSE(camera->IsShown());
        // Read back from the screen at each half's corners: a window the toolkit left at its old
        // place shows something else there (the other half, or white).
        EXPECT_TRUE(test_support::PumpUntil(
            [&] {
                clock_.Advance(200);
                for (CVideoDraw* half : {left, right}) {
                    const ui::Dib shot = test_support::GrabWindow(half);
                    const wxSize size = half->GetSize();
                    if (shot.IsEmpty() || !Near(shot.GetPixel(3, size.y / 4), RGB(0, 0, 255)) ||
                        !Near(shot.GetPixel(size.x - 4, size.y / 4), RGB(0, 255, 0)) ||
                        !Near(shot.GetPixel(3, size.y * 3 / 4), RGB(255, 0, 0)) ||
                        !Near(shot.GetPixel(size.x - 4, size.y * 3 / 4), RGB(255, 255, 255)))
                        return false;
                }
                return true;
            },
            10));
    };
    // The live picture at the view's size now, under the bar.
    auto expectLivePicture = [&](const char* when) {
        SCOPED_TRACE(when);
        const wxSize client = view_->GetClientSize();
        const RECT fit = FitCameraRect(
            camera->GraphManager().GetLargestWidth(), camera->GraphManager().GetLargestHeight(),
            client.x, client.y, doc_->GetToolbarPinned() ? 0 : -1, doc_->GetToolbarTop() == 1);
        EXPECT_TRUE(camera->IsShown());
        EXPECT_FALSE(left->IsShown() || right->IsShown());
        EXPECT_EQ(ToWx(fit), camera->GetRect());
        EXPECT_EQ(client.x, bar_->GetSize().x);
        EXPECT_TRUE(test_support::PumpUntil(
            [&] {
                const ui::Dib shot = test_support::GrabWindow(camera);
                const wxSize size = camera->GetSize();
                return !shot.IsEmpty() &&
                       Near(shot.GetPixel(size.x / 4, size.y / 4), RGB(0, 0, 255)) &&
                       Near(shot.GetPixel(size.x - 4, size.y / 4), RGB(0, 255, 0)) &&
                       Near(shot.GetPixel(size.x / 4, size.y - 4), RGB(255, 0, 0)) &&
                       Near(shot.GetPixel(size.x - 4, size.y - 4), RGB(255, 255, 255));
            },
            10));
        // The bar over it answers presses, its mode tabs included.
        EXPECT_EQ(std::vector<std::string>{}, BarMisses());
    };

    const wxRect windowed = frame_->GetRect();
    view_->OnToolbarCommand(1470);
    ASSERT_EQ(1, doc_->GetCompareView());
    expectHalves("entered");
    SizeFrame(frame_, wxRect(0, 0, 1280, 1024));
    Settle();
    expectHalves("maximised");
    SizeFrame(frame_, windowed);
    Settle();
    expectHalves("restored");
    view_->OnToolbarCommand(1474);
    ASSERT_TRUE(test_support::PumpUntil([&] { return view_->GetSize() == wxSize(1280, 1024); }));
    Settle();
    expectHalves("full screen");
    EXPECT_EQ(640, left->GetSize().x);
    view_->OnToolbarCommand(1470);
    Settle();
    expectLivePicture("left in full screen");
    view_->OnToolbarCommand(1474);
    ASSERT_TRUE(test_support::PumpUntil([&] { return frame_->GetRect() == windowed; }));
    Settle();
    expectLivePicture("full screen left");
}

TEST_F(PressTest, TheWholeBarAnswersPressesAfterEveryQuarterTurn) {
    CameraReady();
    WatchAll();
    CVideoDraw* rotated = view_->GetPictureWindow(CVaranoView::kRotatedWindow);
    // The bar's skin between the mode tabs and the buttons as the screen shows it once the picture
    // has taken its frames, with the pointer away from the window.
    auto skin = [&] {
        test_support::Xdotool("mousemove 1270 1015");
        for (int tick = 0; tick < 5; ++tick) {
            clock_.Advance(200);
            test_support::PumpEvents();
        }
        const ui::Dib shot = test_support::GrabWindow(bar_);
        std::vector<COLORREF> pixels;
        for (int x = 240; x < 325; x += 4)
            pixels.push_back(shot.IsEmpty() ? 0 : shot.GetPixel(x, CMainToolbar::kHeight / 2));
        return pixels;
    };
    test_support::PumpEvents();
    ASSERT_TRUE(BarMisses().empty()) << "upright";
    const std::vector<COLORREF> upright = skin();
    for (const int angle : {90, 180, 270, 0}) {
        view_->OnToolbarCommand(1464);
        ASSERT_EQ(angle, doc_->GetRotation());
        test_support::PumpEvents();
        EXPECT_EQ(std::vector<std::string>{}, BarMisses()) << "turned " << angle;
        // The turned picture's frames are not drawn over the bar: it shows itself as upright.
        EXPECT_EQ(upright, skin()) << "turned " << angle;
        if (angle == 0)
            continue;
        // The turned picture keeps its placed size and lies below the bar; taller than its room,
        // it is moved, not enlarged.
        const ViewLayout layout(view_->LayoutState());
        const TurnedPlacement placed = layout.Turned();
        EXPECT_EQ(ToWx(placed.window), rotated->GetRect()) << angle;
        EXPECT_EQ(ToWx(placed.picture), rotated->TurnedPictureRect()) << angle;
        const wxRect turned = rotated->TurnedPictureRect();
        const PicturePlacement part =
            PlacePicture(view_->GetClientSize().x, view_->GetClientSize().y,
                         view_->LayoutState().captureWidth, angle, true, true);
        EXPECT_EQ(part.rect.right - part.rect.left, turned.width) << angle;
        EXPECT_EQ(part.rect.bottom - part.rect.top, turned.height) << angle;
        // Each quarter of the page shows where its turn puts it, the whole width of the picture
        // inside the window: at 90 the red quarter (bottom left) comes to the top left.
        const cv::Point quarters[4] = {{1, 1}, {3, 1}, {1, 3}, {3, 3}};
        const COLORREF colours[4] = {RGB(0, 0, 255), RGB(0, 255, 0), RGB(255, 0, 0),
                                     RGB(255, 255, 255)};
        const int from90[4] = {2, 0, 3, 1}, from180[4] = {3, 2, 1, 0}, from270[4] = {1, 3, 0, 2};
        const int* order = angle == 90 ? from90 : angle == 180 ? from180 : from270;
        EXPECT_TRUE(test_support::PumpUntil([&] {
            clock_.Advance(200);
            const ui::Dib shot = test_support::GrabWindow(rotated);
            if (shot.IsEmpty())
                return false;
            for (int q = 0; q < 4; ++q) {
                const int x = turned.x + turned.width * quarters[q].x / 4;
                const int y = std::clamp(turned.y + turned.height * quarters[q].y / 4, 0,
                                         rotated->GetSize().y - 1);
                if (!Near(shot.GetPixel(x, y), colours[order[q]]))
                    return false;
            }
            return true;
        })) << angle;
    }
}

TEST_F(ViewTest, ADraggedCompareHalfStaysWhereItWasLetGo) {
    CameraReady();
    view_->OnToolbarCommand(1470);
    ASSERT_EQ(1, doc_->GetCompareView());
    CVideoDraw* left = view_->GetPictureWindow(CVaranoView::kLeftCompare);
    CVideoDraw* right = view_->GetPictureWindow(CVaranoView::kRightCompare);
    // The window stores where it was let go in the document, then tells the view which half.
    doc_->SetMovedPosition(30, -20);
    ui::SendMessage(ui::HandleOf(view_), WM_PICTURE_MOVED, 1, 0);
    EXPECT_EQ(30, left->GetMovedOffset().x);
    EXPECT_EQ(-20, left->GetMovedOffset().y);
    EXPECT_EQ(0, right->GetMovedOffset().x);
    doc_->SetMovedPosition(-5, 7);
    ui::SendMessage(ui::HandleOf(view_), WM_PICTURE_MOVED, 0, 0);
    EXPECT_EQ(-5, right->GetMovedOffset().x);
    EXPECT_EQ(7, right->GetMovedOffset().y);
    EXPECT_EQ(30, left->GetMovedOffset().x);
    // A new compare view starts with both halves in their places.
    view_->OnToolbarCommand(1470);
    view_->OnToolbarCommand(1470);
    EXPECT_EQ(0, left->GetMovedOffset().x);
    EXPECT_EQ(0, right->GetMovedOffset().y);
}

TEST_F(ViewTest, AnImportNameIsAskedAgainWithTheReason) {
    for (const UINT reason : {3061u, 3071u})
        for (const bool ok : {true, false}) {
            SCOPED_TRACE(std::to_string(reason) + (ok ? " OK" : " Cancel"));
            std::string name = "../Lesson";
            std::string said, offered, title;
            wxTheApp->CallAfter([&] {
                for (wxWindow* window : wxTopLevelWindows)
                    if (auto* ask = dynamic_cast<CMessageInputDlg*>(window)) {
                        said = ask->Prompt()->GetLabel().ToStdString();
                        offered = ask->Field()->GetValue().ToStdString();
                        title = ask->GetTitle().ToStdString();
                        ask->Field()->ChangeValue("Lesson 2");
                        wxCommandEvent press(wxEVT_BUTTON, ok ? IDOK : IDCANCEL);
                        (ok ? ask->OkButton() : ask->CancelButton())
                            ->GetEventHandler()
                            ->ProcessEvent(press);
                    }
            });
            EXPECT_EQ(ok, seams::AskImportName(frame_, name, reason));
            EXPECT_EQ(ui::LoadString(reason), said);
            EXPECT_EQ(ui::LoadString(3060), title);
            EXPECT_EQ("../Lesson", offered);
            EXPECT_EQ(ok ? "Lesson 2" : "../Lesson", name);
        }
}

// Sets an environment variable (unsets it for null) for the object's life.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value);
    }
    ~EnvironmentValue() { Set(old_ ? old_->c_str() : nullptr); }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    void Set(const char* value) {
        if (value != nullptr)
            setenv(name_.c_str(), value, 1);
        else
            unsetenv(name_.c_str());
    }
    std::string name_;
    std::optional<std::string> old_;
};

// The File menu's project boxes: Export with no project open says so and neither asks for a
// folder nor writes anything; Open and Import start in the projects folder under titles of their
// own, made when a fresh home has none yet; with a project, Export asks for a folder and starts
// on the desktop, as its words say. Print Setup opens the toolkit's page setup.
TEST_F(ViewTest, TheFileMenusBoxesStartWhereTheySayAndExportNeedsAProject) {
    const std::string home = dir_.path() + "/home";
    fs::create_directories(home);
    EnvironmentValue homeValue("HOME", home.c_str());
    EnvironmentValue configValue("XDG_CONFIG_HOME", nullptr);
    // A fresh installation: no projects folder yet.
    const std::string install = dir_.path() + "/install";
    ASSERT_TRUE(CVaranoDoc::WriteRegistryValue("InstallPath", install));
    SetMainDoc(nullptr);
    doc_ = std::make_unique<CVaranoDoc>(*host_);
    SetMainDoc(doc_.get());

    ui::ScriptedFileDialogs dialogs;
    const auto menu = [&](UINT command) {
        wxCommandEvent event(wxEVT_MENU, ui::ToolkitCommandId(command));
        frame_->GetEventHandler()->ProcessEvent(event);
    };
    boxes_.Clear();
    menu(32819);
    EXPECT_EQ(std::vector<UINT>{3067}, boxes_.Ids());
    EXPECT_TRUE(dialogs.Requests().empty());

    const std::string projects = install + "/Project";
    ASSERT_FALSE(fs::exists(projects));
    menu(32817);
    EXPECT_TRUE(fs::is_directory(projects)) << "the box would start above it";
    fs::remove(projects);
    // Open is greyed in Camera mode, and so is its shortcut; the other modes have it.
    menu(CVaranoDoc::ID_FILE_OPEN);
    EXPECT_EQ(1u, dialogs.Requests().size());
    doc_->SetWorkMode(1);
    menu(CVaranoDoc::ID_FILE_OPEN);
    doc_->SetWorkMode(0);
    EXPECT_TRUE(fs::is_directory(projects));
    ASSERT_EQ(2u, dialogs.Requests().size());
    EXPECT_EQ("Import Project", dialogs.Requests()[0].title);
    EXPECT_EQ(projects, dialogs.Requests()[0].initial_dir);
    EXPECT_EQ("Open project", dialogs.Requests()[1].title);
    EXPECT_EQ(projects, dialogs.Requests()[1].initial_dir);

    const std::string folder = dir_.path() + "/Lesson";
    ASSERT_EQ(S_OK, doc_->GetProjectXml().CreateProject("Lesson", "Lesson.ndb", folder));
    doc_->SetProjectPaths(folder + "/Lesson.nvp");
    // The desktop folder: the one the user's folder list names, else ~/Desktop, else home.
    const struct {
        const char* folders;  // made under home
        const char* listed;   // the user-dirs file's line, or none
        const char* expected; // under home
    } cases[] = {
        {"", nullptr, ""},
        {"Desktop", nullptr, "/Desktop"},
        {"Desktop", "# XDG_DESKTOP_DIR=\"$HOME/Old\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"",
         "/Desktop"},
        {"Desktop Bureau", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"", "/Bureau"},
        {"Desktop", "XDG_DESKTOP_DIR=\"$HOME/Gone\"", "/Desktop"},
        {"Elsewhere", "XDG_DESKTOP_DIR=\"HOME/Elsewhere\"", ""},
    };
    size_t requests = dialogs.Requests().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folders);
        fs::remove_all(home);
        fs::create_directories(home + "/.config");
        std::istringstream folders(c.folders);
        for (std::string name; folders >> name;)
            fs::create_directories(home + "/" + name);
        if (c.listed != nullptr)
            std::ofstream(home + "/.config/user-dirs.dirs") << c.listed << "\n";
        boxes_.Clear();
        menu(32819);
        ASSERT_EQ(++requests, dialogs.Requests().size());
        EXPECT_EQ(ui::FileDialogKind::Folder, dialogs.Requests().back().kind);
        EXPECT_EQ(home + c.expected, dialogs.Requests().back().initial_dir);
        EXPECT_TRUE(boxes_.Ids().empty()) << "cancelled: nothing to say";
    }
    // A folder list of the user's own configuration folder.
    const std::string config = dir_.path() + "/config";
    fs::create_directories(config);
    fs::create_directories(home + "/Schreibtisch");
    std::ofstream(config + "/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
    EnvironmentValue ownConfig("XDG_CONFIG_HOME", config.c_str());
    menu(32819);
    ASSERT_EQ(++requests, dialogs.Requests().size());
    EXPECT_EQ(home + "/Schreibtisch", dialogs.Requests().back().initial_dir);

    // The page setup is the toolkit's; it is cancelled here before it shows.
    struct PageSetupSeen : wxModalDialogHook {
        int Enter(wxDialog* dialog) override {
            if (dynamic_cast<wxPageSetupDialogBase*>(dialog) != nullptr)
                ++seen;
            return wxID_CANCEL;
        }
        void Exit(wxDialog*) override {}
        int seen = 0;
    } pageSetup;
    pageSetup.Register();
    bool enabled = false;
    view_->GetCommandState(57606, &enabled, nullptr);
    EXPECT_TRUE(enabled);
    menu(57606);
    pageSetup.Unregister();
    EXPECT_EQ(1, pageSetup.seen);
}

TEST_F(ViewTest, PictureReportsChooseTheCursor) {
    for (WPARAM what : {0u, 1u, 2u}) {
        ui::SendMessage(ui::HandleOf(view_), WM_PICTURE_MOUSE, what, 0);
        EXPECT_EQ(321 + what, view_->GetPictureCursor());
    }
}

TEST_F(ViewTest, FullScreenCoversTheMonitorAndEscapeLeavesItInTeachMode) {
    CameraReady();
    const wxRect windowed = frame_->GetRect();
    view_->OnToolbarCommand(1474);
    test_support::PumpEvents();
    EXPECT_EQ(1, view_->IsFullScreen());
    EXPECT_EQ(nullptr, frame_->GetMenuBar());
    EXPECT_EQ(wxRect(0, 0, 1280, 1024), frame_->GetRect());
    EXPECT_EQ(0, bar_->GetButtonState(21)) << "the pin works in full screen";

    view_->OnToolbarCommand(1451);
    EXPECT_FALSE(bar_->IsShown());
    wxKeyEvent escape(wxEVT_KEY_DOWN);
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetEventObject(view_);
    view_->GetEventHandler()->ProcessEvent(escape);
    test_support::PumpEvents();
    EXPECT_EQ(0, view_->IsFullScreen());
    EXPECT_NE(nullptr, frame_->GetMenuBar());
    EXPECT_EQ(windowed, frame_->GetRect());
    EXPECT_TRUE(bar_->IsShown());
    EXPECT_EQ(1, doc_->GetToolbarPinned()) << "leaving pins the bar";
}

class TwoMonitorTest : public ViewTest {
protected:
    void SetUp() override {
        CDisplayMonitors::SetEnumerator([] {
            return std::vector<ui::MonitorInfo>{Monitor(RECT{0, 0, 1280, 1024}, 1),
                                                Monitor(RECT{1280, 0, 2304, 768}, 0)};
        });
        ui::OverrideSystemMetric(ui::SM_CMONITORS, 2);
        Open();
    }
    void TearDown() override {
        ViewTest::TearDown();
        CDisplayMonitors::SetEnumerator(nullptr);
        ui::ClearSystemMetricOverrides();
    }
};

TEST_F(TwoMonitorTest, TheBarDragsTheFullScreenWindowOver) {
    view_->OnToolbarCommand(1474);
    test_support::PumpEvents();
    ASSERT_EQ(wxRect(0, 0, 1280, 1024), frame_->GetRect());
    auto mouse = [&](wxEventType type, wxPoint at) {
        wxMouseEvent e(type);
        e.SetPosition(at);
        e.SetEventObject(bar_);
        bar_->GetEventHandler()->ProcessEvent(e);
    };
    mouse(wxEVT_LEFT_DOWN, wxPoint(300, 20));
    mouse(wxEVT_MOTION, wxPoint(700, 20));
    EXPECT_EQ(400, frame_->GetPosition().x) << "the window follows the pointer";
    // Let go over the second monitor (the bar moved with the window).
    mouse(wxEVT_LEFT_UP, wxPoint(1100, 20));
    EXPECT_EQ(wxRect(1280, 0, 1024, 768), frame_->GetRect());
}

TEST_F(ViewTest, ThePicturesZoomInFortyPixelStepsAndStop) {
    CameraReady();
    CVaranoInnerFrame* teach = view_->GetInnerFrame(2);
    auto* picture = dynamic_cast<CSCGDIPlus*>(teach->FindWindow(11103));
    ASSERT_NE(nullptr, picture);
    cv::Mat small(50, 100, CV_8UC3, cv::Scalar(0, 0, 255));
    const std::string path = dir_.path() + "/small.png";
    ASSERT_TRUE(cv::imwrite(path, small));
    EXPECT_EQ(0, picture->LoadImage(""));
    ASSERT_EQ(1, picture->LoadImage(path));
    view_->OnToolbarCommand(1451);
    ASSERT_EQ(2, Mode());
    EXPECT_EQ(2, picture->GetInteractionMode());
    // The frame lays its picture out first; the test then gives it a size of its own, and gives
    // it again while the frame's layout, which can come late on a busy machine, took it back.
    test_support::PumpEvents();
    picture->SetBackgroundColour(*wxWHITE);
    picture->Refresh();

    // A small picture at its own size, centred.
    ASSERT_TRUE(test_support::PumpUntil([&] {
        if (picture->GetSize() != wxSize(400, 300)) {
            picture->SetSize(picture->GetPosition().x, picture->GetPosition().y, 400, 300);
            picture->Refresh();
            return false;
        }
        const ui::Dib shot = test_support::GrabWindow(picture);
        return !shot.IsEmpty() && shot.GetPixel(150, 125) == RGB(255, 0, 0) &&
               shot.GetPixel(249, 174) == RGB(255, 0, 0) &&
               shot.GetPixel(149, 125) == RGB(255, 255, 255) &&
               shot.GetPixel(250, 175) == RGB(255, 255, 255);
    }));
    const DrawRect fitted = picture->GetDestination();
    EXPECT_EQ((std::vector<int>{150, 125, 100, 50}),
              (std::vector<int>{fitted.x, fitted.y, fitted.width, fitted.height}));

    // Through the tool bar: 100, 140, ... 2420, then refused.
    std::vector<int> zooms;
    for (int i = 0; i < 58; ++i) {
        view_->OnToolbarCommand(1465);
        zooms.push_back(picture->GetZoom());
    }
    EXPECT_EQ(140, zooms.front());
    EXPECT_EQ(2420, zooms.back());
    EXPECT_EQ(0, bar_->GetButtonState(15));
    view_->OnToolbarCommand(1465);
    EXPECT_EQ(2420, picture->GetZoom());
    EXPECT_EQ(2, bar_->GetButtonState(15));
    int steps = 0;
    while (picture->GetZoom() > 100 && steps < 100) {
        view_->OnToolbarCommand(1466);
        ++steps;
    }
    EXPECT_EQ(58, steps);
    EXPECT_EQ(0, bar_->GetButtonState(16));
    view_->OnToolbarCommand(1466);
    EXPECT_EQ(100, picture->GetZoom());
    EXPECT_EQ(2, bar_->GetButtonState(16));

    // A turn goes to the Teach picture, not to the view's own window of the same number.
    const wxSize before = picture->PictureSize();
    view_->OnToolbarCommand(1464);
    EXPECT_EQ(wxSize(before.y, before.x), picture->PictureSize());
    EXPECT_TRUE(picture->IsTurned());
}

TEST_F(ViewTest, APictureDragPansInModeTwoAndOnlyReportsInModeOne) {
    auto* picture = new CSCGDIPlus(view_, 11103, wxPoint(0, 0), wxSize(400, 300));
    picture->Raise();
    const std::string path = dir_.path() + "/large.png";
    ASSERT_TRUE(cv::imwrite(path, Quadrants()));
    ASSERT_EQ(1, picture->LoadImage(path));
    for (int i = 0; i < 5; ++i)
        picture->Zoom(0); // 300
    auto drag = [&] {
        for (auto [type, at] : {std::pair{wxEVT_LEFT_DOWN, wxPoint(200, 150)},
                                {wxEVT_MOTION, wxPoint(150, 120)},
                                {wxEVT_LEFT_UP, wxPoint(150, 120)}}) {
            wxMouseEvent e(type);
            e.SetPosition(at);
            e.SetEventObject(picture);
            picture->GetEventHandler()->ProcessEvent(e);
        }
    };
    ASSERT_EQ(1, picture->GetInteractionMode());
    drag();
    EXPECT_EQ(0, picture->GetCommittedPan().x);
    EXPECT_EQ(0, picture->GetLivePan().x);
    EXPECT_EQ(323u, view_->GetPictureCursor()) << "the move was reported, nothing more";

    picture->SetInteractionMode(2);
    drag();
    EXPECT_EQ(50, picture->GetCommittedPan().x);
    EXPECT_EQ(30, picture->GetCommittedPan().y);
    EXPECT_EQ(321u, view_->GetPictureCursor());

    // A file that is not a picture shows nothing.
    const std::string text = dir_.path() + "/not-a-picture.png";
    FILE* f = fopen(text.c_str(), "w");
    fputs("text", f);
    fclose(f);
    EXPECT_EQ(0, picture->LoadImage(text));
    EXPECT_FALSE(picture->HasPicture());
}

} // namespace
