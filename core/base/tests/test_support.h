#pragma once

// Small helpers shared by the base library's tests.

#include "temp_dir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

// Collects what is written to standard error for the life of the object.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        _path = std::filesystem::temp_directory_path() /
                ("crvbase-stderr-" + std::to_string(getpid()) + "-" + std::to_string(++count()));
        _saved = dup(2);
        const int fd = open(_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() {
        restore();
        std::filesystem::remove(_path);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written so far; standard error goes back to where it was.
    std::string text() {
        restore();
        std::ifstream in(_path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    static int& count() {
        static int n = 0;
        return n;
    }
    void restore() {
        if (_saved < 0)
            return;
        std::fflush(stderr);
        dup2(_saved, 2);
        close(_saved);
        _saved = -1;
    }
    std::filesystem::path _path;
    int _saved = -1;
};

inline void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path);
    out << content;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ChildResult {
    int exit_code = -1;
    std::string stderr_text;
};

// Runs this test program again with the given arguments and exactly the given environment, so
// that state set up once per process (logging) starts fresh.
inline ChildResult run_self(const std::vector<std::string>& args,
                            const std::vector<std::string>& environment) {
    ChildResult result;
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv{exe.data()};
    std::vector<std::string> args_copy = args;
    for (auto& a : args_copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = environment;
    // Sanitizer settings must reach the child as they reached us.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"}) {
        if (const char* value = std::getenv(name))
            env_copy.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& e : env_copy)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    StderrCapture capture;
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.stderr_text = capture.text();
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace test_support
