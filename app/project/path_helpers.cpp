#include "project/path_helpers.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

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

std::string ToNativePath(const std::string& path) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

std::string FromNativePath(const std::string& path) {
    std::string stored = path;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    return stored;
}

namespace {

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

void SetProgramFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(program_folder_lock);
    program_folder_override = folder;
    if (!program_folder_override.empty() && program_folder_override.back() != '\\')
        program_folder_override += '\\';
}
