// A program's document type made known to the desktop for the current user: a MIME type by file
// name pattern and a desktop entry that opens such files with the program, so that a file manager
// opens them in it.
#pragma once

#include <platform/ui/win_ui.h>

#include <string>

namespace ui {

struct FileTypeRegistration {
    std::string mime_type;   // "application/x-example-document"
    std::string description; // shown by file managers for the type
    std::string pattern;     // file name pattern, "*.ext"
    std::string id;          // names the files written: <id>.xml and <id>.desktop
    std::string name;        // the program's name in the desktop entry
    std::string program;     // absolute path of the program, given the file as its one argument
};

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; empty
// when neither can be found.
PLATFORM_UI_API std::string UserDataFolder();

// Writes <data>/mime/packages/<id>.xml and <data>/applications/<id>.desktop, each only when its
// content differs from what is there (written whole beside it and renamed into place). When a file
// changed, the desktop's MIME and desktop-entry databases of that folder are updated with
// update-mime-database and update-desktop-database where those tools are installed; their absence
// or failure is not an error. False when a file could not be written; `changed` says whether one
// was.
PLATFORM_UI_API bool RegisterFileType(const FileTypeRegistration& type, bool* changed = nullptr);

// The texts written, for the registration above.
PLATFORM_UI_API std::string MimePackageText(const FileTypeRegistration& type);
PLATFORM_UI_API std::string DesktopEntryText(const FileTypeRegistration& type);

} // namespace ui
