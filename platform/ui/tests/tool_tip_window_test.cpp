// A tool tip on the screen takes no click: a press where it lies reaches the window beneath, for
// the toolkit's tip and the program's own, without a window manager and under one.
#include "shown_tool_tip.h"
#include "window_manager.h"
#include "wx_test_support.h"

#include <platform/ui/tool_tip.h>
#include <platform/ui/window_stacking.h>

#include <gtest/gtest.h>

#include "../../../core/base/tests/run_output.h"

#include <wx/frame.h>
#include <wx/panel.h>

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace {

void Xdotool(const std::string& command) {
    test_support::RunOutput("xdotool " + command);
}

std::string At(const wxPoint& point) {
    return std::to_string(point.x) + " " + std::to_string(point.y);
}

TEST(ToolTipWindow, AClickWhereATipLiesReachesTheWindowBeneath) {
    ui::LetClicksThroughToolTips();
    const struct {
        const char* which;
        bool managed;
        bool own; // the program's own tip, else the toolkit's
    } table[] = {
        {"the toolkit's tip", false, false},
        {"the program's own tip", false, true},
        {"the toolkit's tip under a window manager", true, false},
        {"the program's own tip under a window manager", true, true},
    };
    // The rows under a window manager share one, started once as on a desktop: a manager started
    // again on the screen while the program lives is not what they are about.
    std::unique_ptr<test_support::WindowManager> manager;
    for (const auto& row : table) {
        SCOPED_TRACE(row.which);
        Xdotool("mousemove 1200 1000");
        if (row.managed && manager == nullptr) {
            manager = std::make_unique<test_support::WindowManager>();
            ASSERT_TRUE(manager->Ok());
        }
        test_support::TestFrame window;
        window.frame->SetSize(420, 320);
        // A strip explaining itself over a large window whose clicks are counted.
        auto* tool = new wxPanel(window.frame, wxID_ANY, wxPoint(0, 0), wxSize(420, 30));
        auto* beneath = new wxPanel(window.frame, wxID_ANY, wxPoint(0, 30), wxSize(420, 290));
        wxPoint pressed(-1, -1);
        beneath->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent& event) { pressed = event.GetPosition(); });
        if (row.own)
            new ui::ToolTip(tool, "Pictures of the page, one a line");
        else
            tool->SetToolTip("Pictures of the page, one a line");
        window.frame->Show();
        ASSERT_TRUE(test_support::PumpUntil(
            [&] { return gtk_widget_get_mapped(static_cast<GtkWidget*>(tool->GetHandle())); }, 30));
        // A window manager places the window as it maps it, and may move it again while the test
        // waits: the pointer goes back onto the tool whenever it is no longer there. Resting there,
        // the tip comes; a pixel's move after a long while, should the window have missed the
        // pointer's coming.
        const auto onto_tool = [&] {
            Xdotool("mousemove " + At(tool->ClientToScreen(wxPoint(100, 25))));
        };
        onto_tool();
        int step = 0;
        wxRect tip;
        ASSERT_TRUE(test_support::PumpUntil(
            [&] {
                tip = test_support::ShownToolTip();
                if (!ui::IsUnderPointer(tool)) {
                    onto_tool();
                    return false;
                }
                if (tip.IsEmpty() && ++step % 2500 == 0)
                    Xdotool("mousemove_relative -- " + std::string(step / 2500 % 2 ? "1" : "-1") +
                            " 0");
                return !tip.IsEmpty();
            },
            60))
            << "no tip came";
        const wxPoint middle(tip.x + tip.width / 2, tip.y + tip.height / 2);
        const wxRect under = beneath->GetScreenRect();
        ASSERT_TRUE(under.Contains(middle))
            << "the tip at " << tip.x << "," << tip.y << " " << tip.width << "x" << tip.height
            << " stands off the window beneath at " << under.x << "," << under.y;
        Xdotool("mousemove " + At(middle) + " click 1");
        EXPECT_TRUE(test_support::PumpUntil([&] { return pressed.x >= 0; }, 30))
            << "the tip at " << tip.x << "," << tip.y << " took the click";
        EXPECT_EQ(beneath->ScreenToClient(middle), pressed);
    }
}

} // namespace
