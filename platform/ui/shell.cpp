#include <platform/ui/native_path.h>
#include <platform/ui/shell.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ui {
namespace {

// The opener's path along PATH, found before forking so the child only calls exec.
std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// A file the system can start itself: executable by us and a program or a script. A data file
// on a medium that marks every file executable is still opened, not run.
bool is_program(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(path.c_str(), X_OK) != 0)
        return false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[4] = {};
    ssize_t n = read(fd, head, sizeof head);
    close(fd);
    return (n >= 2 && head[0] == '#' && head[1] == '!') ||
           (n == 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F');
}

// Starts `program` with `argv`, never through a shell, and does not wait for it. False when it
// cannot be started.
bool spawn_detached(const std::string& program, char* const argv[]) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    // The program is started from a short-lived child so that it is never our child to reap; the
    // pipe tells whether exec succeeded (it closes on exec, or carries errno).
    pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        pid_t opener_pid = fork();
        if (opener_pid == 0) {
            setsid();
            execv(program.c_str(), argv);
            int error = errno;
            ssize_t ignored = write(report[1], &error, sizeof error);
            (void)ignored;
            _exit(127);
        }
        _exit(opener_pid < 0 ? 1 : 0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    do {
        n = read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

} // namespace

bool ShellOpen(const std::string& given) {
    if (given.empty())
        return false;
    // A web address goes as it is; a path in either form goes native.
    const std::string target = given.find("://") == std::string::npos ? NativePath(given) : given;
    // A file that is not there is not opened: nothing is started and nothing is shown.
    if (target[0] == '/' && access(target.c_str(), F_OK) != 0)
        return false;
    if (target.find('/') != std::string::npos && is_program(target)) {
        char* const argv[] = {const_cast<char*>(target.c_str()), nullptr};
        return spawn_detached(target, argv);
    }
    const std::string opener = find_program("xdg-open");
    if (opener.empty())
        return false;
    char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(target.c_str()),
                          nullptr};
    return spawn_detached(opener, argv);
}

} // namespace ui
