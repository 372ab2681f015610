// Opening a page's link with the desktop: files and folders with their default program, web
// addresses in the default browser. A project may come from anyone, so a link never starts a
// program: executable files and desktop launchers are refused, and web links must be http(s).
#pragma once

#include <platform/ui/win_ui.h>

#include <functional>
#include <string>

// `path` as the project stores it (backslashes); `type` the link's icon type (2 web address,
// 3 folder, others files). False when the link was refused or nothing could be started.
bool OpenLinkTarget(UINT type, const std::string& path);
// Whether a file may be handed to the desktop: not a program, not a launcher.
bool IsSafeLinkFile(const std::string& nativePath);
// Where opened targets go (native path or web address); null restores the desktop. For tests.
void SetLinkOpener(std::function<bool(const std::string&)> opener);
