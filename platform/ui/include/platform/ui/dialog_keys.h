// The keys every dialog answers as the desktop's dialogs do, shared by the program's own dialogs
// (whose skinned buttons are no toolkit buttons, so the toolkit's own default and cancel
// handling never finds them), the camera pages' frames and the launcher.
#pragma once

#include <platform/ui/win_ui.h>

#include <wx/dc.h>
#include <wx/window.h>

#include <vector>

class wxKeyEvent;
class wxTopLevelWindow;

namespace ui {

struct DialogKeys {
    // Return presses this button wherever the focus is (a focused button presses itself);
    // 0: Return only reaches the focused control, it never closes the dialog.
    int default_id = 0;
    // Escape presses this button; 0: Escape closes the dialog as its close box does.
    int cancel_id = 0;
};

// Binds Return and Escape on `dialog` as `keys` says. Return with a modifier, or in a field that
// takes several lines, is left alone.
PLATFORM_UI_API void AnswerDialogKeys(wxTopLevelWindow* dialog, DialogKeys keys);

// Presses the button as a click does (a wxEVT_BUTTON with its id, from it): false when it is
// missing, hidden or disabled.
PLATFORM_UI_API bool PressButton(wxWindow* button);

// The key of `event` presses a focused button: Space or Return, without Ctrl or Alt.
PLATFORM_UI_API bool IsButtonPressKey(const wxKeyEvent& event);

// The focus mark of a control that draws itself: a dotted frame a little inside `rect` (its
// client rectangle), drawn light and dark so that it shows over any picture.
PLATFORM_UI_API void DrawFocusMark(wxDC& dc, const wxRect& client);

// Where a focus comes from that a control leaves unmarked: a click always; with
// `click_or_pointer`, also the pointer coming over the control, which gives it the focus in a
// window without a manager.
enum class UnmarkedFocus { click, click_or_pointer };

// Keeps `marked` (a member of `control`) true while `control` has a focus the keyboard gave it,
// and repaints the control as that changes; its paint handler draws the focus mark while `marked`
// holds and the control has the focus.
PLATFORM_UI_API void BindFocusMark(wxWindow* control, bool& marked,
                                   UnmarkedFocus unmarked = UnmarkedFocus::click);

// Tab visits `windows` in the order given (null ones are left out), before the parent's others.
PLATFORM_UI_API void OrderTabs(const std::vector<wxWindow*>& windows);

// When nothing in `top` has the keyboard (its controls were all disabled as it opened, or the
// focused one went), gives it to `preferred` if that can take it, else to the first control.
PLATFORM_UI_API void KeepFocusIn(wxWindow* top, wxWindow* preferred = nullptr);

// The first control of `window`, in tab order, that takes the keyboard, or null.
PLATFORM_UI_API wxWindow* FirstFocusable(wxWindow* window);

} // namespace ui
