// Focusing a toolkit window from inside the window layer.
#pragma once

typedef struct _GtkWidget GtkWidget;

namespace ui::detail {

// Raises and focuses the mapped toplevel `window`: through the window manager when one runs,
// with the time of now (which it does not take for an old request), else directly.
void FocusWindow(GtkWidget* window);

} // namespace ui::detail
