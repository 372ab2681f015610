// The program's message box as a window manager takes it in: a dialog over its owner, of one
// size, that is moved and closed but never minimised or maximised.
#include "wx_test_support.h"

#include <platform/ui/message_box.h>

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

// After the toolkit's headers: Xlib's macros name some of their types.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <vector>

namespace {

// The window of the dialog that the next modal loop runs, looked at from inside that loop.
class BoxWindow : public wxModalDialogHook {
public:
    explicit BoxWindow(std::function<void(Window)> look) : _look(std::move(look)) { Register(); }
    ~BoxWindow() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override {
        _timer.Bind(wxEVT_TIMER, [this, dialog](wxTimerEvent&) {
            auto* widget = static_cast<GtkWidget*>(dialog->GetHandle());
            GdkWindow* window = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
            if (window == nullptr || !gtk_widget_get_mapped(widget))
                return;
            _timer.Stop();
            _look(GDK_WINDOW_XID(window));
            gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_DELETE_EVENT);
        });
        _timer.Start(10);
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { _timer.Stop(); }

private:
    std::function<void(Window)> _look;
    wxTimer _timer;
};

std::vector<long> Property(Display* x, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 64, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32)
        values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data != nullptr)
        XFree(data);
    return values;
}

TEST(MessageBoxWindow, IsADialogOverItsOwnerThatIsOnlyMovedAndClosed) {
    test_support::TestFrame owner;
    owner.frame->Show();
    wxTheApp->SetTopWindow(owner.frame);
    ASSERT_TRUE(test_support::PumpUntil([&] { return owner.frame->IsShownOnScreen(); }, 10));
    const Window ownerWindow =
        GDK_WINDOW_XID(gtk_widget_get_window(static_cast<GtkWidget*>(owner.frame->GetHandle())));

    bool looked = false;
    BoxWindow box([&](Window window) {
        looked = true;
        Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        EXPECT_EQ(std::vector<long>{long(XInternAtom(x, "_NET_WM_WINDOW_TYPE_DIALOG", False))},
                  Property(x, window, "_NET_WM_WINDOW_TYPE"));
        Window transientFor = None;
        EXPECT_TRUE(XGetTransientForHint(x, window, &transientFor));
        EXPECT_EQ(ownerWindow, transientFor);
        XSizeHints hints{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(x, window, &hints, &supplied));
        EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize)) << "resizable";
        EXPECT_EQ(hints.min_width, hints.max_width);
        EXPECT_EQ(hints.min_height, hints.max_height);
        // The window manager's hints of old: flags, functions, decorations.
        const std::vector<long> motif = Property(x, window, "_MOTIF_WM_HINTS");
        ASSERT_GE(motif.size(), 3u) << "no functions and decorations given";
        constexpr long kFunctions = 1, kDecorations = 2;
        constexpr long kFuncMinimise = 8, kFuncMaximise = 16, kFuncMove = 4, kFuncClose = 32;
        constexpr long kDecorMinimise = 32, kDecorMaximise = 64;
        ASSERT_TRUE((motif[0] & kFunctions) && (motif[0] & kDecorations));
        // Bit 0 set names the functions left out rather than those given.
        const bool allBut = motif[1] & 1;
        auto given = [&](long function) { return bool(motif[1] & function) != allBut; };
        EXPECT_FALSE(given(kFuncMinimise));
        EXPECT_FALSE(given(kFuncMaximise));
        EXPECT_TRUE(given(kFuncMove));
        EXPECT_TRUE(given(kFuncClose));
        EXPECT_EQ(0, motif[2] & (kDecorMinimise | kDecorMaximise));
    });
    ui::MessageBox("No project is open.");
    EXPECT_TRUE(looked);
}

// A box whose text holds a long path with no space in it (a film's place) wraps it to the screen
// and stands inside it, also over an owner at the screen's edge.
TEST(MessageBoxWindow, ALongTextIsWrappedAndTheBoxStandsInsideTheScreen) {
    test_support::TestFrame owner;
    owner.frame->SetSize(1100, 100, 400, 300);
    owner.frame->Show();
    wxTheApp->SetTopWindow(owner.frame);
    ASSERT_TRUE(test_support::PumpUntil([&] { return owner.frame->IsShownOnScreen(); }, 10));
    // One name as long as a name may be: no place to break a line in it.
    std::string path = "/home/t/";
    while (path.size() < 249)
        path += "Lessons_of_the_year_2026";
    path = path.substr(0, 249) + ".avi";
    ASSERT_EQ(253u, path.size());

    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const int screenWidth = DisplayWidth(x, DefaultScreen(x));
    const int screenHeight = DisplayHeight(x, DefaultScreen(x));
    bool looked = false;
    BoxWindow box([&](Window window) {
        looked = true;
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(x, window, &attributes));
        int left = 0, top = 0;
        Window child = 0;
        ASSERT_TRUE(
            XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &left, &top, &child));
        EXPECT_LE(attributes.width, screenWidth / 2) << "not wrapped";
        EXPECT_GE(left, 0);
        EXPECT_GE(top, 0);
        EXPECT_LE(left + attributes.width, screenWidth);
        EXPECT_LE(top + attributes.height, screenHeight);
    });
    ui::MessageBox("The video was not saved.\n" + path);
    EXPECT_TRUE(looked);
}

} // namespace
