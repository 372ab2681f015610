// The board library's own connection to the X desktop: opened on first use, with one thread that
// reads its events and makes every Xlib call on it, so the host's toolkit and its connection are
// never touched.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace slateo_x {

class Desktop {
public:
    // The desktop, opened on first use; null when there is no display.
    static Desktop* Get();

    // Runs fn on the X thread and waits for it (at once when already there).
    virtual void Run(const std::function<void()>& fn) = 0;
    virtual bool OnXThread() const = 0;
    // On the X thread: waits until ready() holds or the deadline passes, running meanwhile what
    // the thread it waits for hands it with Run (that thread may call in before it is done).
    // ready is checked again after each such task and after each Recheck; false when the
    // deadline passed first.
    virtual bool Await(const std::function<bool()>& ready,
                       std::chrono::steady_clock::time_point deadline, std::thread::id awaited) = 0;
    // Has Await check its condition again.
    virtual void Recheck() = 0;

    // The rest is used on the X thread only.
    virtual Display* display() const = 0;
    virtual Window root() const = 0;
    virtual int screen() const = 0;
    // The input extension's major opcode, or -1 without XInput 2.2.
    virtual int xi_opcode() const = 0;
    // A 32-bit TrueColor visual for windows with per-pixel alpha (null when there is none).
    virtual Visual* argb_visual() const = 0;
    // Events of a window go to its handler; a handler may add or remove handlers.
    virtual void Watch(Window window, std::function<void(XEvent&)> handler) = 0;
    virtual void Unwatch(Window window) = 0;
    // The code of the first error of our own requests since the last call (0: none); call
    // XSync first to have the errors of requests just made.
    virtual int TakeError() = 0;
    // The serials of our requests that failed since the last call (XSync first), so that many
    // requests can be made and checked in one round trip.
    virtual std::vector<unsigned long> TakeFailedRequests() = 0;
    // Input extension events (cookies with their data fetched).
    virtual void SetGenericHandler(std::function<void(XGenericEventCookie&)> handler) = 0;
    // Called after the keyboard's mapping changed (Xlib's copy of it is up to date by then).
    virtual void SetMappingHandler(std::function<void()> handler) = 0;

protected:
    ~Desktop() = default;
};

} // namespace slateo_x
