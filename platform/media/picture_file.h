// What tells one state of a picture file from another: a camera showing the file notices a new
// page laid under it, or the file taken away.
#pragma once

#include <sys/stat.h>

#include <string>

namespace media {

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const FileId& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

// False when the path names no regular file.
inline bool Identify(const std::string& path, FileId& id) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    id = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    return true;
}

} // namespace media
