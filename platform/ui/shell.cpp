#include "window_registry.h"

#include <platform/ui/native_path.h>
#include <platform/ui/shell.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utility>

#include <wx/app.h>
#include <wx/timer.h>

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

// How long an opener is watched after it started. One that finds no program, or whose program
// cannot start, gives up at once; one that goes on runs the target's program, maybe as long as
// the target is open, and its end says nothing about the opening.
constexpr int kWatchMilliseconds = 10000;
// The watcher counts its watch in steps of sleep, which a busy machine stretches; one still there
// long after is stopped, so that a watch never outlives its use.
constexpr auto kWatcherGivenUpAfter = std::chrono::milliseconds(6 * kWatchMilliseconds);

// Reports, on the user-interface thread, how the opener ended when it gave up while watched.
class OpenerWatch final : public wxTimer {
public:
    OpenerWatch(pid_t watcher, int report, ShellOpenFailed failed)
        : _watcher(watcher), _report(report), _failed(std::move(failed)),
          _started(std::chrono::steady_clock::now()) {
        // Read once the watcher is gone: what it wrote is there, and nothing more will come.
        fcntl(_report, F_SETFL, fcntl(_report, F_GETFL) | O_NONBLOCK);
    }

    void Notify() override {
        int status = 0;
        const pid_t gone = waitpid(_watcher, &status, WNOHANG);
        // Interrupted: asked again at the next tick. Reaped by another (-1, ECHILD): gone too.
        if (gone < 0 && errno == EINTR)
            return;
        if (gone == 0) {
            if (std::chrono::steady_clock::now() - _started < kWatcherGivenUpAfter)
                return;
            kill(_watcher, SIGKILL);
            while (waitpid(_watcher, &status, 0) < 0 && errno == EINTR) {
            }
        }
        Stop();
        int ended = 0;
        ssize_t n;
        do {
            n = read(_report, &ended, sizeof ended);
        } while (n < 0 && errno == EINTR);
        close(_report);
        // The timer goes and the report comes after this tick, so that a box the report shows
        // runs outside it; both beside timers and input, which on a busy machine leave the
        // toolkit's idle time no turn.
        detail::RunOnUiThread([this] { delete this; });
        if (n == sizeof ended && ended != 0)
            detail::RunOnUiThread([failed = std::move(_failed), ended] { failed(ended); });
    }

private:
    pid_t _watcher;
    int _report;
    ShellOpenFailed _failed;
    std::chrono::steady_clock::time_point _started;
};

// Starts `program` with `argv`, never through a shell, and does not wait for it. False when it
// cannot be started. With `failed`, the program is watched for a while: when it ends within it
// with another status than 0, `failed` gets that status on the user-interface thread.
bool spawn_detached(const std::string& program, char* const argv[], ShellOpenFailed failed) {
    const bool watch = failed && wxTheApp != nullptr;
    int started[2], ended[2];
    if (pipe2(started, O_CLOEXEC) != 0)
        return false;
    if (pipe2(ended, O_CLOEXEC) != 0) {
        close(started[0]);
        close(started[1]);
        return false;
    }
    // The program is started from a short-lived child so that it is never our child to reap; the
    // first pipe tells whether exec succeeded (it closes on exec, or carries errno), the second
    // how the program ended while the child watched it.
    pid_t child = fork();
    if (child < 0) {
        for (int fd : {started[0], started[1], ended[0], ended[1]})
            close(fd);
        return false;
    }
    if (child == 0) {
        pid_t opener_pid = fork();
        if (opener_pid == 0) {
            setsid();
            execv(program.c_str(), argv);
            int error = errno;
            ssize_t ignored = write(started[1], &error, sizeof error);
            (void)ignored;
            _exit(127);
        }
        if (opener_pid < 0) {
            // Said as a start that failed: a watched start would take silence for success.
            int error = errno;
            ssize_t ignored = write(started[1], &error, sizeof error);
            (void)ignored;
            _exit(1);
        }
        close(started[1]);
        if (watch) {
            const struct timespec step = {0, 50 * 1000 * 1000};
            for (int waited = 0; waited < kWatchMilliseconds; waited += 50) {
                int status = 0;
                if (waitpid(opener_pid, &status, WNOHANG) == opener_pid) {
                    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    ssize_t ignored = write(ended[1], &code, sizeof code);
                    (void)ignored;
                    break;
                }
                nanosleep(&step, nullptr);
            }
        }
        _exit(0);
    }
    close(started[1]);
    close(ended[1]);
    int error = 0;
    ssize_t n;
    do {
        n = read(started[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(started[0]);
    if (watch && n == 0) {
        (new OpenerWatch(child, ended[0], std::move(failed)))->Start(100);
        return true;
    }
    close(ended[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

} // namespace

bool ShellOpen(const std::string& given, ShellOpenFailed failed) {
    if (given.empty())
        return false;
    // A web address goes as it is; a path in either form goes native.
    const std::string target = given.find("://") == std::string::npos ? NativePath(given) : given;
    // A file that is not there is not opened: nothing is started and nothing is shown.
    if (target[0] == '/' && access(target.c_str(), F_OK) != 0)
        return false;
    if (target.find('/') != std::string::npos && is_program(target)) {
        char* const argv[] = {const_cast<char*>(target.c_str()), nullptr};
        return spawn_detached(target, argv, std::move(failed));
    }
    const std::string opener = find_program("xdg-open");
    if (opener.empty())
        return false;
    char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(target.c_str()),
                          nullptr};
    return spawn_detached(opener, argv, std::move(failed));
}

} // namespace ui
