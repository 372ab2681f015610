// File-open, file-save and folder dialogs. Filters are given in the form "Text|*.ext||" (pairs of
// a description and patterns separated by "|", patterns by ";"). Every dialog goes through one
// sink: the toolkit's dialogs in the program, a scripted double in tests.
#pragma once

#include <platform/ui/win_ui.h>

#include <deque>
#include <string>
#include <vector>

class wxWindow;

namespace ui {

enum class FileDialogKind { Open, Save, Folder };

// The folder box's accept button (with its underlined letter), in place of the toolkit's "Open".
inline constexpr const char* kFolderAcceptLabel = "_Select";

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    std::string title;
    std::string filter;      // "Image File (*.jpg)|*.jpg||"
    std::string default_ext; // added to a saved name without an extension ("jpg", ".jpg", "*.wmv")
    std::string file_name;   // proposed name; this and the folder native or stored (native_path.h)
    std::string initial_dir; // a missing folder starts the box in the nearest one above, or home
    std::string message;     // the folder dialog's text
    bool multiple = false;   // open: several files may be picked
    // The window the box stands over; without one, the innermost modal dialog, else the
    // program's main window. A window kept above others (the whiteboard's) must own its boxes,
    // or it covers them.
    wxWindow* owner = nullptr;
};

struct FileDialogResult {
    bool ok = false;                // false when the user cancelled
    std::vector<std::string> paths; // native, in the order picked; one for save and folder
    int filter_index = 0;           // the file type chosen in the dialog (a pair of the filter)
};

class PLATFORM_UI_API FileDialogSink {
public:
    virtual ~FileDialogSink() = default;
    virtual FileDialogResult Show(const FileDialogRequest& request) = 0;
};

PLATFORM_UI_API FileDialogResult ShowFileDialog(const FileDialogRequest& request);

enum class UserFolder { Pictures, Videos, Desktop, Documents };
// The user's folder of that kind where the desktop names one that exists, else the usual one
// under home (~/Desktop, ~/Pictures, ~/Videos, ~/Documents) where it exists, else the home
// folder.
PLATFORM_UI_API std::string UserFolderPath(UserFolder kind);
// Installs the sink that shows the dialogs (not owned); null puts the program's own back.
PLATFORM_UI_API void SetFileDialogSink(FileDialogSink* sink);

// The title a file box shows: the caller's, or for an untitled box the usual "Open" or "Save As"
// (the toolkit would show an empty title bar). An untitled folder box shows its message, on one
// line.
PLATFORM_UI_API std::string DialogTitle(const FileDialogRequest& request);

// The toolkit's wildcard for a filter: "Text|*.a;*.b" with blanks and empty parts removed.
PLATFORM_UI_API std::string ToolkitWildcard(const std::string& filter);
// The name with the default extension added when it has none.
PLATFORM_UI_API std::string WithDefaultExtension(const std::string& path,
                                                 const std::string& default_ext);
// The name a save dialog hands back: a name without extension takes the extension of the file
// type chosen (the filter's pair filter_index, when its first pattern is "*.ext"), else the
// request's default extension.
PLATFORM_UI_API std::string SavedName(const std::string& path, const FileDialogRequest& request,
                                      int filter_index);

// Test double: keeps every request and answers from a script; cancels when the script is empty.
class PLATFORM_UI_API ScriptedFileDialogs : public FileDialogSink {
public:
    ScriptedFileDialogs();
    ~ScriptedFileDialogs() override;
    ScriptedFileDialogs(const ScriptedFileDialogs&) = delete;
    ScriptedFileDialogs& operator=(const ScriptedFileDialogs&) = delete;

    FileDialogResult Show(const FileDialogRequest& request) override;
    void Answer(std::vector<std::string> paths) {
        _answers.push_back({{true, std::move(paths)}, false});
    }
    // A save dialog's answer as the user types it: the name and the file type chosen; the
    // name comes back completed as the toolkit's dialog completes it.
    void AnswerTyped(std::string name, int filter_index) {
        _answers.push_back({{true, {std::move(name)}, filter_index}, true});
    }
    void Cancel() { _answers.push_back({{false, {}}, false}); }
    const std::vector<FileDialogRequest>& Requests() const { return _requests; }

private:
    std::vector<FileDialogRequest> _requests;
    struct Scripted {
        FileDialogResult result;
        bool typed; // complete the name as the toolkit's dialog does
    };
    std::deque<Scripted> _answers;
};

} // namespace ui
