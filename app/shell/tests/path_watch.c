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

// One wrapper a line: the call's parameters, then the arguments it passes on. The parameters name
// what is written down: path; from and to; path and the started program's argv.
#define OPENS(name, params, args)                                                                  \
    EXPORT int name params {                                                                       \
        OPEN_MODE(flags)                                                                           \
        note(#name, path);                                                                         \
        return REAL(name) args;                                                                    \
    }
#define ONE_PATH(type, name, params, args)                                                         \
    EXPORT type name params {                                                                      \
        note(#name, path);                                                                         \
        return REAL(name) args;                                                                    \
    }
#define TWO_PATHS(name, params, args)                                                              \
    EXPORT int name params {                                                                       \
        note(#name, from);                                                                         \
        note(#name, to);                                                                           \
        return REAL(name) args;                                                                    \
    }
#define STARTS(name, params, args)                                                                 \
    EXPORT int name params {                                                                       \
        note(#name, path);                                                                         \
        note_arguments(#name, argv);                                                               \
        return REAL(name) args;                                                                    \
    }

OPENS(open, (const char* path, int flags, ...), (path, flags, mode))
OPENS(open64, (const char* path, int flags, ...), (path, flags, mode))
OPENS(openat, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))
OPENS(openat64, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))
ONE_PATH(int, creat, (const char* path, mode_t mode), (path, mode))
ONE_PATH(FILE*, fopen, (const char* path, const char* how), (path, how))
ONE_PATH(FILE*, fopen64, (const char* path, const char* how), (path, how))
ONE_PATH(FILE*, freopen, (const char* path, const char* how, FILE* stream), (path, how, stream))
ONE_PATH(int, stat, (const char* path, struct stat* buf), (path, buf))
ONE_PATH(int, stat64, (const char* path, struct stat64* buf), (path, buf))
ONE_PATH(int, lstat, (const char* path, struct stat* buf), (path, buf))
ONE_PATH(int, lstat64, (const char* path, struct stat64* buf), (path, buf))
ONE_PATH(int, fstatat, (int dir, const char* path, struct stat* buf, int flags),
         (dir, path, buf, flags))
ONE_PATH(int, fstatat64, (int dir, const char* path, struct stat64* buf, int flags),
         (dir, path, buf, flags))
ONE_PATH(int, statx, (int dir, const char* path, int flags, unsigned int mask, struct statx* buf),
         (dir, path, flags, mask, buf))
ONE_PATH(int, access, (const char* path, int how), (path, how))
ONE_PATH(int, faccessat, (int dir, const char* path, int how, int flags), (dir, path, how, flags))
TWO_PATHS(rename, (const char* from, const char* to), (from, to))
TWO_PATHS(renameat, (int from_dir, const char* from, int to_dir, const char* to),
          (from_dir, from, to_dir, to))
TWO_PATHS(renameat2,
          (int from_dir, const char* from, int to_dir, const char* to, unsigned int flags),
          (from_dir, from, to_dir, to, flags))
TWO_PATHS(link, (const char* from, const char* to), (from, to))
ONE_PATH(int, symlink, (const char* target, const char* path), (target, path))
ONE_PATH(int, unlink, (const char* path), (path))
ONE_PATH(int, unlinkat, (int dir, const char* path, int flags), (dir, path, flags))
ONE_PATH(int, remove, (const char* path), (path))
ONE_PATH(int, mkdir, (const char* path, mode_t mode), (path, mode))
ONE_PATH(int, mkdirat, (int dir, const char* path, mode_t mode), (dir, path, mode))
ONE_PATH(int, rmdir, (const char* path), (path))
ONE_PATH(DIR*, opendir, (const char* path), (path))
ONE_PATH(int, chdir, (const char* path), (path))
ONE_PATH(int, chmod, (const char* path, mode_t mode), (path, mode))
ONE_PATH(int, truncate, (const char* path, off_t length), (path, length))
ONE_PATH(ssize_t, readlink, (const char* path, char* buf, size_t size), (path, buf, size))
ONE_PATH(char*, realpath, (const char* path, char* resolved), (path, resolved))
ONE_PATH(int, utimensat, (int dir, const char* path, const struct timespec times[2], int flags),
         (dir, path, times, flags))
STARTS(execve, (const char* path, char* const argv[], char* const envp[]), (path, argv, envp))
STARTS(execv, (const char* path, char* const argv[]), (path, argv))
STARTS(execvp, (const char* path, char* const argv[]), (path, argv))
// posix_spawn and posix_spawnp take the same.
#define SPAWN_PARAMS                                                                               \
    (pid_t * pid, const char* path, const posix_spawn_file_actions_t* actions,                     \
     const posix_spawnattr_t* attributes, char* const argv[], char* const envp[])
STARTS(posix_spawn, SPAWN_PARAMS, (pid, path, actions, attributes, argv, envp))
STARTS(posix_spawnp, SPAWN_PARAMS, (pid, path, actions, attributes, argv, envp))
