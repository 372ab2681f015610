// The camera window in a parent: where it places itself, the live picture inside it, and a
// start without a camera.
#include "camera/app_access.h"
#include "camera/camera_wnd.h"

#include <platform/media/media.h>
#include <platform/ui/wx_window.h>
#include <project/varano_doc.h>

#include "main_document.h"
#include "media_test_support.h" // the devices simulated, the sound unheard
#include "screenshot.h"
#include "scripted_host.h"
#include "temp_dir.h"
#include "wx_test_support.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <wx/frame.h>
#include <wx/panel.h>

#include <cstdlib>
#include <filesystem>

namespace {

// The screen under a window's client area (blue, green, red).
cv::Mat Screenshot(wxWindow* window) {
    const wxImage image = test_support::Screenshot(window);
    if (!image.IsOk())
        return {};
    cv::Mat rgb(image.GetHeight(), image.GetWidth(), CV_8UC3, image.GetData());
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

TEST(FitCameraRect, PlacesThePictureAsTheWindowAlwaysDid) {
    struct Case {
        int W, H, pw, ph, offset;
        bool top;
        RECT r;
    };
    const Case cases[] = {
        // Smaller than the parent: centred below the 42-pixel margin.
        {640, 480, 1000, 700, 0, true, {180, 131, 820, 612}},
        // Too tall: the margin's remainder at 4:3.
        {640, 480, 1000, 500, 0, true, {195, 42, 805, 501}},
        // Wider than the parent: full width, 3/4 of it high, centred vertically below the margin.
        {1600, 1200, 1000, 800, 0, true, {0, 46, 1000, 797}},
        {1600, 1200, 1000, 700, 0, true, {61, 42, 938, 701}},
        // Offsets move the margin; the bar at the bottom takes it off the top.
        {1600, 1200, 1000, 800, 10, true, {0, 41, 1000, 792}},
        {1600, 1200, 1000, 800, -1, true, {0, 27, 1000, 778}},
        {1600, 1200, 1000, 800, 0, false, {0, 4, 1000, 755}},
    };
    for (const Case& c : cases) {
        const RECT r = FitCameraRect(c.W, c.H, c.pw, c.ph, c.offset, c.top);
        EXPECT_EQ((std::vector<LONG>{c.r.left, c.r.top, c.r.right, c.r.bottom}),
                  (std::vector<LONG>{r.left, r.top, r.right, r.bottom}))
            << c.W << "x" << c.H << " in " << c.pw << "x" << c.ph << " offset " << c.offset;
    }
}

class CameraWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test_support::OpenMainDoc(dir_, host_, doc_));
        parent_ = new wxPanel(top_.frame);
        top_.frame->SetClientSize(1000, 700);
        top_.frame->Show();
        ASSERT_TRUE(test_support::PumpUntil([&] { return parent_->IsShownOnScreen(); }));
        camera_ = new CCameraWnd(parent_);
    }
    void TearDown() override {
        if (camera_)
            camera_->Destroy();
        camera_ = nullptr;
        test_support::PumpEvents();
        for (int id : cameras_)
            media::RemovePictureCamera(id);
        test_support::CloseMainDoc(doc_);
    }

    test_support::TempDir dir_;
    ScriptedHost host_;
    std::unique_ptr<CVaranoDoc> doc_;
    test_support::TestFrame top_;
    wxPanel* parent_ = nullptr;
    CCameraWnd* camera_ = nullptr;
    std::vector<int> cameras_;
};

TEST_F(CameraWndTest, TheLivePictureFillsTheFittedWindow) {
    // Four coloured quadrants: blue, green / red, white.
    cv::Mat quadrants(480, 640, CV_8UC3);
    quadrants(cv::Rect(0, 0, 320, 240)).setTo(cv::Scalar(255, 0, 0));
    quadrants(cv::Rect(320, 0, 320, 240)).setTo(cv::Scalar(0, 255, 0));
    quadrants(cv::Rect(0, 240, 320, 240)).setTo(cv::Scalar(0, 0, 255));
    quadrants(cv::Rect(320, 240, 320, 240)).setTo(cv::Scalar(255, 255, 255));
    const std::string picture = dir_.path() + "/quadrants.png";
    ASSERT_TRUE(cv::imwrite(picture, quadrants));
    cameras_.push_back(media::AddPictureCamera(picture, CCameraGraphManager::ProductId(4)));

    ASSERT_EQ(0, camera_->StartCamera(1));
    EXPECT_TRUE(camera_->IsPreviewRunning());
    const wxSize client = parent_->GetClientSize();
    const RECT fit = FitCameraRect(2592, 1944, client.x, client.y, 0, true);
    EXPECT_EQ(wxRect(fit.left, fit.top, fit.right - fit.left, fit.bottom - fit.top),
              camera_->GetRect());

    // As the view does on every layout: the video rectangle is the window's client area.
    test_support::PumpEvents();
    const wxSize inside = camera_->GetClientSize();
    camera_->GraphManager().SetBaseRect(RECT{0, 0, inside.x, inside.y});
    camera_->ResetZoom();

    const cv::Vec3b expected[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    auto shows = [&] {
        const cv::Mat shot = Screenshot(camera_);
        if (shot.empty())
            return false;
        const int w = shot.cols, h = shot.rows;
        const cv::Point centres[4] = {
            {w / 4, h / 4 + 8}, {3 * w / 4, h / 4 + 8}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
        for (int i = 0; i < 4; ++i) {
            const cv::Vec3b& p = shot.at<cv::Vec3b>(centres[i]);
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(p[c]) - int(expected[i][c])) > 40)
                    return false;
        }
        return true;
    };
    EXPECT_TRUE(test_support::PumpUntil(shows));
    if (const char* keep = std::getenv("QK_KEEP_SHOT"))
        cv::imwrite(keep, Screenshot(camera_));
    EXPECT_EQ(1, camera_->StopPreview());
    EXPECT_FALSE(camera_->IsPreviewRunning());
}

TEST_F(CameraWndTest, WithoutACameraTheStartReportsOneAndNothingRuns) {
    EXPECT_EQ(1, camera_->StartCamera(1));
    EXPECT_FALSE(camera_->IsPreviewRunning());
    int w = 0, h = 0;
    BYTE* bits = nullptr;
    EXPECT_EQ(0, camera_->GetCurrentFrame(&w, &h, &bits));
}

} // namespace
