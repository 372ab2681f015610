#include <crvbase/vizi_snprintf.h>

#include <cstdio>

extern "C" int vizi_vsnprintf(char* buffer, unsigned size, const char* format, va_list args) {
    if (!buffer || size == 0)
        return -1;
    const int length = std::vsnprintf(buffer, size, format, args);
    buffer[size - 1] = '\0';
    // A cut text gives a negative count, as callers of the bounded formatter expect.
    if (length < 0 || static_cast<unsigned>(length) >= size)
        return -1;
    return length;
}

extern "C" int vizi_snprintf(char* buffer, unsigned size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = vizi_vsnprintf(buffer, size, format, args);
    va_end(args);
    return result;
}
