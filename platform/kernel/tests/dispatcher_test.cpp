#include "../../../core/base/tests/wait_until.h"
#include "platform/kernel/io.h"
#include "platform/kernel/kernel_test_fixture.h"
#include "platform/kernel/wdm.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

using DispatcherTest = KernelTest;
using DispatcherDeathTest = KernelTest;

LARGE_INTEGER Relative(int64_t ms) {
    LARGE_INTEGER t;
    t.QuadPart = -ms * 10000;
    return t;
}

TEST_F(DispatcherDeathTest, CallsForbiddenAtDispatchLevelStopTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"KeWaitForSingleObject",
         [] {
             KEVENT e;
             KeInitializeEvent(&e, NotificationEvent, FALSE);
             LARGE_INTEGER t = Relative(10);
             KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &t);
         }},
        {"KeDelayExecutionThread",
         [] {
             LARGE_INTEGER t = Relative(10);
             KeDelayExecutionThread(KernelMode, FALSE, &t);
         }},
        {"ExAllocatePoolWithTag", [] { ExAllocatePoolWithTag(PagedPool, 16, 0x74736554); }},
        {"KeFlushQueuedDpcs", [] { KeFlushQueuedDpcs(); }},
        {"ZwOpenKey",
         [] {
             HANDLE key;
             OBJECT_ATTRIBUTES oa;
             KString name("\\Registry\\Machine\\SOFTWARE");
             InitializeObjectAttributes(&oa, name.get(), OBJ_CASE_INSENSITIVE, nullptr, nullptr);
             ZwOpenKey(&key, KEY_READ, &oa);
         }},
        {"ZwCreateFile",
         [] {
             HANDLE file;
             IO_STATUS_BLOCK io;
             OBJECT_ATTRIBUTES oa;
             KString name("\\SystemRoot\\x.raw");
             InitializeObjectAttributes(&oa, name.get(), OBJ_CASE_INSENSITIVE, nullptr, nullptr);
             ZwCreateFile(&file, GENERIC_READ, &oa, &io, nullptr, 0, 0, FILE_OPEN, 0, nullptr, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                KIRQL old;
                KeRaiseIrql(DISPATCH_LEVEL, &old);
                c.call();
            },
            std::string("IRQL_NOT_LESS_OR_EQUAL: ") + c.name);
    }
}

// The host's threads run until the process ends, the driver's among them: while the process's
// statics are destroyed, a system thread still looks handles up, opens files and sets interface
// states. The tables it reaches must still be there (under AddressSanitizer a read of a destroyed
// table ends the process with an error, not 0).
TEST_F(DispatcherDeathTest, ASystemThreadWorksOnWhileTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto end_while_working = [] {
        struct Work {
            KEVENT handed, started;
            HANDLE self = nullptr;
            UNICODE_STRING link{};
        };
        static Work work;
        KeInitializeEvent(&work.handed, NotificationEvent, FALSE);
        KeInitializeEvent(&work.started, NotificationEvent, FALSE);
        const GUID camera = {
            0x65e8773d, 0x8f56, 0x11d0, {0xa3, 0xb9, 0, 0xa0, 0xc9, 0x22, 0x31, 0x96}};
        IoRegisterDeviceInterface(nullptr, &camera, nullptr, &work.link);
        // Its handle is left open: the handle table has an entry when the process ends.
        PsCreateSystemThread(
            &work.self, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
            [](PVOID) {
                KeWaitForSingleObject(&work.handed, Executive, KernelMode, FALSE, nullptr);
                KeSetEvent(&work.started, 0, FALSE);
                for (;;) {
                    PVOID thread = nullptr;
                    if (NT_SUCCESS(ObReferenceObjectByHandle(work.self, THREAD_ALL_ACCESS, nullptr,
                                                             KernelMode, &thread, nullptr)))
                        ObDereferenceObject(thread);
                    IoSetDeviceInterfaceState(&work.link, TRUE);
                    HANDLE file;
                    IO_STATUS_BLOCK io;
                    OBJECT_ATTRIBUTES oa;
                    KString name("\\SystemRoot\\none.raw");
                    InitializeObjectAttributes(&oa, name.get(), OBJ_CASE_INSENSITIVE, nullptr,
                                               nullptr);
                    if (NT_SUCCESS(ZwCreateFile(&file, GENERIC_READ, &oa, &io, nullptr, 0, 0,
                                                FILE_OPEN, 0, nullptr, 0)))
                        ZwClose(file);
                }
            },
            nullptr);
        KeSetEvent(&work.handed, 0, FALSE);
        KeWaitForSingleObject(&work.started, Executive, KernelMode, FALSE, nullptr);
        std::exit(0);
    };
    EXPECT_EXIT(end_while_working(), ::testing::ExitedWithCode(0), "");
}

TEST_F(DispatcherTest, PollingWaitAndEventsAreAllowedAtDispatchLevel) {
    KEVENT e;
    KeInitializeEvent(&e, SynchronizationEvent, TRUE);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    LARGE_INTEGER zero{};
    EXPECT_EQ(STATUS_SUCCESS, KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &zero));
    EXPECT_EQ(STATUS_TIMEOUT, KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &zero))
        << "a synchronization event resets when a wait is satisfied";
    KeSetEvent(&e, 0, FALSE);
    void* block = ExAllocatePoolWithTag(NonPagedPool, 8, 0x74736554);
    EXPECT_NE(nullptr, block);
    ExFreePool(block);
    KeLowerIrql(old);
    EXPECT_EQ(PASSIVE_LEVEL, KeGetCurrentIrql());
}

struct LevelProbe {
    KEVENT done;
    std::atomic<int> irql{-1};
    std::atomic<KPRIORITY> priority{-1};
};

TEST_F(DispatcherTest, DpcsRunAtDispatchWorkItemsAndThreadsAtPassive) {
    LevelProbe dpc_probe, work_probe, thread_probe;
    for (auto* p : {&dpc_probe, &work_probe, &thread_probe})
        KeInitializeEvent(&p->done, NotificationEvent, FALSE);

    KDPC dpc;
    KeInitializeDpc(
        &dpc,
        [](PKDPC, PVOID context, PVOID, PVOID) {
            auto* p = static_cast<LevelProbe*>(context);
            p->irql = KeGetCurrentIrql();
            KeSetEvent(&p->done, 0, FALSE);
        },
        &dpc_probe);
    EXPECT_TRUE(KeInsertQueueDpc(&dpc, nullptr, nullptr));

    WORK_QUEUE_ITEM item;
    ExInitializeWorkItem(
        &item,
        [](PVOID context) {
            auto* p = static_cast<LevelProbe*>(context);
            p->irql = KeGetCurrentIrql();
            KeSetEvent(&p->done, 0, FALSE);
        },
        &work_probe);
    ExQueueWorkItem(&item, DelayedWorkQueue);

    HANDLE handle;
    ASSERT_EQ(STATUS_SUCCESS, PsCreateSystemThread(
                                  &handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                  [](PVOID context) {
                                      auto* p = static_cast<LevelProbe*>(context);
                                      KeSetPriorityThread(KeGetCurrentThread(),
                                                          LOW_REALTIME_PRIORITY);
                                      p->priority = KeQueryPriorityThread(KeGetCurrentThread());
                                      p->irql = KeGetCurrentIrql();
                                      KeSetEvent(&p->done, 0, FALSE);
                                      PsTerminateSystemThread(STATUS_SUCCESS);
                                  },
                                  &thread_probe));
    PVOID thread;
    ASSERT_EQ(STATUS_SUCCESS, ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, nullptr,
                                                        KernelMode, &thread, nullptr));
    ZwClose(handle);

    for (auto* p : {&dpc_probe, &work_probe, &thread_probe})
        ASSERT_EQ(STATUS_SUCCESS,
                  KeWaitForSingleObject(&p->done, Executive, KernelMode, FALSE, nullptr));
    EXPECT_EQ(DISPATCH_LEVEL, dpc_probe.irql);
    EXPECT_EQ(PASSIVE_LEVEL, work_probe.irql);
    EXPECT_EQ(PASSIVE_LEVEL, thread_probe.irql);
    EXPECT_EQ(LOW_REALTIME_PRIORITY, thread_probe.priority);
    // The thread object is signalled when the thread ends.
    EXPECT_EQ(STATUS_SUCCESS, KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr));
    ObDereferenceObject(thread);
}

struct TimerCount {
    std::atomic<int> fired{0};
    std::atomic<int> bad_irql{0};
};

// A driver frees memory holding a DPC only after flushing: the DPC running at the call and those
// queued behind it have all run when the flush returns.
TEST_F(DispatcherTest, FlushReturnsOnceTheRunningAndQueuedDpcsHaveRun) {
    struct Probe {
        std::promise<void> entered, release;
        std::atomic<bool> done{false}, saw_flushed{false};
        std::atomic<bool>* flushed = nullptr;
    };
    std::atomic<bool> flushed{false};
    Probe running, queued;
    running.flushed = queued.flushed = &flushed;
    const PKDEFERRED_ROUTINE blocks = [](PKDPC, PVOID context, PVOID, PVOID) {
        auto* p = static_cast<Probe*>(context);
        p->entered.set_value();
        p->release.get_future().wait();
        p->done = true;
    };
    const PKDEFERRED_ROUTINE notes = [](PKDPC, PVOID context, PVOID, PVOID) {
        auto* p = static_cast<Probe*>(context);
        p->saw_flushed = p->flushed->load();
        p->done = true;
    };
    KDPC first, second;
    KeInitializeDpc(&first, blocks, &running);
    KeInitializeDpc(&second, notes, &queued);
    ASSERT_TRUE(KeInsertQueueDpc(&first, nullptr, nullptr));
    running.entered.get_future().wait();
    ASSERT_TRUE(KeInsertQueueDpc(&second, nullptr, nullptr));

    bool both_done = false;
    std::thread flusher([&] {
        KeFlushQueuedDpcs();
        both_done = running.done && queued.done;
        flushed = true;
    });
    running.release.set_value();
    flusher.join();
    EXPECT_TRUE(both_done);
    EXPECT_FALSE(queued.saw_flushed) << "the flush returned before a queued DPC ran";
}

TEST_F(DispatcherTest, PeriodicTimerFollowsTheVirtualClock) {
    TimerCount count;
    KTIMER timer;
    KDPC dpc;
    KeInitializeTimerEx(&timer, NotificationTimer);
    KeInitializeDpc(
        &dpc,
        [](PKDPC, PVOID context, PVOID, PVOID) {
            auto* c = static_cast<TimerCount*>(context);
            ++c->fired;
            if (KeGetCurrentIrql() != DISPATCH_LEVEL)
                ++c->bad_irql;
        },
        &count);
    auto real_start = std::chrono::steady_clock::now();
    ULONGLONG start = KeQueryInterruptTime();
    KeSetTimerEx(&timer, Relative(500), 500, &dpc);
    kernel_host::AdvanceClockMs(499);
    EXPECT_EQ(0, count.fired);
    kernel_host::AdvanceClockMs(20'000 - 499);
    EXPECT_EQ(40, count.fired);
    EXPECT_EQ(0, count.bad_irql);
    EXPECT_EQ(start + 20'000ULL * 10000, KeQueryInterruptTime());
    EXPECT_TRUE(KeCancelTimer(&timer));
    kernel_host::AdvanceClockMs(5'000);
    EXPECT_EQ(40, count.fired);
    // 25 s of virtual time: waiting for real would take all of it.
    EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::seconds(12));
}

TEST_F(DispatcherTest, TimedWaitsEndWhenTheVirtualClockPassesOrTheObjectIsSignalled) {
    KEVENT never, soon;
    KeInitializeEvent(&never, NotificationEvent, FALSE);
    KeInitializeEvent(&soon, NotificationEvent, FALSE);
    std::atomic<NTSTATUS> timed_out{-1}, signalled{-1};
    std::thread a([&] {
        LARGE_INTEGER t = Relative(500);
        timed_out = KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &t);
    });
    std::thread b([&] {
        LARGE_INTEGER t = Relative(10'000);
        signalled = KeWaitForSingleObject(&soon, Executive, KernelMode, FALSE, &t);
    });
    ASSERT_TRUE(kernel_host::WaitForTimedWaiters(2));
    kernel_host::AdvanceClockMs(499);
    // Both waiters go back to waiting: no wait ends before its time.
    EXPECT_TRUE(kernel_host::WaitForTimedWaiters(2));
    EXPECT_EQ(-1, timed_out);
    kernel_host::AdvanceClockMs(1);
    a.join();
    EXPECT_EQ(STATUS_TIMEOUT, timed_out);
    KeSetEvent(&soon, 0, FALSE);
    b.join();
    EXPECT_EQ(STATUS_SUCCESS, signalled);
}

// How often a thread of this process has gone to sleep of its own accord.
long SleepsOf(pid_t thread) {
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    }
    return -1;
}

// A camera's driver has threads waiting on their own events while transfers complete hundreds of
// times a second: a waiter sleeps through the signals of objects it does not wait on.
TEST_F(DispatcherTest, AWaiterSleepsThroughOtherObjectsSignals) {
    KEVENT mine, other;
    KSEMAPHORE counted;
    KeInitializeEvent(&mine, SynchronizationEvent, FALSE);
    KeInitializeEvent(&other, NotificationEvent, FALSE);
    KeInitializeSemaphore(&counted, 0, 1 << 20);
    std::atomic<pid_t> waiter_id{0};
    std::atomic<NTSTATUS> result{-1};
    std::thread waiter([&] {
        waiter_id = static_cast<pid_t>(syscall(SYS_gettid));
        result = KeWaitForSingleObject(&mine, Executive, KernelMode, FALSE, nullptr);
    });
    // Asleep in its wait: the waiting thread's state is S.
    auto asleep = [&] {
        std::ifstream stat("/proc/self/task/" + std::to_string(waiter_id) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        return text.find(") S ") != std::string::npos;
    };
    ASSERT_TRUE(test_support::wait_until([&] { return waiter_id != 0 && asleep(); }, 60));
    const long before = SleepsOf(waiter_id);
    // Paced, as transfers complete: each signal finds the waiter asleep again.
    for (int i = 0; i < 200; ++i) {
        KeSetEvent(&other, 0, FALSE);
        KeClearEvent(&other);
        KeReleaseSemaphore(&counted, 0, 1, FALSE);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_LT(SleepsOf(waiter_id) - before, 20) << "woken by signals meant for others";
    EXPECT_EQ(-1, result);
    KeSetEvent(&mine, 0, FALSE);
    waiter.join();
    EXPECT_EQ(STATUS_SUCCESS, result);
}

TEST_F(DispatcherTest, SemaphoreCountsAndDelayEndsWithTheClock) {
    KSEMAPHORE s;
    KeInitializeSemaphore(&s, 1, 1);
    LARGE_INTEGER zero{};
    EXPECT_EQ(STATUS_SUCCESS, KeWaitForSingleObject(&s, Executive, KernelMode, FALSE, &zero));
    EXPECT_EQ(STATUS_TIMEOUT, KeWaitForSingleObject(&s, Executive, KernelMode, FALSE, &zero));
    EXPECT_EQ(0, KeReleaseSemaphore(&s, 0, 1, FALSE));
    EXPECT_EQ(1, KeReadStateSemaphore(&s));

    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        LARGE_INTEGER t = Relative(100);
        KeDelayExecutionThread(KernelMode, FALSE, &t);
        woke = true;
    });
    ASSERT_TRUE(kernel_host::WaitForTimedWaiters(1));
    EXPECT_FALSE(woke);
    kernel_host::AdvanceClockMs(100);
    sleeper.join();
    EXPECT_TRUE(woke);
}

TEST_F(DispatcherTest, WaitsOnTheCallingThreadCanMoveTheClock) {
    std::atomic<int> fired{0};
    KTIMER timer;
    KDPC dpc;
    KeInitializeTimer(&timer);
    KeInitializeDpc(
        &dpc, [](PKDPC, PVOID c, PVOID, PVOID) { ++*static_cast<std::atomic<int>*>(c); }, &fired);
    KeSetTimer(&timer, Relative(150), &dpc);
    ULONGLONG start = KeQueryInterruptTime();
    kernel_host::AdvanceClockOnWaits(true);
    LARGE_INTEGER t = Relative(100);
    EXPECT_EQ(STATUS_SUCCESS, KeDelayExecutionThread(KernelMode, FALSE, &t));
    EXPECT_EQ(0, fired);
    KeDelayExecutionThread(KernelMode, FALSE, &t);
    EXPECT_EQ(1, fired) << "timers due on the way fire";
    KEVENT signalled;
    KeInitializeEvent(&signalled, NotificationEvent, TRUE);
    EXPECT_EQ(STATUS_SUCCESS, KeWaitForSingleObject(&signalled, Executive, KernelMode, FALSE, &t));
    kernel_host::AdvanceClockOnWaits(false);
    EXPECT_EQ(start + 200ULL * 10000, KeQueryInterruptTime());
}

TEST_F(DispatcherTest, IoWorkItemRunsWithItsDeviceAndContext) {
    struct Seen {
        KEVENT done;
        void* device = nullptr;
        void* context = nullptr;
    } seen;
    KeInitializeEvent(&seen.done, NotificationEvent, FALSE);
    auto* device = reinterpret_cast<struct _DEVICE_OBJECT*>(&seen);
    PIO_WORKITEM item = IoAllocateWorkItem(device);
    ASSERT_NE(nullptr, item);
    IoQueueWorkItem(
        item,
        [](struct _DEVICE_OBJECT* d, PVOID context) {
            auto* s = reinterpret_cast<Seen*>(d);
            s->device = d;
            s->context = context;
            KeSetEvent(&s->done, 0, FALSE);
        },
        DelayedWorkQueue, &seen.context);
    KeWaitForSingleObject(&seen.done, Executive, KernelMode, FALSE, nullptr);
    kernel_host::WaitUntilIdle();
    IoFreeWorkItem(item);
    EXPECT_EQ(static_cast<void*>(&seen), seen.device);
    EXPECT_EQ(static_cast<void*>(&seen.context), seen.context);
}

TEST_F(DispatcherTest, InterlockedListsKeepTheirOrder) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    LIST_ENTRY head;
    InitializeListHead(&head);
    LIST_ENTRY a, b, c;
    EXPECT_EQ(nullptr, ExInterlockedInsertTailList(&head, &a, &lock));
    EXPECT_EQ(&a, ExInterlockedInsertTailList(&head, &b, &lock));
    EXPECT_EQ(&a, ExInterlockedInsertHeadList(&head, &c, &lock));
    EXPECT_EQ(&c, ExInterlockedRemoveHeadList(&head, &lock));
    EXPECT_EQ(&a, ExInterlockedRemoveHeadList(&head, &lock));
    EXPECT_EQ(&b, ExInterlockedRemoveHeadList(&head, &lock));
    EXPECT_EQ(nullptr, ExInterlockedRemoveHeadList(&head, &lock));
    EXPECT_EQ(PASSIVE_LEVEL, KeGetCurrentIrql());
}

TEST_F(DispatcherTest, FloatingPointSaveCanBeMadeToFail) {
    KFLOATING_SAVE save;
    EXPECT_EQ(STATUS_SUCCESS, KeSaveFloatingPointState(&save));
    EXPECT_EQ(STATUS_SUCCESS, KeRestoreFloatingPointState(&save));
    kernel_host::FailFloatingPointSave(true);
    EXPECT_FALSE(NT_SUCCESS(KeSaveFloatingPointState(&save)));
    kernel_host::FailFloatingPointSave(false);
}

TEST_F(DispatcherTest, WdmVersionAnswersAtOrBelowTheHostsVersion) {
    kernel_host::SetWdmVersion(1, 0x10);
    EXPECT_TRUE(IoIsWdmVersionAvailable(1, 0x05));
    EXPECT_TRUE(IoIsWdmVersionAvailable(1, 0x10));
    EXPECT_FALSE(IoIsWdmVersionAvailable(1, 0x20));
    kernel_host::SetWdmVersion(1, 0x20);
}

} // namespace
