#pragma once

#include <crvbase/logging.h>
#include <crvbase/platform.h>

#include <atomic>
#include <memory>
#include <set>

namespace Vudaviz {

// Runs plain thread procedures on pooled threads: an idle pool thread takes the request, or a
// new thread is made for it. `run` returns as soon as a pool thread has accepted the request.
class RIZEDODIZA_API ThreadPool {
public:
    typedef unsigned int (*Procedure)(void* argument);

    ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool();

    // False when no thread accepted the request within the accept time-out; such a request
    // is withdrawn and never runs later. The procedure's result goes to `result` if given.
    bool run(Procedure procedure, void* argument, unsigned int* result);
    int get_thread_count() const;
    int get_free_thread_count();
    bool increment_free_thread_count();
    bool decrement_free_thread_count();
    bool request_shutdown();
    // Only VIZI_INFINITE is accepted.
    bool wait_for_all(unsigned long timeout);
    void stop_all();

    // The process-wide pool, made on first use by whichever thread comes first.
    static ThreadPool* get_shared_pool();

private:
    VIZI_LOG_DECLARE(ThreadPool)

    static unsigned int pool_thread_procedure(void* pool);
    // Takes the pending request under the accept lock and acknowledges it; false if none.
    bool take_request(Procedure* procedure, void** argument, unsigned int** result);
    void drop_thread(IThread* thread);

    std::set<IThread*> _threads;
    std::atomic<bool> _accepting;
    std::unique_ptr<IMutex> _run_mutex;
    Procedure _procedure;
    void* _argument;
    unsigned int* _result;
    bool _pending;
    std::unique_ptr<IConditionVariable> _request_condition;
    std::unique_ptr<IConditionVariable> _accept_condition;
    std::unique_ptr<IMutex> _free_mutex;
    int _free_count;
};

} // namespace Vudaviz
