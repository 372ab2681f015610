#include "shuffled_allocator.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "engine_hooks.h"

namespace ruzade_test {
namespace {

using engine_hooks::kHeader;

constexpr size_t kAreas = 16;
constexpr size_t kAreaBytes = size_t(4) << 30; // address space only, reserved without backing
constexpr size_t kClasses = 40;                // 16 bytes << class; the header holds the class

struct Area {
    uint8_t* begin;
    size_t used;
    bool downwards;
};

struct State {
    uint8_t* base = nullptr;
    Area areas[kAreas];
    std::mt19937_64 rng;
    uint8_t fill = 0xA5;
    std::vector<void*> free_blocks[kClasses];
    size_t count = 0;
    std::mutex mutex;
};
State* state = nullptr;

size_t class_bytes(size_t c) {
    return size_t(16) << c;
}

size_t class_of(size_t size) {
    size_t c = 0;
    while (c + 1 < kClasses && class_bytes(c) < size)
        ++c;
    return c;
}

size_t capacity(const void* p) {
    return class_bytes(engine_hooks::stamp_of(p));
}

// A fresh block from one of the areas, chosen by the seed's sequence; the caller holds the lock.
void* carve(size_t c) {
    const size_t bytes = kHeader + class_bytes(c);
    const size_t first = state->rng() % kAreas;
    for (size_t k = 0; k < kAreas; ++k) {
        Area& a = state->areas[(first + k) % kAreas];
        if (a.used + bytes > kAreaBytes)
            continue;
        uint8_t* start = a.downwards ? a.begin + kAreaBytes - a.used - bytes : a.begin + a.used;
        a.used += bytes;
        return engine_hooks::stamp(start, c);
    }
    return nullptr;
}

void* take(size_t size) {
    if (size > class_bytes(kClasses - 1))
        return nullptr;
    const size_t c = class_of(std::max<size_t>(size, 1));
    void* p = nullptr;
    uint8_t fill;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        std::vector<void*>& reusable = state->free_blocks[c];
        if (!reusable.empty() && state->rng() % 2 == 0) {
            const size_t i = state->rng() % reusable.size();
            p = reusable[i];
            reusable[i] = reusable.back();
            reusable.pop_back();
        } else {
            p = carve(c);
        }
        if (p)
            ++state->count;
        fill = state->fill;
    }
    // What a block held before depends on the seed too: a read of memory nobody wrote shows.
    if (p)
        std::memset(p, fill, size);
    return p;
}

void give(void* p) {
    engine_hooks::give_back_pages(p, capacity(p));
    std::lock_guard<std::mutex> lock(state->mutex);
    state->free_blocks[engine_hooks::stamp_of(p)].push_back(p);
}

} // namespace

bool install_shuffled_allocator() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [&] {
        uint8_t* region = engine_hooks::reserve(kAreas * kAreaBytes);
        if (!region)
            return;
        state = new State;
        state->base = region;
        for (size_t i = 0; i < kAreas; ++i)
            state->areas[i] = {state->base + i * kAreaBytes, 0, i % 2 == 1};
        engine_hooks::install({take, give, capacity, region, region + kAreas * kAreaBytes});
        installed = true;
    });
    return installed;
}

void shuffle_allocations(uint64_t seed) {
    if (!state)
        return;
    std::lock_guard<std::mutex> lock(state->mutex);
    state->rng.seed(seed);
    state->fill = static_cast<uint8_t>(0xA5 ^ (seed * 0x9E3779B97F4A7C15ull >> 56));
}

size_t shuffled_allocations() {
    if (!state)
        return 0;
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->count;
}

} // namespace ruzade_test
