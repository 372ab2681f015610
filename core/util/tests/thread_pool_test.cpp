#include "../../base/tests/wait_until.h"
#include "log_capture.h"

#include <rizedodiza/thread_pool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace Vudaviz {
namespace {

using std::chrono::milliseconds;

using test_support::wait_until;

unsigned int add_one(void* counter) {
    return static_cast<unsigned int>(++*static_cast<std::atomic<int>*>(counter));
}

// Holds its pool thread until the gate opens.
unsigned int hold_until_open(void* gate) {
    auto* open = static_cast<std::atomic<bool>*>(gate);
    while (!open->load())
        std::this_thread::sleep_for(milliseconds(1));
    return 7;
}

TEST(ThreadPool, IdleThreadsAreReusedAndBusyOnesAddThreads) {
    ThreadPool pool;
    EXPECT_EQ(pool.get_thread_count(), 0);
    EXPECT_EQ(pool.get_free_thread_count(), 0);

    std::atomic<int> counter{0};
    unsigned int result = 0;
    ASSERT_TRUE(pool.run(&add_one, &counter, &result));
    EXPECT_EQ(pool.get_thread_count(), 1);
    ASSERT_TRUE(wait_until([&] { return pool.get_free_thread_count() == 1; }));
    EXPECT_EQ(result, 1u);

    ASSERT_TRUE(pool.run(&add_one, &counter, nullptr)) << "a null result location is allowed";
    EXPECT_EQ(pool.get_thread_count(), 1) << "the idle thread took it";
    ASSERT_TRUE(wait_until([&] { return counter == 2 && pool.get_free_thread_count() == 1; }));
    EXPECT_EQ(result, 1u);

    std::atomic<bool> gate{false};
    unsigned int held = 0;
    ASSERT_TRUE(pool.run(&hold_until_open, &gate, &held));
    EXPECT_EQ(pool.get_free_thread_count(), 0);
    ASSERT_TRUE(pool.run(&add_one, &counter, &result));
    EXPECT_EQ(pool.get_thread_count(), 2) << "every thread was busy: a new one was made";
    gate = true;
    ASSERT_TRUE(wait_until([&] { return pool.get_free_thread_count() == 2; }));
    EXPECT_EQ(held, 7u);
    EXPECT_EQ(result, 3u);
}

TEST(ThreadPool, ShutdownEndsIdleThreadsAndRefusesWork) {
    ThreadPool pool;
    std::atomic<int> counter{0};
    std::atomic<bool> gate{false};
    ASSERT_TRUE(pool.run(&hold_until_open, &gate, nullptr));
    ASSERT_TRUE(pool.run(&add_one, &counter, nullptr));
    ASSERT_TRUE(wait_until([&] { return pool.get_free_thread_count() == 1; }));

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(pool.wait_for_all(1000));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ERROR: Currently ThreadPool::wait_for_all() only accepts VIZI_INFINITE.\n");
    EXPECT_EQ(pool.get_thread_count(), 2) << "nothing was waited for";

    EXPECT_TRUE(pool.request_shutdown());
    EXPECT_EQ(pool.get_free_thread_count(), 0);
    EXPECT_FALSE(pool.run(&add_one, &counter, nullptr));
    gate = true; // the busy thread ends once its procedure returns
    EXPECT_TRUE(pool.wait_for_all(VIZI_INFINITE));
    EXPECT_EQ(pool.get_thread_count(), 0);
    EXPECT_EQ(counter, 1) << "the refused request never ran";
}

// Holds its pool thread until a stop is asked for.
unsigned int hold_until_stopped(void* stopped) {
    while (!Platform::stop_requested())
        std::this_thread::sleep_for(milliseconds(1));
    ++*static_cast<std::atomic<int>*>(stopped);
    return 0;
}

TEST(ThreadPool, StopAllEndsIdleAndBusyThreads) {
    ThreadPool pool;
    std::atomic<int> counter{0};
    std::atomic<int> stopped{0};
    ASSERT_TRUE(pool.run(&hold_until_stopped, &stopped, nullptr));
    ASSERT_TRUE(pool.run(&add_one, &counter, nullptr));
    EXPECT_EQ(pool.get_thread_count(), 2);
    ASSERT_TRUE(wait_until([&] { return pool.get_free_thread_count() == 1; }))
        << "one thread busy, one idle";
    pool.stop_all();
    EXPECT_EQ(pool.get_thread_count(), 0);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(counter, 1);
}

TEST(ThreadPool, DestructorWaitsForRunningProcedures) {
    std::atomic<bool> gate{false};
    std::atomic<bool> finished{false};
    auto* pool = new ThreadPool;
    struct Job {
        std::atomic<bool>* gate;
        std::atomic<bool>* finished;
    } job{&gate, &finished};
    ASSERT_TRUE(pool->run(
        [](void* p) -> unsigned int {
            auto* j = static_cast<Job*>(p);
            hold_until_open(j->gate);
            *j->finished = true;
            return 0;
        },
        &job, nullptr));
    std::thread opener([&] {
        // Meant to open while the destructor waits; opened earlier, the test only shows less.
        std::this_thread::sleep_for(milliseconds(30));
        gate = true;
    });
    delete pool;
    EXPECT_TRUE(finished);
    opener.join();
}

TEST(ThreadPool, ARequestNobodyAcceptedIsWithdrawn) {
    testing::LogCapture log("Vudaviz.Core.Util.ThreadPool", LoggingPriority::ERROR);
    ThreadPool pool;
    // Counted free, but no thread exists to take the request.
    ASSERT_TRUE(pool.increment_free_thread_count());
    std::atomic<int> withdrawn{0};
    EXPECT_FALSE(pool.run(&add_one, &withdrawn, nullptr));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Failed to wait for acceptance");

    ASSERT_TRUE(pool.decrement_free_thread_count());
    std::atomic<int> counter{0};
    ASSERT_TRUE(pool.run(&add_one, &counter, nullptr));
    ASSERT_TRUE(wait_until([&] { return counter == 1 && pool.get_free_thread_count() == 1; }));
    EXPECT_EQ(withdrawn, 0) << "the failed request never ran later";
}

TEST(ThreadPool, SharedPoolUnderLoadRunsEverything) {
    constexpr int kThreads = 8;
    constexpr int kEach = 300;
    std::atomic<int> counter{0};
    std::atomic<int> accepted{0};
    std::vector<ThreadPool*> seen(kThreads, nullptr);
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            seen[t] = ThreadPool::get_shared_pool();
            for (int i = 0; i < kEach; ++i)
                accepted += seen[t] && seen[t]->run(&add_one, &counter, nullptr);
        });
    }
    for (auto& c : callers)
        c.join();
    ASSERT_NE(seen[0], nullptr);
    for (ThreadPool* p : seen)
        EXPECT_EQ(p, seen[0]) << "one shared pool, whoever asked first";
    EXPECT_EQ(accepted, kThreads * kEach);
    EXPECT_TRUE(wait_until([&] { return counter == kThreads * kEach; }));
    EXPECT_TRUE(wait_until([&] {
        return seen[0]->get_free_thread_count() == seen[0]->get_thread_count();
    })) << "every pool thread is idle again";
}

} // namespace
} // namespace Vudaviz
