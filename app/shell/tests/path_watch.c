// Preloaded into the program under test: every file call whose path holds a backslash is written,
// as "<call> <path>", to the file QK318_PATH_WATCH_LOG names, and then made as asked. On this
// system a backslash in a path the program hands to the system is a stored path that missed its
// conversion, so the tests expect the record to stay empty.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

static void note(const char* call, const char* path) {
    if (path == NULL || strchr(path, '\\') == NULL)
        return;
    const char* log = getenv("QK318_PATH_WATCH_LOG");
    if (log == NULL || *log == '\0')
        return;
    // Straight to the kernel: the wrapped calls must not be entered again from here.
    const int fd =
        (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char line[4096];
    const int n = snprintf(line, sizeof line, "%s %s\n", call, path);
    if (n > 0)
        syscall(SYS_write, fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    syscall(SYS_close, fd);
}

// The next definition of a call (the C library's, or a sanitizer's in front of it), found once.
#define REAL(name)                                                                                 \
    ({                                                                                             \
        static __typeof__(&name) next;                                                             \
        if (next == NULL)                                                                          \
            next = (__typeof__(&name))dlsym(RTLD_NEXT, #name);                                     \
        next;                                                                                      \
    })

// Arguments of a started program that name files (begin with a separator) and hold a backslash.
static void note_arguments(const char* call, char* const argv[]) {
    for (size_t i = 1; argv != NULL && argv[i] != NULL; ++i)
        if (argv[i][0] == '/' || argv[i][0] == '\\')
            note(call, argv[i]);
}

// open and its kin carry a mode only when they create.
#define OPEN_MODE(flags)                                                                           \
    mode_t mode = 0;                                                                               \
    if ((flags) & (O_CREAT | O_TMPFILE)) {                                                         \
        va_list args;                                                                              \
        va_start(args, flags);                                                                     \
        mode = va_arg(args, mode_t);                                                               \
        va_end(args);                                                                              \
    }

EXPORT int open(const char* path, int flags, ...) {
    OPEN_MODE(flags)
    note("open", path);
    return REAL(open)(path, flags, mode);
}
EXPORT int open64(const char* path, int flags, ...) {
    OPEN_MODE(flags)
    note("open64", path);
    return REAL(open64)(path, flags, mode);
}
EXPORT int openat(int dir, const char* path, int flags, ...) {
    OPEN_MODE(flags)
    note("openat", path);
    return REAL(openat)(dir, path, flags, mode);
}
EXPORT int openat64(int dir, const char* path, int flags, ...) {
    OPEN_MODE(flags)
    note("openat64", path);
    return REAL(openat64)(dir, path, flags, mode);
}
EXPORT int creat(const char* path, mode_t mode) {
    note("creat", path);
    return REAL(creat)(path, mode);
}
EXPORT FILE* fopen(const char* path, const char* how) {
    note("fopen", path);
    return REAL(fopen)(path, how);
}
EXPORT FILE* fopen64(const char* path, const char* how) {
    note("fopen64", path);
    return REAL(fopen64)(path, how);
}
EXPORT FILE* freopen(const char* path, const char* how, FILE* stream) {
    note("freopen", path);
    return REAL(freopen)(path, how, stream);
}
EXPORT int stat(const char* path, struct stat* buf) {
    note("stat", path);
    return REAL(stat)(path, buf);
}
EXPORT int stat64(const char* path, struct stat64* buf) {
    note("stat64", path);
    return REAL(stat64)(path, buf);
}
EXPORT int lstat(const char* path, struct stat* buf) {
    note("lstat", path);
    return REAL(lstat)(path, buf);
}
EXPORT int lstat64(const char* path, struct stat64* buf) {
    note("lstat64", path);
    return REAL(lstat64)(path, buf);
}
EXPORT int fstatat(int dir, const char* path, struct stat* buf, int flags) {
    note("fstatat", path);
    return REAL(fstatat)(dir, path, buf, flags);
}
EXPORT int fstatat64(int dir, const char* path, struct stat64* buf, int flags) {
    note("fstatat64", path);
    return REAL(fstatat64)(dir, path, buf, flags);
}
EXPORT int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* buf) {
    note("statx", path);
    return REAL(statx)(dir, path, flags, mask, buf);
}
EXPORT int access(const char* path, int how) {
    note("access", path);
    return REAL(access)(path, how);
}
EXPORT int faccessat(int dir, const char* path, int how, int flags) {
    note("faccessat", path);
    return REAL(faccessat)(dir, path, how, flags);
}
EXPORT int rename(const char* from, const char* to) {
    note("rename", from);
    note("rename", to);
    return REAL(rename)(from, to);
}
EXPORT int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    note("renameat", from);
    note("renameat", to);
    return REAL(renameat)(from_dir, from, to_dir, to);
}
EXPORT int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                     unsigned int flags) {
    note("renameat2", from);
    note("renameat2", to);
    return REAL(renameat2)(from_dir, from, to_dir, to, flags);
}
EXPORT int link(const char* from, const char* to) {
    note("link", from);
    note("link", to);
    return REAL(link)(from, to);
}
EXPORT int symlink(const char* target, const char* path) {
    note("symlink", path);
    return REAL(symlink)(target, path);
}
EXPORT int unlink(const char* path) {
    note("unlink", path);
    return REAL(unlink)(path);
}
EXPORT int unlinkat(int dir, const char* path, int flags) {
    note("unlinkat", path);
    return REAL(unlinkat)(dir, path, flags);
}
EXPORT int remove(const char* path) {
    note("remove", path);
    return REAL(remove)(path);
}
EXPORT int mkdir(const char* path, mode_t mode) {
    note("mkdir", path);
    return REAL(mkdir)(path, mode);
}
EXPORT int mkdirat(int dir, const char* path, mode_t mode) {
    note("mkdirat", path);
    return REAL(mkdirat)(dir, path, mode);
}
EXPORT int rmdir(const char* path) {
    note("rmdir", path);
    return REAL(rmdir)(path);
}
EXPORT DIR* opendir(const char* path) {
    note("opendir", path);
    return REAL(opendir)(path);
}
EXPORT int chdir(const char* path) {
    note("chdir", path);
    return REAL(chdir)(path);
}
EXPORT int chmod(const char* path, mode_t mode) {
    note("chmod", path);
    return REAL(chmod)(path, mode);
}
EXPORT int truncate(const char* path, off_t length) {
    note("truncate", path);
    return REAL(truncate)(path, length);
}
EXPORT ssize_t readlink(const char* path, char* buf, size_t size) {
    note("readlink", path);
    return REAL(readlink)(path, buf, size);
}
EXPORT char* realpath(const char* path, char* resolved) {
    note("realpath", path);
    return REAL(realpath)(path, resolved);
}
EXPORT int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
    note("utimensat", path);
    return REAL(utimensat)(dir, path, times, flags);
}
EXPORT int execve(const char* path, char* const argv[], char* const envp[]) {
    note("execve", path);
    note_arguments("execve", argv);
    return REAL(execve)(path, argv, envp);
}
EXPORT int execv(const char* path, char* const argv[]) {
    note("execv", path);
    note_arguments("execv", argv);
    return REAL(execv)(path, argv);
}
EXPORT int execvp(const char* file, char* const argv[]) {
    note("execvp", file);
    note_arguments("execvp", argv);
    return REAL(execvp)(file, argv);
}
EXPORT int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                       const posix_spawnattr_t* attributes, char* const argv[],
                       char* const envp[]) {
    note("posix_spawn", path);
    note_arguments("posix_spawn", argv);
    return REAL(posix_spawn)(pid, path, actions, attributes, argv, envp);
}
EXPORT int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                        const posix_spawnattr_t* attributes, char* const argv[],
                        char* const envp[]) {
    note("posix_spawnp", file);
    note_arguments("posix_spawnp", argv);
    return REAL(posix_spawnp)(pid, file, actions, attributes, argv, envp);
}
