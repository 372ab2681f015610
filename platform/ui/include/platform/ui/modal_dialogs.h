// The toolkit's modal dialogs as one stack: message boxes, file and folder dialogs, property
// frames and the program's own dialogs all run their loops through it. A window kept above the
// others (a start-up window) can be taken down before any dialog shows; a program that is asked
// to end can end the dialogs that are open and keep new ones from waiting for a user. A dialog
// that opened a box gets the keyboard back as the box closes, with or without a window manager.
#pragma once

#include <platform/ui/win_ui.h>

#include <cstddef>
#include <functional>

class wxDialog;
class wxWindow;

namespace ui {

// Runs before any modal dialog is shown; null for nothing.
PLATFORM_UI_API void SetBeforeModalDialog(std::function<void()> before);

// Runs once the last running modal dialog has closed and the loop is back in the window below,
// with the top-level window that owned it (null when it had none or it has gone); null for
// nothing. A window that opened a dialog gets the keyboard back from here: with no window manager
// nobody else gives it back, and the keys of the program then go nowhere.
PLATFORM_UI_API void SetAfterModalDialogs(std::function<void(wxWindow* owner)> after);

// Decides whether a modal dialog about to run is shown: one refused is not shown and its
// ShowModal returns wxID_CANCEL at once. Null shows every dialog.
PLATFORM_UI_API void SetModalDialogFilter(std::function<bool(wxDialog&)> shown);

// Modal dialogs running now, nested ones included.
PLATFORM_UI_API size_t OpenModalDialogs();

// Ends the innermost running modal dialog as its close box would: its own close handling runs
// and it returns as cancelled. False when there is none or it was already ended and has not yet
// returned (its loop returns once control is back in it).
PLATFORM_UI_API bool EndInnermostModalDialog();

// The window a new box stands over and is owned by: the innermost modal dialog that is shown,
// else the program's main window. A box owned by the main window while a dialog waits under it
// would put the main window above the dialog, or, with no window manager, hide the dialog.
PLATFORM_UI_API wxWindow* BoxOwner();

// A message box of the toolkit (the native one runs a loop of its own).
PLATFORM_UI_API bool IsMessageBox(const wxDialog& dialog);

} // namespace ui
