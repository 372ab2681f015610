#pragma once

#include <cstdarg>

// Bounded formatting: at most size characters, and the buffer's last character (index
// size - 1) is always a terminator, so the text is cut to size - 1 characters. The result is
// the length written, or a negative number when the text was cut. size must be at least 1.
extern "C" {
CRVBASE_API int vizi_snprintf(char* buffer, unsigned size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
CRVBASE_API int vizi_vsnprintf(char* buffer, unsigned size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
}
