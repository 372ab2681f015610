#include "x_desktop.h"

#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace slateo_x {

namespace {

class DesktopImpl;
DesktopImpl* g_desktop = nullptr;
XErrorHandler g_previous_errors = nullptr;

class DesktopImpl final : public Desktop {
public:
    static DesktopImpl* Open() {
        Display* d = XOpenDisplay(nullptr);
        if (!d)
            return nullptr;
        return new DesktopImpl(d);
    }

    ~DesktopImpl() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake();
        if (thread_.joinable())
            thread_.join();
        XCloseDisplay(display_);
        close(wake_[0]);
        close(wake_[1]);
    }

    void Run(const std::function<void()>& fn) override {
        if (OnXThread()) {
            fn();
            return;
        }
        auto done = std::make_shared<Task>();
        done->fn = fn;
        done->from = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_ || broken_)
                return;
            tasks_.push_back(done);
        }
        cv_.notify_all(); // the X thread may be waiting in Await
        wake();
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return done->finished || broken_; });
    }

    bool OnXThread() const override { return std::this_thread::get_id() == thread_id_; }

    bool Await(const std::function<bool()>& ready, std::chrono::steady_clock::time_point deadline,
               std::thread::id awaited) override {
        for (;;) {
            std::deque<std::shared_ptr<Task>> tasks;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                auto fromAwaited = [&] {
                    return std::any_of(tasks_.begin(), tasks_.end(),
                                       [&](const auto& t) { return t->from == awaited; });
                };
                const bool woken = cv_.wait_until(
                    lock, deadline, [&] { return ready() || fromAwaited() || broken_; });
                if (!woken || broken_)
                    return ready();
                if (!fromAwaited())
                    return true;
                // Those of other threads wait their turn.
                for (auto it = tasks_.begin(); it != tasks_.end();) {
                    if ((*it)->from == awaited) {
                        tasks.push_back(*it);
                        it = tasks_.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            RunTasks(tasks);
        }
    }

    void Recheck() override {
        std::lock_guard<std::mutex> lock(mutex_);
        cv_.notify_all();
    }

    Display* display() const override { return display_; }
    Window root() const override { return root_; }
    int screen() const override { return screen_; }
    int xi_opcode() const override { return xi_opcode_; }
    Visual* argb_visual() const override { return argb_; }

    void Watch(Window window, std::function<void(XEvent&)> handler) override {
        handlers_[window] = std::make_shared<std::function<void(XEvent&)>>(std::move(handler));
    }
    void Unwatch(Window window) override { handlers_.erase(window); }
    int TakeError() override { return std::exchange(error_, 0); }
    std::vector<unsigned long> TakeFailedRequests() override { return std::exchange(failed_, {}); }
    void SetGenericHandler(std::function<void(XGenericEventCookie&)> handler) override {
        generic_ = std::move(handler);
    }
    void SetMappingHandler(std::function<void()> handler) override {
        mapping_ = std::move(handler);
    }

    // Errors of our own requests (a window that went away meanwhile) are expected and ignored;
    // those of other connections go to the handler that was there before.
    static int OnError(Display* d, XErrorEvent* e) {
        if (g_desktop && d == g_desktop->display_) {
            if (!g_desktop->error_)
                g_desktop->error_ = e->error_code;
            // Bounded for a caller that never asks.
            if (g_desktop->failed_.size() < kFailedKept)
                g_desktop->failed_.push_back(e->serial);
            return 0;
        }
        return g_previous_errors ? g_previous_errors(d, e) : 0;
    }

private:
    struct Task {
        std::function<void()> fn;
        std::thread::id from;
        bool finished = false;
    };

    explicit DesktopImpl(Display* d) : display_(d) {
        screen_ = DefaultScreen(d);
        root_ = RootWindow(d, screen_);
        int event = 0, error = 0, major = 2, minor = 2;
        if (!XQueryExtension(d, "XInputExtension", &xi_opcode_, &event, &error) ||
            XIQueryVersion(d, &major, &minor) != Success)
            xi_opcode_ = -1;
        XVisualInfo wanted{};
        if (XMatchVisualInfo(d, screen_, 32, TrueColor, &wanted))
            argb_ = wanted.visual;
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
            wake_[0] = wake_[1] = -1;
        XSetIOErrorExitHandler(d, &DesktopImpl::OnIoError, this);
        thread_ = std::thread([this] { Loop(); });
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return started_; });
    }

    static void OnIoError(Display*, void* self) {
        // The server went away: the thread ends instead of the process.
        auto* desktop = static_cast<DesktopImpl*>(self);
        std::lock_guard<std::mutex> lock(desktop->mutex_);
        desktop->broken_ = true;
        desktop->cv_.notify_all();
    }

    void wake() {
        const char c = 1;
        if (wake_[1] >= 0)
            (void)!write(wake_[1], &c, 1);
    }

    void Loop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            thread_id_ = std::this_thread::get_id();
            started_ = true;
        }
        cv_.notify_all();
        const int xfd = ConnectionNumber(display_);
        for (;;) {
            std::deque<std::shared_ptr<Task>> tasks;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stop_ || broken_)
                    break;
                tasks.swap(tasks_);
            }
            RunTasks(tasks);
            XFlush(display_);
            while (!broken_ && XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                Dispatch(event);
            }
            if (broken_)
                break;
            // A flush also reads what has come in meanwhile into Xlib's queue, where poll cannot
            // see it: wait only while nothing is queued (a key the grab froze the keyboard for
            // lay there until some other event came).
            XFlush(display_);
            if (XEventsQueued(display_, QueuedAlready) > 0)
                continue;
            pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN)) {
                char buf[64];
                while (read(wake_[0], buf, sizeof buf) > 0) {
                }
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        broken_ = true;
        cv_.notify_all();
    }

    void RunTasks(const std::deque<std::shared_ptr<Task>>& tasks) {
        for (auto& task : tasks) {
            task->fn();
            std::lock_guard<std::mutex> lock(mutex_);
            task->finished = true;
        }
        if (!tasks.empty()) {
            XFlush(display_);
            cv_.notify_all();
        }
    }

    void Dispatch(XEvent& event) {
        if (event.type == GenericEvent && event.xcookie.extension == xi_opcode_) {
            if (XGetEventData(display_, &event.xcookie)) {
                if (generic_)
                    generic_(event.xcookie);
                XFreeEventData(display_, &event.xcookie);
            }
            return;
        }
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            if (event.xmapping.request != MappingPointer && mapping_)
                mapping_();
            return;
        }
        auto it = handlers_.find(event.xany.window);
        if (it != handlers_.end()) {
            const auto handler = it->second; // survives its own removal
            (*handler)(event);
        }
    }

    Display* display_;
    int screen_ = 0;
    Window root_ = 0;
    int xi_opcode_ = -1;
    Visual* argb_ = nullptr;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::thread::id thread_id_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Task>> tasks_;
    bool started_ = false;
    bool stop_ = false;
    std::atomic<bool> broken_{false};
    std::map<Window, std::shared_ptr<std::function<void(XEvent&)>>> handlers_;
    std::function<void(XGenericEventCookie&)> generic_;
    std::function<void()> mapping_;
    int error_ = 0; // set and taken on the X thread
    static constexpr size_t kFailedKept = 4096;
    std::vector<unsigned long> failed_; // the same
};

std::mutex g_open_mutex;

// Closes the connection when the library goes.
struct Closer {
    ~Closer() {
        std::lock_guard<std::mutex> lock(g_open_mutex);
        delete g_desktop;
        g_desktop = nullptr;
    }
} g_closer;

} // namespace

Desktop* Desktop::Get() {
    std::lock_guard<std::mutex> lock(g_open_mutex);
    if (!g_desktop) {
        g_desktop = DesktopImpl::Open();
        if (g_desktop) {
            XErrorHandler previous = XSetErrorHandler(&DesktopImpl::OnError);
            if (previous != &DesktopImpl::OnError)
                g_previous_errors = previous;
        }
    }
    return g_desktop;
}

} // namespace slateo_x
