#pragma once

// Runs a shell command for a test and reads what it printed: the tools that check our files
// (ffprobe, xmllint, unzip, pdfinfo) and the servers' own command-line clients.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace test_support {

// What the command wrote to its standard output; its exit status in *status (-1 when it could
// not be run or did not end by itself).
inline std::string RunOutput(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr)
            *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int raw = pclose(pipe);
    if (status != nullptr)
        *status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

} // namespace test_support
