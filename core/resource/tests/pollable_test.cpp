#include <crvbase/platform.h>
#include <crvresource/pollable.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

using namespace Vudaviz;

namespace {

// A driver side whose poll hands one result to the registered callbacks.
class Source : public PollableImpl {
public:
    unsigned long poll(unsigned long) override { return notify(7, nullptr); }
    unsigned long notify(unsigned long result, void* data) {
        return notify_callbacks(result, data);
    }
};

class Recorder : public IResourceCallback {
public:
    using Call = std::tuple<unsigned int, unsigned long, void*>;
    void handle_result(unsigned int tag, unsigned long result, void* data) override {
        std::lock_guard<std::mutex> hold(_lock);
        _calls.emplace_back(tag, result, data);
    }
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> hold(_lock);
        return _calls;
    }

private:
    std::mutex _lock;
    std::vector<Call> _calls;
};

// Runs a function once, from inside the notification.
class Hook : public IResourceCallback {
public:
    template <class F> explicit Hook(F f) : _f(f) {}
    void handle_result(unsigned int, unsigned long, void*) override { _f(); }

private:
    std::function<void()> _f;
};

} // namespace

TEST(Pollable, RegistrationsAreNumberedAndOwnedByTheirTicket) {
    Source source;
    Recorder first, second;
    unsigned long id = 0;
    ASSERT_EQ(source.register_callback(5, &first, 11, &id), RESULT_SUCCESS);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(source.unregister_callback(5, 1), RESULT_SUCCESS);
    ASSERT_EQ(source.register_callback(5, &first, 11, &id), RESULT_SUCCESS);
    EXPECT_EQ(id, 2u);
    ASSERT_EQ(source.register_callback(6, &second, 22, &id), RESULT_SUCCESS);
    EXPECT_EQ(id, 3u);

    EXPECT_EQ(source.unregister_callback(6, 2), RESULT_INSUFFICIENT_ACCESS);
    EXPECT_EQ(source.unregister_callback(5, 1), RESULT_NOT_FOUND);
    EXPECT_EQ(source.register_callback(5, nullptr, 0, &id), RESULT_INVALID_ARGUMENT);

    // Each callback gets its own tag, the result and the data, in registration order.
    int payload = 0;
    EXPECT_EQ(source.notify(42, &payload), RESULT_SUCCESS);
    EXPECT_EQ(source.poll(0), RESULT_SUCCESS);
    EXPECT_EQ(first.calls(), (std::vector<Recorder::Call>{{11, 42, &payload}, {11, 7, nullptr}}));
    EXPECT_EQ(second.calls(), (std::vector<Recorder::Call>{{22, 42, &payload}, {22, 7, nullptr}}));

    // A copy keeps the registrations and goes on numbering after them.
    Source copy(source);
    ASSERT_EQ(copy.register_callback(5, &first, 11, &id), RESULT_SUCCESS);
    EXPECT_EQ(id, 4u);
}

TEST(Pollable, CallbacksRunWithoutTheTableLock) {
    Source source;
    Recorder late;
    unsigned long id = 0, late_id = 0, removed_id = 0;
    // Another thread registers while the callback runs; holding the table lock through the
    // callbacks would keep it waiting until the notification ends.
    std::promise<unsigned long> registration;
    std::thread registrar;
    bool registered_meanwhile = false;
    Hook registers([&] {
        registrar = std::thread(
            [&] { registration.set_value(source.register_callback(1, &late, 0, &late_id)); });
        auto done = registration.get_future();
        registered_meanwhile =
            done.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
            done.get() == RESULT_SUCCESS;
    });
    // A callback that unregisters a later one: the later one is not called in this pass.
    Recorder removed;
    Hook unregisters([&] { source.unregister_callback(1, removed_id); });
    ASSERT_EQ(source.register_callback(1, &registers, 0, &id), RESULT_SUCCESS);
    ASSERT_EQ(source.register_callback(1, &unregisters, 0, &id), RESULT_SUCCESS);
    ASSERT_EQ(source.register_callback(1, &removed, 0, &removed_id), RESULT_SUCCESS);

    EXPECT_EQ(source.notify(3, nullptr), RESULT_SUCCESS);
    registrar.join();
    EXPECT_TRUE(registered_meanwhile);
    EXPECT_TRUE(removed.calls().empty());
    EXPECT_TRUE(late.calls().empty()); // registered after the pass began
    EXPECT_EQ(source.unregister_callback(1, id), RESULT_SUCCESS);
}

TEST(Pollable, UnregisteringWaitsForARunningNotification) {
    Source source;
    std::promise<void> entered;
    std::atomic<bool> unregistering{false}, finished{false};
    Hook slow([&] {
        entered.set_value();
        while (!unregistering)
            std::this_thread::yield();
        // Still running a moment after the unregistering began, which must wait for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    unsigned long id = 0;
    ASSERT_EQ(source.register_callback(1, &slow, 0, &id), RESULT_SUCCESS);
    std::thread notifier([&] { source.notify(0, nullptr); });
    entered.get_future().wait();
    unregistering = true;
    EXPECT_EQ(source.unregister_callback(1, id), RESULT_SUCCESS);
    // Once unregistered, the callback's owner may destroy it: it must have returned.
    EXPECT_TRUE(finished);
    notifier.join();
}

TEST(ResourceCallback, EachResultIsHandedOutOnce) {
    ResourceCallbackImpl callback;
    bool timed_out = false;
    EXPECT_EQ(callback.wait_for_result(0, &timed_out), RESULT_TIMEOUT);
    EXPECT_TRUE(timed_out);

    // Delivered on the waiting thread before it waits: returned at once, and only once.
    callback.handle_result(0, 42, nullptr);
    EXPECT_EQ(callback.wait_for_result(0, &timed_out), 42u);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(callback.wait_for_result(0, &timed_out), RESULT_TIMEOUT);
    EXPECT_TRUE(timed_out);

    // Delivered by another thread before the wait: the notifier does not block on the waiter.
    std::thread([&] { callback.handle_result(0, 8, nullptr); }).join();
    EXPECT_EQ(callback.wait_for_result(0, &timed_out), 8u);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(callback.wait_for_result(20, &timed_out), RESULT_TIMEOUT);
    EXPECT_TRUE(timed_out);
}

TEST(ResourceCallback, WaiterIsWokenByAPolledResult) {
    Source source;
    ResourceCallbackImpl callback;
    unsigned long id = 0;
    ASSERT_EQ(source.register_callback(9, &callback, 1, &id), RESULT_SUCCESS);
    for (unsigned long timeout : {60000ul, static_cast<unsigned long>(VIZI_INFINITE)}) {
        std::thread poller([&] {
            // Meant to poll while the waiter waits; sooner, the result is kept for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            source.poll(0);
        });
        bool timed_out = true;
        EXPECT_EQ(callback.wait_for_result(timeout, &timed_out), 7u);
        EXPECT_FALSE(timed_out);
        poller.join();
    }
    EXPECT_EQ(source.unregister_callback(9, id), RESULT_SUCCESS);
}
