#pragma once

#include <cstdint>

namespace Vudaviz {

// The one generator behind every random draw of the library, so that runs seeded alike draw
// alike on every platform: state = state * 214013 + 2531011, each draw is bits 16 to 30.
constexpr int RANDOM_MAX = 32767;

// Restarts the sequence; the process starts as if seeded with 1.
CRVMATH_API void random_seed(uint32_t seed);

// The next value, 0 .. RANDOM_MAX. Safe to call from several threads (they share one sequence).
CRVMATH_API int random_next();

} // namespace Vudaviz
