// Error handlers that threads set for themselves, beside the toolkit's error traps on the main
// thread: what the video sink does on its streaming thread while the program's windows run.

#include <platform/media/x_error_handlers.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

namespace {

// A window id no client was given.
constexpr Window kNoSuchWindow = 0x7ffffff;

std::atomic<int> g_thread_errors{0};
std::atomic<int> g_main_errors{0};

int CountThreadError(Display*, XErrorEvent*) {
    ++g_thread_errors;
    return 0;
}

int CountMainError(Display*, XErrorEvent*) {
    ++g_main_errors;
    return 0;
}

// A failed request on a connection of the thread's own, seen there.
void FailOnOwnConnection(const char* display_name) {
    Display* own = XOpenDisplay(display_name);
    ASSERT_NE(nullptr, own);
    XMapWindow(own, kNoSuchWindow);
    XSync(own, False);
    XCloseDisplay(own);
}

class XErrorHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        media::KeepXErrorHandlersToTheirThreads();
        gdk_ = gdk_display_get_default();
        ASSERT_NE(nullptr, gdk_);
        x_ = gdk_x11_display_get_xdisplay(gdk_);
        g_thread_errors = 0;
        g_main_errors = 0;
    }

    GdkDisplay* gdk_ = nullptr;
    Display* x_ = nullptr;
};

// The sink swaps its handler in on its thread while the main thread holds a trap, fails a request
// on its own connection, and swaps the handler it found back. The trap on the main thread still
// catches the main thread's failure, the sink's goes to the sink, and the toolkit has nothing to
// say about it.
TEST_F(XErrorHandlers, AThreadsOwnHandlerStaysOutOfTheToolkitsTraps) {
    // The toolkit warns on standard error.
    ::testing::internal::CaptureStderr();
    std::promise<void> swapped, trapped;
    std::future<void> trapped_done = trapped.get_future();
    const std::string name = DisplayString(x_);

    gdk_x11_display_error_trap_push(gdk_);
    std::thread sink([&] {
        XErrorHandler found = XSetErrorHandler(&CountThreadError);
        swapped.set_value();
        trapped_done.wait();
        FailOnOwnConnection(name.c_str());
        XSetErrorHandler(found);
    });
    swapped.get_future().wait();
    // The toolkit looks at the process's handler here, in a trap inside a trap.
    gdk_x11_display_error_trap_push(gdk_);
    XMapWindow(x_, kNoSuchWindow);
    const int inner = gdk_x11_display_error_trap_pop(gdk_);
    trapped.set_value();
    sink.join();
    const int outer = gdk_x11_display_error_trap_pop(gdk_);
    const std::string said = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(BadWindow, inner);
    EXPECT_EQ(0, outer);
    EXPECT_EQ(1, g_thread_errors.load());
    EXPECT_THAT(said, ::testing::Not(::testing::HasSubstr("WARNING")));
}

// A thread that set no handler of its own, or gave its own back, has its errors go to the handler
// the main thread set; the main thread gets back the handler it replaced.
TEST_F(XErrorHandlers, OtherThreadsFallBackOnTheMainThreadsHandler) {
    const std::string name = DisplayString(x_);
    XErrorHandler before = XSetErrorHandler(&CountMainError);

    std::thread([&] { FailOnOwnConnection(name.c_str()); }).join();
    EXPECT_EQ(1, g_main_errors.load());

    std::thread([&] {
        XErrorHandler found = XSetErrorHandler(&CountThreadError);
        FailOnOwnConnection(name.c_str());
        XSetErrorHandler(found);
        FailOnOwnConnection(name.c_str());
    }).join();
    EXPECT_EQ(1, g_thread_errors.load());
    EXPECT_EQ(2, g_main_errors.load());

    EXPECT_EQ(&CountMainError, XSetErrorHandler(before));
}

} // namespace
