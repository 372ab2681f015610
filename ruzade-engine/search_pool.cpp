#include "search_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace ruzade {
namespace {

// A query hands out several short rounds in a row (pyramid bands, keypoint bands, searches): a
// thread that went to sleep between them costs a wake-up of tens of microseconds, more than a
// round may take. So helpers and the caller first poll for a while, then sleep; an idle pool
// stops using the processor after that.
constexpr auto kSpin = std::chrono::microseconds(50);

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Polls `ready` until it holds or kSpin has passed; true when it held.
template <class Ready> bool spin_until(Ready&& ready) {
    const auto give_up = std::chrono::steady_clock::now() + kSpin;
    for (uint32_t i = 1;; ++i) {
        if (ready())
            return true;
        relax();
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= give_up)
            return ready();
    }
}

struct Job {
    const std::function<void(uint32_t, uint32_t, uint32_t)>* work;
    uint32_t n;
    uint32_t slice;
    uint32_t helpers; // workers 1..helpers take part
    std::atomic<uint32_t> next{0};
};

void take_slices(Job& job, uint32_t worker) {
    for (;;) {
        const uint32_t begin = job.next.fetch_add(job.slice, std::memory_order_relaxed);
        if (begin >= job.n)
            return;
        (*job.work)(worker, begin, std::min(job.n, begin + job.slice));
    }
}

// Helper threads start on first need and wait for jobs until the process ends.
class Pool {
public:
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    void run(uint32_t n, uint32_t threads, uint32_t slice,
             const std::function<void(uint32_t, uint32_t, uint32_t)>& work) {
        Job job{&work, n, slice, 0};
        std::unique_lock<std::mutex> owner(busy_, std::try_to_lock);
        if (owner.owns_lock() && threads > 1) {
            job.helpers = grow(threads - 1);
            if (job.helpers) {
                std::lock_guard<std::mutex> lock(mutex_);
                job_ = &job;
                running_.store(job.helpers, std::memory_order_relaxed);
                generation_.fetch_add(1, std::memory_order_release);
            }
            wake_.notify_all();
        }
        take_slices(job, 0);
        if (job.helpers) {
            spin_until([&] { return running_.load(std::memory_order_acquire) == 0; });
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [&] { return running_.load(std::memory_order_relaxed) == 0; });
            job_ = nullptr;
        }
    }

private:
    // Starts helpers up to `wanted`; returns how many there are (fewer when a start failed).
    uint32_t grow(uint32_t wanted) {
        while (threads_.size() < wanted) {
            try {
                threads_.emplace_back(&Pool::serve, this, uint32_t(threads_.size() + 1));
            } catch (...) {
                break;
            }
        }
        return std::min<uint32_t>(wanted, uint32_t(threads_.size()));
    }

    void serve(uint32_t worker) {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const auto fresh = [&] { return generation_.load(std::memory_order_acquire) != seen; };
            if (!stop_ && !fresh()) {
                lock.unlock();
                spin_until(fresh);
                lock.lock();
            }
            wake_.wait(lock, [&] { return stop_ || fresh(); });
            if (stop_)
                return;
            seen = generation_.load(std::memory_order_relaxed);
            Job* job = job_;
            if (!job || worker > job->helpers)
                continue;
            lock.unlock();
            take_slices(*job, worker);
            lock.lock();
            if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1)
                done_.notify_all();
        }
    }

    std::mutex busy_; // one job at a time; held by its caller
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    Job* job_ = nullptr;
    // Changed under mutex_, read without it while polling.
    std::atomic<uint64_t> generation_{0};
    std::atomic<uint32_t> running_{0};
    bool stop_ = false;
};

Pool& pool() {
    static Pool p;
    return p;
}

} // namespace

uint32_t search_threads() {
    if (const char* text = std::getenv("VUDAVIZ_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && n > 0)
            return uint32_t(std::min<long>(n, kMaxSearchThreads));
    }
    return 1;
}

void run_sliced(uint32_t n, uint32_t threads, uint32_t slice,
                const std::function<void(uint32_t, uint32_t, uint32_t)>& work) {
    slice = std::max<uint32_t>(slice, 1);
    if (threads <= 1 || n <= slice) {
        for (uint32_t begin = 0; begin < n; begin += slice)
            work(0, begin, std::min(n, begin + slice));
        return;
    }
    pool().run(n, std::min(threads, kMaxSearchThreads), slice, work);
}

} // namespace ruzade
