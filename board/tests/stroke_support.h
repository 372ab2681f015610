#pragma once

// A manual clock, a manual timer host and a recording notify for the stroke tests: strokes run
// on their own workers, and the tests pace them without waiting on real time.

#include <slateo/stroke.h>
#include <slateo/stroke_clock.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace board_test {

using namespace BoardContentsInterface;

class ManualClock final : public IStrokeClock {
public:
    static constexpr uint64_t kStart = 133000000000000000ull;

    uint64_t FileTimeNow() override { return kStart + now_ms_.load() * 10000; }

    bool Wait(AutoResetEvent& event, uint32_t timeoutMs) override {
        uint64_t deadline = 0;
        auto leaving = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard<std::mutex> hold(lock_);
            deadline = timeoutMs == kInfinite ? UINT64_MAX : now_ms_.load() + timeoutMs;
            waiting_[&event] = Waiter{leaving, deadline};
            idle_.notify_all();
        }
        bool signalled = false;
        {
            std::unique_lock<std::mutex> hold(event.mutex);
            event.changed.wait(hold,
                               [&] { return event.signalled_ || now_ms_.load() >= deadline; });
            signalled = event.signalled_;
            event.signalled_ = false;
            leaving->store(true);
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            waiting_.erase(&event);
            idle_.notify_all();
        }
        return signalled;
    }

    // Moves time on and wakes every waiter whose time-out has come.
    void Advance(uint64_t ms) {
        std::lock_guard<std::mutex> hold(lock_);
        now_ms_ += ms;
        for (auto& [e, w] : waiting_) {
            std::lock_guard<std::mutex> ev(e->mutex);
            e->changed.notify_all();
        }
    }

    // Blocks until a worker waits on the clock with no work signalled and its time-out still
    // ahead: everything queued so far has been drawn and reported.
    void WaitIdle() {
        std::unique_lock<std::mutex> hold(lock_);
        idle_.wait(hold, [&] {
            for (auto& [e, w] : waiting_) {
                std::lock_guard<std::mutex> ev(e->mutex);
                if (!w.leaving->load() && !e->signalled_ && w.deadline > now_ms_.load())
                    return true;
            }
            return false;
        });
    }

    uint64_t NowMs() const { return now_ms_.load(); }

private:
    std::mutex lock_;
    std::condition_variable idle_;
    struct Waiter {
        std::shared_ptr<std::atomic<bool>> leaving;
        uint64_t deadline;
    };
    std::map<AutoResetEvent*, Waiter> waiting_;
    std::atomic<uint64_t> now_ms_{0};
};

class ManualTimerHost final : public IStrokeTimerHost {
public:
    UINT_PTR SetTimer(UINT elapseMs, StrokeTimerProc proc) override {
        std::lock_guard<std::mutex> hold(lock_);
        const UINT_PTR id = ++next_;
        timers_[id] = Timer{now_ + elapseMs, elapseMs, proc};
        ++set_;
        return id;
    }
    void KillTimer(UINT_PTR id) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (timers_.erase(id))
            ++killed_;
        if (std::this_thread::get_id() != owner_)
            ++killedElsewhere_;
    }
    // Fires the due timers on this thread, as the caller's message loop would.
    void Advance(UINT ms) {
        std::vector<std::pair<UINT_PTR, StrokeTimerProc>> due;
        {
            std::lock_guard<std::mutex> hold(lock_);
            now_ += ms;
            for (auto& [id, t] : timers_)
                if (t.due <= now_) {
                    due.emplace_back(id, t.proc);
                    t.due += t.period;
                }
        }
        for (auto& [id, proc] : due) {
            bool alive;
            {
                std::lock_guard<std::mutex> hold(lock_);
                alive = timers_.count(id) != 0;
            }
            if (alive)
                proc(id);
        }
    }
    size_t Live() {
        std::lock_guard<std::mutex> hold(lock_);
        return timers_.size();
    }
    int killedElsewhere() {
        std::lock_guard<std::mutex> hold(lock_);
        return killedElsewhere_;
    }
    StrokeTimerProc LastProc() {
        std::lock_guard<std::mutex> hold(lock_);
        return timers_.empty() ? nullptr : timers_.rbegin()->second.proc;
    }

private:
    struct Timer {
        UINT due, period;
        StrokeTimerProc proc;
    };
    std::mutex lock_;
    std::map<UINT_PTR, Timer> timers_;
    UINT_PTR next_ = 0;
    UINT now_ = 0;
    int set_ = 0, killed_ = 0, killedElsewhere_ = 0;
    std::thread::id owner_ = std::this_thread::get_id();
};

// Installs the manual clock and timer host for a test's life.
struct ManualTime {
    ManualClock clock;
    ManualTimerHost timers;
    ManualTime() {
        SetStrokeClock(&clock);
        SetStrokeTimerHost(&timers);
    }
    ~ManualTime() {
        SetStrokeTimerHost(nullptr);
        SetStrokeClock(nullptr);
    }
};

struct Event {
    enum Kind { Progress, Release, End } kind;
    RECT rect;
    int remaining;
    std::thread::id thread;
};

class RecordingNotify : public IStroke::INotify {
public:
    void OnStrokeEnd(IStroke* stroke, RECT dirty) override {
        OnEnd(stroke, dirty);
        record(Event{Event::End, dirty, 0, std::this_thread::get_id()});
    }
    void OnStrokeRelease(IStroke*) override {
        record(Event{Event::Release, RECT{}, 0, std::this_thread::get_id()});
    }
    void OnStrokeProgress(IStroke* stroke, RECT changed, int remaining) override {
        OnProgress(stroke, changed, remaining);
        record(Event{Event::Progress, changed, remaining, std::this_thread::get_id()});
    }

    // Hooks for the tests: run on the worker before the event is recorded.
    virtual void OnEnd(IStroke*, RECT) {}
    virtual void OnProgress(IStroke*, RECT, int) {}

    void WaitForProgress(size_t n) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return count(Event::Progress) >= n || ended_; });
    }
    void WaitForEnd() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return ended_; });
    }
    std::vector<Event> events() {
        std::lock_guard<std::mutex> hold(lock_);
        return events_;
    }
    size_t progress() {
        std::lock_guard<std::mutex> hold(lock_);
        return count(Event::Progress);
    }

private:
    size_t count(Event::Kind k) const {
        size_t n = 0;
        for (const Event& e : events_)
            n += e.kind == k;
        return n;
    }
    void record(const Event& e) {
        // Notified under the lock: a waiter that sees the end may destroy this object.
        std::lock_guard<std::mutex> hold(lock_);
        events_.push_back(e);
        if (e.kind == Event::End)
            ended_ = true;
        changed_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    bool ended_ = false;
};

} // namespace board_test
