// The X server's side of the test's windows, for tests that ask the server itself.
#pragma once

#include <wx/window.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

// After the toolkit's headers: Xlib's macros name some of their types.
#include <X11/Xlib.h>

namespace test_support {

inline Display* XDisplay() {
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

// None while the window is not realised.
inline Window XWindow(wxWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(static_cast<GtkWidget*>(window->GetHandle()));
    return gdk != nullptr ? GDK_WINDOW_XID(gdk) : None;
}

} // namespace test_support
