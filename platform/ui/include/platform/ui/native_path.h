// The program keeps its paths with the backslash as separator, as the files it stores hold them
// (a stored path is the native one with every "/" written as "\"). Every file, process and
// display helper of this layer takes either form and hands the system the native one, so that a
// caller cannot pass a stored path on unconverted.
#pragma once

#include <platform/ui/win_ui.h>

#include <string>

namespace ui {

// The path as the system names it: every backslash a "/". A native path comes back unchanged.
PLATFORM_UI_API std::string NativePath(std::string path);

} // namespace ui
