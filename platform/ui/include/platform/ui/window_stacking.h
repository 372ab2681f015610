// Stacking of top-level windows under a window manager.
#pragma once

#include <platform/ui/win_ui.h>

class wxTopLevelWindow;
class wxWindow;

namespace ui {

// Shows `window` (made with `owner` as its transient owner) above `owner` just shown. It is shown
// at once, with the owner: a window manager takes a window in a while after it is shown (a tenth
// of a second and more on a busy desktop), and a window shown only once its owner was on the
// screen stayed away that much longer, losing the clicks made on it then. A manager reads the
// owner when it takes a window in, and one taken in before its owner is stacked on its own (the
// owner would rise over it when clicked): so, once the owner is on the screen, the window names
// its owner again and is raised over it.
PLATFORM_UI_API void ShowAboveOwner(wxTopLevelWindow* window, wxTopLevelWindow* owner);

// Hides `window` so that it is shown again where it stands on the screen now. The toolkit puts a
// window shown again at the place it last heard of, and under a window manager that can be wrong:
// a notice read while the manager was still framing the window gives the screen's corner, and the
// manager's move to its real place may come with none. So the place is asked of the X server.
PLATFORM_UI_API void HideInPlace(wxTopLevelWindow* window);

// Places `window` over the middle of its owner's top-level window, where a dialog is looked for,
// now and again each time it is shown; a window manager left to place it may put it in a corner
// of the screen. Without an owner it stays where it is.
PLATFORM_UI_API void CentreOverOwner(wxTopLevelWindow* window);

// Tells a window manager that `window` covers its monitor alone (no frame of the manager's, above
// its panels) or no longer does. Taking the decorations off the window and sizing it to the
// monitor is not enough there: the manager keeps its title bar and fits the window below it.
// Without a window manager nothing changes; the caller sizes the window itself.
PLATFORM_UI_API void SetCoversMonitor(wxTopLevelWindow* window, bool covers);

// Gives `window` the keyboard as a click on it would: it is raised and focused, by the window
// manager when one runs (with the time of now, which the manager does not take for an old
// request), else by the program itself. Nothing happens to a window that is not shown.
PLATFORM_UI_API void GiveKeyboard(wxTopLevelWindow* window);

// Whether the window has a control taking its keys (the toolkit's focus); a window that has none
// lets the keys go.
PLATFORM_UI_API bool HasKeyboardControl(wxTopLevelWindow* window);

// The control of `window` that the toolkit gives the keys to as the window gets the keyboard:
// kept by the window while another has the keyboard (a dialog over it), where the toolkit's
// focus is nowhere. The innermost control holding the toolkit's focus widget; null when none.
PLATFORM_UI_API wxWindow* KeyboardControlOf(wxTopLevelWindow* window);

// Whether the X server sends the keys to `window` (or a window inside it) now, as asked of the
// server itself: the toolkit hears of a change of focus later.
PLATFORM_UI_API bool HasXKeyboard(wxWindow* window);

// Whether a menu of the program is on the screen (one of the menu bar's, a window's own menu, a
// list's drop-down), holding the keyboard while it is open. Raising a window now would hide it:
// with no window manager, a raised window goes over the menu too.
PLATFORM_UI_API bool MenuShown();

// Whether the pointer is over `window` (or a window inside it) as the screen stacks the windows:
// false where another window covers it, of this program or another one, and while it is not on
// the screen. Windows shown but not yet mapped (a window manager takes them in a moment later)
// are not looked at.
PLATFORM_UI_API bool IsUnderPointer(wxWindow* window);

// Paints now what was just taken off the screen uncovered (a tool tip hidden as a button was
// pressed): a picture of the screen taken next (the whiteboard takes one as it opens) shows the
// windows beneath, not the tip or a hole where it was. Only the X server's exposures are read;
// input waits for the event loop.
PLATFORM_UI_API void PaintUncovered();

} // namespace ui
