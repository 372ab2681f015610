// A window hidden and shown again comes back where it stood on the screen, also when the toolkit
// never heard of its last move: a window manager may report a window's place while it is still
// framing it and move it afterwards without a word, and the toolkit then put the window back at
// the place it last heard of (the screen's corner) as it was shown again.
#include "window_manager.h"
#include "wx_test_support.h"

#include <platform/ui/window_stacking.h>

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

// After the toolkit's headers: Xlib's macros name some of their types.
#include "x_window.h"

#include <chrono>
#include <thread>

namespace {

using test_support::XDisplay;
using test_support::XWindow;

// Where the X server has the window's inside now.
wxPoint Stands(wxWindow* window) {
    Display* x = XDisplay();
    XSync(x, False);
    int left = 0, top = 0;
    Window child = None;
    XTranslateCoordinates(x, XWindow(window), DefaultRootWindow(x), 0, 0, &left, &top, &child);
    return {left, top};
}

bool Mapped(wxWindow* window) {
    return gtk_widget_get_mapped(static_cast<GtkWidget*>(window->GetHandle()));
}

void ComesBackWhereItStood() {
    // Made as the whiteboard's panel is: no frame, a tool window kept on top.
    auto* frame =
        new wxFrame(nullptr, wxID_ANY, "panel", wxPoint(129, 216), wxSize(45, 360),
                    wxBORDER_NONE | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP);
    test_support::TestFrame owned{frame};
    frame->Show();
    ASSERT_TRUE(test_support::PumpUntil([&] { return Mapped(frame); }, 20));

    // The toolkit hears of a move to the screen's corner; then the window is moved again
    // behind its back: its events are not read till the window is hidden.
    Display* x = XDisplay();
    XMoveWindow(x, XWindow(frame), 0, 0);
    ASSERT_TRUE(test_support::PumpUntil(
        [&] { return Stands(frame) == wxPoint(0, 0) && frame->GetPosition() == wxPoint(0, 0); },
        20))
        << "the toolkit never heard of the move to the corner";
    XMoveWindow(x, XWindow(frame), 400, 300);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Stands(frame) == wxPoint(0, 0) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const wxPoint stood = Stands(frame);
    ASSERT_EQ(wxPoint(400, 300), stood) << "the window was never moved";

    ui::HideInPlace(frame);
    ASSERT_TRUE(test_support::PumpUntil([&] { return !Mapped(frame); }, 20));
    frame->Show();
    ASSERT_TRUE(test_support::PumpUntil([&] { return Mapped(frame); }, 20));
    EXPECT_TRUE(test_support::PumpUntil([&] { return Stands(frame) == stood; }, 5))
        << "shown again at " << Stands(frame).x << "," << Stands(frame).y << ", not at " << stood.x
        << "," << stood.y << " where it stood";
}

TEST(HideInPlace, AWindowShownAgainComesBackWhereItStoodWithoutAWindowManager) {
    // A manager an earlier test started may be gone without the toolkit having heard of it yet:
    // till it has, it would hold the window back for a manager's answer that never comes.
    ASSERT_TRUE(
        test_support::PumpUntil([] { return !test_support::ToolkitSeesWindowManager(); }, 30));
    ComesBackWhereItStood();
}

TEST(HideInPlace, AWindowShownAgainComesBackWhereItStoodUnderAWindowManager) {
    test_support::WindowManager manager;
    ASSERT_TRUE(manager.Ok());
    // The toolkit may have looked for a manager just before this one came.
    ASSERT_TRUE(test_support::PumpUntil(test_support::ToolkitSeesWindowManager, 60));
    ComesBackWhereItStood();
}

} // namespace
