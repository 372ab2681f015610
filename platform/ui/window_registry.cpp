// Window handles, messages and pre-dispatch filters.
//
// A handle is a number handed out once per window and never reused; the table from numbers to
// windows is the only way from a handle to a window, so a handle of a destroyed window finds
// nothing. Senders on other threads wait on the table's lock until their message ran or the
// target died.

#include "window_registry.h"

#include <platform/ui/messages.h>
#include <platform/ui/wx_window.h>

#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/thread.h>
#include <wx/tracker.h>

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ui {
namespace {

struct PendingSend {
    bool done = false;
    LRESULT result = 0;
};

class DeathTracker;

struct Entry {
    wxWindow* window = nullptr;
    DeathTracker* tracker = nullptr;
    std::vector<std::shared_ptr<PendingSend>> pending;
};

struct Registry {
    std::mutex mutex;
    std::condition_variable sends_done;
    std::unordered_map<uint64_t, Entry> by_id;
    std::unordered_map<wxWindow*, uint64_t> by_window;
    uint64_t next_id = 1;
    std::vector<std::function<void(uint64_t)>> gone_listeners;
};

Registry& registry() {
    static Registry* r = new Registry; // outlives every window, also those destroyed at exit
    return *r;
}

void complete(const std::shared_ptr<PendingSend>& send, LRESULT result) {
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        if (send->done)
            return;
        send->done = true;
        send->result = result;
    }
    r.sends_done.notify_all();
}

void forget(uint64_t id);

// Told by the toolkit when the window object is destroyed.
class DeathTracker : public wxTrackerNode {
public:
    explicit DeathTracker(uint64_t id) : _id(id) {}
    void OnObjectDestroy() override {
        uint64_t id = _id;
        delete this;
        forget(id);
    }

private:
    uint64_t _id;
};

// Drops the handle, releases the senders waiting on it and tells the other parts of the layer.
// Runs from the window's destroy event and again from its tracker; the second time finds nothing.
void forget(uint64_t id) {
    Registry& r = registry();
    std::vector<std::shared_ptr<PendingSend>> pending;
    std::vector<std::function<void(uint64_t)>> listeners;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.by_id.find(id);
        if (it == r.by_id.end())
            return;
        pending = std::move(it->second.pending);
        r.by_window.erase(it->second.window);
        r.by_id.erase(it);
        listeners = r.gone_listeners;
    }
    for (auto& send : pending)
        complete(send, 0);
    for (auto& listener : listeners)
        listener(id);
}

wxWindow* lookup(uint64_t id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.by_id.find(id);
    return it == r.by_id.end() ? nullptr : it->second.window;
}

LRESULT dispatch(wxWindow* window, UINT message, WPARAM wparam, LPARAM lparam) {
    MessageEvent event(MessageEventType(message), message, wparam, lparam);
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
    return event.GetResult();
}

// Releases its sender when the queued call is dropped without running (the application ends).
struct SendGuard {
    std::shared_ptr<PendingSend> send;
    ~SendGuard() { complete(send, 0); }
};

class PreDispatch : public wxEventFilter {
public:
    struct Filter {
        uint64_t owner;
        std::function<bool(wxEvent&)> filter;
    };

    int FilterEvent(wxEvent& event) override {
        if (_filters.empty() || !wxIsMainThread())
            return Event_Skip;
        // The toolkit's cast macro casts before it checks, which the sanitizer refuses for the
        // application and the other objects that send events.
        auto* target = dynamic_cast<wxWindow*>(event.GetEventObject());
        if (target == nullptr)
            return Event_Skip;
        std::vector<Filter> filters = _filters; // a filter may add or drop filters
        for (auto& f : filters) {
            wxWindow* owner = lookup(f.owner);
            if (owner == nullptr || (owner != target && !owner->IsDescendant(target)))
                continue;
            if (f.filter(event))
                return Event_Processed;
        }
        return Event_Skip;
    }

    std::vector<Filter> _filters;
};

PreDispatch& pre_dispatch() {
    static PreDispatch* filter = [] {
        auto* f = new PreDispatch; // stays registered for the life of the process
        wxEvtHandler::AddFilter(f);
        detail::AddWindowGoneListener([f](uint64_t id) {
            std::erase_if(f->_filters,
                          [id](const PreDispatch::Filter& x) { return x.owner == id; });
        });
        return f;
    }();
    return *filter;
}

// Calls queued for the user-interface thread. The toolkit runs its queue only when its loop is
// otherwise idle, so timers that are always due (a slow tick on a loaded machine) held a posted
// message back without end: a click on a tab that posts its command did nothing. A posted
// message comes before timers and painting; here the queue is run at the loop's default
// priority, beside input and timers, once after each call queued.
std::atomic<bool> queue_run_scheduled{false};

gboolean run_queue(gpointer) {
    // Cleared first: a call queued while this one runs (or a modal loop within it runs) schedules
    // another run.
    queue_run_scheduled = false;
    if (wxTheApp != nullptr)
        wxTheApp->ProcessPendingEvents();
    return G_SOURCE_REMOVE;
}

template <class Call> void queue_call(Call&& call) {
    wxTheApp->CallAfter(std::forward<Call>(call));
    RunQueuedCallsSoon();
}

} // namespace

void RunQueuedCallsSoon() {
    if (!queue_run_scheduled.exchange(true))
        g_idle_add_full(G_PRIORITY_DEFAULT, run_queue, nullptr, nullptr);
}

namespace detail {

void AddWindowGoneListener(std::function<void(uint64_t id)> listener) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.gone_listeners.push_back(std::move(listener));
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the library's exports stay as they are
bool RunOnUiThread(std::function<void()> call) {
    if (wxTheApp == nullptr)
        return false;
    queue_call(call);
    return true;
}

bool IsUiThread() {
    return wxIsMainThread();
}

} // namespace detail

HWND HandleOf(wxWindow* window) {
    if (window == nullptr)
        return nullptr;
    wxASSERT(wxIsMainThread());
    Registry& r = registry();
    uint64_t id;
    DeathTracker* tracker;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.by_window.find(window);
        if (it != r.by_window.end())
            return detail::HandleFromId(it->second);
        id = r.next_id++;
        tracker = new DeathTracker(id);
        r.by_window[window] = id;
        r.by_id[id] = Entry{window, tracker, {}};
    }
    window->AddNode(tracker);
    // The destroy event comes while the derived window is still whole; the handle dies there, so
    // no message reaches a half-destroyed window.
    window->Bind(wxEVT_DESTROY, [window, id](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() != window)
            return;
        Registry& r = registry();
        DeathTracker* tracker = nullptr;
        {
            std::lock_guard lock(r.mutex);
            auto it = r.by_id.find(id);
            if (it != r.by_id.end())
                tracker = it->second.tracker;
        }
        if (tracker != nullptr) {
            window->RemoveNode(tracker);
            delete tracker;
        }
        forget(id);
    });
    return detail::HandleFromId(id);
}

wxWindow* WindowFromHandle(HWND window) {
    return lookup(detail::IdOf(window));
}

BOOL IsWindow(HWND window) {
    return lookup(detail::IdOf(window)) != nullptr;
}

wxEventType MessageEventType(UINT message) {
    static std::mutex mutex;
    static std::map<UINT, wxEventType> types;
    std::lock_guard lock(mutex);
    auto it = types.find(message);
    if (it == types.end())
        it = types.emplace(message, wxNewEventType()).first;
    return it->second;
}

void BindMessage(wxWindow* window, UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler) {
    window->Bind(wxEventTypeTag<MessageEvent>(MessageEventType(message)),
                 [handler = std::move(handler)](MessageEvent& event) {
                     event.SetResult(handler(event.GetWParam(), event.GetLParam()));
                 });
}

void AddPreDispatchFilter(wxWindow* owner, std::function<bool(wxEvent&)> filter) {
    pre_dispatch()._filters.push_back({detail::IdOf(HandleOf(owner)), std::move(filter)});
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    uint64_t id = detail::IdOf(window);
    if (wxIsMainThread()) {
        wxWindow* target = lookup(id);
        return target == nullptr ? 0 : dispatch(target, message, wparam, lparam);
    }
    if (wxTheApp == nullptr)
        return 0;
    Registry& r = registry();
    auto send = std::make_shared<PendingSend>();
    {
        std::lock_guard lock(r.mutex);
        auto it = r.by_id.find(id);
        if (it == r.by_id.end())
            return 0;
        it->second.pending.push_back(send);
    }
    auto guard = std::make_shared<SendGuard>();
    guard->send = send;
    queue_call([guard, id, message, wparam, lparam] {
        wxWindow* target = nullptr;
        {
            Registry& r = registry();
            std::lock_guard lock(r.mutex);
            if (guard->send->done)
                return;
            auto it = r.by_id.find(id);
            if (it != r.by_id.end()) {
                target = it->second.window;
                std::erase(it->second.pending, guard->send);
            }
        }
        complete(guard->send, target == nullptr ? 0 : dispatch(target, message, wparam, lparam));
    });
    std::unique_lock lock(r.mutex);
    r.sends_done.wait(lock, [&] { return send->done; });
    return send->result;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    uint64_t id = detail::IdOf(window);
    if (lookup(id) == nullptr || wxTheApp == nullptr)
        return FALSE;
    queue_call([id, message, wparam, lparam] {
        if (wxWindow* target = lookup(id))
            dispatch(target, message, wparam, lparam);
    });
    return TRUE;
}

} // namespace ui
