#include "../../../core/base/tests/run_output.h"
#include "wx_test_support.h"

#include <platform/ui/metrics.h>
#include <platform/ui/wx_dib.h>
#include <platform/ui/wx_window.h>

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>

#include <string>

namespace {

TEST(Metrics, TheScreenIsTheServersAndThereIsNoFrameWithoutAWindowManager) {
    // The test's own server has one 1280 × 1024 screen (see the test program's entry).
    EXPECT_EQ(1280, ui::GetSystemMetrics(ui::SM_CXSCREEN));
    EXPECT_EQ(1024, ui::GetSystemMetrics(ui::SM_CYSCREEN));
    EXPECT_EQ(1, ui::GetSystemMetrics(ui::SM_CMONITORS));
    EXPECT_EQ(0, ui::GetSystemMetrics(ui::SM_CXFRAME));
    EXPECT_EQ(1280, ui::GetSystemMetrics(ui::SM_CXVIRTUALSCREEN));
    auto monitors = ui::EnumerateMonitors();
    ASSERT_EQ(1u, monitors.size());
    EXPECT_EQ(1280, monitors[0].rcMonitor.right);
    EXPECT_EQ(ui::MONITORINFOF_PRIMARY, monitors[0].dwFlags);
    EXPECT_EQ(24, ui::DisplayBitsPerPixel());

    ui::OverrideSystemMetric(ui::SM_CYSCREEN, 700);
    ui::OverrideSystemMetric(ui::SM_CXFRAME, 8);
    EXPECT_EQ(700, ui::GetSystemMetrics(ui::SM_CYSCREEN));
    EXPECT_EQ(8, ui::GetSystemMetrics(ui::SM_CXFRAME));
    ui::ClearSystemMetricOverrides();
    EXPECT_EQ(1024, ui::GetSystemMetrics(ui::SM_CYSCREEN));
}

TEST(Metrics, AChildWindowHasAnXWindowOfItsOwn) {
    test_support::TestFrame top;
    // Two children, so that the frame does not stretch a lone child over its client area.
    auto* video = new wxPanel(top.frame, wxID_ANY, wxPoint(10, 20), wxSize(320, 240));
    new wxPanel(top.frame, wxID_ANY, wxPoint(400, 20), wxSize(100, 100));
    top.frame->SetClientSize(640, 480);
    top.frame->Show();
    test_support::PumpEvents();
    const uint64_t id = ui::GetNativeWindowId(ui::HandleOf(video));
    ASSERT_NE(0u, id);
    EXPECT_NE(id, ui::GetNativeWindowId(ui::HandleOf(top.frame)));
    // The X server knows the window with the panel's size.
    int status = -1;
    const std::string text = test_support::RunOutput("xwininfo -id " + std::to_string(id), &status);
    EXPECT_EQ(0, status);
    EXPECT_NE(std::string::npos, text.find("Width: 320")) << text;
    EXPECT_NE(std::string::npos, text.find("Height: 240")) << text;

    EXPECT_EQ(0u, ui::GetNativeWindowId(nullptr));
}

TEST(Shapes, ATopLevelWindowIsCutToThePixelsThatAreNotTheKey) {
    // A 40 × 30 picture whose left 10 columns and bottom 6 rows are the key.
    const COLORREF red = RGB(255, 0, 0);
    ui::Dib picture(40, 30);
    ui::FillRect(picture, 0, 0, 40, 30, red);
    ui::FillRect(picture, 10, 0, 30, 24, RGB(0, 0, 255));
    wxRegion region = ui::RegionFromDib(picture, red);
    EXPECT_EQ(wxRect(10, 0, 30, 24), region.GetBox());
    EXPECT_EQ(wxOutRegion, region.Contains(5, 5));
    EXPECT_EQ(wxInRegion, region.Contains(10, 23));
    EXPECT_TRUE(ui::RegionFromDib(ui::Dib(4, 4), RGB(0, 0, 0)).IsEmpty());

    // A splash-like window cut to it: the X server holds the shape.
    test_support::TestFrame owner;
    owner.frame->Destroy();
    owner.frame = new wxFrame(nullptr, wxID_ANY, "shaped", wxPoint(0, 0), wxSize(40, 30),
                              wxFRAME_SHAPED | wxBORDER_NONE);
    owner.frame->Show();
    test_support::PumpEvents();
    ASSERT_TRUE(ui::SetColourKeyShape(owner.frame, picture, red));
    const std::string text = test_support::RunOutput("xwininfo -shape -name shaped");
    EXPECT_NE(std::string::npos, text.find("Window shape extents:  30x24+10+0")) << text;
}

} // namespace
