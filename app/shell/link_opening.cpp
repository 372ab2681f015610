#include "link_opening.h"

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

bool open(const std::string& target) {
    return opener() ? opener()(target) : ui::ShellOpen(target);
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
        return open(path);
    }
    const std::string native = FileSystemPath(path).string();
    if (type == 3)
        return std::filesystem::is_directory(native) && open(native);
    return IsSafeLinkFile(native) && open(native);
}
