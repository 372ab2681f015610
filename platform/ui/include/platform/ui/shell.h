// Opening a file, a folder or a web address with the desktop's default program.
#pragma once

#include <platform/ui/win_ui.h>

#include <string>

namespace ui {

// What the desktop does for "open": a program file (executable, and a binary or a "#!" script)
// named by a path is run itself, detached and without arguments; anything else (documents, folders,
// web addresses) goes to "xdg-open <target>" as one argument. Never through a shell, and nothing is
// waited for. A path may be given native or stored (native_path.h). False when the target is empty,
// is an absolute path to nothing, or nothing could be started.
PLATFORM_UI_API bool ShellOpen(const std::string& target);

} // namespace ui
