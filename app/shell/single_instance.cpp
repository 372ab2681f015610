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
    // Anybody can make that name in the shared folder first: a folder that is not the user's
    // alone (another owner, writable by others, a link) holds no lock of ours; the home folder
    // does then.
    struct stat made {};
    if (lstat(folder.c_str(), &made) != 0 || !S_ISDIR(made.st_mode) || made.st_uid != getuid() ||
        (made.st_mode & 077) != 0) {
        const char* home = std::getenv("HOME");
        return std::string(home && *home ? home : ".") + "/.QK318.lock";
    }
    return folder + "/QK318.exe";
}

bool TakeSingleInstanceLock(const std::string& path, bool* alreadyRunning) {
    *alreadyRunning = false;
    // Kept open on purpose: the lock lives as long as the process.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *alreadyRunning = errno == EWOULDBLOCK;
        close(fd);
        return false;
    }
    return true;
}
