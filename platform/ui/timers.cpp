// Per-window timers on the event loop, or on a manual clock in tests.

#include "window_registry.h"

#include <platform/ui/messages.h>
#include <platform/ui/timers.h>

#include <wx/app.h>

#include <glib.h>

#include <limits>
#include <map>
#include <memory>
#include <utility>

namespace ui {
namespace {

constexpr UINT kShortestPeriodMs = 10;

// A tick comes only when nothing more urgent waits: input, posted messages and the drawing of
// windows go first. On the toolkit's own timers, which run beside input and before drawing, a
// tick slower than its period was due again at every turn of the loop, and no window was drawn
// for as long as it ran so (a busy machine, a slow preview).
constexpr int kTickPriority = G_PRIORITY_DEFAULT_IDLE;

class WindowTimer {
public:
    WindowTimer(HWND window, UINT_PTR id) : _window(window), _id(id) {}
    ~WindowTimer() { Stop(); }
    WindowTimer(const WindowTimer&) = delete;
    WindowTimer& operator=(const WindowTimer&) = delete;

    void Start(UINT period_ms) {
        Stop();
        _source = g_timeout_add_full(kTickPriority, period_ms, &WindowTimer::Tick, this, nullptr);
    }
    // May be called from the timer's own tick.
    void Stop() {
        if (_source != 0)
            g_source_remove(_source);
        _source = 0;
    }

private:
    static gboolean Tick(gpointer self) {
        auto* timer = static_cast<WindowTimer*>(self);
        SendMessage(timer->_window, WM_TIMER, timer->_id, 0);
        // What a tick changed is shown by the toolkit's idle work (the states of menus and
        // buttons), as after a tick of its own timers.
        if (wxTheApp != nullptr)
            wxTheApp->WakeUpIdle();
        // A timer stopped or replaced by its own tick has let its source go already.
        return G_SOURCE_CONTINUE;
    }

    HWND _window;
    UINT_PTR _id;
    guint _source = 0;
};

struct Timer {
    UINT period = 0;
    std::unique_ptr<WindowTimer> toolkit; // null on the manual clock
    uint64_t due = 0;
    uint64_t order = 0; // ties of the manual clock fire in the order the timers were set
};

using Key = std::pair<uint64_t, UINT_PTR>;

struct Timers {
    std::map<Key, Timer> running;
    ManualClock* clock = nullptr;
    uint64_t next_order = 0;
};

Timers& timers() {
    static Timers* t = [] {
        auto* t = new Timers;
        detail::AddWindowGoneListener([t](uint64_t id) {
            std::erase_if(t->running, [id](const auto& entry) { return entry.first.first == id; });
        });
        return t;
    }();
    return *t;
}

// A timer may be stopped from its own tick; its object is deleted once the tick has returned.
void retire(Timer& timer) {
    if (!timer.toolkit)
        return;
    timer.toolkit->Stop();
    std::shared_ptr<WindowTimer> late(timer.toolkit.release());
    if (!detail::RunOnUiThread([late] {}))
        late.reset();
}

} // namespace

BOOL SetTimer(HWND window, UINT_PTR id, UINT period_ms) {
    // Timers belong to the user-interface thread, like the windows they tick for.
    if (!detail::IsUiThread() || !IsWindow(window))
        return FALSE;
    Timers& t = timers();
    Key key{detail::IdOf(window), id};
    if (auto it = t.running.find(key); it != t.running.end()) {
        retire(it->second);
        t.running.erase(it);
    }
    Timer& timer = t.running[key];
    timer.period = period_ms == 0 ? kShortestPeriodMs : period_ms;
    timer.order = t.next_order++;
    if (t.clock != nullptr) {
        timer.due = t.clock->Now() + timer.period;
    } else {
        timer.toolkit = std::make_unique<WindowTimer>(window, id);
        timer.toolkit->Start(timer.period);
    }
    return TRUE;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    if (!detail::IsUiThread())
        return FALSE;
    Timers& t = timers();
    auto it = t.running.find({detail::IdOf(window), id});
    if (it == t.running.end())
        return FALSE;
    retire(it->second);
    t.running.erase(it);
    return TRUE;
}

BOOL HasTimer(HWND window, UINT_PTR id) {
    return timers().running.count({detail::IdOf(window), id}) != 0 ? TRUE : FALSE;
}

ManualClock::ManualClock() {
    timers().clock = this;
}

ManualClock::~ManualClock() {
    Timers& t = timers();
    std::erase_if(t.running, [](const auto& entry) { return !entry.second.toolkit; });
    t.clock = nullptr;
}

void ManualClock::Advance(uint64_t ms) {
    const uint64_t end = _now + ms;
    Timers& t = timers();
    for (;;) {
        // The handlers may start, stop and replace timers: look for the next tick afresh each time.
        auto next = t.running.end();
        for (auto it = t.running.begin(); it != t.running.end(); ++it) {
            if (it->second.toolkit || it->second.due > end)
                continue;
            if (next == t.running.end() || it->second.due < next->second.due ||
                (it->second.due == next->second.due && it->second.order < next->second.order))
                next = it;
        }
        if (next == t.running.end())
            break;
        _now = next->second.due;
        next->second.due += next->second.period;
        Key key = next->first;
        SendMessage(detail::HandleFromId(key.first), WM_TIMER, key.second, 0);
    }
    _now = end;
}

} // namespace ui
