// openbox on a test's own display, for window tests that need a window manager.
#pragma once

#include "wx_test_support.h"

#include "../../../core/base/tests/run_output.h"
#include "../../../core/base/tests/temp_dir.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

// Whether the toolkit believes a window manager runs, which it learns late (it looks for one at
// most every 15 s) and forgets only once it has read the event of the manager's going. Till it
// has, a frame shown without a manager waits for an answer from none and is never mapped.
bool ToolkitSeesWindowManager();

// openbox with settings of its own on the test's display while the object lives.
class WindowManager {
public:
    WindowManager() {
        _pid = fork();
        if (_pid == 0) {
            setenv("XDG_CONFIG_HOME", _home.file("config").c_str(), 1);
            setenv("XDG_CACHE_HOME", _home.file("cache").c_str(), 1);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The manager marks the screen with its process once it takes the windows' requests; one
        // that has gone leaves its mark behind.
        const std::string mark = "= " + std::to_string(_pid);
        _ok = _pid > 0 &&
              PumpUntil(
                  [&] {
                      return RunOutput("xprop -root _OPENBOX_PID 2>/dev/null").find(mark) !=
                             std::string::npos;
                  },
                  30);
    }
    ~WindowManager() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }
    bool Ok() const { return _ok; }

private:
    TempDir _home{"qk318-wm"};
    pid_t _pid = -1;
    bool _ok = false;
};

} // namespace test_support
