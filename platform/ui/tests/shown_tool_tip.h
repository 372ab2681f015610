#pragma once

// The tool tip on the screen now, of the toolkit's or the program's own.

#include <wx/gdicmn.h>

namespace test_support {

// Where the tip mapped now stands on the screen; empty while none is. A tip is a top-level
// window of the toolkit's pop-up kind that holds no menu.
wxRect ShownToolTip();

} // namespace test_support
