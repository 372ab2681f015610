// Display metrics from the toolkit; the window-manager check and the native window id need GDK,
// which only this layer includes.

#include <platform/ui/metrics.h>
#include <platform/ui/wx_dib.h>
#include <platform/ui/wx_window.h>

#include <wx/display.h>
#include <wx/settings.h>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <map>
#include <mutex>
#include <vector>

namespace ui {
namespace {

std::mutex overrides_mutex;
std::map<int, int> overrides;

RECT rect_of(const wxRect& r) {
    return RECT{r.x, r.y, r.x + r.width, r.y + r.height};
}

bool window_manager_running() {
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr || !GDK_IS_X11_SCREEN(screen))
        return false;
    const char* name = gdk_x11_screen_get_window_manager_name(screen);
    return name != nullptr && g_strcmp0(name, "unknown") != 0;
}

int frame_width() {
    if (!window_manager_running())
        return 0;
    int width = wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_X);
    return width > 0 ? width : 0;
}

wxRect virtual_screen() {
    wxRect all;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
        all = i == 0 ? wxDisplay(i).GetGeometry() : all.Union(wxDisplay(i).GetGeometry());
    return all;
}

int measured(int index) {
    switch (index) {
    case SM_CXSCREEN:
        return wxDisplay(0u).GetGeometry().width;
    case SM_CYSCREEN:
        return wxDisplay(0u).GetGeometry().height;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return frame_width();
    case SM_XVIRTUALSCREEN:
        return virtual_screen().x;
    case SM_YVIRTUALSCREEN:
        return virtual_screen().y;
    case SM_CXVIRTUALSCREEN:
        return virtual_screen().width;
    case SM_CYVIRTUALSCREEN:
        return virtual_screen().height;
    case SM_CMONITORS:
        return int(wxDisplay::GetCount());
    case SM_SAMEDISPLAYFORMAT: {
        for (unsigned i = 1; i < wxDisplay::GetCount(); ++i)
            if (wxDisplay(i).GetCurrentMode().GetDepth() !=
                wxDisplay(0u).GetCurrentMode().GetDepth())
                return 0;
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace

int GetSystemMetrics(int index) {
    {
        std::lock_guard lock(overrides_mutex);
        if (auto it = overrides.find(index); it != overrides.end())
            return it->second;
    }
    return measured(index);
}

void OverrideSystemMetric(int index, int value) {
    std::lock_guard lock(overrides_mutex);
    overrides[index] = value;
}

void ClearSystemMetricOverrides() {
    std::lock_guard lock(overrides_mutex);
    overrides.clear();
}

std::vector<MonitorInfo> EnumerateMonitors() {
    std::vector<MonitorInfo> monitors;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
        wxDisplay display(i);
        MonitorInfo info;
        info.rcMonitor = rect_of(display.GetGeometry());
        info.rcWork = rect_of(display.GetClientArea());
        info.dwFlags = display.IsPrimary() ? MONITORINFOF_PRIMARY : 0;
        info.szDevice = display.GetName().ToStdString();
        if (info.szDevice.empty())
            info.szDevice = "DISPLAY" + std::to_string(i + 1);
        monitors.push_back(info);
    }
    return monitors;
}

int DisplayBitsPerPixel() {
    if (int depth = wxDisplay(0u).GetCurrentMode().GetDepth(); depth > 0)
        return depth;
    GdkScreen* screen = gdk_screen_get_default();
    return screen != nullptr ? gdk_visual_get_depth(gdk_screen_get_system_visual(screen)) : 0;
}

int DisplayRefreshRate() {
    return wxDisplay(0u).GetCurrentMode().refresh;
}

uint64_t GetNativeWindowId(HWND handle) {
    wxWindow* window = WindowFromHandle(handle);
    if (window == nullptr || window->GetHandle() == nullptr)
        return 0;
    gtk_widget_realize(window->GetHandle());
    GdkWindow* drawing = window->GTKGetDrawingWindow();
    if (drawing == nullptr)
        drawing = gtk_widget_get_window(window->GetHandle());
    if (drawing == nullptr || !GDK_IS_X11_WINDOW(drawing))
        return 0;
    // Video is drawn by another client into this window, so it must be a real X window.
    if (!gdk_window_ensure_native(drawing))
        return 0;
    const uint64_t id = uint64_t(gdk_x11_window_get_xid(drawing));
    // The other client uses its own connection: the window must exist on the server first.
    gdk_display_sync(gdk_window_get_display(drawing));
    return id;
}

} // namespace ui

namespace ui {

// The toolkit's own shaping cuts only the client area's drawing window, which GTK 3 draws itself
// and the server never cuts; the top-level X window is cut here with the SHAPE extension.
bool SetColourKeyShape(wxTopLevelWindow* window, const Dib& picture, COLORREF key) {
    if (window == nullptr || window->GetHandle() == nullptr)
        return false;
    gtk_widget_realize(window->GetHandle());
    GdkWindow* top = gtk_widget_get_window(window->GetHandle());
    if (top == nullptr || !GDK_IS_X11_WINDOW(top))
        return false;
    Display* display = gdk_x11_display_get_xdisplay(gdk_window_get_display(top));
    int event_base = 0, error_base = 0;
    if (!XShapeQueryExtension(display, &event_base, &error_base))
        return false;
    std::vector<XRectangle> rectangles;
    const wxPoint offset = window->GetClientAreaOrigin();
    for (wxRegionIterator it(RegionFromDib(picture, key)); it; ++it)
        rectangles.push_back(XRectangle{short(it.GetX() + offset.x), short(it.GetY() + offset.y),
                                        static_cast<unsigned short>(it.GetW()),
                                        static_cast<unsigned short>(it.GetH())});
    const Window xid = gdk_x11_window_get_xid(top);
    for (int kind : {ShapeBounding, ShapeInput})
        XShapeCombineRectangles(display, xid, kind, 0, 0, rectangles.data(), int(rectangles.size()),
                                ShapeSet, Unsorted);
    XSync(display, False);
    return true;
}

} // namespace ui
