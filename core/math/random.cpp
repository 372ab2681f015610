#include "crvmath/random.h"

#include <atomic>

namespace Vudaviz {

namespace {
std::atomic<uint32_t> g_state{1};

uint32_t step(uint32_t state) {
    return state * 214013u + 2531011u;
}
} // namespace

void random_seed(uint32_t seed) {
    g_state.store(seed, std::memory_order_relaxed);
}

int random_next() {
    uint32_t old_state = g_state.load(std::memory_order_relaxed);
    uint32_t new_state = step(old_state);
    while (!g_state.compare_exchange_weak(old_state, new_state, std::memory_order_relaxed)) {
        new_state = step(old_state);
    }
    return static_cast<int>((new_state >> 16) & 0x7FFFu);
}

} // namespace Vudaviz
