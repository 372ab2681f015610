// Where strokes take their time from: the clock that stamps pointer samples and paces a
// worker's waits, and the host that runs finish timers on the caller's thread. The program backs
// them with the system clock and its window loop; tests with a manual clock they advance.
#pragma once

#include <slateo/gdi.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace BoardContentsInterface {

// An auto-reset event: a wait that succeeds takes the signal.
class SLATEO_API AutoResetEvent {
public:
    explicit AutoResetEvent(bool signalled = false) : signalled_(signalled) {}
    void Set();
    // Waits without a time-out.
    void Wait();
    // Takes the signal if it is there.
    bool TryWait();

    std::mutex mutex;
    std::condition_variable changed;
    bool signalled_;
};

inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

class SLATEO_API IStrokeClock {
public:
    virtual ~IStrokeClock() = default;
    // The system time as a FILETIME: 100-ns units.
    virtual uint64_t FileTimeNow() = 0;
    // Waits for the event at most timeoutMs (kInfinite: no time-out); false when it timed out.
    virtual bool Wait(AutoResetEvent& event, uint32_t timeoutMs) = 0;
};

using StrokeTimerProc = void (*)(UINT_PTR id);

class SLATEO_API IStrokeTimerHost {
public:
    virtual ~IStrokeTimerHost() = default;
    // A thread timer of the caller's thread: proc (id) runs on that thread after elapseMs and
    // again each period until killed. Returns the timer's id, never 0 (0: failure).
    virtual UINT_PTR SetTimer(UINT elapseMs, StrokeTimerProc proc) = 0;
    // Takes a cancel from any thread; a timer already firing finishes its call.
    virtual void KillTimer(UINT_PTR id) = 0;
};

// The library's clock (null: the system clock) and timer host (null: none, so strokes end as
// soon as they are finished). Set them before strokes are made.
SLATEO_API void SetStrokeClock(IStrokeClock* clock);
SLATEO_API void SetStrokeTimerHost(IStrokeTimerHost* host);
SLATEO_API IStrokeClock* GetStrokeClock();

} // namespace BoardContentsInterface
