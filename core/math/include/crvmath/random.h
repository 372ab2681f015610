#pragma once

#include <cstdint>

namespace Vudaviz {

// The one generator behind every random draw of the library, so that runs seeded alike draw
// alike on every platform: state = state * 214013 + 2531011, each draw is bits 16 to 30.
constexpr int RANDOM_MAX = 32767;

// Restarts the sequence (a kept normal deviate included); the process starts as if seeded
// with 1.
CRVMATH_API void random_seed(uint32_t seed);

// The next value, 0 .. RANDOM_MAX. Safe to call from several threads (they share one sequence).
CRVMATH_API int random_next();

// One standard normal deviate by the polar method of Marsaglia on this generator's draws (x and
// y from two draws scaled to [-1, 1), redrawn while s = x² + y² is 0 or at least 1; y·f is
// returned and x·f, f = sqrt(-2 ln s / s), kept for the next call). The kept deviate belongs to
// the sequence, so random_seed drops it. Safe to call from several threads.
CRVMATH_API double random_gaussian();

} // namespace Vudaviz
