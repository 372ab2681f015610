// Paths of the project side keep the backslash as separator wherever they are stored or passed
// around (project files hold them that way); they become native paths only where a file is
// opened. On this system a stored path is the native path with every "/" written as "\".
#pragma once

#include <filesystem>
#include <string>

// The text before the last backslash; empty when there is none.
std::string GetFolderFromPath(const std::string& path);
// The text after the last backslash; the whole text when there is none.
std::string GetFileNameFromPath(const std::string& path);
// The file name without its last four characters (a dot and a three-letter extension, whatever
// the extension really is); empty when the name is not longer than that.
std::string GetFileTitleFromPath(const std::string& path);
// The last four characters (the whole text when it is shorter).
std::string GetExtensionFromPath(const std::string& path);

// Whether `name` can name a project: the name of a folder of its own directly inside the folder
// that holds it, whichever command makes the project. Refused: any of the characters
// " * / : < > ? \ | (so no separator and no absolute path), and a name that is empty, ".", or ".."
// once the spaces around it are cut.
bool IsAcceptableProjectName(const std::string& name);

// The texts that say why a name was refused, each ending in a request for another.
enum ProjectNameRefusalText : unsigned {
    kProjectNameHasBadCharacters = 3071,
    kProjectNameEmpty = 3094,
    kProjectNameIsFolderDots = 3095,
};
// Why `name` cannot name a project (the number of the text that says so), or 0 when it can.
unsigned ProjectNameRefusal(const std::string& name);

// A stored path as the file system names it.
std::string ToNativePath(const std::string& path);
// A native path in stored form.
std::string FromNativePath(const std::string& path);

// A stored or native path as the user sees it, in a list, a tool tip or a message: the native
// form.
std::string DisplayPath(const std::string& path);
// A stored or native path for the file-system library (and for any other call that wants the
// native path: its string()).
std::filesystem::path FileSystemPath(const std::string& path);

// The user's own folder for files the program makes and removes again (a still picture on its
// way to the printer), in stored form: $XDG_RUNTIME_DIR when it names a folder of the user's,
// else a folder made for this process under the system's temporary folder, readable by the user
// alone and removed with everything in it when the process ends. Empty when none can be made.
std::string GetUserTemporaryFolder();
// Removes the folder made for this process once nothing waits in it any more, so that a process
// that ends without its clean-up (killed) leaves nothing in the shared folder; the next call of
// GetUserTemporaryFolder makes another.
void ReleaseUserTemporaryFolder();

// Folder of the program file in stored form, ending in a backslash. Tests point it elsewhere
// with SetProgramFolder; an empty text returns to the real one.
std::string GetProgramFolder();
void SetProgramFolder(const std::string& folder);
