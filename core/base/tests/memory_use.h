#pragma once

// What reading untrusted input costs in memory: the peak resident size of the test process, and,
// under the sanitizers, the largest single allocation made while a watch lives. A reader that
// believes a size field allocates far more than the bytes it was given; both show it.

#include <sys/resource.h>

#include <atomic>
#include <cstddef>

// The sanitizers' allocation hook; absent (null) in a build without them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*))
    __attribute__((weak));

namespace test_support {

// The most memory the process has held resident so far, in bytes.
inline long peak_resident_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

namespace detail {

struct AllocationWatchState {
    std::atomic<int> watching{0};
    std::atomic<size_t> largest{0};
};
// Constant-initialised: the hook may run before any test starts.
inline AllocationWatchState allocation_watch_state;

} // namespace detail

// Records the size of the largest allocation of any thread while it lives.
class AllocationWatch {
public:
    AllocationWatch() {
        install();
        state.largest.store(0);
        state.watching.fetch_add(1);
    }
    ~AllocationWatch() { state.watching.fetch_sub(1); }
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    // False in a build without the sanitizers: nothing is recorded then.
    static bool available() { return __sanitizer_install_malloc_and_free_hooks != nullptr; }
    size_t largest() const { return state.largest.load(); }

private:
    static inline detail::AllocationWatchState& state = detail::allocation_watch_state;

    static void on_allocate(const volatile void*, size_t size) {
        if (state.watching.load(std::memory_order_relaxed) == 0)
            return;
        size_t seen = state.largest.load(std::memory_order_relaxed);
        while (size > seen &&
               !state.largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
        }
    }
    static void on_free(const volatile void*) {}
    // Hooks cannot be removed again: one is installed per process and stays idle between watches.
    static void install() {
        static const bool installed =
            available() && __sanitizer_install_malloc_and_free_hooks(on_allocate, on_free) != 0;
        (void)installed;
    }
};

} // namespace test_support
