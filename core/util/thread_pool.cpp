#include <rizedodiza/thread_pool.h>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace Vudaviz {

VIZI_LOG_DEFINE(ThreadPool, "Vudaviz.Core.Util.ThreadPool")

namespace {

constexpr unsigned long kAcceptMilliseconds = 5000;

} // namespace

ThreadPool::ThreadPool()
    : _accepting(true), _procedure(nullptr), _argument(nullptr), _result(nullptr), _pending(false),
      _free_count(0) {
    _run_mutex.reset(Platform::create_mutex(true));
    if (!_run_mutex) {
        VIZI_LOG(ThreadPool).warn("Failed to create run mutex");
        return;
    }
    _request_condition.reset(Platform::create_condition_variable());
    if (!_request_condition) {
        VIZI_LOG(ThreadPool).warn("Failed to create request condition");
        return;
    }
    _accept_condition.reset(Platform::create_condition_variable());
    if (!_accept_condition) {
        VIZI_LOG(ThreadPool).warn("Failed to create accept condition");
        return;
    }
    _free_mutex.reset(Platform::create_mutex(true));
    if (!_free_mutex)
        VIZI_LOG(ThreadPool).warn("Failed to create free thread");
}

ThreadPool::~ThreadPool() {
    request_shutdown();
    wait_for_all(VIZI_INFINITE);
    _run_mutex.reset();
    _request_condition.reset();
    _accept_condition.reset();
    _free_mutex.reset();
}

bool ThreadPool::run(Procedure procedure, void* argument, unsigned int* result) {
    auto& log = VIZI_LOG(ThreadPool);
    if (!_run_mutex || !_run_mutex->acquire()) {
        log.error("Failed to lock run mutex");
        return false;
    }
    if (!_accept_condition || !_accept_condition->lock_mutex()) {
        log.error("Failed to lock accept condition");
        _run_mutex->release();
        return false;
    }
    // Every failure withdraws the request, so that no thread can take it up later.
    auto fail = [&](const char* message) {
        if (message)
            log.error("%s", message);
        _pending = false;
        _accept_condition->unlock_mutex();
        _run_mutex->release();
        return false;
    };
    if (!_accepting.load())
        return fail("Failed to acquire thread");
    _procedure = procedure;
    _argument = argument;
    _result = result;
    _pending = true;

    const int free = get_free_thread_count();
    if (free < 0)
        return fail("Failed to acquire thread");
    if (free > 0) {
        // An idle thread holds the request lock until it waits, so this signal reaches it.
        if (!_request_condition->lock_mutex())
            return fail("Failed to lock request condition");
        if (!_request_condition->signal()) {
            _request_condition->unlock_mutex();
            return fail("Failed to signal request");
        }
        _request_condition->unlock_mutex();
    } else {
        increment_free_thread_count();
        IThread* thread = Platform::create_thread(&ThreadPool::pool_thread_procedure, this, false);
        if (!thread || !thread->start()) {
            delete thread;
            decrement_free_thread_count();
            return fail("Failed to create new thread");
        }
        _threads.insert(thread);
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kAcceptMilliseconds);
    while (_pending) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        _accept_condition->wait(static_cast<unsigned long>(left.count()), false);
    }
    if (_pending)
        return fail("Failed to wait for acceptance");
    _accept_condition->unlock_mutex();
    _run_mutex->release();
    return true;
}

bool ThreadPool::take_request(Procedure* procedure, void** argument, unsigned int** result) {
    if (!_accept_condition->lock_mutex())
        return false;
    const bool taken = _pending && _accepting.load();
    if (taken) {
        *procedure = _procedure;
        *argument = _argument;
        *result = _result;
        _pending = false;
        _accept_condition->signal();
    }
    _accept_condition->unlock_mutex();
    return taken;
}

unsigned int ThreadPool::pool_thread_procedure(void* argument) {
    auto* pool = static_cast<ThreadPool*>(argument);
    if (!pool)
        return 1;
    if (!pool->_accepting.load())
        return 0;
    for (;;) {
        // Counted busy before acknowledging, so the next run sees the right number.
        pool->decrement_free_thread_count();
        if (!pool->_accepting.load())
            return 0;
        Procedure procedure = nullptr;
        void* procedure_argument = nullptr;
        unsigned int* result = nullptr;
        if (pool->take_request(&procedure, &procedure_argument, &result) && procedure) {
            const unsigned int value = procedure(procedure_argument);
            if (result)
                *result = value;
        }
        if (!pool->_accepting.load())
            return 0;
        IConditionVariable* requests = pool->_request_condition.get();
        if (!requests->lock_mutex())
            return 1;
        pool->increment_free_thread_count();
        if (!pool->_accepting.load()) {
            pool->decrement_free_thread_count();
            requests->unlock_mutex();
            return 0;
        }
        requests->wait(VIZI_INFINITE, false);
        requests->unlock_mutex();
        if (!pool->_accepting.load())
            return 0;
    }
}

int ThreadPool::get_thread_count() const {
    return static_cast<int>(_threads.size());
}

int ThreadPool::get_free_thread_count() {
    if (!_free_mutex || !_free_mutex->acquire())
        return -1;
    const int count = _free_count;
    _free_mutex->release();
    return count;
}

bool ThreadPool::increment_free_thread_count() {
    if (!_free_mutex || !_free_mutex->acquire())
        return false;
    ++_free_count;
    _free_mutex->release();
    return true;
}

bool ThreadPool::decrement_free_thread_count() {
    if (!_free_mutex || !_free_mutex->acquire())
        return false;
    --_free_count;
    _free_mutex->release();
    return true;
}

bool ThreadPool::request_shutdown() {
    if (!_request_condition || !_request_condition->lock_mutex())
        return false;
    _accepting = false;
    if (!_request_condition->broadcast()) {
        VIZI_LOG(ThreadPool).warn("Failed to broadcast shutdown to pool threads");
        _request_condition->unlock_mutex();
        return false;
    }
    _request_condition->unlock_mutex();
    if (!_free_mutex || !_free_mutex->acquire())
        return false;
    _free_count = 0;
    _free_mutex->release();
    return true;
}

bool ThreadPool::wait_for_all(unsigned long timeout) {
    if (timeout != VIZI_INFINITE) {
        std::fputs("ERROR: Currently ThreadPool::wait_for_all() only accepts VIZI_INFINITE.\n",
                   stderr);
        return false;
    }
    for (IThread* thread : _threads) {
        thread->wait_for_exit(VIZI_INFINITE);
        delete thread;
    }
    _threads.clear();
    return true;
}

void ThreadPool::stop_all() {
    // Threads are stopped by asking, never torn down: idle ones are woken to end, busy ones
    // are asked through their stop request and waited for.
    request_shutdown();
    for (IThread* thread : _threads) {
        thread->stop();
        thread->wait_for_exit(VIZI_INFINITE);
        delete thread;
    }
    _threads.clear();
}

namespace {

// The shared pool goes when the library is unloaded; its destructor waits for its threads.
struct SharedPool {
    std::mutex creation;
    std::unique_ptr<ThreadPool> pool;
};
SharedPool g_shared_pool;

} // namespace

ThreadPool* ThreadPool::get_shared_pool() {
    std::lock_guard<std::mutex> hold(g_shared_pool.creation);
    if (!g_shared_pool.pool)
        g_shared_pool.pool.reset(new (std::nothrow) ThreadPool);
    return g_shared_pool.pool.get();
}

} // namespace Vudaviz
