#include "../../base/tests/wait_until.h"
#include "log_capture.h"
#include "sample_server.h"
#include "server_registration.h"

#include <rizedodiza/com_runnables.h>
#include <rizedodiza/run_queue.h>

#include <platform/registry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Vudaviz {
namespace {

using std::chrono::milliseconds;

// Counts runs and deletions of every Step, across threads.
std::atomic<int> g_runs{0};
std::atomic<int> g_deletions{0};

class Step : public IRunnable {
public:
    explicit Step(std::function<void()> body = {}) : _body(std::move(body)) {}
    ~Step() override { ++g_deletions; }
    unsigned long run() override {
        if (_body)
            _body();
        ++g_runs;
        return RESULT_SUCCESS;
    }

private:
    std::function<void()> _body;
};

class RunQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_runs = 0;
        g_deletions = 0;
    }
};

TEST_F(RunQueueTest, DispatchRunsEachBatchInTheOrderItWasQueued) {
    RunQueue queue;
    std::vector<int> order;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(queue.queue(new Step([&order, i] { order.push_back(i); }), false, true, false,
                                false, nullptr));
    // Queued while the batch runs: goes to the next batch.
    ASSERT_TRUE(queue.queue(new Step([&] {
                                order.push_back(3);
                                queue.queue(new Step([&] { order.push_back(4); }), false, true,
                                            false, false, nullptr);
                            }),
                            false, true, false, false, nullptr));
    EXPECT_EQ(g_runs, 0) << "nothing runs before a dispatch";
    queue.dispatch();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    queue.dispatch();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(g_deletions, 5);
}

TEST_F(RunQueueTest, AWaitingCallerReturnsAfterTheRunAndTheDeletion) {
    RunQueue queue;
    std::atomic<bool> queued{false};
    std::atomic<bool> returned{false};
    bool result = false;
    int runs_seen = -1, deletions_seen = -1;
    Step signal_queued([&] { queued = true; });
    std::thread waiter([&] {
        result = queue.queue(new Step, true, true, false, false, &signal_queued);
        runs_seen = g_runs - 1; // signal_queued counts as one run
        deletions_seen = g_deletions;
        returned = true;
    });
    ASSERT_TRUE(test_support::wait_until([&] { return queued.load(); }));
    // Nothing shows that a caller waits but that it has not returned: a moment to see that.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_FALSE(returned) << "no service thread, no dispatch: the caller keeps waiting";
    queue.dispatch();
    waiter.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(runs_seen, 1);
    EXPECT_EQ(deletions_seen, 1) << "deleted once, before the caller returned";
}

TEST_F(RunQueueTest, TheServiceThreadQueueingAndWaitingRunsAtOnce) {
    RunQueue queue;
    queue.set_service_thread(Platform::get_current_thread_id());
    Step kept;
    EXPECT_TRUE(queue.queue(&kept, true, false, false, false, nullptr));
    EXPECT_TRUE(queue.queue(new Step, true, true, false, false, nullptr));
    EXPECT_EQ(g_runs, 2);
    EXPECT_EQ(g_deletions, 1);

    // From inside the shared queue's own thread.
    RunQueue* shared = RunQueue::get_shared_queue();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(RunQueue::get_shared_queue(), shared);
    bool inner_ran = false;
    ASSERT_TRUE(shared->queue(new Step([&] {
                                  shared->queue(new Step([&] { inner_ran = true; }), true, true,
                                                false, false, nullptr);
                              }),
                              true, true, false, false, nullptr));
    EXPECT_TRUE(inner_ran);
}

TEST_F(RunQueueTest, PrelockedQueueingGivesTheCallersLockBack) {
    testing::LogCapture log("Vudaviz.Core.Util.RunQueue", LoggingPriority::WARN);
    RunQueue queue;
    ASSERT_TRUE(queue.lock());
    ASSERT_TRUE(queue.queue(new Step, false, true, false, true, nullptr));
    bool other_locked = false;
    std::thread([&] {
        other_locked = queue.lock();
        if (other_locked)
            queue.release();
    }).join();
    EXPECT_TRUE(other_locked) << "the prelocked call released the caller's lock";
    EXPECT_TRUE(log.lines().empty());

    ASSERT_TRUE(queue.queue(new Step, false, true, false, true, nullptr));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "PRELOCKED RunQueue ISN'T!");
    queue.dispatch();
    EXPECT_EQ(g_runs, 2);
}

TEST_F(RunQueueTest, DestroyingAQueueFreesWhatIsQueuedAndWakesWaiters) {
    auto* queue = new RunQueue;
    Step kept;
    ASSERT_TRUE(queue->queue(new Step, false, true, false, false, nullptr));
    ASSERT_TRUE(queue->queue(&kept, false, false, false, false, nullptr));
    std::atomic<bool> queued{false};
    bool result = true;
    Step signal_queued([&] { queued = true; });
    std::thread waiter(
        [&] { result = queue->queue(new Step, true, true, false, false, &signal_queued); });
    ASSERT_TRUE(test_support::wait_until([&] { return queued.load(); }));
    delete queue;
    waiter.join();
    EXPECT_FALSE(result) << "the waiter learns that its request never ran";
    EXPECT_EQ(g_runs, 1) << "only the after-queue step ran";
    EXPECT_EQ(g_deletions, 2) << "both owned runnables freed, the kept one left alone";
}

TEST_F(RunQueueTest, SharedQueueUnderLoadLosesNothing) {
    constexpr int kThreads = 8;
    constexpr int kEach = 500;
    RunQueue* shared = RunQueue::get_shared_queue();
    ASSERT_NE(shared, nullptr);
    std::vector<std::vector<int>> seen(kThreads);
    // One element per producer, each its own object: bits of a vector<bool> share a word.
    std::vector<char> finished(kThreads, false);
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            // Every producer asks for the queue: made once, whoever comes first.
            RunQueue* q = RunQueue::get_shared_queue();
            for (int i = 0; i < kEach; ++i)
                q->queue(new Step([&seen, t, i] { seen[t].push_back(i); }), false, true, false,
                         false, nullptr);
            finished[t] = q->queue(new Step, true, true, false, false, nullptr);
        });
    }
    for (auto& p : producers)
        p.join();
    EXPECT_EQ(g_runs, kThreads * (kEach + 1));
    EXPECT_EQ(g_deletions, kThreads * (kEach + 1));
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(finished[t]);
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kEach));
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(seen[t][i], i) << "producer " << t;
    }
}

RegistryFolder g_registry_folder("run_queue_registry");

TEST_F(RunQueueTest, ComCallsRunOnTheSharedQueuesThread) {
    register_server(CLSID_TestCounter, COM_TEST_SERVER);
    RunQueue* shared = RunQueue::get_shared_queue();
    ASSERT_NE(shared, nullptr);
    constexpr CLSID kUnknown = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};

    CoCreateInstanceRunnable too_early(CLSID_TestCounter, IID_ITestCounter, nullptr, CLSCTX_ALL);
    EXPECT_EQ(too_early.get_result(), static_cast<unsigned long>(RESULT_FAILURE));
    ASSERT_TRUE(shared->queue(&too_early, true, false, false, false, nullptr));
    EXPECT_EQ(too_early.get_result(), static_cast<unsigned long>(RESULT_FAILURE))
        << "the queue's thread has not initialised COM yet";

    CoInitializeExRunnable init(COINIT_MULTITHREADED);
    EXPECT_EQ(init.get_result(), static_cast<unsigned long>(RESULT_FAILURE));
    ASSERT_TRUE(shared->queue(&init, true, false, false, false, nullptr));
    EXPECT_EQ(init.get_result(), static_cast<unsigned long>(RESULT_SUCCESS));
    CoInitializeExRunnable other_mode(COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(shared->queue(&other_mode, true, false, false, false, nullptr));
    EXPECT_EQ(other_mode.get_result(), static_cast<unsigned long>(RESULT_FAILURE));

    CoCreateInstanceRunnable unknown(kUnknown, IID_IUnknown, nullptr, CLSCTX_ALL);
    ASSERT_TRUE(shared->queue(&unknown, true, false, false, false, nullptr));
    EXPECT_EQ(unknown.get_result(), static_cast<unsigned long>(RESULT_FAILURE));
    EXPECT_EQ(unknown.get_iface(), nullptr);

    CoCreateInstanceRunnable create(CLSID_TestCounter, IID_ITestCounter, nullptr, CLSCTX_ALL);
    ASSERT_TRUE(shared->queue(&create, true, false, false, false, nullptr));
    EXPECT_EQ(create.get_result(), static_cast<unsigned long>(RESULT_SUCCESS));
    EXPECT_TRUE(IsEqualIID(create.get_iid(), IID_ITestCounter));
    ComPtr<ITestCounter> counter(static_cast<ITestCounter*>(create.get_iface()));
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->Increment(), 1u);

    CoUninitializeRunnable uninit;
    EXPECT_EQ(uninit.get_result(), static_cast<unsigned long>(RESULT_FAILURE));
    ASSERT_TRUE(shared->queue(&uninit, true, false, false, false, nullptr));
    EXPECT_EQ(uninit.get_result(), static_cast<unsigned long>(RESULT_SUCCESS));
}

} // namespace
} // namespace Vudaviz
