#include "camera/driver_log.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {

constexpr size_t kKeptLines = 256;

std::mutex g_lock;
// Never destroyed: the driver's threads run until the process ends and may still log while the
// process's statics are destroyed.
std::deque<std::string>& g_lines = *new std::deque<std::string>;

} // namespace

void DriverLog(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(g_lock);
    g_lines.emplace_back(line);
    if (g_lines.size() > kKeptLines)
        g_lines.pop_front();
}

std::vector<std::string> DriverLogLines() {
    std::lock_guard<std::mutex> guard(g_lock);
    return {g_lines.begin(), g_lines.end()};
}

void ClearDriverLog() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_lines.clear();
}
