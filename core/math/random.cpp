#include "crvmath/random.h"

#include <atomic>
#include <cmath>
#include <mutex>

namespace Vudaviz {

namespace {
std::atomic<uint32_t> g_state{1};

uint32_t step(uint32_t state) {
    return state * 214013u + 2531011u;
}

// The second deviate of the last pair, held for the next draw. It is part of the sequence:
// reseeding drops it, and a pair is drawn and split under the lock, so two threads never take
// the same deviate or lose one.
std::mutex g_gauss_lock;
double g_spare = 0.0;
bool g_has_spare = false;

constexpr double kUniformScale = 3.0517578125e-5; // 1/32768
} // namespace

void random_seed(uint32_t seed) {
    const std::lock_guard<std::mutex> lock(g_gauss_lock);
    g_state.store(seed, std::memory_order_relaxed);
    g_has_spare = false;
}

int random_next() {
    uint32_t old_state = g_state.load(std::memory_order_relaxed);
    uint32_t new_state = step(old_state);
    while (!g_state.compare_exchange_weak(old_state, new_state, std::memory_order_relaxed)) {
        new_state = step(old_state);
    }
    return static_cast<int>((new_state >> 16) & 0x7FFFu);
}

double random_gaussian() {
    const std::lock_guard<std::mutex> lock(g_gauss_lock);
    if (g_has_spare) {
        g_has_spare = false;
        return g_spare;
    }
    double x, y, s;
    do {
        x = 2.0 * (random_next() * kUniformScale) - 1.0;
        y = 2.0 * (random_next() * kUniformScale) - 1.0;
        s = y * y + x * x;
    } while (s >= 1.0 || s == 0.0);
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    g_spare = x * f;
    g_has_spare = true;
    return y * f;
}

} // namespace Vudaviz
