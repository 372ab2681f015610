// Allocator hooks, lock objects, block pools and the bump arena.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "engine_internal.h"

namespace {

void engine_alloc_failure(size_t size) {
    if (vizi_ruzade_malloc_failure_is_fatal != 0) {
        std::fprintf(stderr, "out of memory allocating %zu bytes\n", size);
        std::fflush(stderr);
        std::abort();
    }
}

void* engine_default_malloc(size_t size) {
    if (size == 0)
        return nullptr;
    void* block = std::malloc(size);
    if (block == nullptr)
        engine_alloc_failure(size);
    return block;
}

void engine_default_free(void* block) {
    if (block != nullptr)
        std::free(block);
}

void* engine_default_realloc(void* block, size_t size) {
    if (block == nullptr)
        return vizi_ruzade_malloc(size);
    if (size == 0) {
        vizi_ruzade_free(block);
        return nullptr;
    }
    void* grown = std::realloc(block, size);
    if (grown == nullptr)
        engine_alloc_failure(size);
    return grown;
}

void* engine_default_calloc(size_t count, size_t size) {
    if (count == 0 || size == 0)
        return nullptr;
    void* block = std::calloc(count, size);
    if (block == nullptr) {
        const size_t max = std::numeric_limits<size_t>::max();
        engine_alloc_failure(count > max / size ? max : count * size);
    }
    return block;
}

// Serialises the creation of lock mutexes; constant-initialised, so it exists before any use.
std::mutex bootstrap_mutex;
// Stands in for a lock whose own mutex could not be allocated: a lock must never fail.
std::recursive_mutex shared_fallback_mutex;

std::recursive_mutex* new_lock_mutex() {
    void* memory = vizi_ruzade_malloc(sizeof(std::recursive_mutex));
    if (memory == nullptr)
        return &shared_fallback_mutex;
    return new (memory) std::recursive_mutex();
}

std::recursive_mutex* lock_mutex(_VIZI_RuzadeLock* lock) {
    std::atomic_ref<void*> slot(lock->mutex);
    void* mutex = slot.load(std::memory_order_acquire);
    if (mutex == nullptr) {
        std::lock_guard<std::mutex> guard(bootstrap_mutex);
        mutex = slot.load(std::memory_order_relaxed);
        if (mutex == nullptr) {
            mutex = new_lock_mutex();
            slot.store(mutex, std::memory_order_release);
        }
    }
    return static_cast<std::recursive_mutex*>(mutex);
}

uintptr_t align_up(uintptr_t value, uintptr_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

} // namespace

extern "C" {

void* (*vizi_ruzade_malloc)(size_t) = engine_default_malloc;
void (*vizi_ruzade_free)(void*) = engine_default_free;
void* (*vizi_ruzade_realloc)(void*, size_t) = engine_default_realloc;
void* (*vizi_ruzade_calloc)(size_t, size_t) = engine_default_calloc;
int32_t vizi_ruzade_malloc_failure_is_fatal = 0;
_VIZI_RuzadeLock keypoint_ref_lock = {nullptr, 0};

void VIZI_ruzade_lock_init(_VIZI_RuzadeLock* lock) {
    lock_mutex(lock);
    lock->held = 0;
}

void VIZI_ruzade_lock(_VIZI_RuzadeLock* lock) {
    lock_mutex(lock)->lock();
    lock->held = 1;
}

void VIZI_ruzade_unlock(_VIZI_RuzadeLock* lock) {
    lock->held = 0;
    static_cast<std::recursive_mutex*>(
        std::atomic_ref<void*>(lock->mutex).load(std::memory_order_acquire))
        ->unlock();
}

} // extern "C"

void lock_release_mutex(_VIZI_RuzadeLock* lock) {
    auto* mutex = static_cast<std::recursive_mutex*>(lock->mutex);
    if (mutex != nullptr && mutex != &shared_fallback_mutex) {
        mutex->~recursive_mutex();
        vizi_ruzade_free(mutex);
    }
    lock->mutex = nullptr;
    lock->held = 0;
}

_VIZI_RuzadeLock list_ref_lock = {nullptr, 0};
_VIZI_RuzadeLock polygon_removal_lock = {nullptr, 0};
_VIZI_RuzadeLock descriptor_layout_lock = {nullptr, 0};

_VIZI_RuzadePool list_entry_pool = {
    {nullptr, 0}, sizeof(_VIZI_RuzadeKeypointListEntry), 0, nullptr, nullptr};
_VIZI_RuzadePool keypoint_pools[4] = {
    {{nullptr, 0}, keypoint_element_size(0), 0, nullptr, nullptr},
    {{nullptr, 0}, keypoint_element_size(1), 0, nullptr, nullptr},
    {{nullptr, 0}, keypoint_element_size(2), 0, nullptr, nullptr},
    {{nullptr, 0}, keypoint_element_size(3), 0, nullptr, nullptr},
};

void* pool_take(_VIZI_RuzadePool* pool) {
    if (pool->free_list != nullptr) {
        void* element = pool->free_list;
        std::memcpy(&pool->free_list, element, sizeof(void*));
        return element;
    }
    if (pool->left_in_block == 0) {
        void* block = vizi_ruzade_malloc(size_t{kPoolBlockElements} * pool->element_size + 15);
        if (block == nullptr)
            return nullptr;
        pool->next_in_block =
            reinterpret_cast<unsigned char*>(align_up(reinterpret_cast<uintptr_t>(block), 16));
        pool->left_in_block = kPoolBlockElements;
    }
    void* element = pool->next_in_block;
    pool->next_in_block += pool->element_size;
    --pool->left_in_block;
    return element;
}

void* pool_alloc(_VIZI_RuzadePool* pool) {
    RuzadeLockGuard guard(&pool->lock);
    return pool_take(pool);
}

void pool_release_unlocked(_VIZI_RuzadePool* pool, void* element) {
    std::memcpy(element, &pool->free_list, sizeof(void*));
    pool->free_list = element;
}

void pool_release(_VIZI_RuzadePool* pool, void* element) {
    RuzadeLockGuard guard(&pool->lock);
    pool_release_unlocked(pool, element);
}

void arena_init(_VIZI_RuzadeArena* arena, uint32_t chunk_size, uint32_t alignment) {
    std::memset(arena, 0, sizeof(*arena));
    arena->chunk_size = chunk_size;
    arena->alignment = alignment == 0 ? 1 : alignment;
}

void* arena_alloc(_VIZI_RuzadeArena* arena, uint32_t n) {
    const uint32_t alignment = arena->alignment;
    if (n > std::numeric_limits<uint32_t>::max() - alignment)
        return nullptr;
    const uint32_t need = static_cast<uint32_t>(align_up(n, alignment));
    if (need <= arena->left && arena->next != nullptr) {
        void* p = arena->next;
        arena->next += need;
        arena->left -= need;
        return p;
    }
    const bool own_chunk = need > arena->chunk_size;
    const size_t usable = own_chunk ? need : arena->chunk_size;
    void* chunk = vizi_ruzade_malloc(usable + alignment + sizeof(void*));
    if (chunk == nullptr)
        return nullptr;
    std::memcpy(chunk, &arena->chunks, sizeof(void*));
    arena->chunks = chunk;
    auto* start = reinterpret_cast<unsigned char*>(
        align_up(reinterpret_cast<uintptr_t>(chunk) + sizeof(void*), alignment));
    if (!own_chunk) {
        arena->next = start + need;
        arena->left = arena->chunk_size - need;
    }
    return start;
}

void arena_release_all(_VIZI_RuzadeArena* arena) {
    void* chunk = arena->chunks;
    while (chunk != nullptr) {
        void* next;
        std::memcpy(&next, chunk, sizeof(void*));
        vizi_ruzade_free(chunk);
        chunk = next;
    }
    arena->chunks = nullptr;
    arena->next = nullptr;
    arena->left = 0;
}
