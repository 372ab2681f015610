#include "platform_objects.h"

#include <cerrno>
#include <ctime>
#include <new>

namespace Vudaviz {

const unsigned long VIZI_INFINITE = 0xFFFFFFFFul;

namespace {

// How long stop waits for a thread to honour the request before reporting failure.
const unsigned long kStopGraceMilliseconds = 5000;

// What a new thread needs; the stop flag is shared so that it outlives whichever of the
// thread and its object ends first.
struct StartBlock {
    ThreadStartRoutine routine;
    void* argument;
    std::shared_ptr<std::atomic<bool>> stop_requested;
};

thread_local std::shared_ptr<std::atomic<bool>> t_stop_requested;

} // namespace

timespec deadline_after(clockid_t clock, unsigned long milliseconds) {
    timespec deadline;
    clock_gettime(clock, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

bool current_thread_is_stoppable() {
    return t_stop_requested != nullptr;
}

bool Platform::stop_requested() {
    return t_stop_requested && t_stop_requested->load();
}

Win32Thread::Win32Thread(ThreadStartRoutine routine, void* argument)
    : _routine(routine), _argument(argument) {}

Win32Thread::~Win32Thread() {
    forget_thread();
}

void Win32Thread::forget_thread() {
    // A thread nobody joined keeps running on its own; its resources go when it ends.
    if (_has_handle)
        pthread_detach(_handle);
    _has_handle = false;
}

void* Win32Thread::trampoline(void* block) {
    std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(block));
    t_stop_requested = start->stop_requested;
    const unsigned int code = start->routine(start->argument);
    t_stop_requested.reset();
    return reinterpret_cast<void*>(static_cast<uintptr_t>(code));
}

unsigned long Win32Thread::get_id() const {
    return _id;
}

bool Win32Thread::start() {
    if (!_routine || _running)
        return false;
    forget_thread();
    _stop_requested = std::make_shared<std::atomic<bool>>(false);
    auto* block = new (std::nothrow) StartBlock{_routine, _argument, _stop_requested};
    if (!block)
        return false;
    pthread_t handle;
    if (pthread_create(&handle, nullptr, &Win32Thread::trampoline, block) != 0) {
        delete block;
        return false;
    }
    _handle = handle;
    _has_handle = true;
    _id = static_cast<unsigned long>(handle);
    _running = true;
    return true;
}

bool Win32Thread::stop() {
    if (!_running)
        return true;
    // Tearing a thread down from outside could leave its locks held and its objects
    // half-changed, so the thread is asked to end and then waited for.
    if (_stop_requested)
        _stop_requested->store(true);
    return wait_for_exit(kStopGraceMilliseconds);
}

bool Win32Thread::wait_for_exit(unsigned long milliseconds) {
    _running = false;
    if (!_has_handle)
        return false;
    int rc;
    if (milliseconds == VIZI_INFINITE) {
        rc = pthread_join(_handle, nullptr);
    } else {
        const timespec deadline = deadline_after(CLOCK_REALTIME, milliseconds);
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
