#pragma once

#include <crvbase/logging.h>
#include <crvbase/platform.h>

#include <atomic>
#include <memory>

namespace Vudaviz {

// Base of the long-running worker threads: start returns once the new thread has said that it
// is ready (or the time-out has passed), and a running flag that the thread's loop polls lets
// another thread ask it to stop. A subclass overrides run, calls signal_start once its own
// start-up is done and then loops while running() is true; it halts the thread in its own
// destructor, before its members go.
class RIZEDODIZA_API SignalThread {
public:
    SignalThread();
    SignalThread(const SignalThread&) = delete;
    SignalThread& operator=(const SignalThread&) = delete;
    // Asks the thread to stop and waits until it has ended.
    virtual ~SignalThread();
    virtual void halt(unsigned long timeout);

    // True once the thread was started, also when it did not signal within the time-out
    // (started() tells the two apart); false when it could not be started.
    bool start(unsigned long timeout);
    void signal_start();
    bool started() const;
    bool running() const;
    void set_running(bool running);
    void wait_for_exit(unsigned long timeout);

protected:
    virtual void run();

private:
    VIZI_LOG_DECLARE(SignalThread)

    static unsigned int thread_procedure(void* self);

    // Only set_running changes the flag, so a stop asked for before the thread got going is
    // still seen by its first test.
    std::atomic<bool> _running;
    std::unique_ptr<IMutex> _mutex;
    std::unique_ptr<IConditionVariable> _start_condition;
    std::unique_ptr<IThread> _thread;
    std::atomic<bool> _started;
    std::atomic<bool> _launched;
};

} // namespace Vudaviz
