// Per-window timers: each tick reaches the window as the message WM_TIMER with wParam the timer's
// id. Timers run on the user-interface thread and die with their window.
#pragma once

#include <platform/ui/win_ui.h>

#include <cstdint>
#include <memory>

namespace ui {

// Starts timer `id` of the window, every `period_ms` milliseconds; a timer of the same id is
// replaced. A period of 0 waits 10 ms. FALSE when the window is gone or when called from another
// thread than the user-interface thread.
PLATFORM_UI_API BOOL SetTimer(HWND window, UINT_PTR id, UINT period_ms);
// FALSE when the window has no timer of that id.
PLATFORM_UI_API BOOL KillTimer(HWND window, UINT_PTR id);
// TRUE while the window has a timer of that id (for tests and for owners that check).
PLATFORM_UI_API BOOL HasTimer(HWND window, UINT_PTR id);

// A clock that the tests advance by hand. While one is installed, timers are scheduled on it
// instead of the toolkit's timers; Advance fires every tick that falls due, in time order, on the
// calling (user-interface) thread. Install it before the timers it drives are started; the timers
// it still holds when it goes are stopped.
class PLATFORM_UI_API ManualClock {
public:
    ManualClock();
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void Advance(uint64_t ms);
    uint64_t Now() const { return _now; }

private:
    uint64_t _now = 0;
};

} // namespace ui
