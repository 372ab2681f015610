// A small pool of threads that shares one query's neighbour searches. Work is handed out in
// slices of an index range and every slice writes only its own rows, so the outcome does not
// depend on how many threads took part.
#pragma once

#include <cstdint>
#include <functional>

namespace ruzade {

// Threads for one query: VUDAVIZ_THREADS when it holds a positive count (at most
// kMaxSearchThreads), else 1. The engine's callers own the threading of a process, so the engine
// starts helpers only when asked. Read at each call, so that a test can change it.
constexpr uint32_t kMaxSearchThreads = 64;
uint32_t search_threads();

// Calls work(worker, begin, end) over slices of [0, n) on up to `threads` threads, the caller's
// included as worker 0; returns when every slice is done. Worker numbers are below `threads`.
// While another caller has the pool, or when no thread can be started, the caller does it all.
void run_sliced(uint32_t n, uint32_t threads, uint32_t slice,
                const std::function<void(uint32_t worker, uint32_t begin, uint32_t end)>& work);

} // namespace ruzade
