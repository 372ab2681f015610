#include "../../base/tests/wait_until.h"
#include "log_capture.h"

#include <rizedodiza/signal_thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace Vudaviz {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What a worker did, kept outside the worker so that it can be read after its destruction.
struct Trace {
    std::atomic<int> iterations{0};
    std::atomic<bool> exited{false};
    std::atomic<bool> gate{true}; // the worker holds still until the gate opens
};

// A conforming worker: optional delay, optional start signal, then loops while running.
class Worker : public SignalThread {
public:
    Worker(Trace* trace, bool signals, int delay_ms = 0)
        : _trace(trace), _signals(signals), _delay_ms(delay_ms) {}

protected:
    void run() override {
        while (!_trace->gate.load())
            std::this_thread::sleep_for(milliseconds(1));
        // A late signal is late by the clock: start has nothing else to wait for.
        if (_delay_ms)
            std::this_thread::sleep_for(milliseconds(_delay_ms));
        if (_signals)
            signal_start();
        while (running()) {
            ++_trace->iterations;
            std::this_thread::sleep_for(milliseconds(1));
        }
        _trace->exited = true;
    }

private:
    Trace* _trace;
    bool _signals;
    int _delay_ms;
};

TEST(SignalThread, StartReturnsOnTheSignalAndHaltEndsTheLoop) {
    Trace trace;
    Worker worker(&trace, true);
    EXPECT_FALSE(worker.started());
    EXPECT_TRUE(worker.running());
    const auto begin = Clock::now();
    ASSERT_TRUE(worker.start(20000));
    EXPECT_LT(Clock::now() - begin, milliseconds(10000)) << "returned on the signal";
    EXPECT_TRUE(worker.started());
    EXPECT_FALSE(worker.start(1000)) << "a started thread is not started twice";

    testing::LogCapture log("Vudaviz.Core.Util.SignalThread", LoggingPriority::TRACE);
    worker.halt(VIZI_INFINITE);
    EXPECT_TRUE(trace.exited);
    EXPECT_FALSE(worker.running());
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("wait_for_exit() completed", 0), 0u) << lines[0];
}

TEST(SignalThread, StartWaitsForTheSignalOrTheTimeOut) {
    {
        // Never signals: start returns after the time-out, not started.
        Trace trace;
        Worker worker(&trace, false);
        const auto begin = Clock::now();
        ASSERT_TRUE(worker.start(60));
        EXPECT_GE(Clock::now() - begin, milliseconds(60));
        EXPECT_FALSE(worker.started());
        worker.halt(VIZI_INFINITE);
        EXPECT_TRUE(trace.exited);
    }
    {
        // Signals late: an infinite time-out waits for it.
        Trace trace;
        Worker worker(&trace, true, 150);
        ASSERT_TRUE(worker.start(VIZI_INFINITE));
        EXPECT_TRUE(worker.started());
        worker.halt(VIZI_INFINITE);
    }
}

TEST(SignalThread, AStopAskedForBeforeTheThreadRunsIsKept) {
    {
        Trace trace;
        Worker worker(&trace, true);
        worker.halt(0);
        ASSERT_TRUE(worker.start(VIZI_INFINITE));
        worker.wait_for_exit(5000);
        EXPECT_TRUE(trace.exited);
        EXPECT_EQ(trace.iterations, 0);
    }
    {
        // Started but not yet going when the stop comes.
        Trace trace;
        trace.gate = false;
        Worker worker(&trace, true);
        ASSERT_TRUE(worker.start(0));
        worker.set_running(false);
        trace.gate = true;
        worker.wait_for_exit(5000);
        EXPECT_TRUE(trace.exited);
        EXPECT_EQ(trace.iterations, 0);
    }
}

// Keeps its record outside and reaches only the base while it loops, so that it may still
// be looping while the base destructor runs.
Trace g_unhalted;
class Unhalted : public SignalThread {
protected:
    void run() override {
        SignalThread* self = this;
        self->signal_start();
        while (self->running()) {
            ++g_unhalted.iterations;
            std::this_thread::sleep_for(milliseconds(1));
        }
        g_unhalted.exited = true;
    }
};

TEST(SignalThread, HaltGivesUpAfterItsTimeOutAndTheDestructorStopsTheThread) {
    {
        Unhalted worker;
        ASSERT_TRUE(worker.start(VIZI_INFINITE));
        ASSERT_TRUE(test_support::wait_until([] { return g_unhalted.iterations.load() > 0; }));
        // Destroyed while running, without a halt.
    }
    EXPECT_TRUE(g_unhalted.exited) << "the destructor waited for the thread to end";

    // A worker that ignores the stop until its gate opens: halt returns after its time-out.
    class Stubborn : public SignalThread {
    public:
        explicit Stubborn(Trace* t) : _t(t) {}

    protected:
        void run() override {
            signal_start();
            while (!_t->gate.load())
                std::this_thread::sleep_for(milliseconds(1));
            _t->exited = true;
        }

    private:
        Trace* _t;
    };
    Trace stubborn_trace;
    stubborn_trace.gate = false;
    Stubborn stubborn(&stubborn_trace);
    ASSERT_TRUE(stubborn.start(VIZI_INFINITE));
    const auto begin = Clock::now();
    stubborn.halt(50);
    EXPECT_GE(Clock::now() - begin, milliseconds(50));
    EXPECT_FALSE(stubborn_trace.exited);
    stubborn_trace.gate = true;
    stubborn.wait_for_exit(VIZI_INFINITE);
    EXPECT_TRUE(stubborn_trace.exited);
}

} // namespace
} // namespace Vudaviz
