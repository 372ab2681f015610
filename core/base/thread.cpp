#include "platform_objects.h"

#include <cerrno>
#include <ctime>
#include <new>

namespace Vudaviz {

const unsigned long VIZI_INFINITE = 0xFFFFFFFFul;

Win32Thread::Win32Thread(ThreadStartRoutine routine, void* argument)
    : _routine(routine), _argument(argument) {}

Win32Thread::~Win32Thread() { forget_thread(); }

void Win32Thread::forget_thread() {
    // A thread nobody joined keeps running on its own; its resources go when it ends.
    if (_has_handle)
        pthread_detach(_handle);
    _has_handle = false;
}

void* Win32Thread::trampoline(void* self) {
    auto* thread = static_cast<Win32Thread*>(self);
    // Deferred cancellation: a stop request ends the thread only where it blocks or sleeps,
    // unwinding its stack so that scoped locks are given back.
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
    const unsigned int code = thread->_routine(thread->_argument);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(code));
}

unsigned long Win32Thread::get_id() const { return _id; }

bool Win32Thread::start() {
    if (!_routine || _running)
        return false;
    forget_thread();
    pthread_t handle;
    if (pthread_create(&handle, nullptr, &Win32Thread::trampoline, this) != 0)
        return false;
    _handle = handle;
    _has_handle = true;
    _id = static_cast<unsigned long>(handle);
    _running = true;
    return true;
}

bool Win32Thread::stop() {
    if (!_running)
        return true;
    _running = false;
    if (!_has_handle)
        return true;
    // Ask, then wait until the thread has wound down; killing it outright could leave locks
    // held and objects half-changed.
    const int cancelled = pthread_cancel(_handle);
    const int joined = pthread_join(_handle, nullptr);
    _has_handle = false;
    return (cancelled == 0 || cancelled == ESRCH) && joined == 0;
}

bool Win32Thread::wait_for_exit(unsigned long milliseconds) {
    _running = false;
    if (!_has_handle)
        return false;
    int rc;
    if (milliseconds == VIZI_INFINITE) {
        rc = pthread_join(_handle, nullptr);
    } else {
        timespec deadline;
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
        deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        rc = pthread_timedjoin_np(_handle, nullptr, &deadline);
    }
    if (rc == 0) {
        _has_handle = false;
        return true;
    }
    // Still running: keep the handle so that a later wait can still join it.
    return false;
}

IThread* Platform::create_thread(ThreadStartRoutine routine, void* argument, bool) {
    return new (std::nothrow) Win32Thread(routine, argument);
}

} // namespace Vudaviz
