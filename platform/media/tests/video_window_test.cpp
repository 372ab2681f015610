// Window tests: the picture drawn into a child of the owner window, cropped to the owner when the
// video rectangle reaches past it, with the mouse over it reaching the owner; the camera's
// removal reaching registered windows.
#include "../../../core/base/tests/temp_dir.h"
#include "media_test_support.h"
#include "wx_test_support.h"

#include <platform/media/media.h>
#include <platform/ui/device_change.h>
#include <platform/ui/wx_window.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <wx/frame.h>
#include <wx/panel.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <cstdlib>
#include <filesystem>

namespace {

using media_test::PinOf;

const std::string kPage = std::string(QK_TESTDATA_DIR) + "/pages/models/blox.jpg";
constexpr int kOwnerWidth = 320, kOwnerHeight = 240;

// The screen's pixels under a window's client area, as the user sees them.
cv::Mat Screenshot(wxWindow* window) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XSync(display, False);
    const wxPoint at = window->ClientToScreen(wxPoint(0, 0));
    const wxSize size = window->GetClientSize();
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), at.x, at.y, unsigned(size.GetWidth()),
                  unsigned(size.GetHeight()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    cv::Mat shot(size.GetHeight(), size.GetWidth(), CV_8UC3);
    for (int y = 0; y < shot.rows; ++y)
        for (int x = 0; x < shot.cols; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            shot.at<cv::Vec3b>(y, x) = cv::Vec3b(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF);
        }
    XDestroyImage(image);
    return shot;
}

double Psnr(const cv::Mat& a, const cv::Mat& b, cv::Rect skip) {
    cv::Mat mask(a.size(), CV_8U, cv::Scalar(255));
    mask(skip & cv::Rect(0, 0, a.cols, a.rows)).setTo(0);
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    diff.convertTo(diff, CV_32F);
    diff = diff.mul(diff);
    diff.setTo(0, ~mask);
    const cv::Scalar s = cv::sum(diff);
    const double mse = (s[0] + s[1] + s[2]) / (3.0 * cv::countNonZero(mask));
    return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

class VideoWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        page = scratch.file("page.jpg");
        std::filesystem::copy_file(kPage, page, std::filesystem::copy_options::overwrite_existing);
        camera_id = media::AddPictureCamera(page, "vid_0518&pid_7719");
        // A frame stretches its only child; the owner sits inside a background instead.
        auto* background = new wxPanel(top.frame);
        owner =
            new wxPanel(background, wxID_ANY, wxPoint(10, 10), wxSize(kOwnerWidth, kOwnerHeight));
        top.frame->SetClientSize(kOwnerWidth + 40, kOwnerHeight + 40);
        top.frame->Show();
        ASSERT_TRUE(test_support::PumpUntil([&] { return owner->IsShownOnScreen(); }));
        test_support::PumpEvents();

        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGraphBuilder, graph.put_void()));
        camera = media_test::Bind(CLSID_VideoInputDeviceCategory, "pid_7719");
        ASSERT_TRUE(camera);
        ASSERT_EQ(S_OK, media_test::ChooseFormat(camera.get(), MEDIASUBTYPE_MJPG, 640, 480));
        ComPtr<IBaseFilter> tee = media_test::SystemFilter(CLSID_SmartTee);
        ComPtr<IBaseFilter> renderer = media_test::SystemFilter(CLSID_VideoRenderer);
        ASSERT_EQ(S_OK, graph->AddFilter(camera.get(), u"Camera"));
        ASSERT_EQ(S_OK, graph->AddFilter(tee.get(), u"SmartTee"));
        ASSERT_EQ(S_OK, graph->AddFilter(renderer.get(), u"Renderer"));
        ASSERT_EQ(S_OK, graph->Connect(PinOf(camera.get(), PINDIR_OUTPUT).get(),
                                       PinOf(tee.get(), PINDIR_INPUT).get()));
        ASSERT_EQ(S_OK, graph->Connect(PinOf(tee.get(), PINDIR_OUTPUT, 2).get(),
                                       PinOf(renderer.get(), PINDIR_INPUT).get()));
        ASSERT_EQ(S_OK, graph->QueryInterface(IID_IVideoWindow, window.put_void()));
        ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.put_void()));
        ASSERT_EQ(S_OK, window->put_Owner(reinterpret_cast<OAHWND>(ui::HandleOf(owner))));
        ASSERT_EQ(S_OK, window->put_WindowStyle(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS));
        ASSERT_EQ(S_OK, window->SetWindowPosition(0, 0, kOwnerWidth, kOwnerHeight));
    }
    void TearDown() override {
        if (control)
            control->Stop();
        if (window)
            window->put_Owner(0);
        window.reset();
        control.reset();
        camera.reset();
        graph.reset();
        media::RemovePictureCamera(camera_id);
        std::filesystem::remove(page);
        CoUninitialize();
    }

    // Waits until the owner shows `expected` (the mark's corner left out).
    bool Shows(const cv::Mat& expected, double* best, wxWindow* where = nullptr) {
        *best = 0;
        return test_support::PumpUntil([&] {
            const cv::Mat shot = Screenshot(where ? where : owner);
            if (shot.size() != expected.size())
                return false;
            *best = std::max(*best, Psnr(shot, expected, cv::Rect(0, 0, 64, 32)));
            return *best > 25;
        });
    }

    test_support::TestFrame top;
    wxPanel* owner = nullptr;
    test_support::TempDir scratch{"media-window"};
    std::string page;
    int camera_id = 0;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> camera;
    ComPtr<IVideoWindow> window;
    ComPtr<IMediaControl> control;
};

TEST_F(VideoWindowTest, ThePictureFillsTheVideoRectangleAndOnlyTheOwnersPartOfALargerOne) {
    ASSERT_EQ(S_OK, control->Run());
    const cv::Mat picture = cv::imread(kPage);
    cv::Mat expected;
    cv::resize(picture, expected, cv::Size(kOwnerWidth, kOwnerHeight), 0, 0, cv::INTER_AREA);
    double psnr = 0;
    EXPECT_TRUE(Shows(expected, &psnr)) << psnr;

    // Zoomed in two steps: the rectangle reaches 136 pixels past every side of the owner.
    const int a = 136;
    ASSERT_EQ(S_OK, window->SetWindowPosition(-a, -a, kOwnerWidth + 2 * a, kOwnerHeight + 2 * a));
    cv::Mat large;
    cv::resize(picture, large, cv::Size(kOwnerWidth + 2 * a, kOwnerHeight + 2 * a), 0, 0,
               cv::INTER_LINEAR);
    EXPECT_TRUE(Shows(large(cv::Rect(a, a, kOwnerWidth, kOwnerHeight)).clone(), &psnr)) << psnr;
    LONG l, t, w, h;
    ASSERT_EQ(S_OK, window->GetWindowPosition(&l, &t, &w, &h));
    EXPECT_EQ(-a, l);
    EXPECT_EQ(kOwnerWidth + 2 * a, w);
}

TEST_F(VideoWindowTest, ADragOverThePictureReachesTheOwner) {
    int downs = 0, ups = 0, moves = 0;
    owner->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent& e) {
        ++downs;
        e.Skip();
    });
    owner->Bind(wxEVT_LEFT_UP, [&](wxMouseEvent& e) {
        ++ups;
        e.Skip();
    });
    owner->Bind(wxEVT_MOTION, [&](wxMouseEvent& e) {
        moves += e.LeftIsDown();
        e.Skip();
    });
    ASSERT_EQ(S_OK, control->Run());
    test_support::PumpEvents();
    const wxPoint at = owner->ClientToScreen(wxPoint(kOwnerWidth / 2, kOwnerHeight / 2));
    // One step at a time: the toolkit asks for each next motion once it handled the last.
    auto xdotool = [](const std::string& args) { return std::system(("xdotool " + args).c_str()); };
    ASSERT_EQ(0, xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) +
                         " mousedown 1"));
    EXPECT_TRUE(test_support::PumpUntil([&] { return downs > 0; }, 10));
    for (int step = 1; step <= 3; ++step) {
        ASSERT_EQ(0, xdotool("mousemove " + std::to_string(at.x + 10 * step) + " " +
                             std::to_string(at.y + 5 * step)));
        test_support::PumpUntil([&] { return moves >= step; }, 2);
    }
    ASSERT_EQ(0, xdotool("mouseup 1"));
    EXPECT_TRUE(test_support::PumpUntil([&] { return ups > 0; }, 10));
    EXPECT_EQ(1, downs);
    EXPECT_GE(moves, 1);
}

TEST_F(VideoWindowTest, ATakenAwayPictureIsAnnouncedAsARemovedCamera) {
    std::vector<std::string> removed;
    ui::BindMessage(top.frame, WM_DEVICECHANGE, [&](WPARAM event, LPARAM lparam) {
        if (event == ui::DBT_DEVICEREMOVECOMPLETE)
            removed.push_back(
                reinterpret_cast<const ui::DeviceInterfaceBroadcast*>(lparam)->dbcc_name);
        return LRESULT(0);
    });
    ui::HDEVNOTIFY notification =
        ui::RegisterDeviceNotification(ui::HandleOf(top.frame), ui::KSCATEGORY_CAPTURE);
    ASSERT_NE(nullptr, notification);
    ASSERT_EQ(S_OK, control->Run());
    std::filesystem::remove(page);
    EXPECT_TRUE(test_support::PumpUntil([&] { return !removed.empty(); }));
    ASSERT_EQ(1u, removed.size());
    // The name the camera's moniker gives, after its "@device:pnp:".
    EXPECT_EQ(media::PictureCameraDisplayName(camera_id).substr(12), removed[0]);
    ui::UnregisterDeviceNotification(notification);
    ui::StopDeviceMonitor();
}

TEST_F(VideoWindowTest, AnOwnerThatGoesFirstLeavesTheGraphHarmless) {
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_EQ(S_OK, control->Stop());
    delete owner;
    owner = nullptr;
    test_support::PumpEvents();
    EXPECT_EQ(S_OK, window->put_Visible(OAFALSE));
    EXPECT_EQ(S_OK, window->put_Owner(0));
    // The handle of a gone window is refused.
    EXPECT_EQ(E_INVALIDARG,
              window->put_Owner(reinterpret_cast<OAHWND>(ui::HandleOf(top.frame)) + 4096));
}

TEST_F(VideoWindowTest, TheOwnerMayChangeWhileThePictureRuns) {
    ASSERT_EQ(S_OK, control->Run());
    const cv::Mat picture = cv::imread(kPage);
    cv::Mat expected;
    cv::resize(picture, expected, cv::Size(kOwnerWidth, kOwnerHeight), 0, 0, cv::INTER_AREA);
    double psnr = 0;
    EXPECT_TRUE(Shows(expected, &psnr)) << psnr;

    auto* second = new wxPanel(owner->GetParent(), wxID_ANY, wxPoint(20, 20),
                               wxSize(kOwnerWidth, kOwnerHeight));
    owner->Hide();
    test_support::PumpEvents();
    ASSERT_EQ(S_OK, window->put_Owner(reinterpret_cast<OAHWND>(ui::HandleOf(second))));
    ASSERT_EQ(S_OK, window->SetWindowPosition(0, 0, kOwnerWidth, kOwnerHeight));
    EXPECT_TRUE(Shows(expected, &psnr, second)) << psnr;

    // Let go while running: the picture goes on unseen until the graph stops.
    ASSERT_EQ(S_OK, window->put_Owner(0));
    OAHWND now = 1;
    EXPECT_EQ(S_OK, window->get_Owner(&now));
    EXPECT_EQ(0, now);
    test_support::PumpEvents();
    EXPECT_EQ(S_OK, control->Stop());
}

} // namespace
