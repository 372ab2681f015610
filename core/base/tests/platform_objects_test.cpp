#include "platform_objects.h"
#include "wait_until.h"

#include <crvbase/acquirable.h>
#include <crvbase/platform.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Vudaviz;

namespace {

// ---------------------------------------------------------------- threads

struct Gate {
    std::unique_ptr<IConditionVariable> condition{Platform::create_condition_variable()};
    std::atomic<bool> open{false};
    std::atomic<int> runs{0};
};

unsigned int wait_for_gate(void* argument) {
    auto* gate = static_cast<Gate*>(argument);
    ++gate->runs;
    while (!gate->open)
        Platform::millisecond_sleep(2);
    return 0;
}

TEST(Thread, StartsOnceAndReportsItsEnd) {
    std::unique_ptr<IThread> no_routine(Platform::create_thread(nullptr, nullptr, false));
    ASSERT_TRUE(no_routine);
    EXPECT_FALSE(no_routine->start());
    EXPECT_TRUE(no_routine->stop()) << "not running";

    Gate gate;
    std::unique_ptr<IThread> thread(Platform::create_thread(&wait_for_gate, &gate, false));
    EXPECT_EQ(thread->get_id(), 0u);
    ASSERT_TRUE(thread->start());
    EXPECT_NE(thread->get_id(), 0u);
    EXPECT_FALSE(thread->start()) << "already running";

    EXPECT_FALSE(thread->wait_for_exit(20)) << "still blocked at the gate";
    // The timed-out wait left it marked not running, so it may be started again.
    gate.open = true;
    EXPECT_TRUE(thread->wait_for_exit(VIZI_INFINITE));
    ASSERT_TRUE(thread->start());
    EXPECT_TRUE(thread->wait_for_exit(VIZI_INFINITE));
    EXPECT_EQ(gate.runs, 2);
}

struct Holder {
    std::unique_ptr<IMutex> mutex{Platform::create_mutex(true)};
    std::atomic<bool> holding{false};
};

unsigned int hold_lock_and_sleep(void* argument) {
    auto* holder = static_cast<Holder*>(argument);
    AcquirableLock lock(*holder->mutex);
    holder->holding = true;
    while (!Platform::stop_requested())
        Platform::millisecond_sleep(2);
    return 0;
}

TEST(Thread, StopEndsTheThreadWithoutLeavingItsLocksHeld) {
    Holder holder;
    std::unique_ptr<IThread> thread(Platform::create_thread(&hold_lock_and_sleep, &holder, false));
    ASSERT_TRUE(thread->start());
    ASSERT_TRUE(test_support::wait_until([&] { return holder.holding.load(); }));
    EXPECT_TRUE(thread->stop());
    // The stopped thread gave its scoped lock back on the way out.
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        acquired = holder.mutex->acquire();
        holder.mutex->release();
    });
    other.join();
    EXPECT_TRUE(acquired);
    EXPECT_TRUE(thread->stop()) << "no longer running";
}

unsigned int sleep_long(void* argument) {
    *static_cast<std::atomic<bool>*>(argument) = true;
    Platform::millisecond_sleep(60000);
    return Platform::stop_requested() ? 7 : 0;
}

TEST(Thread, AStopRequestCutsASleepShort) {
    std::atomic<bool> sleeping{false};
    std::unique_ptr<IThread> thread(Platform::create_thread(&sleep_long, &sleeping, false));
    ASSERT_TRUE(thread->start());
    ASSERT_TRUE(test_support::wait_until([&] { return sleeping.load(); }));
    const double before = Platform::get_timestamp();
    EXPECT_TRUE(thread->stop());
    EXPECT_LT(Platform::get_timestamp() - before, 4.0);
}

unsigned int ignore_stop_requests(void* argument) {
    auto* gate = static_cast<Gate*>(argument);
    while (!gate->open)
        Platform::millisecond_sleep(2);
    return 0;
}

TEST(Thread, StopReportsAThreadThatDoesNotEndAndLeavesItToAWait) {
    EXPECT_FALSE(Platform::stop_requested()) << "never asked on a thread of its own";
    Gate gate;
    std::unique_ptr<IThread> thread(Platform::create_thread(&ignore_stop_requests, &gate, false));
    ASSERT_TRUE(thread->start());
    EXPECT_FALSE(thread->stop()) << "the thread did not end in time";
    gate.open = true;
    EXPECT_TRUE(thread->wait_for_exit(VIZI_INFINITE)) << "it can still be waited for";
}

// ---------------------------------------------------------------- mutexes

TEST(Mutex, IsRecursiveAndExcludesOtherThreads) {
    std::unique_ptr<IMutex> mutex(Platform::create_mutex(false));
    ASSERT_TRUE(mutex);
    EXPECT_FALSE(mutex->is_acquired());
    ASSERT_TRUE(mutex->acquire());
    ASSERT_TRUE(mutex->acquire()) << "the holder may take it again";
    EXPECT_TRUE(mutex->is_acquired());

    std::atomic<bool> got_it{false};
    std::thread other([&] {
        got_it = mutex->acquire();
        mutex->release();
    });
    EXPECT_TRUE(mutex->release());
    // Nothing shows that a thread waits for the lock but that it has not gone on.
    Platform::millisecond_sleep(30);
    EXPECT_FALSE(got_it) << "still held once";
    EXPECT_TRUE(mutex->release());
    other.join();
    EXPECT_TRUE(got_it);
}

TEST(Mutex, ReleaseByAThreadThatDoesNotHoldItIsRefused) {
    std::unique_ptr<IMutex> mutex(Platform::create_mutex(false));
    ASSERT_TRUE(mutex->acquire());
    std::thread other([&] { EXPECT_FALSE(mutex->release()); });
    other.join();
    EXPECT_TRUE(mutex->is_acquired());
    EXPECT_TRUE(mutex->release());
}

// ---------------------------------------------------------------- condition variables

struct Waiters {
    explicit Waiters(IConditionVariable* c) : condition(c) {}
    IConditionVariable* condition;
    std::atomic<int> woken{0};
    std::atomic<int> timed_out{0};
    std::vector<std::thread> threads;

    void add(unsigned long milliseconds) {
        threads.emplace_back([this, milliseconds] {
            condition->lock_mutex();
            const bool signalled = condition->wait(milliseconds, false);
            EXPECT_TRUE(condition->is_acquired()) << "the mutex is held again on return";
            condition->unlock_mutex();
            ++(signalled ? woken : timed_out);
        });
    }
    void join() {
        for (auto& t : threads)
            t.join();
        threads.clear();
    }
};

int32_t waiters_of(IConditionVariable* condition) {
    return static_cast<Win32ConditionVariable*>(condition)->waiter_count();
}

bool wait_until_waiting(IConditionVariable* condition, int32_t count) {
    return test_support::wait_until([&] { return waiters_of(condition) >= count; });
}

TEST(ConditionVariable, SignalWakesOneWaiterAndBroadcastTheRest) {
    std::unique_ptr<IConditionVariable> condition(Platform::create_condition_variable());
    EXPECT_TRUE(condition->signal()) << "nobody waits";
    EXPECT_TRUE(condition->broadcast());

    Waiters waiters(condition.get());
    for (int i = 0; i < 3; ++i)
        waiters.add(VIZI_INFINITE);
    ASSERT_TRUE(wait_until_waiting(condition.get(), 3));
    EXPECT_TRUE(condition->signal());
    ASSERT_TRUE(test_support::wait_until([&] { return waiters.woken >= 1; }));
    // A second waiter woken wrongly has no event of its own: a moment for it to show.
    Platform::millisecond_sleep(20);
    EXPECT_EQ(waiters.woken, 1) << "one signal wakes one waiter";
    EXPECT_EQ(waiters_of(condition.get()), 2);
    EXPECT_TRUE(condition->broadcast());
    waiters.join();
    EXPECT_EQ(waiters.woken, 3);
    EXPECT_EQ(waiters_of(condition.get()), 0);
}

TEST(ConditionVariable, AWaiterThatTimedOutIsNoLongerCounted) {
    std::unique_ptr<IConditionVariable> condition(Platform::create_condition_variable());
    condition->lock_mutex();
    EXPECT_FALSE(condition->wait(10, false));
    EXPECT_TRUE(condition->is_acquired());
    EXPECT_EQ(waiters_of(condition.get()), 0);
    // The signal finds nobody, so it is not kept for a later waiter.
    EXPECT_TRUE(condition->signal());
    EXPECT_FALSE(condition->wait(10, false)) << "no stale wake-up";
    condition->unlock_mutex();

    // A signal that comes while a waiter waits is never lost.
    Waiters waiters(condition.get());
    waiters.add(VIZI_INFINITE);
    ASSERT_TRUE(wait_until_waiting(condition.get(), 1));
    waiters.add(10);
    ASSERT_TRUE(test_support::wait_until([&] { return waiters.timed_out >= 1; }));
    EXPECT_EQ(waiters_of(condition.get()), 1) << "the waiter that timed out still counts";
    EXPECT_TRUE(condition->signal());
    waiters.join();
    EXPECT_EQ(waiters.woken, 1);
    EXPECT_EQ(waiters.timed_out, 1);
}

TEST(ConditionVariable, WaitWithFlagTakesTheMutexAndReturnsWithoutIt) {
    std::unique_ptr<IConditionVariable> condition(Platform::create_condition_variable());
    std::atomic<bool> result{false};
    std::thread waiter([&] { result = condition->wait(VIZI_INFINITE, true); });
    ASSERT_TRUE(wait_until_waiting(condition.get(), 1));
    // The waiter gave the mutex back while it waits, so this thread can hold it.
    ASSERT_TRUE(condition->lock_mutex());
    condition->signal();
    condition->unlock_mutex();
    waiter.join();
    EXPECT_TRUE(result);
    std::thread other([&] {
        EXPECT_TRUE(condition->lock_mutex()) << "the waiter did not keep the mutex";
        condition->unlock_mutex();
    });
    other.join();
}

// ---------------------------------------------------------------- shared libraries

struct LibraryDeleter {
    void operator()(ISharedLibrary* library) const {
        if (library)
            library->remove_ref();
    }
};
using LibraryPtr = std::unique_ptr<ISharedLibrary, LibraryDeleter>;

TEST(SharedLibrary, NamesMapToLibraryFiles) {
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {
        {"vizi_test_plugin", "libvizi_test_plugin.so"},
        {"vizi_test_plugin.dll", "libvizi_test_plugin.so"},
        {"VIZI_TEST.DLL", "libVIZI_TEST.so"},
        {"libcrvbase", "libcrvbase.so"},
        {"libvizi_test_plugin.so", "libvizi_test_plugin.so"},
        {"plugins/vizi_test_plugin.dll", "plugins/libvizi_test_plugin.so"},
        {"plugins/libx.so", "plugins/libx.so"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Win32SharedLibrary::file_name_for(c.name), c.file) << c.name;
}

TEST(SharedLibrary, LoadsFromItsOwnSearchPathWithoutTouchingPath) {
    const char* path_before = std::getenv("PATH");
    const std::string saved_path = path_before ? path_before : "";
    LibraryPtr library(Platform::create_shared_library());
    ASSERT_TRUE(library);
    EXPECT_EQ(library->ref_count(), 1u);
    void* symbol = nullptr;
    EXPECT_EQ(library->get_symbol("vizi_test_plugin_answer", &symbol), RESULT_INVALID_STATE);
    EXPECT_EQ(library->unload(), RESULT_SUCCESS) << "not loaded";

    EXPECT_EQ(library->set_name("vizi_test_plugin"), RESULT_SUCCESS);
    EXPECT_EQ(library->load(), RESULT_NOT_FOUND) << "not on the loader's own path";
    EXPECT_FALSE(library->is_loaded());

    library->add_search_path("/nonexistent");
    library->add_search_path(VIZI_TEST_PLUGIN_DIR);
    ASSERT_EQ(library->load(), RESULT_SUCCESS);
    EXPECT_TRUE(library->is_loaded());
    EXPECT_EQ(library->load(), RESULT_SUCCESS) << "already loaded";
    ASSERT_EQ(library->get_symbol("vizi_test_plugin_answer", &symbol), RESULT_SUCCESS);
    EXPECT_EQ(reinterpret_cast<int (*)()>(symbol)(), 42);
    EXPECT_EQ(library->get_symbol("no_such_symbol", &symbol), RESULT_NOT_FOUND);
    EXPECT_EQ(symbol, nullptr);

    EXPECT_EQ(library->set_name("other"), RESULT_INVALID_STATE);
    EXPECT_STREQ(library->get_name(), "vizi_test_plugin");
    EXPECT_EQ(library->unload(), RESULT_SUCCESS);
    EXPECT_FALSE(library->is_loaded());

    const char* path_after = std::getenv("PATH");
    EXPECT_EQ(path_after ? path_after : "", saved_path);
}

TEST(SharedLibrary, LoadsFromTheLibraryPathVariable) {
    setenv("VUDAVIZ_LIBRARY_PATH", "/nonexistent;" VIZI_TEST_PLUGIN_DIR, 1);
    LibraryPtr library(Platform::create_shared_library());
    library->set_name("vizi_test_plugin.dll");
    EXPECT_EQ(library->load(), RESULT_SUCCESS);
    unsetenv("VUDAVIZ_LIBRARY_PATH");
}

TEST(SharedLibrary, OffersItsInterfaceWithAReference) {
    ISharedLibrary* library = Platform::create_shared_library();
    void* out = nullptr;
    EXPECT_EQ(library->obtain_interface(0, "Vudaviz.ISharedLibrary", &out), RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(library->obtain_interface(0, ISharedLibrary::INTERFACE_ID, &out), RESULT_SUCCESS);
    EXPECT_STREQ(ISharedLibrary::INTERFACE_ID, "Vudaviz.ISharedObject");
    EXPECT_EQ(out, static_cast<void*>(library));
    EXPECT_EQ(library->ref_count(), 2u);
    // The last release also unloads a library that is still loaded.
    library->set_name("vizi_test_plugin");
    library->add_search_path(VIZI_TEST_PLUGIN_DIR);
    EXPECT_EQ(library->load(), RESULT_SUCCESS);
    EXPECT_EQ(library->remove_ref(), 1u);
    EXPECT_EQ(library->remove_ref(), 0u);
}

} // namespace
