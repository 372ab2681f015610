#pragma once

// A virtual X server of the test's own: started with -displayfd so that the server picks a free
// display number and tells it, stopped when the object goes. DISPLAY and GDK_BACKEND point the
// toolkit at it.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

class XvfbDisplay {
public:
    // screen: "<width>x<height>x<depth>".
    explicit XvfbDisplay(const std::string& screen = "1280x1024x24") {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        _pid = fork();
        if (_pid == 0) {
            // The server goes with the test program, also when the program is killed.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // No auto-repeat: a key the tests press is let go at once, but on a busy machine the
            // server can run its repeat timer before it takes the release, and a typed "/tmp"
            // became "/tmpp".
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                   "-nolisten", "tcp", "-noreset", "-r", "+extension", "SHAPE",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (_pid < 0) {
            close(fds[0]);
            return;
        }
        std::string number;
        char c;
        for (;;) {
            ssize_t n = read(fds[0], &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            stop();
            return;
        }
        _display = ":" + number;
        setenv("DISPLAY", _display.c_str(), 1);
        setenv("GDK_BACKEND", "x11", 1);
    }
    ~XvfbDisplay() { stop(); }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool Ok() const { return !_display.empty(); }
    const std::string& Display() const { return _display; }

private:
    void stop() {
        if (_pid <= 0)
            return;
        kill(_pid, SIGTERM);
        while (waitpid(_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        _pid = -1;
    }

    pid_t _pid = -1;
    std::string _display;
};

} // namespace test_support
