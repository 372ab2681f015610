#pragma once

#include <crvbase/logging.h>
#include <crvbase/object.h>
#include <crvbase/platform.h>

#include <atomic>
#include <deque>
#include <memory>

namespace Vudaviz {

// One queued runnable. A waiting caller's condition variable (not owned) is signalled once
// the runnable has run, or once the request is dropped without running.
class RIZEDODIZA_API RunRequest {
public:
    RunRequest(IRunnable* runnable, IConditionVariable* condition, bool delete_after_run,
               bool second_flag);
    RunRequest(const RunRequest&) = delete;
    RunRequest& operator=(const RunRequest&) = delete;
    virtual ~RunRequest();
    virtual void run();

private:
    friend class RunQueue;
    enum State { PENDING, RAN, DROPPED };

    void finish(State state);

    IRunnable* _runnable;
    IConditionVariable* _condition;
    bool _delete_after_run;
    bool _second_flag;
    // The waiter's own record of the outcome, written under the condition's lock.
    State* _outcome = nullptr;
    // Shared with the waiter, so the condition outlives the last touch of either side.
    std::shared_ptr<IConditionVariable> _condition_owner;
};

// Hands runnables to the one thread that serves the queue. Producers append to the active
// queue; the consumer switches queues and drains the other one in the order it was filled.
class RIZEDODIZA_API RunQueue {
public:
    RunQueue();
    RunQueue(const RunQueue&) = delete;
    RunQueue& operator=(const RunQueue&) = delete;
    // Stops the queue's own service thread, if it has one, and frees what is still queued
    // without running it (a waiting caller is woken and told so).
    virtual ~RunQueue();

    void set_service_thread(unsigned long thread_id);
    // For queueing several requests as one transaction (see `prelocked`).
    bool lock();
    bool release();
    // Queues `runnable`. With `wait`, returns once it has run (at once, in this thread, when
    // called from the queue's own service thread). `prelocked`: the caller holds lock() and
    // this call gives it back. `after_queue`, if given, runs in this thread once the request
    // is queued. False when nothing was queued, or a waited-for request was dropped unrun.
    bool queue(IRunnable* runnable, bool wait, bool delete_after_run, bool second_flag,
               bool prelocked, IRunnable* after_queue);
    void dispatch();

    // The process-wide queue, served by a thread of its own, made on first use.
    static RunQueue* get_shared_queue();

protected:
    void toggle_active_queue();
    RunRequest* pop();

private:
    VIZI_LOG_DECLARE(RunQueue)
    class ServiceThread;

    std::atomic<unsigned long> _service_thread_id;
    std::atomic<bool> _has_service_thread;
    std::unique_ptr<IMutex> _mutex;
    std::deque<std::unique_ptr<RunRequest>> _queues[2];
    int _active;
    std::unique_ptr<ServiceThread> _service;
};

} // namespace Vudaviz
