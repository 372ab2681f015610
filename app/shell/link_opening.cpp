#include "link_opening.h"

#include <platform/ui/message_box.h>
#include <platform/ui/shell.h>
#include <project/path_helpers.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace {

std::function<bool(const std::string&)>& opener() {
    static std::function<bool(const std::string&)> open;
    return open;
}

// The teacher is told when a link's opener gave up; `status` as the opener ended.
void tellFailure(UINT type, const std::string& path, int status) {
    ui::MessageBox(LinkOpenFailureText(type, path, status), MB_OK | MB_ICONEXCLAMATION);
}

// False when the link was refused; a link that could not be opened is said so.
bool open(UINT type, const std::string& path, const std::string& target) {
    const bool started =
        opener()
            ? opener()(target)
            : ui::ShellOpen(target, [type, path](int status) { tellFailure(type, path, status); });
    if (!started)
        tellFailure(type, path, kNoOpener);
    return started;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

void SetLinkOpener(std::function<bool(const std::string&)> open) {
    opener() = std::move(open);
}

std::string LinkOpenFailureText(UINT type, const std::string& path, int status) {
    const bool web = type == 2, folder = type == 3;
    std::string what;
    if (web)
        what = "The web address " + path;
    else
        what = std::string(folder ? "The folder \"" : "The file \"") +
               FileSystemPath(path).filename().string() + "\"";
    std::string why;
    switch (status) {
    case 2:
        why = folder ? "it is no longer there." : "the file is no longer there.";
        break;
    case 5:
        why = "you may not read it.";
        break;
    case 3:
    case kNoOpener:
        why = web      ? "no web browser is set up on this computer."
              : folder ? "no file manager is set up on this computer."
                       : "no program is set up on this computer to open this kind of file.";
        break;
    default:
        why = web      ? "the web browser did not start or reported an error."
              : folder ? "the file manager did not start or reported an error."
                       : "the program that opens this kind of file did not start or reported "
                         "an error.";
        break;
    }
    return what + " could not be opened: " + why;
}

bool IsSafeLinkFile(const std::string& nativePath) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(nativePath, error);
    if (error || !fs::is_regular_file(status))
        return false;
    const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    if ((status.permissions() & exec) != fs::perms::none)
        return false;
    if (lower(fs::path(nativePath).extension().string()) == ".desktop")
        return false;
    // A script runs whatever its first line names.
    std::ifstream file(nativePath, std::ios::binary);
    char head[2] = {};
    file.read(head, 2);
    return !(file.gcount() == 2 && head[0] == '#' && head[1] == '!');
}

bool OpenLinkTarget(UINT type, const std::string& path) {
    if (type == 0 || path.empty())
        return false;
    if (type == 2) {
        const std::string address = lower(path);
        if (!startsWith(address, "http://") && !startsWith(address, "https://"))
            return false;
        return open(type, path, path);
    }
    const std::string native = FileSystemPath(path).string();
    if (type == 3)
        return std::filesystem::is_directory(native) && open(type, path, native);
    return IsSafeLinkFile(native) && open(type, path, native);
}
