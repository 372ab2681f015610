#include "link_opening.h"

#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>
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
    case kNotAWebAddress:
        why = "only addresses that begin with http:// or https:// are opened.";
        break;
    case kRunsAsProgram:
        why = "it would run as a program, and a link never starts a program.";
        break;
    case kWrongKind:
        why = folder ? "it is not a folder." : "it is not a file.";
        break;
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

int LinkFileRefusal(const std::string& nativePath) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(nativePath, error);
    if (!fs::exists(status))
        return 2;
    if (!fs::is_regular_file(status))
        return kWrongKind;
    // Opened by the desktop, these start a program of their own or one they name.
    static const char* const launchers[] = {".desktop", ".exe", ".msi", ".bat",
                                            ".cmd",     ".com", ".jar", ".appimage"};
    const std::string extension = lower(fs::path(nativePath).extension().string());
    for (const char* launcher : launchers)
        if (extension == launcher)
            return kRunsAsProgram;
    // A program by its content, whatever its name and mode: an ELF file, or a script, which
    // runs whatever its first line names.
    std::ifstream file(nativePath, std::ios::binary);
    static const char elf[4] = {'\x7f', 'E', 'L', 'F'};
    char head[4] = {};
    file.read(head, 4);
    const std::streamsize n = file.gcount();
    if ((n == 4 && std::equal(head, head + 4, elf)) || (n >= 2 && head[0] == '#' && head[1] == '!'))
        return kRunsAsProgram;
    return 0;
}

void TellLinkedFileMissing(const std::string& path) {
    ui::MessageBoxRequest request;
    request.id = 3015;
    request.text = ui::LoadString(3015) + "\n\n" + DisplayPath(path);
    request.style = MB_OK | MB_ICONEXCLAMATION;
    ui::ShowMessageBox(request);
}

bool OpenLinkTarget(UINT type, const std::string& path) {
    if (type == 0 || path.empty())
        return false;
    int refusal = 0;
    if (type == 2) {
        const std::string address = lower(path);
        if (!startsWith(address, "http://") && !startsWith(address, "https://"))
            refusal = kNotAWebAddress;
        else
            return open(type, path, path);
    } else {
        const std::string native = FileSystemPath(path).string();
        std::error_code error;
        if (type == 3)
            refusal = std::filesystem::is_directory(native, error) ? 0
                      : std::filesystem::exists(native, error)     ? kWrongKind
                                                                   : 2;
        else
            refusal = LinkFileRefusal(native);
        if (refusal == 0)
            return open(type, path, native);
    }
    tellFailure(type, path, refusal);
    return false;
}
