#include "platform_objects.h"

#include <ctime>
#include <new>

namespace Vudaviz {

// Waiters queue in arrival order and each signal hands its wake-up to exactly one of them. A
// waiter that times out leaves the queue, so it is no longer counted and no later signal is
// spent on it.

Win32ConditionVariable::Win32ConditionVariable() {
    pthread_mutex_init(&_count_lock, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&_event, &attr);
    pthread_condattr_destroy(&attr);
}

Win32ConditionVariable::~Win32ConditionVariable() {
    pthread_cond_destroy(&_event);
    pthread_mutex_destroy(&_count_lock);
}

int32_t Win32ConditionVariable::waiter_count() const {
    pthread_mutex_lock(&_count_lock);
    const int32_t count = _waiters;
    pthread_mutex_unlock(&_count_lock);
    return count;
}

namespace {

// Holds the count lock while a thread waits, and on every way out (a time-out, or a stop
// request that unwinds the waiting thread) takes the waiter out of the queue before the lock
// is given back.
template <class Unlink> class WaitScope {
public:
    WaitScope(pthread_mutex_t& lock, Unlink unlink) : _lock(lock), _unlink(unlink) {
        pthread_mutex_lock(&_lock);
    }
    ~WaitScope() {
        _unlink();
        pthread_mutex_unlock(&_lock);
    }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    pthread_mutex_t& _lock;
    Unlink _unlink;
};

} // namespace

bool Win32ConditionVariable::wait(unsigned long milliseconds, bool flag) {
    if (flag && !lock_mutex())
        return false;
    Waiter me;
    bool signalled = false;
    {
        auto unlink = [this, &me] {
            if (me.signalled)
                return;
            // Still queued: leave the queue and stop being counted.
            Waiter** link = &_first;
            Waiter* previous = nullptr;
            while (*link && *link != &me) {
                previous = *link;
                link = &(*link)->next;
            }
            if (*link) {
                *link = me.next;
                if (_last == &me)
                    _last = previous;
                --_waiters;
            }
        };
        WaitScope<decltype(unlink)> scope(_count_lock, unlink);
        if (_last)
            _last->next = &me;
        else
            _first = &me;
        _last = &me;
        ++_waiters;
        // Give the condition's mutex back while the count lock is held, so that a signal sent
        // after this point finds this waiter queued.
        unlock_mutex();
        if (milliseconds == VIZI_INFINITE) {
            while (!me.signalled)
                pthread_cond_wait(&_event, &_count_lock);
        } else {
            const timespec deadline = deadline_after(CLOCK_MONOTONIC, milliseconds);
            while (!me.signalled) {
                if (pthread_cond_timedwait(&_event, &_count_lock, &deadline) != 0)
                    break;
            }
        }
        signalled = me.signalled;
    }
    if (!flag)
        lock_mutex();
    return signalled;
}

bool Win32ConditionVariable::signal() {
    pthread_mutex_lock(&_count_lock);
    if (_first) {
        Waiter* woken = _first;
        _first = woken->next;
        if (!_first)
            _last = nullptr;
        woken->signalled = true;
        --_waiters;
    }
    const bool ok = pthread_cond_broadcast(&_event) == 0;
    pthread_mutex_unlock(&_count_lock);
    return ok;
}

bool Win32ConditionVariable::broadcast() {
    pthread_mutex_lock(&_count_lock);
    for (Waiter* w = _first; w; w = w->next)
        w->signalled = true;
    _first = _last = nullptr;
    _waiters = 0;
    const bool ok = pthread_cond_broadcast(&_event) == 0;
    pthread_mutex_unlock(&_count_lock);
    return ok;
}

IConditionVariable* Platform::create_condition_variable() {
    return new (std::nothrow) Win32ConditionVariable();
}

} // namespace Vudaviz
