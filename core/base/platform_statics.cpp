#include "platform_objects.h"
#include "platform_paths.h"

#include <crvbase/logging.h>
#include <crvbase/platform.h>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace Vudaviz {
namespace {

std::atomic<LoggingCategory*> Win32Platform__vizi_log{nullptr};
const char* const Win32Platform__vizi_log_category_name = "Vudaviz.Core.Base.Win32Platform";

// The monotonic clock stands in for the high-resolution counter; false when it is missing.
bool read_counter(timespec* now) {
    return clock_gettime(CLOCK_MONOTONIC, now) == 0;
}

// Lists the entries of the directory part of query whose names match its last part as a
// wildcard pattern; false when the directory cannot be read.
bool list_matching(const std::string& query, std::vector<std::string>* names) {
    const std::string native = native_path(query);
    const size_t slash = native.rfind('/');
    std::string dir = slash == std::string::npos ? "." : native.substr(0, slash);
    if (dir.empty())
        dir = "/";
    const std::string pattern = slash == std::string::npos ? native : native.substr(slash + 1);
    DIR* handle = opendir(dir.c_str());
    if (!handle)
        return false;
    while (dirent* entry = readdir(handle)) {
        if (fnmatch(pattern.c_str(), entry->d_name, 0) == 0)
            names->push_back(entry->d_name);
    }
    closedir(handle);
    return true;
}

// Puts the console in single-key mode without echo for the life of the object.
class RawConsole {
public:
    RawConsole() {
        _active = isatty(0) && tcgetattr(0, &_saved) == 0;
        if (!_active)
            return;
        termios raw = _saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &raw);
    }
    ~RawConsole() {
        if (_active)
            tcsetattr(0, TCSANOW, &_saved);
    }
    RawConsole(const RawConsole&) = delete;
    RawConsole& operator=(const RawConsole&) = delete;

private:
    termios _saved{};
    bool _active = false;
};

} // namespace

std::string native_path(const std::string& path) {
    std::string native = path;
    for (char& ch : native) {
        if (ch == '\\')
            ch = '/';
    }
    return native;
}

bool can_open_for_reading(const std::string& path) {
    const int fd = ::open(native_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    const bool ok = fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode);
    ::close(fd);
    return ok;
}

std::vector<std::string> split_search_path(const std::string& search_path) {
    std::vector<std::string> elements;
    size_t start = 0;
    while (true) {
        const size_t end = search_path.find(';', start);
        if (end == std::string::npos) {
            elements.push_back(search_path.substr(start));
            return elements;
        }
        elements.push_back(search_path.substr(start, end - start));
        start = end + 1;
    }
}

std::string join_path(const std::string& dir, const std::string& name) {
    if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\'))
        return dir + name;
    return dir + Platform::get_path_delimiter() + name;
}

// ---------------------------------------------------------------- time and process

double Platform::get_timestamp() {
    timespec now;
    if (!read_counter(&now))
        return 0.0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

unsigned long Platform::get_millisecond_time() {
    timespec now;
    if (!read_counter(&now))
        return 0;
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<unsigned long>(static_cast<uint32_t>(ms));
}

double Platform::get_microsecond_time() {
    timespec now;
    if (!read_counter(&now))
        return 0.0;
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

void Platform::millisecond_sleep(unsigned long milliseconds) {
    if (!current_thread_is_stoppable()) {
        timespec wait;
        wait.tv_sec = static_cast<time_t>(milliseconds / 1000);
        wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
        return;
    }
    // A thread that may be asked to stop sleeps in short slices and wakes once it is asked,
    // so that the request is seen at once.
    const timespec deadline = deadline_after(CLOCK_MONOTONIC, milliseconds);
    const timespec slice{0, 10 * 1000000L};
    while (!stop_requested()) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec ||
            (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
            return;
        const long left_ns =
            (deadline.tv_sec - now.tv_sec) * 1000000000L + (deadline.tv_nsec - now.tv_nsec);
        const timespec wait = left_ns < slice.tv_nsec ? timespec{0, left_ns} : slice;
        nanosleep(&wait, nullptr);
    }
}

unsigned long Platform::get_current_process_id() {
    return static_cast<unsigned long>(getpid());
}

unsigned long Platform::get_current_thread_id() {
    return static_cast<unsigned long>(pthread_self());
}

unsigned long Platform::kill(int) {
    return RESULT_FAILURE;
}

// ---------------------------------------------------------------- console

bool Platform::input_ready(FILE* stream) {
    if (!stream || fileno(stream) != 0)
        return false;
    RawConsole raw;
    pollfd fd{0, POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

char Platform::get_char() {
    char ch = 0;
    {
        RawConsole raw;
        if (::read(0, &ch, 1) != 1)
            return 0;
    }
    if (::write(1, &ch, 1) != 1) {
        // The echo is a courtesy; the key is returned either way.
    }
    return ch;
}

bool Platform::get_line(std::string* line) {
    const char ch = get_char();
    if (ch == 13)
        return true;
    if (line)
        *line += ch;
    return false;
}

// ---------------------------------------------------------------- delimiters

const char* Platform::get_line_delimiter() {
    return "\r\n";
}
const char* Platform::get_path_delimiter() {
    return "/";
}
const char* Platform::get_search_path_delimiter() {
    return ";";
}

// ---------------------------------------------------------------- paths and files

bool Platform::is_absolute_path(const char* path) {
    if (!path || !*path)
        return false;
    const auto is_delimiter = [](char ch) { return ch == '/' || ch == '\\'; };
    const size_t length = std::strlen(path);
    if (is_delimiter(path[0]))
        return true;
    if (length > 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
        is_delimiter(path[2]))
        return true;
    return length >= 2 && path[0] == '.' && is_delimiter(path[1]);
}

bool Platform::make_absolute_path(const char* path, std::string* out) {
    if (!path || !*path || !out)
        return false;
    if (is_absolute_path(path)) {
        *out = path;
        return true;
    }
    std::string cwd;
    if (get_current_directory(&cwd) != RESULT_SUCCESS)
        return false;
    *out = join_path(cwd, path);
    return true;
}

unsigned long Platform::get_current_directory(std::string* out) {
    if (!out)
        return RESULT_INVALID_ARGUMENT;
    char buffer[260];
    if (getcwd(buffer, sizeof buffer)) {
        *out = buffer;
        return RESULT_SUCCESS;
    }
    if (errno != ERANGE)
        return RESULT_IO_ERROR;
    // Longer than the usual buffer: ask for the whole path rather than fail.
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error)
        return RESULT_IO_ERROR;
    *out = cwd.string();
    return RESULT_SUCCESS;
}

unsigned long Platform::mkdir(const char* path, int) {
    if (!path || ::mkdir(native_path(path).c_str(), 0777) != 0) {
        VIZI_LOG(Win32Platform).info("Failed to mkdir('%s')", path ? path : "(null)");
        return RESULT_IO_ERROR;
    }
    return RESULT_SUCCESS;
}

unsigned long Platform::file_exists(const char* path) {
    if (!path)
        return RESULT_INVALID_ARGUMENT;
    return can_open_for_reading(path) ? RESULT_SUCCESS : RESULT_FAILURE;
}

unsigned long Platform::directory_exists(const char* path) {
    if (!path)
        return RESULT_INVALID_ARGUMENT;
    struct stat status;
    if (stat(native_path(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return RESULT_SUCCESS;
    return RESULT_FAILURE;
}

unsigned long Platform::get_file_list(const char* dir, const char* pattern,
                                      std::vector<std::string>* out) {
    if (!out)
        return RESULT_PRECONDITION_ERROR;
    out->clear();
    if (!dir) {
        VIZI_LOG(Win32Platform).warn("NULL path: return empty file list.");
        return RESULT_SUCCESS;
    }
    const std::string directory = dir;
    const auto joined = [&directory](const std::string& name) {
        return directory.empty() ? name : join_path(directory, name);
    };
    const std::string query = joined(std::string("*") + (pattern ? pattern : ""));
    std::vector<std::string> names;
    if (!list_matching(query, &names) || names.empty()) {
        VIZI_LOG(Win32Platform)
            .warn("Error checking files in '%s': return empty file list.", query.c_str());
        return RESULT_SUCCESS;
    }
    for (const std::string& name : names) {
        const std::string full = joined(name);
        struct stat status;
        if (stat(native_path(full).c_str(), &status) != 0) {
            VIZI_LOG(Win32Platform).warn("Cannot read the status of '%s'.", full.c_str());
            continue;
        }
        if (S_ISREG(status.st_mode))
            out->push_back(full);
    }
    return RESULT_SUCCESS;
}

unsigned long Platform::get_dir_list(const char* dir, std::vector<std::string>* out) {
    if (!out)
        return RESULT_PRECONDITION_ERROR;
    out->clear();
    const std::string directory = dir ? dir : "";
    std::vector<std::string> names;
    if (!list_matching(directory + "*", &names))
        return RESULT_SUCCESS;
    for (const std::string& name : names) {
        const std::string full = directory + name;
        struct stat status;
        if (stat(native_path(full).c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            out->push_back(full);
    }
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
