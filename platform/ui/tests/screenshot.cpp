#include "screenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace test_support {

wxImage Screenshot(wxWindow* window) {
    return Screenshot(wxRect(window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize()));
}

wxImage Screenshot(const wxRect& area) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XSync(display, False);
    // Only what lies on the screen can be read.
    const wxRect shown = area.Intersect(wxRect(0, 0, DisplayWidth(display, DefaultScreen(display)),
                                               DisplayHeight(display, DefaultScreen(display))));
    const wxPoint at = shown.GetPosition();
    const wxSize size = shown.GetSize();
    if (size.x <= 0 || size.y <= 0)
        return wxImage();
    XImage* image = XGetImage(display, DefaultRootWindow(display), at.x, at.y, unsigned(size.x),
                              unsigned(size.y), AllPlanes, ZPixmap);
    if (!image)
        return wxImage();
    wxImage shot(size.x, size.y);
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            shot.SetRGB(x, y, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        }
    XDestroyImage(image);
    return shot;
}

} // namespace test_support
