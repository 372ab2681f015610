#include <platform/ui/file_dialog.h>
#include <platform/ui/modal_dialogs.h>
#include <platform/ui/native_path.h>

#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/utils.h>

#include <gtk/gtk.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace ui {
namespace {

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = s.find(sep, start);
        parts.push_back(
            s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// The folder a box starts in: the one asked for, else the nearest folder above it that exists,
// else home. The toolkit would start a box whose folder is missing in the working folder, which is
// wherever the program was started from.
std::string StartFolder(const std::string& wanted) {
    std::error_code error;
    std::filesystem::path folder(wanted);
    while (!folder.empty() && folder.is_absolute()) {
        if (std::filesystem::is_directory(folder, error))
            return folder.string();
        if (folder == folder.parent_path())
            break;
        folder = folder.parent_path();
    }
    return wxGetHomeDir().utf8_string();
}

// The folder box's location field holds "." (this folder) when it opens; a path typed or pasted
// there replaces it instead of being added after it, where it would name a folder below this one.
void ReplaceThisFolderMark(GtkEditable* field, const gchar* text, gint length, gint* position,
                           gpointer) {
    if (std::strcmp(gtk_entry_get_text(GTK_ENTRY(field)), ".") != 0 || *position != 1 ||
        length == 0)
        return;
    g_signal_handlers_block_by_func(field, reinterpret_cast<gpointer>(ReplaceThisFolderMark),
                                    nullptr);
    gtk_editable_delete_text(field, 0, -1);
    gint at = 0;
    gtk_editable_insert_text(field, text, length, &at);
    gtk_editable_set_position(field, at);
    g_signal_handlers_unblock_by_func(field, reinterpret_cast<gpointer>(ReplaceThisFolderMark),
                                      nullptr);
    *position = at;
    g_signal_stop_emission_by_name(field, "insert-text");
}

// The location field is made when it is first asked for (Ctrl+L, or typing a path): it is taken
// in hand when it first gets the focus.
void WatchLocationField(GtkWindow*, GtkWidget* focus, gpointer) {
    if (focus == nullptr || !GTK_IS_ENTRY(focus) ||
        std::strcmp(G_OBJECT_TYPE_NAME(focus), "GtkFileChooserEntry") != 0 ||
        g_object_get_data(G_OBJECT(focus), "qk-this-folder-mark") != nullptr)
        return;
    g_object_set_data(G_OBJECT(focus), "qk-this-folder-mark", focus);
    g_signal_connect(focus, "insert-text", G_CALLBACK(ReplaceThisFolderMark), nullptr);
}

// The folder box chooses a folder: its accept button says so, not "Open".
void PrepareFolderBox(wxDirDialog& dialog) {
    auto* box = static_cast<GtkWidget*>(dialog.GetHandle());
    if (box == nullptr || !GTK_IS_DIALOG(box))
        return;
    if (GtkWidget* accept =
            gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT);
        accept != nullptr && GTK_IS_BUTTON(accept)) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_button_set_use_stock(GTK_BUTTON(accept), FALSE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        gtk_button_set_image(GTK_BUTTON(accept), nullptr);
        gtk_button_set_label(GTK_BUTTON(accept), kFolderAcceptLabel);
        gtk_button_set_use_underline(GTK_BUTTON(accept), TRUE);
    }
    g_signal_connect(box, "set-focus", G_CALLBACK(WatchLocationField), nullptr);
}

class ToolkitDialogs : public FileDialogSink {
public:
    FileDialogResult Show(const FileDialogRequest& request) override {
        wxWindow* parent = request.owner != nullptr ? request.owner : BoxOwner();
        FileDialogResult result;
        const std::string start = StartFolder(request.initial_dir);
        if (request.kind == FileDialogKind::Folder) {
            // The toolkit's folder box shows its message as its title only.
            wxDirDialog dialog(parent, wxString::FromUTF8(request.title),
                               wxString::FromUTF8(start));
            PrepareFolderBox(dialog);
            if (dialog.ShowModal() == wxID_OK) {
                result.ok = true;
                result.paths.push_back(dialog.GetPath().utf8_string());
            }
            return result;
        }
        long style = request.kind == FileDialogKind::Save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT
                                                          : wxFD_OPEN | wxFD_FILE_MUST_EXIST;
        if (request.kind == FileDialogKind::Open && request.multiple)
            style |= wxFD_MULTIPLE;
        std::string name =
            request.file_name.find('*') == std::string::npos ? request.file_name : "";
        wxFileDialog dialog(parent, wxString::FromUTF8(request.title), wxString::FromUTF8(start),
                            wxString::FromUTF8(name),
                            wxString::FromUTF8(ToolkitWildcard(request.filter)), style);
        if (dialog.ShowModal() != wxID_OK)
            return result;
        result.ok = true;
        wxArrayString paths;
        if (style & wxFD_MULTIPLE)
            dialog.GetPaths(paths);
        else
            paths.Add(dialog.GetPath());
        result.filter_index = dialog.GetFilterIndex();
        for (const wxString& path : paths) {
            std::string p = path.utf8_string();
            if (request.kind == FileDialogKind::Save)
                p = SavedName(p, request, result.filter_index);
            result.paths.push_back(p);
        }
        return result;
    }
};

FileDialogSink* installed = nullptr;

} // namespace

std::string ToolkitWildcard(const std::string& filter) {
    std::vector<std::string> parts = split(filter, '|');
    std::string wildcard;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::string text = trim(parts[i]);
        std::string patterns;
        for (const std::string& pattern : split(parts[i + 1], ';')) {
            std::string p = trim(pattern);
            if (p.empty())
                continue;
            patterns += (patterns.empty() ? "" : ";") + p;
            // The toolkit matches names with their case, the filters' owners meant any case:
            // a camera's "A.JPG" is a JPG file too.
            std::string upper = p;
            for (char& ch : upper)
                ch = char(std::toupper(static_cast<unsigned char>(ch)));
            if (upper != p)
                patterns += ";" + upper;
        }
        if (text.empty() && patterns.empty())
            break; // the closing "||"
        wildcard +=
            (wildcard.empty() ? "" : "|") + text + "|" + (patterns.empty() ? "*" : patterns);
    }
    return wildcard;
}

std::string WithDefaultExtension(const std::string& path, const std::string& default_ext) {
    std::string ext = default_ext;
    while (!ext.empty() && (ext[0] == '*' || ext[0] == '.'))
        ext.erase(0, 1);
    if (ext.empty())
        return path;
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return path;
    return path + "." + ext;
}

std::string SavedName(const std::string& path, const FileDialogRequest& request, int filter_index) {
    const std::vector<std::string> parts = split(request.filter, '|');
    const size_t patterns = 2 * size_t(filter_index) + 1;
    if (filter_index >= 0 && patterns < parts.size()) {
        const std::string first = trim(split(parts[patterns], ';').front());
        if (first.size() > 2 && first.compare(0, 2, "*.") == 0 &&
            first.find_first_of("*?", 2) == std::string::npos)
            return WithDefaultExtension(path, first);
    }
    return WithDefaultExtension(path, request.default_ext);
}

std::string DialogTitle(const FileDialogRequest& request) {
    if (!request.title.empty())
        return request.title;
    if (request.kind == FileDialogKind::Folder) {
        // A title bar draws a line break as a box: the lines are joined by a blank.
        std::string line;
        for (char c : request.message) {
            const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
            if (!control)
                line += c;
            else if (!line.empty() && line.back() != ' ')
                line += ' ';
        }
        return trim(line);
    }
    return request.kind == FileDialogKind::Save ? "Save As" : "Open";
}

FileDialogResult ShowFileDialog(const FileDialogRequest& given) {
    // The dialog shows and opens native paths, whichever form the caller had.
    FileDialogRequest request = given;
    request.title = DialogTitle(request);
    request.initial_dir = NativePath(request.initial_dir);
    request.file_name = NativePath(request.file_name);
    if (installed != nullptr)
        return installed->Show(request);
    static ToolkitDialogs toolkit;
    return toolkit.Show(request);
}

void SetFileDialogSink(FileDialogSink* sink) {
    installed = sink;
}

ScriptedFileDialogs::ScriptedFileDialogs() {
    SetFileDialogSink(this);
}

ScriptedFileDialogs::~ScriptedFileDialogs() {
    SetFileDialogSink(nullptr);
}

FileDialogResult ScriptedFileDialogs::Show(const FileDialogRequest& request) {
    _requests.push_back(request);
    if (_answers.empty())
        return {};
    Scripted answer = std::move(_answers.front());
    _answers.pop_front();
    if (answer.typed)
        for (std::string& path : answer.result.paths)
            path = SavedName(path, request, answer.result.filter_index);
    return answer.result;
}

namespace {

// The folder the desktop's user-dirs file names for `key` ("XDG_DESKTOP_DIR"), or empty. Its
// lines read KEY="$HOME/Folder" or KEY="/absolute/folder".
std::string NamedUserFolder(const std::string& key, const std::string& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string file =
        (config != nullptr && config[0] == '/' ? std::string(config) : home + "/.config") +
        "/user-dirs.dirs";
    std::ifstream in(file);
    std::string named;
    for (std::string line; std::getline(in, line);) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size() + 1, key + "=") != 0)
            continue;
        std::string value = line.substr(start + key.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
            named = home + value.substr(5);
        else if (!value.empty() && value.front() == '/')
            named = value;
    }
    return named;
}

} // namespace

std::string UserFolderPath(UserFolder kind) {
    // The folder the desktop names, else the usual one under home where it exists, else home.
    const std::string home = wxGetHomeDir().utf8_string();
    const char* key = "XDG_DESKTOP_DIR";
    const char* usual = "Desktop";
    switch (kind) {
    case UserFolder::Pictures:
        key = "XDG_PICTURES_DIR";
        usual = "Pictures";
        break;
    case UserFolder::Videos:
        key = "XDG_VIDEOS_DIR";
        usual = "Videos";
        break;
    case UserFolder::Documents:
        key = "XDG_DOCUMENTS_DIR";
        usual = "Documents";
        break;
    case UserFolder::Desktop:
        break;
    }
    std::error_code error;
    for (const std::string& folder : {NamedUserFolder(key, home), home + "/" + usual})
        if (!folder.empty() && std::filesystem::is_directory(folder, error))
            return folder;
    return home;
}

} // namespace ui
