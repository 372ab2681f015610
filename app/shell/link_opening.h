// Opening a page's link with the desktop: files and folders with their default program, web
// addresses in the default browser. A project may come from anyone, so a link never starts a
// program: executable files and desktop launchers are refused, and web links must be http(s).
#pragma once

#include <platform/ui/win_ui.h>

#include <functional>
#include <string>

// `path` as the project stores it (backslashes); `type` the link's icon type (2 web address,
// 3 folder, others files). False when the link was refused or nothing could be started. A link
// whose opener cannot start, or gives up soon after it started (no program for the target, a
// program that fails), is told in a box with LinkOpenFailureText, the latter once it gave up.
bool OpenLinkTarget(UINT type, const std::string& path);
// The status of an opener that could not be started at all.
constexpr int kNoOpener = 127;
// What the box says of a link whose opener ended with `status` (the desktop opener's: 2 no such
// file, 3 no program for it, 4 its program failed, 5 no permission to read it; kNoOpener).
std::string LinkOpenFailureText(UINT type, const std::string& path, int status);
// Whether a file may be handed to the desktop: not a program, not a launcher.
bool IsSafeLinkFile(const std::string& nativePath);
// Where opened targets go (native path or web address), the answer being whether something
// started; null restores the desktop. For tests.
void SetLinkOpener(std::function<bool(const std::string&)> opener);
