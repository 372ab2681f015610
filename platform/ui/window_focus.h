// Focusing a toolkit window from inside the window layer.
#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkWindow GdkWindow;

namespace ui::detail {

// Raises and focuses the mapped toplevel `window`: through the window manager when one runs,
// with the time of now (which it does not take for an old request), else directly.
void FocusWindow(GtkWidget* window);

// Where the X server sends the keys now, seen from the toolkit window `window`: to no window (or
// the root, where the server puts the focus when the window that had it goes), to `window` or a
// window inside it, or elsewhere. The toolkit hears of a change later. A window that goes while
// it is asked about (a window manager's frame) costs no error.
enum class XKeyboard { Nowhere, Inside, Elsewhere };
XKeyboard XKeyboardOf(GdkWindow* window);

} // namespace ui::detail
