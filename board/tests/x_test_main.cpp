// Entry of the board's desktop tests: one virtual X server of the program's own, started before
// any test, with the screen the tests expect, and in the build that asks for it openbox managing
// that screen. The library opens its connection to it on first use.
#include "xvfb_display.h"

#include "../../core/base/tests/temp_dir.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether a window manager has said on the root that it manages the screen.
bool managed(Display* d) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &count, &after, &data) == Success &&
                       count == 1;
    if (data)
        XFree(data);
    return found;
}

// The parent of w, which the server knows (None when it does not).
Window parent_of(Display* d, Window w) {
    Window root = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n) && children)
        XFree(children);
    return parent;
}

// Whether child is one of w's children now; asked of w, so a child that is gone raises no error.
bool has_child(Display* d, Window w, Window child) {
    Window root = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n))
        return false;
    const bool found = std::find(children, children + n, child) != children + n;
    if (children)
        XFree(children);
    return found;
}

pid_t g_window_manager = -1;

// openbox with settings of its own on the display, until the program ends; true once it manages
// the screen.
[[maybe_unused]] bool start_window_manager() {
    static auto* home = new test_support::TempDir("board-wm");
    const pid_t pid = fork();
    g_window_manager = pid;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        setenv("XDG_CONFIG_HOME", home->file("config").c_str(), 1);
        setenv("XDG_CACHE_HOME", home->file("cache").c_str(), 1);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return false;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto wait = [&](auto done) {
        while (!done() && std::chrono::steady_clock::now() < end) {
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            poll(&fd, 1, 100);
            XEvent e;
            while (XPending(d))
                XNextEvent(d, &e);
        }
        return done();
    };
    bool ok = wait([&] { return managed(d); });
    // openbox says so before its start is over, and a map asked for meanwhile can lie unheard
    // until some other event wakes it: a window is mapped, and openbox woken, until it shows.
    XSetWindowAttributes a{};
    const Window probe = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, 0, &a);
    XMapWindow(d, probe);
    const Atom nudge = XInternAtom(d, "BOARD_TEST_NUDGE", False);
    auto woken = [&](auto done) {
        return wait([&] {
            XChangeProperty(d, DefaultRootWindow(d), nudge, XA_CARDINAL, 32, PropModeReplace,
                            nullptr, 0);
            return done();
        });
    };
    ok = ok && woken([&] {
             XWindowAttributes wa;
             return XGetWindowAttributes(d, probe, &wa) && wa.map_state == IsViewable;
         });
    // The probe's number goes to the first window of the next connection, the tests' own: openbox
    // must be done with the probe first, or as it lets the probe go late it takes that window
    // into the probe's frame or unmaps it. It is done once it has destroyed the frame.
    const Window frame = parent_of(d, probe);
    XDestroyWindow(d, probe);
    ok = ok && woken([&] { return !has_child(d, DefaultRootWindow(d), frame); });
    XCloseDisplay(d);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
#ifdef BOARD_TEST_FILTER
    // The cases this build is for, unless the command line names others.
    GTEST_FLAG_SET(filter, BOARD_TEST_FILTER);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    // Kept to the end of the process; the server goes with the program.
    static auto* server = new test_support::XvfbDisplay("1600x900x24");
    if (!server->Ok()) {
        fprintf(stderr, "no virtual X server\n");
        return 1;
    }
#ifdef BOARD_TEST_WINDOW_MANAGER
    if (!start_window_manager()) {
        fprintf(stderr, "no window manager\n");
        return 1;
    }
#endif
    const int result = RUN_ALL_TESTS();
    // Ended before its server, which it would otherwise report gone.
    if (g_window_manager > 0) {
        kill(g_window_manager, SIGTERM);
        waitpid(g_window_manager, nullptr, 0);
    }
    return result;
}
