// Allocator hooks, lock objects, block pools and the bump arena.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "engine_internal.h"

// Lets a huge request fail with null instead of stopping the sanitized process.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

// Locks make their mutex through the hooks on first use; take them once beforehand so that
// the counts below are of the operations alone.
void warm_up_locks() {
    for (_VIZI_RuzadeLock* lock :
         {&keypoint_ref_lock, &list_ref_lock, &polygon_removal_lock, &list_entry_pool.lock,
          &keypoint_pools[0].lock, &keypoint_pools[1].lock, &keypoint_pools[2].lock,
          &keypoint_pools[3].lock}) {
        VIZI_ruzade_lock(lock);
        VIZI_ruzade_unlock(lock);
    }
}

// Counts every allocation and release that reaches the hooks from its construction on; can be
// told to refuse requests.
struct HookSpy {
    static inline std::atomic<int> allocations{0};
    static inline std::atomic<int> releases{0};
    static inline std::atomic<bool> refuse{false};
    static inline void* (*saved_malloc)(size_t);
    static inline void (*saved_free)(void*);

    static void* spy_malloc(size_t n) {
        if (refuse)
            return nullptr;
        void* p = saved_malloc(n);
        if (p != nullptr)
            ++allocations;
        return p;
    }
    static void spy_free(void* p) {
        if (p != nullptr)
            ++releases;
        saved_free(p);
    }
    HookSpy() {
        warm_up_locks();
        allocations = 0;
        releases = 0;
        refuse = false;
        saved_malloc = vizi_ruzade_malloc;
        saved_free = vizi_ruzade_free;
        vizi_ruzade_malloc = spy_malloc;
        vizi_ruzade_free = spy_free;
    }
    ~HookSpy() {
        vizi_ruzade_malloc = saved_malloc;
        vizi_ruzade_free = saved_free;
        refuse = false;
    }
};

// Takes every element a pool could hand out without a new block, so that the pool must grow on
// its next request whatever earlier tests left in it; gives them back when it goes.
class EmptyPool {
public:
    explicit EmptyPool(_VIZI_RuzadePool* pool) : pool_(pool) {
        while (pool_->free_list != nullptr || pool_->left_in_block != 0)
            taken_.push_back(pool_alloc(pool_));
    }
    ~EmptyPool() {
        for (void* element : taken_)
            pool_release(pool_, element);
    }
    EmptyPool(const EmptyPool&) = delete;
    EmptyPool& operator=(const EmptyPool&) = delete;

private:
    _VIZI_RuzadePool* pool_;
    std::vector<void*> taken_;
};

TEST(AllocatorHooks, DefaultsTreatZeroSizesAsNoAllocation) {
    EXPECT_EQ(vizi_ruzade_malloc(0), nullptr);
    EXPECT_EQ(vizi_ruzade_calloc(0, 8), nullptr);
    EXPECT_EQ(vizi_ruzade_calloc(8, 0), nullptr);
    auto* zeroed = static_cast<unsigned char*>(vizi_ruzade_calloc(4, 8));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(zeroed[i], 0);
    vizi_ruzade_free(zeroed);
    vizi_ruzade_free(nullptr);
}

TEST(AllocatorHooks, ReallocGoesThroughTheOtherHooksAtTheEdges) {
    void* (*default_realloc)(void*, size_t) = vizi_ruzade_realloc;
    HookSpy spy;
    void* p = default_realloc(nullptr, 16); // served by the malloc hook
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(HookSpy::allocations, 1);
    p = default_realloc(p, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(default_realloc(p, 0), nullptr); // released through the free hook
    EXPECT_EQ(HookSpy::releases, 1);
    EXPECT_EQ(default_realloc(nullptr, 0), nullptr);
    EXPECT_EQ(HookSpy::allocations, 1);
}

TEST(AllocatorHooks, FailureReturnsNullUnlessFatal) {
    const size_t huge = std::numeric_limits<size_t>::max() / 2;
    vizi_ruzade_malloc_failure_is_fatal = 0;
    EXPECT_EQ(vizi_ruzade_malloc(huge), nullptr);
    EXPECT_EQ(vizi_ruzade_calloc(huge, 4), nullptr);
    vizi_ruzade_malloc_failure_is_fatal = 1;
    EXPECT_DEATH(vizi_ruzade_malloc(huge), "out of memory allocating 9223372036854775807 bytes\n");
    vizi_ruzade_malloc_failure_is_fatal = 0;
}

TEST(AllocatorHooks, EngineMemoryGoesOnlyThroughTheHooks) {
    EmptyPool entries(&list_entry_pool), keypoints(&keypoint_pools[1]), large(&keypoint_pools[3]);
    HookSpy spy;
    // Every kind of engine object, made and released while the hooks are replaced.
    _VIZI_RuzadeFindKeyOptions* options = VIZI_ruzade_find_key_options_new();
    _VIZI_RuzadeKeypointList* list = VIZI_ruzade_keypoint_list_new_with_uninitialized(40, 8, 8, 1);
    ASSERT_NE(options, nullptr);
    ASSERT_NE(list, nullptr);
    const double square[] = {0, 0, 10, 0, 10, 10, 0, 10};
    _VIZI_RuzadeKeypointPolygon* polygon = VIZI_ruzade_new_keypoint_polygon(4, square);
    ASSERT_NE(polygon, nullptr);
    VIZI_ruzade_delete_keypoint_polygon(polygon);
    vizi_ruzade_free(polygon);
    VIZI_ruzade_find_key_options_destroy(options);
    VIZI_ruzade_keypoint_list_unref(list);
    // Options, list, its finishing array, polygon record and edges, and pool blocks for 40
    // keypoints (2) and 40 entries (2); all but the pool blocks come back.
    EXPECT_EQ(HookSpy::allocations, 9);
    EXPECT_EQ(HookSpy::releases, 5);
    EXPECT_EQ(HookSpy::allocations - HookSpy::releases, 4);

    // With the hook refusing, nothing new can be made: the engine has no other source.
    HookSpy::refuse = true;
    EXPECT_EQ(VIZI_ruzade_find_key_options_new(), nullptr);
    EXPECT_EQ(VIZI_ruzade_keypoint_list_new(1, 1, 1), nullptr);
    EXPECT_EQ(VIZI_ruzade_keypoint_alloc(3), nullptr); // pool of type 3 is empty
}

TEST(BlockPool, ReleasedElementsComeBackLastInFirstOutBeforeANewBlock) {
    EmptyPool pool(&keypoint_pools[1]);
    HookSpy spy;
    std::vector<_VIZI_RuzadeKeypoint*> first;
    for (int i = 0; i < 33; ++i) {
        first.push_back(VIZI_ruzade_keypoint_alloc(1));
        ASSERT_NE(first.back(), nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first.back()) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first.back()->descriptor) % 16, 0u);
    }
    EXPECT_EQ(HookSpy::allocations, 2); // blocks of 32
    EXPECT_EQ(std::set<_VIZI_RuzadeKeypoint*>(first.begin(), first.end()).size(), 33u);
    for (auto* kp : first)
        _VIZI_ruzade_keypoint_free(kp);
    for (int i = 32; i >= 0; --i)
        EXPECT_EQ(VIZI_ruzade_keypoint_alloc(1), first[i]);
    EXPECT_EQ(HookSpy::allocations, 2);
    for (auto* kp : first)
        _VIZI_ruzade_keypoint_free(kp);
}

TEST(BlockPool, FailedGrowthLeavesThePoolUsable) {
    EmptyPool pool(&keypoint_pools[2]);
    HookSpy spy;
    HookSpy::refuse = true;
    EXPECT_EQ(VIZI_ruzade_keypoint_alloc(2), nullptr);
    HookSpy::refuse = false;
    _VIZI_RuzadeKeypoint* kp = VIZI_ruzade_keypoint_alloc(2);
    ASSERT_NE(kp, nullptr);
    EXPECT_EQ(kp->ref_count, 1u);
    EXPECT_EQ(kp->type, 2);
    _VIZI_ruzade_keypoint_free(kp);
}

TEST(BlockPool, ElementSizesKeepEveryKeypointOn16ByteBoundaries) {
    const uint32_t expected[4] = {96, 224, 128, 608};
    for (uint8_t type = 0; type < 4; ++type) {
        EXPECT_EQ(keypoint_pools[type].element_size, expected[type]);
        EXPECT_EQ(keypoint_element_size(type) % 32, 0u);
    }
}

TEST(Arena, OversizedRequestGetsItsOwnChunkAndTheCurrentOneStaysInUse) {
    HookSpy spy;
    _VIZI_RuzadeArena arena;
    arena_init(&arena, 256, 16);
    auto* a = static_cast<unsigned char*>(arena_alloc(&arena, 10));
    auto* big = static_cast<unsigned char*>(arena_alloc(&arena, 1000));
    auto* b = static_cast<unsigned char*>(arena_alloc(&arena, 20));
    ASSERT_TRUE(a && big && b);
    for (auto* p : {a, big, b})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(b, a + 16); // 10 rounded up to the alignment
    EXPECT_EQ(HookSpy::allocations, 2);
    std::fill(big, big + 1000, 0xAB); // the whole request is usable

    // A chunk that is used up is followed by a new one; a refused chunk changes nothing.
    HookSpy::refuse = true;
    EXPECT_EQ(arena_alloc(&arena, 250), nullptr);
    EXPECT_EQ(arena_alloc(&arena, 16), b + 32);
    HookSpy::refuse = false;
    EXPECT_NE(arena_alloc(&arena, 250), nullptr);
    EXPECT_EQ(HookSpy::allocations, 3);
    arena_release_all(&arena);
    EXPECT_EQ(HookSpy::releases, 3);
    EXPECT_EQ(arena.left, 0u);
}

TEST(Locks, NeverInitialisedLockIsRecursiveAndFreedByMatchingReleases) {
    _VIZI_RuzadeLock lock = {nullptr, 0};
    VIZI_ruzade_lock(&lock);
    VIZI_ruzade_lock(&lock);
    EXPECT_EQ(lock.held, 1u);
    VIZI_ruzade_unlock(&lock);
    VIZI_ruzade_unlock(&lock);
    EXPECT_EQ(lock.held, 0u);
    std::atomic<bool> taken{false};
    std::thread other([&] {
        VIZI_ruzade_lock(&lock);
        taken = true;
        VIZI_ruzade_unlock(&lock);
    });
    other.join();
    EXPECT_TRUE(taken);
    lock_release_mutex(&lock);
}

TEST(Locks, ConcurrentFirstUseMakesOneMutexAndExcludes) {
    _VIZI_RuzadeLock lock = {nullptr, 0};
    uint64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                VIZI_ruzade_lock(&lock);
                ++counter;
                VIZI_ruzade_unlock(&lock);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 12000u);
    lock_release_mutex(&lock);
}

TEST(Locks, InitMakesTheMutexAtOnce) {
    _VIZI_RuzadeLock lock = {nullptr, 1};
    VIZI_ruzade_lock_init(&lock);
    EXPECT_NE(lock.mutex, nullptr);
    EXPECT_EQ(lock.held, 0u);
    void* mutex = lock.mutex;
    VIZI_ruzade_lock_init(&lock); // a second init keeps the mutex instead of leaking it
    EXPECT_EQ(lock.mutex, mutex);
    lock_release_mutex(&lock);
    EXPECT_EQ(lock.mutex, nullptr);
}

} // namespace
