// What the launcher's commands do, apart from its window: every path starts from the folder that
// holds the launcher, never from the working directory.
#pragma once

#include <platform/ui/win_ui.h>

#include <string>

namespace launcher {

// The reader's download page that the PDF reader button opens.
extern const char kPdfReaderAddress[];

// The folder of the running program, whole, without a final separator.
std::string LauncherFolder();

std::string SetupPath(const std::string& folder);
std::string ManualPath(const std::string& folder);
std::string SampleSource(const std::string& folder);

// The installed program's folder from the registry value InstallPath, whole; empty when there is
// none. Opening the key creates it, empty, when it is missing.
std::string ReadInstallPath();
// Project/Sample inside the install folder, in the file system's form: the stored folder may end
// with a separator or not, and may use backslashes.
std::string SampleTarget(const std::string& install_path);

// Runs a command of the launcher's buttons (install, manual, PDF reader) through the shell;
// failures are not reported, as the desktop's own launchers do. False for other commands.
bool RunShellCommand(UINT command, const std::string& folder);

// Copies the medium's sample project into the installed program's project folder and tells the
// user how it went; returns the number of the message shown (140, 141 or 142).
UINT InstallSamples(const std::string& folder);

} // namespace launcher
