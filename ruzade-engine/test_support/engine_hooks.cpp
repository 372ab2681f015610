#include "engine_hooks.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ruzade/ruzade.h"

namespace ruzade_test::engine_hooks {
namespace {

constexpr size_t kGiveBack = size_t(1) << 16;

Allocator current;

bool ours(const void* p) {
    return p >= current.begin && p < current.end;
}

void give(void* p) {
    if (!p)
        return;
    if (ours(p))
        current.give(p);
    else
        std::free(p);
}

void* take_zeroed(size_t n, size_t size) {
    if (n == 0 || size == 0 || n > std::numeric_limits<size_t>::max() / size)
        return nullptr;
    void* p = current.take(n * size);
    if (p)
        std::memset(p, 0, n * size);
    return p;
}

void* resize(void* p, size_t size) {
    if (!p)
        return current.take(size);
    if (size == 0) {
        give(p);
        return nullptr;
    }
    // Always a new place, so that growing arrays move as well.
    void* q = current.take(size);
    if (q) {
        const size_t old = ours(p) ? current.capacity(p) : malloc_usable_size(p);
        std::memcpy(q, p, std::min(size, old));
        give(p);
    }
    return q;
}

} // namespace

uint8_t* reserve(size_t bytes) {
    void* region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return region == MAP_FAILED ? nullptr : static_cast<uint8_t*>(region);
}

void* stamp(uint8_t* start, size_t value) {
    std::memcpy(start, &value, sizeof value);
    return start + kHeader;
}

size_t stamp_of(const void* p) {
    size_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(p) - kHeader, sizeof value);
    return value;
}

void give_back_pages(void* p, size_t bytes) {
    if (bytes < kGiveBack)
        return;
    const auto from = (reinterpret_cast<uintptr_t>(p) + 4095) & ~uintptr_t(4095);
    const auto to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~uintptr_t(4095);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void install(const Allocator& allocator) {
    current = allocator;
    vizi_ruzade_malloc = allocator.take;
    vizi_ruzade_free = give;
    vizi_ruzade_calloc = take_zeroed;
    vizi_ruzade_realloc = resize;
}

} // namespace ruzade_test::engine_hooks
