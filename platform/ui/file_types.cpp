#include <platform/ui/file_types.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ui {
namespace {

namespace fs = std::filesystem;

std::string EscapeXml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One argument of an Exec line: quoted when it holds anything but plain characters, with the
// quoting's own escapes, then the escapes of a desktop entry's string value.
std::string ExecArgument(const std::string& argument) {
    bool plain = !argument.empty();
    for (char c : argument)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' ||
              c == '-' || c == '+' || c == ','))
            plain = false;
    std::string quoted;
    if (plain) {
        quoted = argument;
    } else {
        quoted = "\"";
        for (char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    }
    std::string out;
    for (char c : quoted) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '%')
            out += "%%";
        else
            out += c;
    }
    return out;
}

// A single line of a desktop entry: no line breaks may reach the file.
std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text)
        out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

// Writes `text` to `path` unless it holds it already: whole into a file beside it, then renamed.
bool WriteIfDifferent(const fs::path& path, const std::string& text, bool& changed) {
    std::error_code error;
    if (fs::is_regular_file(path, error) && ReadWhole(path) == text)
        return true;
    fs::create_directories(path.parent_path(), error);
    const fs::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    changed = true;
    return true;
}

// Runs a tool found on the path with one folder argument and waits for it; a missing tool is
// quietly skipped.
void RunTool(const char* tool, const fs::path& folder) {
    const std::string argument = folder.string();
    std::vector<char*> argv{const_cast<char*>(tool), const_cast<char*>(argument.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, tool, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

} // namespace

std::string UserDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/')
        return data;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.local/share";
    return {};
}

std::string MimePackageText(const FileTypeRegistration& type) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\"" +
           EscapeXml(type.mime_type) + "\">\n    <comment>" + EscapeXml(type.description) +
           "</comment>\n    <glob pattern=\"" + EscapeXml(type.pattern) +
           "\"/>\n  </mime-type>\n</mime-info>\n";
}

std::string DesktopEntryText(const FileTypeRegistration& type) {
    return "[Desktop Entry]\nType=Application\nName=" + OneLine(type.name) +
           "\nComment=" + OneLine(type.description) + "\nExec=" + ExecArgument(type.program) +
           " %f\nMimeType=" + OneLine(type.mime_type) + ";\nTerminal=false\nNoDisplay=false\n";
}

bool RegisterFileType(const FileTypeRegistration& type, bool* changed) {
    if (changed)
        *changed = false;
    const std::string data = UserDataFolder();
    if (data.empty() || type.id.empty() || type.mime_type.empty() || type.program.empty())
        return false;
    const fs::path mime = fs::path(data) / "mime";
    const fs::path applications = fs::path(data) / "applications";
    bool mimeChanged = false, entryChanged = false;
    const bool ok = WriteIfDifferent(mime / "packages" / (type.id + ".xml"), MimePackageText(type),
                                     mimeChanged) &&
                    WriteIfDifferent(applications / (type.id + ".desktop"), DesktopEntryText(type),
                                     entryChanged);
    if (mimeChanged)
        RunTool("update-mime-database", mime);
    if (entryChanged)
        RunTool("update-desktop-database", applications);
    if (changed)
        *changed = mimeChanged || entryChanged;
    return ok;
}

} // namespace ui
