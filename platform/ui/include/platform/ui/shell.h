// Opening a file, a folder or a web address with the desktop's default program.
#pragma once

#include <platform/ui/win_ui.h>

#include <functional>
#include <string>

namespace ui {

// What the desktop does for "open": a program file (executable, and a binary or a "#!" script)
// named by a path is run itself, detached and without arguments; anything else (documents, folders,
// web addresses) goes to "xdg-open <target>" as one argument. Never through a shell, and nothing is
// waited for. A path may be given native or stored (native_path.h). False when the target is empty,
// is an absolute path to nothing, or nothing could be started.
//
// With `failed`, what was started is watched for some seconds without blocking: when it ends
// within them with another status than 0 (the opener's: 3 no program for the target, 4 the
// program failed, 2 no such file; 128 + n for signal n), `failed` is called with it on the
// user-interface thread, after ShellOpen has returned. Without a running application nothing
// is watched.
using ShellOpenFailed = std::function<void(int status)>;
PLATFORM_UI_API bool ShellOpen(const std::string& target, ShellOpenFailed failed = {});

} // namespace ui
