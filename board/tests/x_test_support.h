#pragma once

// The test's own connection to its X server, as another program on the desktop, and a bounded
// wait for what the library's desktop thread does on its own.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <utility>

namespace board_test {

class TestDisplay {
public:
    TestDisplay() : d(XOpenDisplay(nullptr)) {}
    ~TestDisplay() {
        if (d)
            XCloseDisplay(d);
    }
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;
    Window root() const { return DefaultRootWindow(d); }

    // A plain window, mapped.
    Window window(int x, int y, int w, int h, Window parent = 0, long events = 0) {
        XSetWindowAttributes a{};
        a.event_mask = events;
        a.override_redirect = True;
        const Window win =
            XCreateWindow(d, parent ? parent : root(), x, y, w, h, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWEventMask | CWOverrideRedirect, &a);
        XMapRaised(d, win);
        XSync(d, False);
        return win;
    }

    // A top-level window as a window manager frames it: a frame with a title bar of titleHeight
    // above the program's own window, which the manager marks with WM_STATE. Gives the frame and
    // the program's window.
    std::pair<Window, Window> framed_window(int x, int y, int w, int h, int titleHeight,
                                            long events = 0) {
        const Window frame = window(x, y, w, h + titleHeight, 0, events);
        const Window client = window(0, titleHeight, w, h, frame, events);
        const Atom wmState = XInternAtom(d, "WM_STATE", False);
        const long state[2] = {NormalState, None};
        XChangeProperty(d, client, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
        XSync(d, False);
        return {frame, client};
    }

    // A top-level window as a program makes one, which a window manager frames if there is one;
    // owned by owner (its dialog) when given. Mapped, at the place asked for.
    Window top_level(int x, int y, int w, int h, Window owner = 0, long events = 0) {
        XSetWindowAttributes a{};
        a.event_mask = events | StructureNotifyMask;
        const Window win = XCreateWindow(d, root(), x, y, w, h, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWEventMask, &a);
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = w;
        hints.height = h;
        XSetWMNormalHints(d, win, &hints);
        if (owner)
            XSetTransientForHint(d, win, owner);
        XMapRaised(d, win);
        XEvent e;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!XCheckTypedWindowEvent(d, win, MapNotify, &e) &&
               std::chrono::steady_clock::now() < end) {
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            poll(&fd, 1, 100);
        }
        return win;
    }

    // The middle of a window, on the screen.
    std::pair<int, int> centre(Window w) {
        XWindowAttributes a;
        XGetWindowAttributes(d, w, &a);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(d, w, root(), a.width / 2, a.height / 2, &x, &y, &child);
        return {x, y};
    }

    Display* d;
};

// Waits until pred holds (what the desktop thread does takes no time of its own; the generous
// bound only keeps a broken build from hanging, and a loaded machine from failing the test).
template <typename Pred> bool wait_until(std::mutex& m, std::condition_variable& cv, Pred pred) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(30), pred);
}

} // namespace board_test
