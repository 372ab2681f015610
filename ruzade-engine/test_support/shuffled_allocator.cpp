#include "shuffled_allocator.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <vector>

#include "ruzade/ruzade.h"

namespace ruzade_test {
namespace {

constexpr size_t kAreas = 16;
constexpr size_t kAreaBytes = size_t(4) << 30; // address space only, reserved without backing
constexpr size_t kHeader = 16;                 // the block's size class, keeping 16-byte alignment
constexpr size_t kClasses = 40;                // 16 bytes << class
constexpr size_t kGiveBack = size_t(1) << 16;  // freed blocks from this size return their pages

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

size_t class_at(const void* p) {
    size_t c;
    std::memcpy(&c, static_cast<const uint8_t*>(p) - kHeader, sizeof c);
    return c;
}

bool ours(const void* p) {
    return p >= state->base && p < state->base + kAreas * kAreaBytes;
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
        std::memcpy(start, &c, sizeof c);
        return start + kHeader;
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
    if (!p)
        return;
    if (!ours(p)) {
        std::free(p); // taken before the allocator was installed
        return;
    }
    const size_t c = class_at(p);
    if (class_bytes(c) >= kGiveBack) {
        const auto from = (reinterpret_cast<uintptr_t>(p) + 4095) & ~uintptr_t(4095);
        const auto to = (reinterpret_cast<uintptr_t>(p) + class_bytes(c)) & ~uintptr_t(4095);
        if (to > from)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    state->free_blocks[c].push_back(p);
}

void* take_zeroed(size_t n, size_t size) {
    if (n == 0 || size == 0 || n > std::numeric_limits<size_t>::max() / size)
        return nullptr;
    void* p = take(n * size);
    if (p)
        std::memset(p, 0, n * size);
    return p;
}

void* resize(void* p, size_t size) {
    if (!p)
        return take(size);
    if (size == 0) {
        give(p);
        return nullptr;
    }
    // Always a new place, so that growing arrays move as well.
    void* q = take(size);
    if (q) {
        const size_t old = ours(p) ? class_bytes(class_at(p)) : malloc_usable_size(p);
        std::memcpy(q, p, std::min(size, old));
        give(p);
    }
    return q;
}

} // namespace

bool install_shuffled_allocator() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [&] {
        void* region = mmap(nullptr, kAreas * kAreaBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (region == MAP_FAILED)
            return;
        state = new State;
        state->base = static_cast<uint8_t*>(region);
        for (size_t i = 0; i < kAreas; ++i)
            state->areas[i] = {state->base + i * kAreaBytes, 0, i % 2 == 1};
        vizi_ruzade_malloc = take;
        vizi_ruzade_free = give;
        vizi_ruzade_calloc = take_zeroed;
        vizi_ruzade_realloc = resize;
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
