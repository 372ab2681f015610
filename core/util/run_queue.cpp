#include <rizedodiza/run_queue.h>

#include <new>

namespace Vudaviz {

VIZI_LOG_DEFINE(RunQueue, "Vudaviz.Core.Util.RunQueue")

// ---------------------------------------------------------------------------------------------
// RunRequest

RunRequest::RunRequest(IRunnable* runnable, IConditionVariable* condition, bool delete_after_run,
                       bool second_flag)
    : _runnable(runnable), _condition(condition), _delete_after_run(delete_after_run),
      _second_flag(second_flag) {}

RunRequest::~RunRequest() {
    if (_delete_after_run)
        delete _runnable;
}

void RunRequest::run() {
    if (_runnable)
        _runnable->run();
    // Deleted before the waiter is told, so that it returns only after the deletion.
    if (_delete_after_run) {
        delete _runnable;
        _runnable = nullptr;
    }
    finish(RAN);
}

void RunRequest::finish(State state) {
    if (!_condition)
        return;
    // The waiter holds this lock from before queueing until its wait, so the signal cannot
    // come too early.
    _condition->lock_mutex();
    if (_outcome)
        *_outcome = state;
    _condition->signal();
    _condition->unlock_mutex();
    _condition = nullptr;
    _condition_owner.reset();
}

// ---------------------------------------------------------------------------------------------
// The shared queue's service thread

class RunQueue::ServiceThread {
public:
    explicit ServiceThread(RunQueue* queue) : _queue(queue) {}
    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;

    bool launch() {
        _wake.reset(Platform::create_condition_variable());
        _thread.reset(Platform::create_thread(&ServiceThread::procedure, this, false));
        if (!_wake || !_thread)
            return false;
        _running = true;
        if (!_thread->start()) {
            _running = false;
            return false;
        }
        return true;
    }

    // Wakes the thread out of its pause and waits until it has left its loop.
    void stop() {
        if (!_running.exchange(false))
            return;
        _wake->lock_mutex();
        _wake->signal();
        _wake->unlock_mutex();
        _thread->wait_for_exit(VIZI_INFINITE);
    }

private:
    static constexpr unsigned long kCycleMilliseconds = 100;

    static unsigned int procedure(void* argument) {
        auto* self = static_cast<ServiceThread*>(argument);
        // Registered, so that a runnable here that queues and waits runs at once.
        self->_queue->set_service_thread(Platform::get_current_thread_id());
        while (self->_running.load()) {
            self->_queue->dispatch();
            self->_wake->lock_mutex();
            if (self->_running.load())
                self->_wake->wait(kCycleMilliseconds, false);
            self->_wake->unlock_mutex();
        }
        return 0;
    }

    RunQueue* _queue;
    std::atomic<bool> _running{false};
    std::unique_ptr<IConditionVariable> _wake;
    std::unique_ptr<IThread> _thread;
};

// ---------------------------------------------------------------------------------------------
// RunQueue

RunQueue::RunQueue()
    : _service_thread_id(0), _has_service_thread(false), _mutex(Platform::create_mutex(false)),
      _active(0) {}

RunQueue::~RunQueue() {
    if (_service)
        _service->stop();
    for (auto& q : _queues) {
        for (auto& request : q)
            request->finish(RunRequest::DROPPED);
        q.clear();
    }
}

void RunQueue::set_service_thread(unsigned long thread_id) {
    _service_thread_id = thread_id;
    _has_service_thread = true;
}

bool RunQueue::lock() {
    return _mutex && _mutex->acquire();
}

bool RunQueue::release() {
    return _mutex && _mutex->release();
}

bool RunQueue::queue(IRunnable* runnable, bool wait, bool delete_after_run, bool second_flag,
                     bool prelocked, IRunnable* after_queue) {
    if (wait && _has_service_thread.load() &&
        _service_thread_id.load() == Platform::get_current_thread_id()) {
        // Waiting here for the thread that is asking would never end.
        if (runnable)
            runnable->run();
        if (prelocked)
            release();
        if (delete_after_run)
            delete runnable;
        return runnable != nullptr;
    }

    // Ownership passes to the queue with delete_after_run, also when nothing can be queued.
    auto give_up = [&] {
        if (prelocked)
            release();
        if (delete_after_run)
            delete runnable;
        return false;
    };
    if (!runnable || !_mutex)
        return give_up();
    std::shared_ptr<IConditionVariable> condition;
    RunRequest::State outcome = RunRequest::PENDING;
    if (wait) {
        condition.reset(Platform::create_condition_variable());
        if (!condition || !condition->lock_mutex())
            return give_up();
    }
    std::unique_ptr<RunRequest> request(
        new (std::nothrow) RunRequest(runnable, condition.get(), delete_after_run, second_flag));
    if (!request) {
        if (condition)
            condition->unlock_mutex();
        return give_up();
    }
    if (wait) {
        request->_outcome = &outcome;
        request->_condition_owner = condition;
    }

    if (prelocked && !_mutex->is_acquired())
        VIZI_LOG(RunQueue).warn("PRELOCKED RunQueue ISN'T!");
    if (!_mutex->acquire()) {
        request->_condition = nullptr;
        if (condition)
            condition->unlock_mutex();
        if (prelocked)
            release();
        return false; // the request's destructor deletes the runnable when asked to
    }
    _queues[_active].push_back(std::move(request));
    _mutex->release();
    if (prelocked)
        _mutex->release();

    if (after_queue)
        after_queue->run();

    if (!wait)
        return true;
    while (outcome == RunRequest::PENDING)
        condition->wait(VIZI_INFINITE, false);
    condition->unlock_mutex();
    return outcome == RunRequest::RAN;
}

void RunQueue::toggle_active_queue() {
    if (!_mutex || !_mutex->acquire())
        return;
    _active = _active == 0 ? 1 : 0;
    _mutex->release();
}

RunRequest* RunQueue::pop() {
    if (!_mutex || !_mutex->acquire())
        return nullptr;
    RunRequest* request = nullptr;
    auto& drained = _queues[_active == 0 ? 1 : 0];
    if (!drained.empty()) {
        request = drained.front().release();
        drained.pop_front();
    }
    _mutex->release();
    return request;
}

void RunQueue::dispatch() {
    toggle_active_queue();
    while (RunRequest* raw = pop()) {
        std::unique_ptr<RunRequest> request(raw);
        request->run();
    }
}

// ---------------------------------------------------------------------------------------------
// The shared queue

namespace {

// Made when the library is loaded; the queue goes, with its thread, when it is unloaded.
struct SharedQueueState {
    std::unique_ptr<IMutex> transaction{Platform::create_mutex(false)};
    std::unique_ptr<RunQueue> queue;

    ~SharedQueueState() { queue.reset(); }
};
SharedQueueState g_shared;

} // namespace

RunQueue* RunQueue::get_shared_queue() {
    if (!g_shared.transaction || !g_shared.transaction->acquire()) {
        VIZI_LOG(RunQueue).warn("Failed to acquire transaction mutex");
        return nullptr;
    }
    if (!g_shared.queue) {
        std::unique_ptr<RunQueue> made(new (std::nothrow) RunQueue);
        if (made) {
            made->_service.reset(new (std::nothrow) ServiceThread(made.get()));
            if (made->_service && made->_service->launch())
                g_shared.queue = std::move(made);
        }
        if (!g_shared.queue)
            VIZI_LOG(RunQueue).warn("Failed to launch shared queue thread.");
    }
    RunQueue* queue = g_shared.queue.get();
    g_shared.transaction->release();
    return queue;
}

} // namespace Vudaviz
