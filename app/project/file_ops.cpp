#include "project/file_ops.h"

#include "path_within.h"
#include "project/path_helpers.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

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

std::error_code last_error() {
    return std::error_code(errno, std::generic_category());
}

// Copies the bytes and permissions of a regular file over `to` (made when missing). Unlike the
// library's copy, a write cut short gives the system's own reason (a full disk), not a general
// input/output error.
bool copy_file_bytes(const fs::path& from, const fs::path& to, std::error_code& error) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = last_error();
        return false;
    }
    struct stat info {};
    struct stat target {};
    if (::fstat(in, &info) != 0) {
        error = last_error();
        ::close(in);
        return false;
    }
    // A file is never copied over itself (it would be emptied first).
    if (::stat(to.c_str(), &target) == 0 && target.st_dev == info.st_dev &&
        target.st_ino == info.st_ino) {
        error = std::make_error_code(std::errc::file_exists);
        ::close(in);
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        error = last_error();
        ::close(in);
        return false;
    }
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, size_t(got - done));
            if (put < 0 && errno != EINTR)
                ok = false;
            else if (put > 0)
                done += put;
        }
        if (!ok)
            break;
    }
    ok = ok && ::fchmod(out, info.st_mode & 07777) == 0;
    if (!ok)
        error = last_error();
    if (::close(out) != 0 && ok) {
        error = last_error();
        ok = false;
    }
    ::close(in);
    return ok;
}

bool copy_native(const fs::path& from, const fs::path& to, std::error_code& error) {
    error.clear();
    if (is_real_dir(from)) {
        if (exists_native(to) && !is_real_dir(to)) {
            error = std::make_error_code(std::errc::not_a_directory);
            return false;
        }
        fs::create_directories(to, error);
        if (error)
            return false;
        fs::copy(from, to,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                     fs::copy_options::copy_symlinks,
                 error);
        return !error;
    }
    if (is_real_dir(to)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return false;
    }
    if (fs::is_symlink(fs::symlink_status(from, error))) {
        fs::remove(to, error);
        fs::copy_symlink(from, to, error);
        return !error;
    }
    const bool existed = exists_native(to);
    if (copy_file_bytes(from, to, error))
        return true;
    // A copy cut short (a full disk) leaves no half of the file behind.
    if (!existed) {
        std::error_code ignored;
        fs::remove(to, ignored);
    }
    return false;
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
    if (!copy_native(from, to, error))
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

BOOL Copy(const std::string& from, const std::string& to, std::error_code* why) {
    fs::path src, dst;
    std::error_code error;
    if (!prepare_transfer(from, to, src, dst)) {
        error = std::make_error_code(std::errc::invalid_argument);
    } else if (copy_native(src, dst, error)) {
        return TRUE;
    }
    if (why != nullptr)
        *why = error;
    return FALSE;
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
