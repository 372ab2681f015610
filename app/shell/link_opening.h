// Opening a page's link with the desktop: files and folders with their default program, web
// addresses in the default browser. A project may come from anyone, so a link never starts a
// program: programs, scripts and desktop launchers are refused, and web links must be http(s).
// A file's mode bits decide nothing: files from a stick or a share carry the execute bit.
#pragma once

#include <platform/ui/win_ui.h>

#include <functional>
#include <string>

// `path` as the project stores it (backslashes); `type` the link's icon type (2 web address,
// 3 folder, others files). False when the link was refused or nothing could be started. Every
// link not opened is told in a box with LinkOpenFailureText: at once when it is refused or its
// opener cannot start, once it gave up when it gives up soon after it started (no program for
// the target, a program that fails).
bool OpenLinkTarget(UINT type, const std::string& path);
// The status of an opener that could not be started at all.
constexpr int kNoOpener = 127;
// Why a link was not handed to the desktop at all.
constexpr int kNotAWebAddress = -1; // a web link that does not begin with http:// or https://
constexpr int kRunsAsProgram = -2;  // a file that would run as a program
constexpr int kWrongKind = -3;      // a file link naming a folder, or a folder link a file
// What the box says of a link whose opener ended with `status` (the desktop opener's: 2 no such
// file, 3 no program for it, 4 its program failed, 5 no permission to read it; kNoOpener), or
// that was refused for one of the reasons above.
std::string LinkOpenFailureText(UINT type, const std::string& path, int status);
// Whether a file may be handed to the desktop: 0 when it may, else kRunsAsProgram for a program
// (an ELF file, a script, a desktop launcher, a program for another system), kWrongKind for
// what is not a file, 2 when there is nothing of that name.
int LinkFileRefusal(const std::string& nativePath);
// The program's box for a linked file that is not there, naming it.
void TellLinkedFileMissing(const std::string& path);
// Where opened targets go (native path or web address), the answer being whether something
// started; null restores the desktop. For tests.
void SetLinkOpener(std::function<bool(const std::string&)> opener);
