// The monitor description, the two-field input dialog and the two text labels.
#include <shell/display_monitors.h>
#include <shell/message_input_dlg.h>
#include <shell/text_statics.h>

#include <platform/ui/metrics.h>
#include <platform/ui/resources.h>

#include "screen.h"
#include "wx_test_support.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>

namespace {

std::vector<LONG> Corners(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

ui::MonitorInfo Monitor(RECT r, DWORD flags) {
    ui::MonitorInfo m;
    m.rcMonitor = r;
    m.rcWork = r;
    m.dwFlags = flags;
    return m;
}

TEST(DisplayMonitors, OneMonitorOfTheVirtualScreen) {
    CDisplayMonitors monitors;
    ASSERT_EQ(0, monitors.Refresh());
    EXPECT_EQ(1, monitors.GetMonitorCount());
    EXPECT_EQ(1u, monitors.Monitors().size());
    // Reading again describes the display again; it adds no second copy of the monitor.
    ASSERT_EQ(0, monitors.Refresh());
    EXPECT_EQ(1u, monitors.Monitors().size());
    EXPECT_EQ(1, monitors.Megapixels()); // 1280 x 1024
    EXPECT_EQ(24, monitors.BitsPerPixel());

    RECT r{1, 2, 3, 4};
    monitors.GetMonitorRectAtX(r, -1);
    EXPECT_EQ((std::vector<LONG>{0, 0, 0, 0}), Corners(r)) << "left of the screen";
    monitors.GetMonitorRectAtX(r, 1280);
    EXPECT_EQ((std::vector<LONG>{0, 0, 1280, 1024}), Corners(r));
    DWORD flags = 0;
    EXPECT_EQ((std::vector<LONG>{0, 0, 1280, 1024}),
              Corners(monitors.GetMonitorRect(RECT{5000, 5000, 5100, 5100}, &flags)));
    EXPECT_EQ(ui::MONITORINFOF_PRIMARY, flags);
}

TEST(DisplayMonitors, MegapixelsAreAtLeastOne) {
    for (auto [w, h, mp] :
         {std::tuple{1024, 768, 1}, {640, 480, 1}, {1920, 1080, 2}, {2560, 1600, 4}}) {
        ui::OverrideSystemMetric(ui::SM_CXSCREEN, w);
        ui::OverrideSystemMetric(ui::SM_CYSCREEN, h);
        CDisplayMonitors monitors;
        monitors.Refresh();
        EXPECT_EQ(mp, monitors.Megapixels()) << w << " x " << h;
    }
    ui::ClearSystemMetricOverrides();
}

TEST(DisplayMonitors, TwoMonitorsSideBySide) {
    CDisplayMonitors::SetEnumerator([] {
        return std::vector<ui::MonitorInfo>{Monitor(RECT{0, 0, 1280, 1024}, 1),
                                            Monitor(RECT{1280, 0, 2304, 768}, 0)};
    });
    ui::OverrideSystemMetric(ui::SM_CMONITORS, 2);
    CDisplayMonitors monitors;
    EXPECT_EQ(0, monitors.Refresh());
    CDisplayMonitors::SetEnumerator(nullptr);
    ui::ClearSystemMetricOverrides();
    EXPECT_EQ(2, monitors.GetMonitorCount());

    RECT r;
    monitors.GetMonitorRectAtX(r, 1500);
    EXPECT_EQ((std::vector<LONG>{1280, 0, 2304, 768}), Corners(r));
    // On the shared edge the first monitor answers.
    monitors.GetMonitorRectAtX(r, 1280);
    EXPECT_EQ((std::vector<LONG>{0, 0, 1280, 1024}), Corners(r));
    monitors.GetMonitorRectAtX(r, 2305);
    EXPECT_EQ((std::vector<LONG>{0, 0, 0, 0}), Corners(r));

    DWORD flags = 7;
    // Mostly on the second monitor.
    EXPECT_EQ((std::vector<LONG>{1280, 0, 2304, 768}),
              Corners(monitors.GetMonitorRect(RECT{1200, 100, 1900, 500}, &flags)));
    EXPECT_EQ(0u, flags);
    // On neither: the nearest.
    EXPECT_EQ((std::vector<LONG>{0, 0, 1280, 1024}),
              Corners(monitors.GetMonitorRect(RECT{-300, 100, -100, 200}, &flags)));
    EXPECT_EQ(1u, flags);
}

class SmallDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
    }
};

// The prompt is a label that only says why; the keyboard is in the field, on the whole name
// offered, and OK gives back what the field holds.
TEST_F(SmallDialogs, TheInputDialogAsksUnderItsPromptAndReturnsTheField) {
    CMessageInputDlg dialog(nullptr);
    dialog.m_first = "A project of this name already exists. Please enter another name:";
    dialog.m_second = "Lesson";
    dialog.m_title = "Import project";
    std::string shownPrompt, shownTitle, chosen;
    bool promptTakesKeys = true, promptEditable = true, fieldFocused = false;
    dialog.CallAfter([&] {
        wxWindow* prompt = dialog.FindWindow(CMessageInputDlg::kFirstField);
        promptEditable = dynamic_cast<wxTextCtrl*>(prompt) != nullptr;
        promptTakesKeys = prompt == nullptr || prompt->AcceptsFocus();
        shownPrompt = prompt ? prompt->GetLabel().ToStdString() : std::string();
        shownTitle = dialog.GetTitle().ToStdString();
        fieldFocused = wxWindow::FindFocus() == dialog.Field();
        chosen = dialog.Field()->GetStringSelection().ToStdString();
        dialog.Field()->ChangeValue("other");
        wxCommandEvent ok(wxEVT_BUTTON, IDOK);
        dialog.OkButton()->GetEventHandler()->ProcessEvent(ok);
    });
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_FALSE(promptEditable);
    EXPECT_FALSE(promptTakesKeys);
    EXPECT_EQ(dialog.m_first, shownPrompt);
    EXPECT_EQ("Import project", shownTitle);
    EXPECT_TRUE(fieldFocused);
    EXPECT_EQ("Lesson", chosen);
    EXPECT_EQ("other", dialog.m_second);
    EXPECT_EQ(wxSize(80, 26), dialog.OkButton()->GetBitmapSize());
}

TEST_F(SmallDialogs, CancelKeepsTheField) {
    CMessageInputDlg dialog(nullptr);
    dialog.m_second = "Lesson";
    dialog.CallAfter([&] {
        dialog.Field()->ChangeValue("changed");
        wxCommandEvent cancel(wxEVT_BUTTON, IDCANCEL);
        dialog.CancelButton()->GetEventHandler()->ProcessEvent(cancel);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_EQ("Lesson", dialog.m_second);
}

// The labels on a green panel: the transparent one shows the green around its glyphs, the
// white one a white box behind its text.
TEST_F(SmallDialogs, TheTwoLabelsDrawTheirText) {
    test_support::TestFrame top;
    top.frame->SetPosition(wxPoint(0, 0));
    top.frame->SetClientSize(300, 120);
    auto* panel = new wxPanel(top.frame);
    panel->SetBackgroundColour(wxColour(0, 160, 0));
    auto* clear = new CSlTransparentStatic(panel, 1, "Label", wxPoint(10, 10), wxSize(120, 30));
    auto* white = new CWhiteStatic(panel, 2, "Label", wxPoint(10, 60), wxSize(120, 30));
    for (auto* label : {static_cast<wxWindow*>(clear), static_cast<wxWindow*>(white)})
        label->SetForegroundColour(*wxBLACK);
    top.frame->Show();
    ASSERT_TRUE(test_support::PumpUntil([&] { return white->IsShownOnScreen(); }));

    // Glyph pixels: dark, whatever the smoothing made of their edges.
    auto dark = [](const ui::Dib& shot, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const COLORREF c = shot.GetPixel(x, y);
                n += GetRValue(c) + GetGValue(c) + GetBValue(c) < 200;
            }
        return n;
    };
    auto count = [](const ui::Dib& shot, COLORREF colour, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += shot.GetPixel(x, y) == colour;
        return n;
    };
    const COLORREF green = RGB(0, 160, 0), whiteColour = RGB(255, 255, 255);
    // The panel as the screen shows it; the labels at (10, 10) and (10, 60), 120 x 30 each.
    ui::Dib shot;
    ASSERT_TRUE(test_support::PumpUntil([&] {
        panel->Update();
        shot = test_support::GrabWindow(panel);
        return !shot.IsEmpty() && dark(shot, 10, 10, 130, 40) > 20 &&
               dark(shot, 10, 60, 130, 90) > 20 && count(shot, green, 10, 10, 130, 40) > 3000 &&
               count(shot, whiteColour, 10, 60, 50, 75) > 200;
    }));
    // Transparent: nothing but green behind the glyphs, no white anywhere.
    EXPECT_EQ(0, count(shot, whiteColour, 10, 10, 130, 40));
    EXPECT_GT(count(shot, green, 10, 10, 130, 40), 3000);
    // White: the text's box is white between the glyphs; beyond it the panel shows.
    EXPECT_GT(count(shot, whiteColour, 10, 60, 50, 75), 200);
    EXPECT_EQ(0, count(shot, whiteColour, 100, 60, 130, 90));
    EXPECT_EQ(0, count(shot, whiteColour, 10, 80, 130, 90));
}

} // namespace
