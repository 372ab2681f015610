#include <camera_pages/rgf_settings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

const char* RgfMessage(RgfResult result) {
    switch (result) {
    case RgfResult::OpenFailed:
        return "File open failed.";
    case RgfResult::BadSize:
        return "GetFileSize failed!";
    case RgfResult::NothingRead:
        return "Zero bytes read.";
    case RgfResult::Ok:
        break;
    }
    return "";
}

RgfResult LoadRgfSettings(const std::string& path, RgfSettingsRecord& record) {
    Fd file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0)
        return RgfResult::OpenFailed;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != off_t(RgfSettingsRecord::kSize))
        return RgfResult::BadSize;
    uint8_t bytes[RgfSettingsRecord::kSize];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::read(file.fd, bytes + got, sizeof bytes - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    if (got == 0)
        return RgfResult::NothingRead;
    // The file shrank while it was read: as good as a wrong size.
    if (got != sizeof bytes)
        return RgfResult::BadSize;
    for (size_t i = 0; i < RgfSettingsRecord::kWords; ++i) {
        const uint8_t* w = bytes + i * 4;
        record.words[i] = int32_t(uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 |
                                  uint32_t(w[3]) << 24);
    }
    return RgfResult::Ok;
}

RgfResult SaveRgfSettings(const std::string& path, const RgfSettingsRecord& record) {
    uint8_t bytes[RgfSettingsRecord::kSize];
    for (size_t i = 0; i < RgfSettingsRecord::kWords; ++i) {
        const uint32_t v = uint32_t(record.words[i]);
        bytes[i * 4 + 0] = uint8_t(v);
        bytes[i * 4 + 1] = uint8_t(v >> 8);
        bytes[i * 4 + 2] = uint8_t(v >> 16);
        bytes[i * 4 + 3] = uint8_t(v >> 24);
    }
    const size_t slash = path.rfind('/');
    const std::string dir =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string temp = dir + "/.rgf_XXXXXX";
    Fd file;
    file.fd = ::mkstemp(temp.data());
    if (file.fd < 0)
        return RgfResult::OpenFailed;
    ::fchmod(file.fd, 0644);
    const bool written = write_all(file.fd, bytes, sizeof bytes) && ::fsync(file.fd) == 0;
    const bool closed = ::close(file.fd) == 0;
    file.fd = -1;
    if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return RgfResult::OpenFailed;
    }
    return RgfResult::Ok;
}
