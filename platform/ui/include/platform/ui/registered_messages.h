// Messages named by a string, shared with other programs: each name is an X atom of the same name
// and gets one message number (0xC000 and up) for the life of the process. Another program sends
// one to a window as an X client message addressed to that window's own X window.
#pragma once

#include <platform/ui/win_ui.h>

#include <string>

class wxWindow;

namespace ui {

// The number of the named message: the same for the same name, 0 for an empty name or without an
// X display.
PLATFORM_UI_API UINT RegisterWindowMessage(const std::string& name);

// Gives the window an X window of its own and returns its id, the id other programs address
// client messages to. A client message whose type is the atom of a registered name reaches the
// window as that message, with the first two data words as wParam and lParam. 0 when the window
// has no X window (it is not shown yet, or the display is not X).
PLATFORM_UI_API unsigned long NativeWindowId(wxWindow* window);

} // namespace ui
