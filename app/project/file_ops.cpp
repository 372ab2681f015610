#include "project/file_ops.h"

#include "path_within.h"
#include "project/path_helpers.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool exists_native(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

bool is_real_dir(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

// A failed resolution counts as "below": the caller refuses.
bool is_same_or_below(const fs::path& inner, const fs::path& outer) {
    bool ok = false;
    const bool within = PathWithin(inner, outer, ok);
    return within || !ok;
}

bool make_parent(const fs::path& to) {
    std::error_code error;
    const fs::path parent = to.parent_path();
    if (parent.empty())
        return true;
    fs::create_directories(parent, error);
    return !error && fs::is_directory(parent, error);
}

bool copy_native(const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (is_real_dir(from)) {
        if (exists_native(to) && !is_real_dir(to))
            return false;
        fs::create_directories(to, error);
        if (error)
            return false;
        fs::copy(from, to,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                     fs::copy_options::copy_symlinks,
                 error);
        return !error;
    }
    if (is_real_dir(to))
        return false;
    if (fs::is_symlink(fs::symlink_status(from, error))) {
        fs::remove(to, error);
        fs::copy_symlink(from, to, error);
        return !error;
    }
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) && !error;
}

bool move_native(const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (is_real_dir(from) && is_real_dir(to)) {
        // A folder moved onto a folder brings its content over.
        for (const auto& entry : fs::directory_iterator(from, error)) {
            if (!move_native(entry.path(), to / entry.path().filename()))
                return false;
        }
        if (error)
            return false;
        fs::remove(from, error);
        return !error;
    }
    if (exists_native(to) && is_real_dir(from) != is_real_dir(to))
        return false;
    fs::rename(from, to, error);
    if (!error)
        return true;
    if (error != std::errc::cross_device_link)
        return false;
    if (!copy_native(from, to))
        return false;
    fs::remove_all(from, error);
    return !error;
}

// Checks shared by move and copy; the native paths come back through the arguments.
bool prepare_transfer(const std::string& from, const std::string& to, fs::path& src,
                      fs::path& dst) {
    if (from.empty() || to.empty())
        return false;
    src = fs::path(ToNativePath(from));
    dst = fs::path(ToNativePath(to));
    if (!exists_native(src))
        return false;
    if (is_same_or_below(dst, src))
        return false;
    return make_parent(dst);
}

} // namespace

namespace FileOps {

BOOL Move(const std::string& from, const std::string& to) {
    fs::path src, dst;
    return prepare_transfer(from, to, src, dst) && move_native(src, dst);
}

BOOL Copy(const std::string& from, const std::string& to) {
    fs::path src, dst;
    return prepare_transfer(from, to, src, dst) && copy_native(src, dst);
}

BOOL Delete(const std::string& path) {
    if (path.empty())
        return FALSE;
    const fs::path native(ToNativePath(path));
    for (const auto& part : native) {
        if (part == "." || part == "..")
            return FALSE; // a stored path never needs them; they could name a parent
    }
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(native, error), error);
    if (error || resolved == resolved.root_path())
        return FALSE;
    fs::remove_all(native, error);
    return !error && !exists_native(native);
}

BOOL ExistsInFolder(const std::string& folder, const std::string& name) {
    return Exists(folder + "\\" + name);
}

BOOL Exists(const std::string& path) {
    return !path.empty() && exists_native(fs::path(ToNativePath(path)));
}

std::string MakeNumberedName(int n, const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return name + "_" + std::to_string(n);
    return name.substr(0, dot) + "_" + std::to_string(n) + name.substr(dot);
}

std::string GetUniqueFileName(const std::string& folder, const std::string& name) {
    if (!ExistsInFolder(folder, name))
        return name;
    for (int n = 0;; ++n) {
        std::string numbered = MakeNumberedName(n, name);
        if (!ExistsInFolder(folder, numbered))
            return numbered;
    }
}

} // namespace FileOps
