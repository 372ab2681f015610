#include <slateo/stroke_clock.h>

#include <atomic>
#include <chrono>
#include <ctime>

namespace BoardContentsInterface {

// Notified under the lock: a waiter that wakes may destroy the event at once.
void AutoResetEvent::Set() {
    std::lock_guard<std::mutex> hold(mutex);
    signalled_ = true;
    changed.notify_all();
}

void AutoResetEvent::Wait() {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [this] { return signalled_; });
    signalled_ = false;
}

bool AutoResetEvent::TryWait() {
    std::lock_guard<std::mutex> hold(mutex);
    const bool was = signalled_;
    signalled_ = false;
    return was;
}

namespace {

// FILETIME counts 100-ns units from 1601; the Unix epoch is 11644473600 s later.
constexpr uint64_t kEpochOffset = 116444736000000000ull;

class SystemClock final : public IStrokeClock {
public:
    uint64_t FileTimeNow() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return kEpochOffset + static_cast<uint64_t>(ts.tv_sec) * 10000000ull +
               static_cast<uint64_t>(ts.tv_nsec) / 100;
    }
    bool Wait(AutoResetEvent& event, uint32_t timeoutMs) override {
        std::unique_lock<std::mutex> hold(event.mutex);
        auto ready = [&] { return event.signalled_; };
        if (timeoutMs == kInfinite)
            event.changed.wait(hold, ready);
        else if (!event.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready))
            return false;
        event.signalled_ = false;
        return true;
    }
};

SystemClock g_system_clock;
std::atomic<IStrokeClock*> g_clock{nullptr};

} // namespace

void SetStrokeClock(IStrokeClock* clock) {
    g_clock = clock;
}

IStrokeClock* GetStrokeClock() {
    IStrokeClock* c = g_clock.load();
    return c ? c : &g_system_clock;
}

} // namespace BoardContentsInterface
