#pragma once

// The screen's pixels under a window's client area, as the user sees them (what the X server
// shows, video children included).

#include <wx/image.h>
#include <wx/window.h>

namespace test_support {

wxImage Screenshot(wxWindow* window);
// The screen's pixels in `area` (screen coordinates).
wxImage Screenshot(const wxRect& area);

} // namespace test_support
