#include "math_log.h"

#include <cstdarg>
#include <cstdio>

namespace Vudaviz {

void math_warn(std::atomic<LoggingCategory*>* cache, const char* category_name, const char* format,
               ...) {
    char text[256];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    vizi_log_category(*cache, category_name).warn("%s", text);
}

} // namespace Vudaviz
