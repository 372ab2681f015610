#include "project/path_helpers.h"

#include <platform/ui/native_path.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

std::string GetFolderFromPath(const std::string& path) {
    const auto slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string GetFileNameFromPath(const std::string& path) {
    const auto slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string GetFileTitleFromPath(const std::string& path) {
    const std::string name = GetFileNameFromPath(path);
    return name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
}

std::string GetExtensionFromPath(const std::string& path) {
    return path.size() > 4 ? path.substr(path.size() - 4) : path;
}

unsigned ProjectNameRefusal(const std::string& name) {
    if (name.find_first_of("?<>:*\\|/\"") != std::string::npos)
        return kProjectNameHasBadCharacters;
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return kProjectNameEmpty;
    const std::string trimmed = name.substr(first, name.find_last_not_of(' ') - first + 1);
    if (trimmed == "." || trimmed == "..")
        return kProjectNameIsFolderDots;
    return 0;
}

bool IsAcceptableProjectName(const std::string& name) {
    return ProjectNameRefusal(name) == 0;
}

std::string ToNativePath(const std::string& path) {
    return ui::NativePath(path);
}

std::string FromNativePath(const std::string& path) {
    std::string stored = path;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    return stored;
}

std::string DisplayPath(const std::string& path) {
    return ToNativePath(path);
}

std::filesystem::path FileSystemPath(const std::string& path) {
    return std::filesystem::path(ToNativePath(path));
}

namespace {

// A folder nobody else can have put there or can write into: ours, a folder, not a link, and
// closed to group and others.
bool IsPrivateFolder(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 077) == 0;
}

// Guards the folder made for this process.
std::mutex temporary_folder_lock;

std::string& ProcessTemporaryFolder() {
    static std::string folder;
    return folder;
}

void RemoveProcessTemporaryFolder() {
    std::error_code ignored;
    if (!ProcessTemporaryFolder().empty())
        std::filesystem::remove_all(ProcessTemporaryFolder(), ignored);
}

std::string MakeProcessTemporaryFolder() {
    std::error_code error;
    const std::filesystem::path shared = std::filesystem::temp_directory_path(error);
    std::string pattern = (error ? std::filesystem::path("/tmp") : shared) / "qk318-XXXXXX";
    // mkdtemp makes it for us alone (0700) under a name nobody could have taken.
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    ProcessTemporaryFolder() = pattern;
    static const bool removedAtExit = std::atexit(RemoveProcessTemporaryFolder) == 0;
    (void)removedAtExit;
    return pattern;
}

std::mutex program_folder_lock;
std::string program_folder_override;

} // namespace

std::string GetProgramFolder() {
    {
        std::lock_guard<std::mutex> hold(program_folder_lock);
        if (!program_folder_override.empty())
            return program_folder_override;
    }
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::string();
    std::string folder = FromNativePath(exe.parent_path().string());
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder;
}

std::string GetUserTemporaryFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime))
        return FromNativePath(runtime);
    std::lock_guard<std::mutex> hold(temporary_folder_lock);
    std::string folder = ProcessTemporaryFolder();
    if (folder.empty() || !IsPrivateFolder(folder))
        folder = MakeProcessTemporaryFolder();
    return folder.empty() ? folder : FromNativePath(folder);
}

void ReleaseUserTemporaryFolder() {
    std::lock_guard<std::mutex> hold(temporary_folder_lock);
    std::string& folder = ProcessTemporaryFolder();
    // Only an empty folder goes: rmdir leaves one with a file in it.
    if (!folder.empty() && rmdir(folder.c_str()) == 0)
        folder.clear();
}

void SetProgramFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(program_folder_lock);
    program_folder_override = folder;
    if (!program_folder_override.empty() && program_folder_override.back() != '\\')
        program_folder_override += '\\';
}
