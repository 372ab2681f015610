#include "wx_test_support.h"

#include <platform/ui/messages.h>
#include <platform/ui/registered_messages.h>
#include <platform/ui/wx_window.h>

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <chrono>
#include <memory>

#include <X11/Xlib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using test_support::PumpEvents;
using test_support::PumpUntil;

// Another program's side: its own connection to the display.
void SendClientMessage(unsigned long window, const char* name, long first, long second) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, name, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
}

// The tests' pump looks at the display without waiting on it, and the toolkit then reads it only
// when something else arrives: a small pointer move is that something, as a user's would be.
bool WaitFor(const std::function<bool()>& done) {
    wxUIActionSimulator pointer;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; !done() && std::chrono::steady_clock::now() < end; ++i) {
        pointer.MouseMove(1 + i % 2, 1);
        PumpUntil(done, 0.1);
    }
    return done();
}

// Sent from another process, as the frame editor sends it.
void SendFromChild(unsigned long window, const char* name, long first, long second) {
    pid_t child = fork();
    if (child == 0) {
        SendClientMessage(window, name, first, second);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

TEST(RegisteredMessages, OneNumberPerNameFromTheRegisteredRange) {
    const UINT ok = ui::RegisterWindowMessage("QK_TEST_OK");
    const UINT cancel = ui::RegisterWindowMessage("QK_TEST_CANCEL");
    EXPECT_GE(ok, 0xC000u);
    EXPECT_LE(ok, 0xFFFFu);
    EXPECT_NE(ok, cancel);
    EXPECT_EQ(ui::RegisterWindowMessage("QK_TEST_OK"), ok);
    EXPECT_EQ(ui::RegisterWindowMessage(""), 0u);
}

TEST(RegisteredMessages, AClientMessageFromAnotherConnectionReachesTheChildWindow) {
    std::unique_ptr<wxDialog> top(new wxDialog(nullptr, wxID_ANY, "top"));
    auto* page = new wxPanel(top.get(), wxID_ANY, wxDefaultPosition, wxSize(100, 100));
    auto* other = new wxPanel(top.get(), wxID_ANY, wxPoint(100, 0), wxSize(100, 100));
    top->Show();
    PumpEvents();
    const UINT ok = ui::RegisterWindowMessage("QK_TEST_OK");
    std::vector<std::pair<WPARAM, LPARAM>> got;
    ui::BindMessage(page, ok, [&](WPARAM w, LPARAM l) {
        got.emplace_back(w, l);
        return LRESULT(0);
    });
    int others = 0;
    ui::BindMessage(other, ok, [&](WPARAM, LPARAM) { return LRESULT(++others); });
    const unsigned long xid = ui::NativeWindowId(page);
    ASSERT_NE(xid, 0ul);
    EXPECT_EQ(ui::NativeWindowId(page), xid) << "the same window each time";
    EXPECT_NE(ui::NativeWindowId(other), xid);

    SendFromChild(xid, "QK_TEST_OK", 7, 9);
    ASSERT_TRUE(WaitFor([&] { return !got.empty(); }));
    EXPECT_EQ(got, (std::vector<std::pair<WPARAM, LPARAM>>{{7, 9}}));
    EXPECT_EQ(others, 0);

    // A name nobody here registered is left to the toolkit.
    SendClientMessage(xid, "QK_TEST_UNREGISTERED", 1, 2);
    SendClientMessage(xid, "QK_TEST_OK", 3, 4);
    ASSERT_TRUE(WaitFor([&] { return got.size() == 2; }));
    EXPECT_EQ(got.back(), (std::pair<WPARAM, LPARAM>{3, 4}));
}

} // namespace
