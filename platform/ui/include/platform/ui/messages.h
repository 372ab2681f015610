// Private window messages between the program's windows, addressed by window handle.
//
// A message number (WM_USER + n and the few system numbers the program uses) is one custom event
// type of the toolkit, the same for the same number everywhere; each window binds the numbers it
// handles (wx_window.h). Handlers run on the user-interface thread only.
#pragma once

#include <platform/ui/win_ui.h>

namespace ui {

// Runs the target's handler for the message and returns what it returned; 0 when the window is
// gone or does not handle the number. From another thread the call runs on the user-interface
// thread while the caller waits; the wait ends early, with 0, when the target is destroyed.
PLATFORM_UI_API LRESULT SendMessage(HWND window, UINT message, WPARAM wparam = 0,
                                    LPARAM lparam = 0);

// Queues the message for the target and returns at once: TRUE when queued, FALSE when the
// window is gone. A message whose target dies before it is dispatched is dropped.
PLATFORM_UI_API BOOL PostMessage(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0);

// Has the calls queued for the user-interface thread (the toolkit's CallAfter and posted events)
// run soon, beside input and timers, not only once the loop is otherwise idle: timers that are
// always due on a busy machine held them back for a minute. Any thread may call it.
PLATFORM_UI_API void RunQueuedCallsSoon();

// TRUE while the handle names a live window.
PLATFORM_UI_API BOOL IsWindow(HWND window);

} // namespace ui
