#include "ordered_allocator.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine_hooks.h"

namespace ruzade_test {
namespace {

using engine_hooks::kHeader;

constexpr size_t kReserve = size_t(64) << 30;

struct State {
    uint8_t* base = nullptr;
    size_t used = 0;
    Reuse reuse = Reuse::same_size;
    std::unordered_map<size_t, std::vector<void*>> free_lists;
    std::mutex mutex;
};
State* state = nullptr;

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
    void* block = engine_hooks::stamp(state->base + state->used, size);
    state->used += kHeader + size;
    return block;
}

void give(void* p) {
    if (state->reuse == Reuse::same_size) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->free_lists[engine_hooks::stamp_of(p)].push_back(p);
        return;
    }
    engine_hooks::give_back_pages(p, engine_hooks::stamp_of(p));
}

} // namespace

bool install_ordered_allocator(Reuse reuse) {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [&] {
        uint8_t* region = engine_hooks::reserve(kReserve);
        if (!region)
            return;
        state = new State;
        state->base = region;
        state->reuse = reuse;
        engine_hooks::install({take, give, engine_hooks::stamp_of, region, region + kReserve});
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
