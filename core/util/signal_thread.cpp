#include <rizedodiza/signal_thread.h>

#include <chrono>

namespace Vudaviz {

VIZI_LOG_DEFINE(SignalThread, "Vudaviz.Core.Util.SignalThread")

SignalThread::SignalThread()
    : _running(true), _mutex(Platform::create_mutex(true)),
      _start_condition(Platform::create_condition_variable()),
      _thread(Platform::create_thread(&SignalThread::thread_procedure, this, false)),
      _started(false), _launched(false) {}

SignalThread::~SignalThread() {
    if (_launched.load()) {
        set_running(false);
        _thread->wait_for_exit(VIZI_INFINITE);
    }
}

unsigned int SignalThread::thread_procedure(void* self) {
    static_cast<SignalThread*>(self)->run();
    return 0;
}

void SignalThread::run() {
    signal_start();
}

bool SignalThread::start(unsigned long timeout) {
    if (!_start_condition || !_thread || !_start_condition->lock_mutex())
        return false;
    // The lock is held before the thread exists, so its signal cannot come before the wait.
    if (!_thread->start()) {
        _start_condition->unlock_mutex();
        return false;
    }
    _launched = true;
    if (timeout == VIZI_INFINITE) {
        while (!_started.load())
            _start_condition->wait(VIZI_INFINITE, false);
    } else {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
        while (!_started.load()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            _start_condition->wait(static_cast<unsigned long>(left.count()), false);
        }
    }
    _start_condition->unlock_mutex();
    return true;
}

void SignalThread::signal_start() {
    if (!_start_condition) {
        _started = true;
        return;
    }
    const bool locked = _start_condition->lock_mutex();
    _started = true;
    _start_condition->signal();
    if (locked)
        _start_condition->unlock_mutex();
}

bool SignalThread::started() const {
    return _started.load();
}

bool SignalThread::running() const {
    const bool locked = _mutex && _mutex->acquire();
    const bool value = _running.load();
    if (locked)
        _mutex->release();
    return value;
}

void SignalThread::set_running(bool running) {
    const bool locked = _mutex && _mutex->acquire();
    _running = running;
    if (locked)
        _mutex->release();
}

void SignalThread::halt(unsigned long timeout) {
    set_running(false);
    wait_for_exit(timeout);
}

void SignalThread::wait_for_exit(unsigned long timeout) {
    if (_thread)
        _thread->wait_for_exit(timeout);
    LoggingCategoryPostfixed(&VIZI_LOG(SignalThread)).trace("wait_for_exit() completed");
}

} // namespace Vudaviz
