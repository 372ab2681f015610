#include <platform/media/x_error_handlers.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using SetHandler = XErrorHandler (*)(XErrorHandler);

std::mutex g_mutex;
// The main thread, once the program said which it is (no thread's id until then, when every
// thread counts as main).
std::thread::id g_main;
// What Xlib itself has installed (our dispatcher, once anyone set a handler), its own default
// from before, and the handler the main thread asked for.
bool g_installed = false;
XErrorHandler g_xlib_default = nullptr;
std::atomic<XErrorHandler> g_process{nullptr};

// A handler that another thread set for itself.
thread_local XErrorHandler t_handler = nullptr;

SetHandler XlibSet() {
    static const auto set = reinterpret_cast<SetHandler>(dlsym(RTLD_NEXT, "XSetErrorHandler"));
    return set;
}

int Dispatch(Display* display, XErrorEvent* error) {
    XErrorHandler handler = t_handler ? t_handler : g_process.load();
    return handler ? handler(display, error) : 0;
}

// Asked with g_mutex held.
bool OnMainThread() {
    return g_main == std::thread::id() || std::this_thread::get_id() == g_main;
}

} // namespace

namespace media {

void KeepXErrorHandlersToTheirThreads() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_main = std::this_thread::get_id();
}

} // namespace media

extern "C" PLATFORM_X_ERRORS_API XErrorHandler XSetErrorHandler(XErrorHandler handler) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const SetHandler xlib_set = XlibSet();
    if (!xlib_set)
        return nullptr;
    if (!g_installed) {
        g_xlib_default = xlib_set(&Dispatch);
        g_process = g_xlib_default;
        g_installed = true;
    }
    // As in Xlib, no handler means its default one.
    if (!handler)
        handler = g_xlib_default;
    if (OnMainThread())
        return handler == &Dispatch ? g_process.load() : g_process.exchange(handler);
    // Another thread sees the process's handler as the dispatcher; setting that back (what a
    // library does when it restores the handler it found) ends the thread's own.
    XErrorHandler previous = t_handler ? t_handler : &Dispatch;
    t_handler = handler == &Dispatch ? nullptr : handler;
    return previous;
}
