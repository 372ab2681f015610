#include "shown_tool_tip.h"

#include <gtk/gtk.h>

namespace test_support {

wxRect ShownToolTip() {
    wxRect shown;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        auto* window = static_cast<GtkWidget*>(item->data);
        if (!gtk_widget_get_mapped(window) ||
            gtk_window_get_window_type(GTK_WINDOW(window)) != GTK_WINDOW_POPUP)
            continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (child != nullptr && GTK_IS_MENU(child))
            continue;
        GdkWindow* on = gtk_widget_get_window(window);
        int x = 0, y = 0;
        gdk_window_get_origin(on, &x, &y);
        shown = wxRect(x, y, gdk_window_get_width(on), gdk_window_get_height(on));
    }
    g_list_free(windows);
    return shown;
}

} // namespace test_support
