#pragma once

#include <crvbase/logging.h>

#include <atomic>

namespace Vudaviz {

// Writes a warning to the named category, looked up once and kept in *cache.
void math_warn(std::atomic<LoggingCategory*>* cache, const char* category_name, const char* format,
               ...) __attribute__((format(printf, 3, 4)));

} // namespace Vudaviz
