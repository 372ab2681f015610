#include "camera/debug_trace.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {
std::function<void(const std::string&)>& listener() {
    static std::function<void(const std::string&)> l;
    return l;
}
} // namespace

void DebugTrace(const char* format, ...) {
    if (!listener())
        return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        std::vector<char> buffer(size_t(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), size_t(n));
    }
    va_end(args);
    listener()(text);
}

void SetDebugTraceListener(std::function<void(const std::string&)> l) {
    listener() = std::move(l);
}
