// The board manager's input hooks: while active, the pointer events of the whole desktop are
// taken and reported to the host, except over the windows it watches (its tool bars), where they
// pass on and are only reported; chosen keys can be taken the same way. Windows are X window ids.
#pragma once

#include <platform/ui/win_ui.h>

#include <cstdint>

#ifndef SLATEO_API
#define SLATEO_API
#endif

namespace BoardManagerInterface {

// The host's receiver of reports. Post is called for pointer reports, on the library's desktop
// thread, and must only queue them; Send is called for key reports, one key at a time in the
// order they were typed, on a thread of the library's own, and answers at once (non-zero takes
// the key). Send may call the dispatcher: unhooking on a key is answered at once.
class IBoardTarget {
public:
    virtual void Post(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~IBoardTarget() = default;
};

enum BiAction {
    BiMouseHook = 10,      // IBoardTarget* target, UINT message
    BiMouseUnhook = 11,    //
    BiExclusive = 12,      // HWND window, BOOL client area only
    BiAddWatched = 13,     // HWND window
    BiRemoveWatched = 14,  // HWND window
    BiKeyboardHook = 20,   // IBoardTarget* target, UINT message
    BiKeyboardUnhook = 21, //
    BiAddKey = 22,         // int virtual key (0: any key)
    BiRemoveKey = 23,      // int virtual key
};

typedef intptr_t (*BiDispatcher)(BiAction action, ...);

// The dispatcher, or null when another process owns the manager or it is initialised already.
SLATEO_API BiDispatcher BiInitialize();
// 1 when dispatcher was handed out by BiInitialize: the hooks go and the lists are emptied.
SLATEO_API int BiDeinitialize(BiDispatcher dispatcher);

// Pointer report codes (wParam byte 0; 0x80 added when the event passed on to its window).
inline constexpr int BiMove = 1;
inline constexpr int BiLeftDown = 2;
inline constexpr int BiLeftUp = 3;
inline constexpr int BiRightDown = 5;
inline constexpr int BiRightUp = 6;
inline constexpr int BiPassedOn = 0x80;

} // namespace BoardManagerInterface
