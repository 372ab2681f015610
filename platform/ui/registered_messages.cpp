// Registered messages arrive from other programs as X client messages. One GDK filter of the
// process looks at every client message before the toolkit does; those addressed to an X window
// handed out by NativeWindowId with the atom of a registered name are posted to its window.

#include <platform/ui/messages.h>
#include <platform/ui/registered_messages.h>
#include <platform/ui/wx_window.h>

#include "window_registry.h"

#include <wx/window.h>

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>

#include <map>
#include <mutex>

namespace ui {
namespace {

constexpr UINT kFirstRegisteredMessage = 0xC000;

struct Registered {
    std::mutex mutex;
    std::map<std::string, UINT> by_name;
    std::map<Atom, UINT> by_atom;
    std::map<unsigned long, uint64_t> windows; // X window id -> handle number
    bool filter_installed = false;
};

Registered& registered() {
    static Registered* r = new Registered; // outlives every window
    return *r;
}

Display* x_display() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display))
        return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
}

GdkFilterReturn client_message_filter(GdkXEvent* native, GdkEvent*, gpointer) {
    auto* event = static_cast<XEvent*>(native);
    if (event->type != ClientMessage)
        return GDK_FILTER_CONTINUE;
    Registered& r = registered();
    UINT message = 0;
    uint64_t target = 0;
    {
        std::lock_guard lock(r.mutex);
        auto m = r.by_atom.find(event->xclient.message_type);
        auto w = r.windows.find(event->xclient.window);
        if (m == r.by_atom.end() || w == r.windows.end())
            return GDK_FILTER_CONTINUE;
        message = m->second;
        target = w->second;
    }
    // Posted, not run here: the handler may open windows or pump events itself.
    PostMessage(detail::HandleFromId(target), message, WPARAM(event->xclient.data.l[0]),
                LPARAM(event->xclient.data.l[1]));
    return GDK_FILTER_REMOVE;
}

} // namespace

UINT RegisterWindowMessage(const std::string& name) {
    if (name.empty())
        return 0;
    Registered& r = registered();
    std::lock_guard lock(r.mutex);
    if (auto it = r.by_name.find(name); it != r.by_name.end())
        return it->second;
    Display* display = x_display();
    if (display == nullptr)
        return 0;
    const Atom atom = XInternAtom(display, name.c_str(), False);
    if (atom == None)
        return 0;
    const UINT number = kFirstRegisteredMessage + UINT(r.by_name.size());
    r.by_name.emplace(name, number);
    r.by_atom.emplace(atom, number);
    return number;
}

unsigned long NativeWindowId(wxWindow* window) {
    if (window == nullptr || x_display() == nullptr)
        return 0;
    GdkWindow* gdk_window = window->GTKGetDrawingWindow();
    if (gdk_window == nullptr) {
        GtkWidget* widget = window->GetHandle();
        gdk_window = widget ? gtk_widget_get_window(widget) : nullptr;
    }
    if (gdk_window == nullptr || !gdk_window_ensure_native(gdk_window))
        return 0;
    const unsigned long xid = gdk_x11_window_get_xid(gdk_window);
    // The window must exist on the server before another program is told its id.
    gdk_display_sync(gdk_window_get_display(gdk_window));
    const uint64_t handle = detail::IdOf(HandleOf(window));
    Registered& r = registered();
    bool install = false;
    {
        std::lock_guard lock(r.mutex);
        r.windows[xid] = handle;
        install = !r.filter_installed;
        r.filter_installed = true;
    }
    if (install) {
        gdk_window_add_filter(nullptr, client_message_filter, nullptr);
        detail::AddWindowGoneListener([](uint64_t id) {
            Registered& r = registered();
            std::lock_guard lock(r.mutex);
            std::erase_if(r.windows, [id](const auto& w) { return w.second == id; });
        });
    }
    return xid;
}

} // namespace ui
