#include "single_instance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

std::string SingleInstanceLockPath() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/QK318.exe";
    const char* tmp = std::getenv("TMPDIR");
    std::string folder =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/qk318-" + std::to_string(getuid());
    mkdir(folder.c_str(), 0700);
    return folder + "/QK318.exe";
}

bool TakeSingleInstanceLock(const std::string& path, bool* alreadyRunning) {
    *alreadyRunning = false;
    // Kept open on purpose: the lock lives as long as the process.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *alreadyRunning = errno == EWOULDBLOCK;
        close(fd);
        return false;
    }
    return true;
}
