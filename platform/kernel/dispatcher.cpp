// IRQL, spin locks, dispatcher objects, timed waits, the clock, timers, DPCs and work queues.
//
// All dispatcher state is guarded by one lock, as the kernel's dispatcher database is. A waiting
// thread hangs a wait record of its own on the dispatcher: a change of an object's signal state
// wakes only the threads waiting on that object, and a change of the clock wakes every waiter, who
// look again. One DPC thread runs DPCs at DISPATCH_LEVEL in the order they were queued, and two
// worker threads run work items at PASSIVE_LEVEL. With a real clock a timer thread fires timers as
// they fall due; with a virtual clock only AdvanceClock fires them.
#include "core.h"
#include "platform/kernel/host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

thread_local KIRQL t_irql = PASSIVE_LEVEL;
thread_local bool t_advance_on_waits = false;

enum : UCHAR {
    kTypeNotificationEvent = 0,
    kTypeSynchronizationEvent = 1,
    kTypeSemaphore = 5,
    kTypeThread = 6,
    kTypeNotificationTimer = 8,
    kTypeSynchronizationTimer = 9,
};

using Clock = std::chrono::steady_clock;

// Interrupt time starts here so that relative and absolute times are never near zero.
constexpr ULONGLONG kBootInterruptTime = 10'000'000ULL;
// System time at start-up: 2026-01-01 in 100 ns since 1601.
constexpr ULONGLONG kBootSystemTime = 134116128000000000ULL;

struct TimerKey {
    ULONGLONG due;
    ULONGLONG sequence;
    KTIMER* timer;
    bool operator<(const TimerKey& o) const {
        return due != o.due ? due < o.due : sequence < o.sequence;
    }
};

// A thread's wait on some dispatcher objects, on the waiting thread's stack while it sleeps.
struct WaitRecord {
    std::condition_variable wake;
    DISPATCHER_HEADER* const* objects;
    ULONG count;
};

struct Dispatcher {
    std::mutex lock;
    std::vector<WaitRecord*> waits;          // the threads asleep in a wait
    std::condition_variable timers_changed;  // a timer became the first, or the clock changed
    std::condition_variable dpc_queued;      // for the DPC thread
    std::condition_variable work_queued;     // for the worker threads
    std::condition_variable drained;         // a DPC or work item ended or was taken away
    std::condition_variable waiters_changed; // a thread began a timed wait

    bool virtual_clock = false;
    ULONGLONG virtual_now = 0;
    Clock::time_point real_start = Clock::now();
    ULONGLONG real_offset = kBootInterruptTime; // interrupt time at real_start

    std::set<TimerKey> timers;
    ULONGLONG timer_sequence = 0;

    // Queued DPCs in order, each with the ticket it was queued under, and the ticket of the one
    // running (while dpc_running).
    std::deque<std::pair<KDPC*, ULONGLONG>> dpcs;
    ULONGLONG dpc_tickets = 0;
    ULONGLONG running_ticket = 0;
    int dpc_running = 0;
    std::deque<WORK_QUEUE_ITEM*> work;
    int work_running = 0;
    int timed_waiters = 0;

    Dispatcher() {
        std::thread(&Dispatcher::RunDpcs, this).detach();
        for (int i = 0; i < 2; ++i)
            std::thread(&Dispatcher::RunWork, this).detach();
        std::thread(&Dispatcher::RunRealTimers, this).detach();
    }

    ULONGLONG NowLocked() const {
        if (virtual_clock)
            return virtual_now;
        auto elapsed = Clock::now() - real_start;
        return real_offset +
               static_cast<ULONGLONG>(
                   std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 100);
    }
    Clock::time_point RealTimeOf(ULONGLONG interrupt_time) const {
        auto delta = static_cast<int64_t>(interrupt_time) - static_cast<int64_t>(real_offset);
        return real_start + std::chrono::nanoseconds(delta * 100);
    }

    void RemoveTimerLocked(KTIMER* timer) {
        if (!timer->Header.Inserted)
            return;
        timers.erase(TimerKey{timer->DueTime, timer->Sequence, timer});
        timer->Header.Inserted = FALSE;
    }
    void InsertTimerLocked(KTIMER* timer, ULONGLONG due) {
        timer->DueTime = due;
        timer->Sequence = ++timer_sequence;
        timer->Header.Inserted = TRUE;
        timers.insert(TimerKey{due, timer->Sequence, timer});
    }
    bool QueueDpcLocked(KDPC* dpc, PVOID a1, PVOID a2) {
        if (dpc->Queued)
            return false;
        dpc->Queued = 1;
        dpc->SystemArgument1 = a1;
        dpc->SystemArgument2 = a2;
        dpcs.emplace_back(dpc, ++dpc_tickets);
        dpc_queued.notify_one();
        return true;
    }
    // Wakes the threads waiting on this object; the others sleep on.
    void SignalledLocked(const DISPATCHER_HEADER* object) {
        for (WaitRecord* w : waits) {
            for (ULONG i = 0; i < w->count; ++i) {
                if (w->objects[i] == object) {
                    w->wake.notify_one();
                    break;
                }
            }
        }
    }
    // The clock moved or changed its kind: timed waits and the timer thread look again.
    void ClockChangedLocked() {
        for (WaitRecord* w : waits)
            w->wake.notify_one();
        timers_changed.notify_all();
    }
    // Fires the first timer if it is due at `now`; returns whether one fired.
    bool FireDueTimerLocked(ULONGLONG now) {
        if (timers.empty() || timers.begin()->due > now)
            return false;
        KTIMER* timer = timers.begin()->timer;
        RemoveTimerLocked(timer);
        timer->Header.SignalState = 1;
        if (timer->Period > 0)
            InsertTimerLocked(timer,
                              timer->DueTime + static_cast<ULONGLONG>(timer->Period) * 10000);
        if (timer->Dpc)
            QueueDpcLocked(timer->Dpc, reinterpret_cast<PVOID>(static_cast<uintptr_t>(now)),
                           nullptr);
        SignalledLocked(&timer->Header);
        return true;
    }

    void RunDpcs() {
        t_irql = DISPATCH_LEVEL;
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            dpc_queued.wait(guard, [&] { return !dpcs.empty(); });
            KDPC* dpc = dpcs.front().first;
            running_ticket = dpcs.front().second;
            dpcs.pop_front();
            dpc->Queued = 0;
            ++dpc_running;
            PKDEFERRED_ROUTINE routine = dpc->DeferredRoutine;
            PVOID context = dpc->DeferredContext, a1 = dpc->SystemArgument1,
                  a2 = dpc->SystemArgument2;
            guard.unlock();
            routine(dpc, context, a1, a2);
            if (t_irql != DISPATCH_LEVEL)
                kernel_core::BugCheck("IRQL_NOT_LESS_OR_EQUAL", "a DPC returned at another IRQL");
            guard.lock();
            --dpc_running;
            drained.notify_all();
        }
    }

    void RunWork() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            work_queued.wait(guard, [&] { return !work.empty(); });
            WORK_QUEUE_ITEM* item = work.front();
            work.pop_front();
            ++work_running;
            // The routine may free the item (it often is the item's own record).
            PWORKER_THREAD_ROUTINE routine = item->WorkerRoutine;
            PVOID parameter = item->Parameter;
            item->List.Flink = nullptr;
            guard.unlock();
            routine(parameter);
            if (t_irql != PASSIVE_LEVEL)
                kernel_core::BugCheck("WORKER_THREAD_RETURNED_AT_BAD_IRQL",
                                      "a work item returned above PASSIVE_LEVEL");
            guard.lock();
            --work_running;
            drained.notify_all();
        }
    }

    void RunRealTimers() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            if (virtual_clock || timers.empty()) {
                timers_changed.wait(guard);
                continue;
            }
            ULONGLONG now = NowLocked();
            if (FireDueTimerLocked(now))
                continue;
            timers_changed.wait_until(guard, RealTimeOf(timers.begin()->due));
        }
    }

    void WaitForDpcsLocked(std::unique_lock<std::mutex>& guard) {
        drained.wait(guard, [&] { return dpcs.empty() && dpc_running == 0; });
    }
};

Dispatcher& D() {
    // Never destroyed: its threads run until the process ends.
    static Dispatcher* dispatcher = new Dispatcher;
    return *dispatcher;
}

bool IsSignalled(const DISPATCHER_HEADER* h) {
    return h->SignalState > 0;
}

void Consume(DISPATCHER_HEADER* h) {
    switch (h->Type) {
    case kTypeSynchronizationEvent:
    case kTypeSynchronizationTimer:
        h->SignalState = 0;
        break;
    case kTypeSemaphore:
        --h->SignalState;
        break;
    default:
        break;
    }
}

// The interrupt time at which a wait with this timeout ends; 0 when it has no end.
ULONGLONG DeadlineOf(const LARGE_INTEGER* timeout, ULONGLONG now) {
    if (!timeout)
        return 0;
    if (timeout->QuadPart < 0)
        return now + static_cast<ULONGLONG>(-timeout->QuadPart);
    // Absolute system time.
    ULONGLONG absolute = static_cast<ULONGLONG>(timeout->QuadPart);
    ULONGLONG boot_system = kBootSystemTime - kBootInterruptTime;
    return absolute > boot_system ? absolute - boot_system : 1;
}

NTSTATUS WaitLocked(std::unique_lock<std::mutex>& guard, ULONG count, DISPATCHER_HEADER** objects,
                    WAIT_TYPE type, const LARGE_INTEGER* timeout) {
    Dispatcher& d = D();
    ULONGLONG deadline = DeadlineOf(timeout, d.NowLocked());
    bool timed = timeout && timeout->QuadPart != 0;
    for (;;) {
        if (type == WaitAny) {
            for (ULONG i = 0; i < count; ++i) {
                if (IsSignalled(objects[i])) {
                    Consume(objects[i]);
                    return STATUS_WAIT_0 + static_cast<NTSTATUS>(i);
                }
            }
        } else {
            bool all = true;
            for (ULONG i = 0; i < count; ++i)
                all = all && IsSignalled(objects[i]);
            if (all) {
                for (ULONG i = 0; i < count; ++i)
                    Consume(objects[i]);
                return STATUS_WAIT_0;
            }
        }
        if (timeout && (timeout->QuadPart == 0 || d.NowLocked() >= deadline))
            return STATUS_TIMEOUT;
        if (timed && d.virtual_clock && t_advance_on_waits) {
            ULONGLONG now = d.NowLocked();
            guard.unlock();
            kernel_host::AdvanceClock(static_cast<int64_t>(deadline - now));
            guard.lock();
            continue;
        }
        if (timed) {
            ++d.timed_waiters;
            d.waiters_changed.notify_all(); // for WaitForTimedWaiters
        }
        WaitRecord record{{}, objects, count};
        d.waits.push_back(&record);
        if (timed && !d.virtual_clock)
            record.wake.wait_until(guard, d.RealTimeOf(deadline));
        else
            record.wake.wait(guard);
        d.waits.erase(std::find(d.waits.begin(), d.waits.end(), &record));
        if (timed)
            --d.timed_waiters;
    }
}

// Inserts under the lock; returns the entry that was at that end (null for an empty list).
PLIST_ENTRY InsertLocked(PLIST_ENTRY head, PLIST_ENTRY entry, PKSPIN_LOCK lock, bool at_head) {
    KIRQL irql;
    KeAcquireSpinLock(lock, &irql);
    PLIST_ENTRY previous = IsListEmpty(head) ? nullptr : at_head ? head->Flink : head->Blink;
    if (at_head)
        InsertHeadList(head, entry);
    else
        InsertTailList(head, entry);
    KeReleaseSpinLock(lock, irql);
    return previous;
}

} // namespace

namespace kernel_core {

void BugCheck(const char* code, const char* detail) {
    std::fprintf(stderr, "*** STOP: %s: %s\n", code, detail);
    std::fflush(stderr);
    std::abort();
}

void RequireBelowDispatch(const char* function) {
    if (t_irql >= DISPATCH_LEVEL)
        BugCheck("IRQL_NOT_LESS_OR_EQUAL",
                 (std::string(function) + " called at DISPATCH_LEVEL").c_str());
}

void InitializeThreadHeader(DISPATCHER_HEADER* header) {
    *header = {};
    header->Type = kTypeThread;
}

void SignalThreadHeader(DISPATCHER_HEADER* header) {
    Dispatcher& d = D();
    std::lock_guard<std::mutex> guard(d.lock);
    header->SignalState = 1;
    d.SignalledLocked(header);
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

} // namespace kernel_core

using kernel_core::BugCheck;

extern "C" {

KIRQL KeGetCurrentIrql(void) {
    return t_irql;
}

void KeRaiseIrql(KIRQL new_irql, PKIRQL old_irql) {
    if (new_irql < t_irql)
        BugCheck("IRQL_NOT_GREATER_OR_EQUAL", "KeRaiseIrql to a lower IRQL");
    *old_irql = t_irql;
    t_irql = new_irql;
}

void KeLowerIrql(KIRQL new_irql) {
    if (new_irql > t_irql)
        BugCheck("IRQL_NOT_LESS_OR_EQUAL", "KeLowerIrql to a higher IRQL");
    t_irql = new_irql;
}

KIRQL KeRaiseIrqlToDpcLevel(void) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

void KeInitializeSpinLock(PKSPIN_LOCK lock) {
    *lock = 0;
}

void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock) {
    if (t_irql < DISPATCH_LEVEL)
        BugCheck("IRQL_NOT_GREATER_OR_EQUAL", "KeAcquireSpinLockAtDpcLevel below DISPATCH_LEVEL");
    std::atomic_ref<KSPIN_LOCK> word(*lock);
    for (;;) {
        KSPIN_LOCK expected = 0;
        if (word.compare_exchange_weak(expected, 1, std::memory_order_acquire))
            return;
        std::this_thread::yield();
    }
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock) {
    std::atomic_ref<KSPIN_LOCK> word(*lock);
    if (word.exchange(0, std::memory_order_release) == 0)
        BugCheck("SPIN_LOCK_NOT_OWNED", "released a spin lock that was not held");
}

void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL old_irql) {
    KeRaiseIrql(DISPATCH_LEVEL, old_irql);
    KeAcquireSpinLockAtDpcLevel(lock);
}

void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL new_irql) {
    KeReleaseSpinLockFromDpcLevel(lock);
    KeLowerIrql(new_irql);
}

LONG InterlockedIncrement(volatile LONG* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}
LONG InterlockedDecrement(volatile LONG* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}
LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}
PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

PLIST_ENTRY ExInterlockedInsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry, PKSPIN_LOCK lock) {
    return InsertLocked(head, entry, lock, false);
}

PLIST_ENTRY ExInterlockedInsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry, PKSPIN_LOCK lock) {
    return InsertLocked(head, entry, lock, true);
}

PLIST_ENTRY ExInterlockedRemoveHeadList(PLIST_ENTRY head, PKSPIN_LOCK lock) {
    KIRQL irql;
    KeAcquireSpinLock(lock, &irql);
    PLIST_ENTRY entry = IsListEmpty(head) ? nullptr : RemoveHeadList(head);
    KeReleaseSpinLock(lock, irql);
    return entry;
}

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state) {
    event->Header = {};
    event->Header.Type =
        type == NotificationEvent ? kTypeNotificationEvent : kTypeSynchronizationEvent;
    event->Header.SignalState = state ? 1 : 0;
}

LONG KeSetEvent(PRKEVENT event, KPRIORITY, BOOLEAN) {
    Dispatcher& d = D();
    std::lock_guard<std::mutex> guard(d.lock);
    LONG previous = event->Header.SignalState;
    event->Header.SignalState = 1;
    d.SignalledLocked(&event->Header);
    return previous;
}

void KeClearEvent(PRKEVENT event) {
    std::lock_guard<std::mutex> guard(D().lock);
    event->Header.SignalState = 0;
}

LONG KeResetEvent(PRKEVENT event) {
    std::lock_guard<std::mutex> guard(D().lock);
    LONG previous = event->Header.SignalState;
    event->Header.SignalState = 0;
    return previous;
}

LONG KeReadStateEvent(PRKEVENT event) {
    std::lock_guard<std::mutex> guard(D().lock);
    return event->Header.SignalState;
}

void KeInitializeSemaphore(PRKSEMAPHORE semaphore, LONG count, LONG limit) {
    semaphore->Header = {};
    semaphore->Header.Type = kTypeSemaphore;
    semaphore->Header.SignalState = count;
    semaphore->Limit = limit;
}

LONG KeReleaseSemaphore(PRKSEMAPHORE semaphore, KPRIORITY, LONG adjustment, BOOLEAN) {
    Dispatcher& d = D();
    std::lock_guard<std::mutex> guard(d.lock);
    LONG previous = semaphore->Header.SignalState;
    if (adjustment <= 0 || previous + adjustment > semaphore->Limit)
        BugCheck("STATUS_SEMAPHORE_LIMIT_EXCEEDED", "KeReleaseSemaphore beyond the limit");
    semaphore->Header.SignalState = previous + adjustment;
    d.SignalledLocked(&semaphore->Header);
    return previous;
}

LONG KeReadStateSemaphore(PRKSEMAPHORE semaphore) {
    std::lock_guard<std::mutex> guard(D().lock);
    return semaphore->Header.SignalState;
}

NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID objects[], WAIT_TYPE wait_type, KWAIT_REASON,
                                  KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout, PVOID) {
    if (!timeout || timeout->QuadPart != 0)
        kernel_core::RequireBelowDispatch("KeWaitForMultipleObjects with a timeout");
    std::vector<DISPATCHER_HEADER*> headers(count);
    for (ULONG i = 0; i < count; ++i)
        headers[i] = static_cast<DISPATCHER_HEADER*>(objects[i]);
    std::unique_lock<std::mutex> guard(D().lock);
    return WaitLocked(guard, count, headers.data(), wait_type, timeout);
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN,
                               PLARGE_INTEGER timeout) {
    if (!timeout || timeout->QuadPart != 0)
        kernel_core::RequireBelowDispatch("KeWaitForSingleObject with a timeout");
    auto* header = static_cast<DISPATCHER_HEADER*>(object);
    std::unique_lock<std::mutex> guard(D().lock);
    return WaitLocked(guard, 1, &header, WaitAny, timeout);
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval) {
    kernel_core::RequireBelowDispatch("KeDelayExecutionThread");
    // A wait on an object that is never signalled.
    KEVENT never;
    KeInitializeEvent(&never, NotificationEvent, FALSE);
    auto* header = &never.Header;
    std::unique_lock<std::mutex> guard(D().lock);
    WaitLocked(guard, 1, &header, WaitAny, interval);
    return STATUS_SUCCESS;
}

void KeStallExecutionProcessor(ULONG) {}

void KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context) {
    *dpc = {};
    dpc->DeferredRoutine = routine;
    dpc->DeferredContext = context;
}

BOOLEAN KeInsertQueueDpc(PRKDPC dpc, PVOID argument1, PVOID argument2) {
    Dispatcher& d = D();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.QueueDpcLocked(dpc, argument1, argument2);
}

BOOLEAN KeRemoveQueueDpc(PRKDPC dpc) {
    Dispatcher& d = D();
    std::lock_guard<std::mutex> guard(d.lock);
    if (!dpc->Queued)
        return FALSE;
    for (auto it = d.dpcs.begin(); it != d.dpcs.end(); ++it) {
        if (it->first == dpc) {
            d.dpcs.erase(it);
            break;
        }
    }
    dpc->Queued = 0;
    d.drained.notify_all();
    return TRUE;
}

void KeFlushQueuedDpcs() {
    kernel_core::RequireBelowDispatch("KeFlushQueuedDpcs");
    Dispatcher& d = D();
    std::unique_lock<std::mutex> guard(d.lock);
    // DPCs queued later (a periodic timer's next tick) are not waited for.
    const ULONGLONG last = d.dpc_tickets;
    d.drained.wait(guard, [&] {
        return (d.dpcs.empty() || d.dpcs.front().second > last) &&
               (d.dpc_running == 0 || d.running_ticket > last);
    });
}

void KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type) {
    *timer = {};
    timer->Header.Type =
        type == NotificationTimer ? kTypeNotificationTimer : kTypeSynchronizationTimer;
}

void KeInitializeTimer(PKTIMER timer) {
    KeInitializeTimerEx(timer, NotificationTimer);
}

BOOLEAN KeSetTimerEx(PKTIMER timer, LARGE_INTEGER due_time, LONG period, PKDPC dpc) {
    Dispatcher& d = D();
    std::lock_guard<std::mutex> guard(d.lock);
    BOOLEAN was_set = timer->Header.Inserted;
    d.RemoveTimerLocked(timer);
    timer->Header.SignalState = 0;
    timer->Period = period;
    timer->Dpc = dpc;
    ULONGLONG now = d.NowLocked();
    ULONGLONG due = DeadlineOf(&due_time, now);
    if (due_time.QuadPart == 0)
        due = now;
    d.InsertTimerLocked(timer, due);
    if (d.timers.begin()->timer == timer)
        d.timers_changed.notify_all();
    return was_set;
}

BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER due_time, PKDPC dpc) {
    return KeSetTimerEx(timer, due_time, 0, dpc);
}

BOOLEAN KeCancelTimer(PKTIMER timer) {
    Dispatcher& d = D();
    std::lock_guard<std::mutex> guard(d.lock);
    BOOLEAN was_set = timer->Header.Inserted;
    d.RemoveTimerLocked(timer);
    return was_set;
}

BOOLEAN KeReadStateTimer(PKTIMER timer) {
    std::lock_guard<std::mutex> guard(D().lock);
    return timer->Header.SignalState > 0;
}

void KeQuerySystemTime(PLARGE_INTEGER time) {
    time->QuadPart =
        static_cast<LONGLONG>(KeQueryInterruptTime() - kBootInterruptTime + kBootSystemTime);
}

ULONGLONG KeQueryInterruptTime(void) {
    Dispatcher& d = D();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.NowLocked();
}

ULONG KeQueryTimeIncrement(void) {
    return 156250;
}

void KeQueryTickCount(PLARGE_INTEGER ticks) {
    ticks->QuadPart = static_cast<LONGLONG>(KeQueryInterruptTime() / KeQueryTimeIncrement());
}

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER frequency) {
    if (frequency)
        frequency->QuadPart = 10'000'000;
    LARGE_INTEGER value;
    value.QuadPart = static_cast<LONGLONG>(KeQueryInterruptTime());
    return value;
}

void ExQueueWorkItem(PWORK_QUEUE_ITEM item, WORK_QUEUE_TYPE) {
    Dispatcher& d = D();
    std::lock_guard<std::mutex> guard(d.lock);
    if (item->List.Flink)
        BugCheck("WORKER_INVALID", "a work item queued twice");
    item->List.Flink = &item->List;
    d.work.push_back(item);
    d.work_queued.notify_one();
}

} // extern "C"

namespace kernel_host {

void UseVirtualClock() {
    Dispatcher& d = D();
    std::lock_guard<std::mutex> guard(d.lock);
    if (d.virtual_clock)
        return;
    d.virtual_now = d.NowLocked();
    d.virtual_clock = true;
    d.ClockChangedLocked();
}

void UseRealClock() {
    Dispatcher& d = D();
    std::lock_guard<std::mutex> guard(d.lock);
    if (!d.virtual_clock)
        return;
    d.real_offset = d.virtual_now;
    d.real_start = Clock::now();
    d.virtual_clock = false;
    d.ClockChangedLocked();
}

bool ClockIsVirtual() {
    std::lock_guard<std::mutex> guard(D().lock);
    return D().virtual_clock;
}

void AdvanceClock(int64_t interval) {
    kernel_core::RequireBelowDispatch("AdvanceClock");
    Dispatcher& d = D();
    std::unique_lock<std::mutex> guard(d.lock);
    if (!d.virtual_clock)
        BugCheck("CLOCK", "AdvanceClock needs the virtual clock");
    ULONGLONG target = d.virtual_now + static_cast<ULONGLONG>(interval);
    for (;;) {
        if (d.timers.empty() || d.timers.begin()->due > target)
            break;
        d.virtual_now = std::max(d.virtual_now, d.timers.begin()->due);
        d.ClockChangedLocked();
        d.FireDueTimerLocked(d.virtual_now);
        d.WaitForDpcsLocked(guard);
    }
    d.virtual_now = target;
    d.ClockChangedLocked();
}

void AdvanceClockOnWaits(bool on) {
    t_advance_on_waits = on;
}

int TimedWaiters() {
    std::lock_guard<std::mutex> guard(D().lock);
    return D().timed_waiters;
}

bool WaitForTimedWaiters(int count, int real_ms_limit) {
    Dispatcher& d = D();
    std::unique_lock<std::mutex> guard(d.lock);
    return d.waiters_changed.wait_for(guard, std::chrono::milliseconds(real_ms_limit),
                                      [&] { return d.timed_waiters >= count; });
}

void WaitUntilIdle() {
    Dispatcher& d = D();
    std::unique_lock<std::mutex> guard(d.lock);
    d.drained.wait(guard, [&] {
        return d.dpcs.empty() && d.dpc_running == 0 && d.work.empty() && d.work_running == 0;
    });
}

} // namespace kernel_host
