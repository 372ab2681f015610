// The window under the pointer under a window manager, which maps a top-level window a moment
// after the program shows it: the answer follows the screen, and asking while such a window is
// shown but not yet mapped says nothing on the program's output (the toolkit's own search did).
#include "window_manager.h"
#include "wx_test_support.h"

#include <platform/ui/window_stacking.h>

#include <gtest/gtest.h>

#include "../../../core/base/tests/run_output.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/panel.h>

#include <gtk/gtk.h>

#include <string>

namespace {

// Every message of the toolkit's log while it lives.
class LogCatcher : public wxLog {
public:
    LogCatcher() : _previous(wxLog::SetActiveTarget(this)) {}
    ~LogCatcher() override { wxLog::SetActiveTarget(_previous); }
    std::string text;

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& message) override {
        text += message.utf8_string() + "\n";
    }

private:
    wxLog* _previous;
};

bool Mapped(wxWindow* window) {
    return gtk_widget_get_mapped(static_cast<GtkWidget*>(window->GetHandle()));
}

TEST(PointerWindow, FollowsTheScreenAndSaysNothingWhileAWindowIsBeingMapped) {
    test_support::WindowManager manager;
    ASSERT_TRUE(manager.Ok());
    test_support::TestFrame below;
    auto* target = new wxPanel(below.frame, wxID_ANY, wxPoint(40, 40), wxSize(100, 80));
    auto* beside = new wxPanel(below.frame, wxID_ANY, wxPoint(200, 40), wxSize(100, 80));
    below.frame->SetSize(400, 300);
    below.frame->Show();
    ASSERT_TRUE(test_support::PumpUntil([&] { return Mapped(target); }, 10));
    // The window manager places the window as it maps it: the pointer follows till it is there.
    EXPECT_TRUE(test_support::PumpUntil(
        [&] {
            const wxPoint centre = target->ClientToScreen(wxPoint(50, 40));
            test_support::RunOutput("xdotool mousemove " + std::to_string(centre.x) + " " +
                                    std::to_string(centre.y));
            return ui::IsUnderPointer(target);
        },
        10));
    EXPECT_FALSE(ui::IsUnderPointer(beside));
    EXPECT_TRUE(ui::IsUnderPointer(below.frame)) << "a window inside is under the pointer too";

    // A window of another kind over the whole screen, with controls inside: shown, it waits for
    // the window manager's frame before it is mapped.
    LogCatcher log;
    // Of a kind not shown before: the toolkit does not yet know the size of its frame.
    test_support::TestFrame over;
    delete over.frame;
    over.frame = new wxFrame(nullptr, wxID_ANY, "over", wxDefaultPosition, wxDefaultSize,
                             wxDEFAULT_FRAME_STYLE | wxFRAME_TOOL_WINDOW);
    auto* panel = new wxPanel(over.frame);
    auto* button = new wxButton(panel, wxID_ANY, "over", wxPoint(10, 10));
    const wxRect screen = wxGetClientDisplayRect();
    over.frame->SetSize(screen);
    over.frame->Show();
    ASSERT_TRUE(over.frame->IsShown());
    ASSERT_FALSE(Mapped(button)) << "mapped at once: nothing here waits for the window manager";
    EXPECT_TRUE(ui::IsUnderPointer(target)) << "not yet on the screen, it covers nothing";
    EXPECT_FALSE(ui::IsUnderPointer(panel));

    ASSERT_TRUE(test_support::PumpUntil([&] { return Mapped(button); }, 10));
    EXPECT_TRUE(test_support::PumpUntil([&] { return ui::IsUnderPointer(panel); }, 10));
    EXPECT_FALSE(ui::IsUnderPointer(target));
    EXPECT_EQ("", log.text);
}

} // namespace
