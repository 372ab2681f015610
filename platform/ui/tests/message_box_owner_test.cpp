// A message box shown while a dialog of the program waits: it stands over that dialog, which
// stays on the screen above the main window, with a window manager and without one (where a
// box owned by the main window took the dialog off the screen till the box was answered).
#include "window_manager.h"
#include "wx_test_support.h"

#include <platform/ui/message_box.h>
#include <platform/ui/modal_dialogs.h>

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

// After the toolkit's headers: Xlib's macros name some of their types.
#include "x_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::XDisplay;
using test_support::XWindow;

// The program's top-level windows from the bottom up: the window manager's list where there is
// one, else the screen's own order.
std::vector<Window> Stacking(bool managed) {
    Display* x = XDisplay();
    std::vector<Window> windows;
    if (managed) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, DefaultRootWindow(x),
                               XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False), 0, 1024, False,
                               XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            data != nullptr && format == 32)
            windows.assign(reinterpret_cast<Window*>(data),
                           reinterpret_cast<Window*>(data) + count);
        if (data != nullptr)
            XFree(data);
        return windows;
    }
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) && children) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(x, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                windows.push_back(children[i]);
        }
        XFree(children);
    }
    return windows;
}

// What the screen shows while the next message box is up: the box's owner, and whether the
// frame, the dialog and the box are on the screen in that order from the bottom up. Looked at
// till that holds or a few seconds went by, then the box is closed.
class BoxLook : public wxModalDialogHook {
public:
    BoxLook(bool managed, wxWindow* frame, wxWindow* dialog)
        : _managed(managed), _frame(frame), _dialog(dialog) {
        Register();
    }
    ~BoxLook() override { Unregister(); }

    bool looked = false;
    Window owner = None;
    bool ordered = false;
    std::string order; // where each stands, for the failure's message

protected:
    int Enter(wxDialog* dialog) override {
        if (!ui::IsMessageBox(*dialog))
            return wxID_NONE;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        _timer.Bind(wxEVT_TIMER, [this, dialog, end](wxTimerEvent&) {
            auto* widget = static_cast<GtkWidget*>(dialog->GetHandle());
            if (widget == nullptr || !gtk_widget_get_mapped(widget))
                return;
            const Window box = XWindow(dialog);
            Display* x = XDisplay();
            if (!looked && XGetTransientForHint(x, box, &owner) == 0)
                owner = None;
            looked = true;
            const std::vector<Window> stack = Stacking(_managed);
            auto at = [&](Window w) {
                return int(std::find(stack.begin(), stack.end(), w) - stack.begin());
            };
            const int frame = at(XWindow(_frame)), under = at(XWindow(_dialog)), top = at(box);
            const int missing = int(stack.size());
            ordered = frame < under && under < top && top < missing;
            order = "frame " + std::to_string(frame) + ", dialog " + std::to_string(under) +
                    ", box " + std::to_string(top) + " of " + std::to_string(missing);
            if (!ordered && std::chrono::steady_clock::now() < end)
                return;
            _timer.Stop();
            gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_DELETE_EVENT);
        });
        _timer.Start(10);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        if (ui::IsMessageBox(*dialog))
            _timer.Stop();
    }

private:
    bool _managed;
    wxWindow* _frame;
    wxWindow* _dialog;
    wxTimer _timer;
};

void BoxFromADialog(bool managed) {
    test_support::TestFrame main;
    main.frame->SetSize(500, 400);
    main.frame->Show();
    wxTheApp->SetTopWindow(main.frame);
    ASSERT_TRUE(test_support::PumpUntil([&] { return main.frame->IsShownOnScreen(); }, 10));

    wxDialog dialog(main.frame, wxID_ANY, "Link Files", wxDefaultPosition, wxSize(300, 200));
    BoxLook look(managed, main.frame, &dialog);
    wxTimer ask;
    ask.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!gtk_widget_get_mapped(static_cast<GtkWidget*>(dialog.GetHandle())))
            return;
        ask.Stop();
        EXPECT_EQ(&dialog, ui::BoxOwner());
        ui::MessageBox("The file x.xyz cannot be linked.", MB_ICONSTOP);
        EXPECT_TRUE(dialog.IsShown()) << "the dialog waits on after the box";
        dialog.EndModal(wxID_OK);
    });
    ask.Start(10);
    EXPECT_EQ(wxID_OK, dialog.ShowModal());

    EXPECT_TRUE(look.looked);
    EXPECT_EQ(XWindow(&dialog), look.owner) << "the box stands over the window that asked";
    EXPECT_TRUE(look.ordered) << look.order;
    EXPECT_EQ(main.frame, ui::BoxOwner()) << "with no dialog open, the main window owns boxes";
}

TEST(MessageBoxOwner, ABoxFromADialogStandsOverItWithoutAWindowManager) {
    BoxFromADialog(false);
}

TEST(MessageBoxOwner, ABoxFromADialogStandsOverItUnderAWindowManager) {
    test_support::WindowManager manager;
    ASSERT_TRUE(manager.Ok());
    BoxFromADialog(true);
}

// The whiteboard is kept above the program's other windows: a box shown while it is up (its Print
// that could not write its picture) stands over it, where it waited under it, unseen.
TEST(MessageBoxOwner, ABoxStandsOverAWindowKeptAboveUnderAWindowManager) {
    test_support::WindowManager manager;
    ASSERT_TRUE(manager.Ok());
    test_support::TestFrame main;
    main.frame->SetSize(500, 400);
    main.frame->Show();
    wxTheApp->SetTopWindow(main.frame);
    ASSERT_TRUE(test_support::PumpUntil([&] { return main.frame->IsShownOnScreen(); }, 10));
    test_support::TestFrame board;
    delete board.frame;
    board.frame = new wxFrame(nullptr, wxID_ANY, "Whiteboard", wxPoint(0, 0), wxSize(800, 600),
                              wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR);
    board.frame->Show();
    ASSERT_TRUE(test_support::PumpUntil(
        [&] {
            GdkWindow* window =
                gtk_widget_get_window(static_cast<GtkWidget*>(board.frame->GetHandle()));
            return window != nullptr && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ABOVE);
        },
        30))
        << "the window manager never kept the board above";
    BoxLook look(true, main.frame, board.frame);
    ui::MessageBox("The board could not be written to /nowhere for printing.", MB_ICONEXCLAMATION);
    EXPECT_TRUE(look.looked);
    EXPECT_TRUE(look.ordered) << look.order;
}

} // namespace
