// Stacking of top-level windows under a window manager.
#pragma once

#include <platform/ui/win_ui.h>

class wxTopLevelWindow;

namespace ui {

// Shows `window` (made with `owner` as its transient owner) above `owner` just shown. A window
// manager reads the owner when it takes a window in; one taken in while its owner was hidden is
// stacked on its own, and the owner rises over it when clicked. So the window is shown again
// once the owner is on the screen.
PLATFORM_UI_API void ShowAboveOwner(wxTopLevelWindow* window, wxTopLevelWindow* owner);

} // namespace ui
