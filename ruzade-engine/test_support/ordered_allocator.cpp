#include "ordered_allocator.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ruzade/ruzade.h"

namespace ruzade_test {
namespace {

constexpr size_t kReserve = size_t(64) << 30;
constexpr size_t kHeader = 16;
constexpr size_t kGiveBack = size_t(1) << 16;

struct State {
    uint8_t* base = nullptr;
    size_t used = 0;
    Reuse reuse = Reuse::same_size;
    std::unordered_map<size_t, std::vector<void*>> free_lists;
    std::mutex mutex;
};
State* state = nullptr;

size_t size_of(void* p) {
    size_t size;
    std::memcpy(&size, static_cast<uint8_t*>(p) - kHeader, sizeof size);
    return size;
}

void* take(size_t size) {
    size = (size + 15) & ~size_t(15);
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->reuse == Reuse::same_size) {
        auto& list = state->free_lists[size];
        if (!list.empty()) {
            void* p = list.back();
            list.pop_back();
            return p;
        }
    }
    if (state->used + kHeader + size > kReserve)
        return nullptr;
    uint8_t* block = state->base + state->used + kHeader;
    std::memcpy(block - kHeader, &size, sizeof size);
    state->used += kHeader + size;
    return block;
}

bool ours(void* p) {
    return p >= state->base && p < state->base + kReserve;
}

void give(void* p) {
    if (!p || !ours(p))
        return;
    if (state->reuse == Reuse::same_size) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->free_lists[size_of(p)].push_back(p);
        return;
    }
    if (size_of(p) < kGiveBack)
        return;
    const auto from = (reinterpret_cast<uintptr_t>(p) + 4095) & ~uintptr_t(4095);
    const auto to = (reinterpret_cast<uintptr_t>(p) + size_of(p)) & ~uintptr_t(4095);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void* take_zeroed(size_t n, size_t size) {
    void* p = take(n * size);
    if (p)
        std::memset(p, 0, n * size);
    return p;
}

void* resize(void* p, size_t size) {
    if (!p)
        return take(size);
    void* q = take(size);
    if (q) {
        std::memcpy(q, p, std::min(size, ours(p) ? size_of(p) : size));
        give(p);
    }
    return q;
}

} // namespace

bool install_ordered_allocator(Reuse reuse) {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [&] {
        void* region = mmap(nullptr, kReserve, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (region == MAP_FAILED)
            return;
        state = new State;
        state->base = static_cast<uint8_t*>(region);
        state->reuse = reuse;
        vizi_ruzade_malloc = take;
        vizi_ruzade_free = give;
        vizi_ruzade_calloc = take_zeroed;
        vizi_ruzade_realloc = resize;
        installed = true;
    });
    return installed;
}

size_t ordered_allocator_used() {
    if (!state)
        return 0;
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->used;
}

} // namespace ruzade_test
