// Opening a file, a folder or a web address with the desktop's default program.
#pragma once

#include <platform/ui/win_ui.h>

#include <string>

namespace ui {

// Starts "xdg-open <target>" with the target as one argument, never through a shell, and does not
// wait for it. False when the target is empty or the opener cannot be started.
PLATFORM_UI_API bool ShellOpen(const std::string& target);

} // namespace ui
