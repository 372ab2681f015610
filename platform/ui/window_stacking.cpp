#include <platform/ui/window_stacking.h>

#include "window_focus.h"

#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <vector>

namespace ui {
namespace {

// The owner is on the screen now. A window manager that took the window in before it did not
// know the owner then: told again (it reads the owner afresh), it keeps the window above it from
// now on; and the window is raised over the owner, which came over it.
gboolean OnOwnerMapped(GtkWidget* owner, GdkEvent*, gpointer data) {
    auto* window = static_cast<wxWeakRef<wxTopLevelWindow>*>(data);
    if (*window && !(*window)->IsBeingDeleted() && (*window)->IsShown()) {
        auto* widget = static_cast<GtkWidget*>((*window)->GetHandle());
        GdkWindow* shown = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
        if (shown != nullptr)
            gdk_window_set_transient_for(shown, gtk_widget_get_window(owner));
        (*window)->Raise();
    }
    g_signal_handlers_disconnect_by_func(owner, reinterpret_cast<gpointer>(OnOwnerMapped), data);
    return FALSE;
}

gboolean OnMappedFocus(GtkWidget* widget, GdkEvent*, gpointer) {
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(OnMappedFocus),
                                         nullptr);
    detail::FocusWindow(widget);
    return FALSE;
}

// Raises the shown windows made transient for `owner` (a panel, its tool bars) over it, and
// theirs over them. A window manager keeps them above their owner; with none, nothing does.
void RaiseOwnWindows(GtkWidget* owner) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        auto* window = static_cast<GtkWidget*>(item->data);
        if (window == owner ||
            gtk_window_get_transient_for(GTK_WINDOW(window)) != GTK_WINDOW(owner) ||
            !gtk_widget_get_mapped(window))
            continue;
        gdk_window_raise(gtk_widget_get_window(window));
        RaiseOwnWindows(window);
    }
    g_list_free(windows);
}

void PlaceOverOwner(wxTopLevelWindow* window) {
    wxWindow* owner =
        window->GetParent() != nullptr ? wxGetTopLevelParent(window->GetParent()) : nullptr;
    if (owner == nullptr)
        return;
    const wxRect over = owner->GetScreenRect();
    const wxSize size = window->GetSize();
    window->Move(over.x + (over.width - size.x) / 2, over.y + (over.height - size.y) / 2);
}

} // namespace

void HideInPlace(wxTopLevelWindow* window) {
    if (window == nullptr)
        return;
    auto* widget = static_cast<GtkWidget*>(window->GetHandle());
    GdkWindow* shown = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
    if (shown != nullptr && gtk_widget_get_mapped(widget)) {
        // The outer corner, of the manager's frame where there is one, as the toolkit counts it.
        wxPoint stands;
        gdk_window_get_root_origin(shown, &stands.x, &stands.y);
        if (stands != window->GetPosition())
            window->Move(stands);
    }
    window->Hide();
}

void ShowAboveOwner(wxTopLevelWindow* window, wxTopLevelWindow* owner) {
    if (window == nullptr || owner == nullptr)
        return;
    GtkWidget* above = static_cast<GtkWidget*>(owner->GetHandle());
    GdkWindow* shown = above != nullptr ? gtk_widget_get_window(above) : nullptr;
    HideInPlace(window);
    window->Show();
    if (shown == nullptr || !(gdk_window_get_state(shown) & GDK_WINDOW_STATE_WITHDRAWN))
        return;
    g_signal_connect_data(
        above, "map-event", G_CALLBACK(OnOwnerMapped), new wxWeakRef<wxTopLevelWindow>(window),
        [](gpointer data, GClosure*) { delete static_cast<wxWeakRef<wxTopLevelWindow>*>(data); },
        GConnectFlags(0));
}

bool IsUnderPointer(wxWindow* window) {
    auto* widget = window != nullptr ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
    if (widget == nullptr || !gtk_widget_get_mapped(widget))
        return false;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    // The X server's answer: the topmost window under the pointer, null for another program's.
    GdkWindow* under =
        pointer != nullptr ? gdk_device_get_window_at_position(pointer, nullptr, nullptr) : nullptr;
    if (under == nullptr)
        return false;
    gpointer owner = nullptr;
    gdk_window_get_user_data(under, &owner);
    auto* found = static_cast<GtkWidget*>(owner);
    return found != nullptr && (found == widget || gtk_widget_is_ancestor(found, widget));
}

void PaintUncovered() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr)
        return;
    // The server has done what it was asked and sent its exposures; taken from the connection,
    // they mark what is to be painted (and a video window redraws its frame). The events they
    // bring along go back to the queue, in their order, for the loop.
    gdk_display_sync(display);
    std::vector<GdkEvent*> queued;
    while (GdkEvent* event = gdk_display_get_event(display))
        queued.push_back(event);
    for (GdkEvent* event : queued) {
        gdk_display_put_event(display, event);
        gdk_event_free(event);
    }
    for (wxWindow* window : wxTopLevelWindows)
        if (window->IsShownOnScreen())
            window->Update();
}

void CentreOverOwner(wxTopLevelWindow* window) {
    if (window == nullptr)
        return;
    PlaceOverOwner(window);
    // A window manager may place the window where it likes as it maps it (openbox put a dialog
    // at the screen's edge now and then): once shown, with its frame known, it is placed again.
    window->Bind(wxEVT_SHOW, [window](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown())
            window->CallAfter([window] { PlaceOverOwner(window); });
    });
}

detail::XKeyboard detail::XKeyboardOf(GdkWindow* window) {
    if (window == nullptr || !GDK_IS_X11_WINDOW(window))
        return XKeyboard::Elsewhere;
    Display* x = GDK_WINDOW_XDISPLAY(window);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    const Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(window)));
    if (focus == None || focus == PointerRoot || focus == root)
        return XKeyboard::Nowhere;
    GdkDisplay* display = gdk_window_get_display(window);
    gdk_x11_display_error_trap_push(display);
    bool inside = false;
    while (!inside) {
        inside = focus == GDK_WINDOW_XID(window);
        Window top = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (inside || !XQueryTree(x, focus, &top, &parent, &children, &count))
            break;
        if (children != nullptr)
            XFree(children);
        if (parent == None || parent == top)
            break;
        focus = parent;
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return inside ? XKeyboard::Inside : XKeyboard::Elsewhere;
}

bool HasXKeyboard(wxWindow* window) {
    auto* widget = window != nullptr ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
    GdkWindow* shown = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
    return shown != nullptr && detail::XKeyboardOf(shown) == detail::XKeyboard::Inside;
}

void detail::FocusWindow(GtkWidget* widget) {
    GdkWindow* shown = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
    if (shown == nullptr || !GTK_IS_WINDOW(widget) || !GDK_IS_X11_WINDOW(shown))
        return;
    gtk_window_present_with_time(GTK_WINDOW(widget), gdk_x11_get_server_time(shown));
    // Raised by the program itself, the window went over its own windows too.
    if (!gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(shown),
                                             gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW")))
        RaiseOwnWindows(widget);
}

void GiveKeyboard(wxTopLevelWindow* window) {
    GtkWidget* widget = window != nullptr ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
    if (widget == nullptr || !GTK_IS_WINDOW(widget) || !window->IsShown())
        return;
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(OnMappedFocus),
                                         nullptr);
    if (gtk_widget_get_mapped(widget))
        detail::FocusWindow(widget);
    else
        // Shown but not yet on the screen (a window manager maps it a moment later).
        g_signal_connect(widget, "map-event", G_CALLBACK(OnMappedFocus), nullptr);
}

bool HasKeyboardControl(wxTopLevelWindow* window) {
    GtkWidget* widget = window != nullptr ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
    return widget != nullptr && GTK_IS_WINDOW(widget) &&
           gtk_window_get_focus(GTK_WINDOW(widget)) != nullptr;
}

namespace {

// The innermost of `window` and its descendants whose widget is `focus` or holds it.
wxWindow* innermostHolding(wxWindow* window, GtkWidget* focus) {
    auto* widget = static_cast<GtkWidget*>(window->GetHandle());
    if (widget == nullptr || (widget != focus && !gtk_widget_is_ancestor(focus, widget)))
        return nullptr;
    for (wxWindow* child : window->GetChildren())
        if (wxWindow* inner = innermostHolding(child, focus))
            return inner;
    return window;
}

} // namespace

wxWindow* KeyboardControlOf(wxTopLevelWindow* window) {
    GtkWidget* widget = window != nullptr ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
    if (widget == nullptr || !GTK_IS_WINDOW(widget))
        return nullptr;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
    if (focus == nullptr)
        return nullptr;
    for (wxWindow* child : window->GetChildren())
        if (!child->IsTopLevel())
            if (wxWindow* inner = innermostHolding(child, focus))
                return inner;
    return nullptr;
}

bool MenuShown() {
    GList* windows = gtk_window_list_toplevels();
    bool shown = false;
    for (GList* item = windows; item != nullptr && !shown; item = item->next) {
        // A menu is shown in a pop-up window of its own, the menu its only child.
        GtkWidget* window = static_cast<GtkWidget*>(item->data);
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        shown = child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_mapped(window);
    }
    g_list_free(windows);
    return shown;
}

void SetCoversMonitor(wxTopLevelWindow* window, bool covers) {
    GtkWidget* widget = window != nullptr ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
    if (widget == nullptr || !GTK_IS_WINDOW(widget))
        return;
    if (covers)
        gtk_window_fullscreen(GTK_WINDOW(widget));
    else
        gtk_window_unfullscreen(GTK_WINDOW(widget));
}

} // namespace ui
