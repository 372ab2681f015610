#include "video_window.h"

#include <platform/ui/wx_window.h>

#include <gst/video/videooverlay.h>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>

namespace media {

namespace {

// The owner may have gone first, taking our window with it: no X error is fatal here.
void DestroyChild(void* display, unsigned long window) {
    if (!display || !window)
        return;
    auto* x = static_cast<Display*>(display);
    GdkDisplay* gdk = gdk_x11_lookup_xdisplay(x);
    if (gdk)
        gdk_x11_display_error_trap_push(gdk);
    XDestroyWindow(x, window);
    XFlush(x);
    if (gdk)
        gdk_x11_display_error_trap_pop_ignored(gdk);
}

} // namespace

VideoWindow::~VideoWindow() {
    Detach();
    SetOwner(nullptr);
    DestroyChild(display_, retired_);
}

// The server clears a part of the child that was covered (by a menu, a tooltip, another window)
// and uncovered again; the sink draws its last frame there again only when told, and a paused
// stream sends no new frame that would.
GdkFilterReturn VideoWindow::OnXEvent(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* event = static_cast<XEvent*>(xevent);
    if (event->type != Expose)
        return GDK_FILTER_CONTINUE;
    auto* self = static_cast<VideoWindow*>(data);
    std::lock_guard hold(self->mutex_);
    if (!self->child_ || event->xexpose.window != self->child_)
        return GDK_FILTER_CONTINUE;
    // The last of a row of exposed rectangles: the whole frame once for all of them.
    if (event->xexpose.count == 0 && self->sink_)
        gst_video_overlay_expose(GST_VIDEO_OVERLAY(self->sink_));
    return GDK_FILTER_REMOVE;
}

HRESULT VideoWindow::SetOwner(HWND owner) {
    Window child = 0;
    Display* display = nullptr;
    wxWindow* window = nullptr;
    if (owner) {
        window = ui::WindowFromHandle(owner);
        if (!window)
            return E_INVALIDARG;
        GtkWidget* widget = window->GetHandle();
        if (!widget)
            return E_FAIL;
        gtk_widget_realize(widget);
        GdkWindow* gdk = window->GTKGetDrawingWindow();
        if (!gdk)
            gdk = gtk_widget_get_window(widget);
        if (!gdk || !GDK_IS_X11_WINDOW(gdk))
            return E_FAIL;
        // The owner needs its own X window to be a parent of ours.
        if (!gdk_window_ensure_native(gdk))
            return E_FAIL;
        display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
        // No pointer or key input is selected on the child, so those events over it go to the
        // owner; only its exposures come to us.
        child = XCreateSimpleWindow(display, GDK_WINDOW_XID(gdk), 0, 0, 1, 1, 0, 0,
                                    BlackPixel(display, DefaultScreen(display)));
        if (!child)
            return E_FAIL;
        XSelectInput(display, child, ExposureMask);
        XSync(display, False);
        if (!filtering_) {
            gdk_window_add_filter(nullptr, &VideoWindow::OnXEvent, this);
            filtering_ = true;
        }
    } else if (filtering_) {
        gdk_window_remove_filter(nullptr, &VideoWindow::OnXEvent, this);
        filtering_ = false;
    }
    std::lock_guard hold(mutex_);
    const unsigned long old = child_;
    void* old_display = display_;
    owner_ = owner;
    child_ = child;
    if (display)
        display_ = display;
    if (window && (width_ == 0 || height_ == 0)) {
        const wxSize client = window->GetClientSize();
        width_ = client.GetWidth();
        height_ = client.GetHeight();
    }
    Apply(); // the new window in place before the sink looks at it
    if (sink_ && old) {
        if (child) {
            // A running sink moves to the new window before the old one goes.
            gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink_), child);
            DestroyChild(old_display, old);
        } else {
            // Without a new window the running sink keeps drawing into the old, hidden one,
            // which goes with the sink.
            auto* x = static_cast<Display*>(old_display);
            XUnmapWindow(x, old);
            XFlush(x);
            DestroyChild(old_display, retired_);
            retired_ = old;
        }
    } else {
        DestroyChild(old_display, old);
    }
    return S_OK;
}

HRESULT VideoWindow::GetOwner(OAHWND* owner) const {
    std::lock_guard hold(mutex_);
    *owner = reinterpret_cast<OAHWND>(owner_);
    return S_OK;
}

HRESULT VideoWindow::SetStyle(LONG style) {
    std::lock_guard hold(mutex_);
    // Kept for the asking: the window is always a child, shown through put_Visible.
    style_ = style;
    return S_OK;
}

HRESULT VideoWindow::GetStyle(LONG* style) const {
    std::lock_guard hold(mutex_);
    *style = style_;
    return S_OK;
}

HRESULT VideoWindow::SetDrain(OAHWND drain) {
    std::lock_guard hold(mutex_);
    drain_ = drain;
    return S_OK;
}

HRESULT VideoWindow::GetDrain(OAHWND* drain) const {
    std::lock_guard hold(mutex_);
    *drain = drain_;
    return S_OK;
}

HRESULT VideoWindow::SetVisible(bool visible) {
    std::lock_guard hold(mutex_);
    visible_ = visible;
    Apply();
    return S_OK;
}

HRESULT VideoWindow::GetVisible(LONG* visible) const {
    std::lock_guard hold(mutex_);
    *visible = visible_ ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT VideoWindow::SetPosition(LONG left, LONG top, LONG width, LONG height) {
    if (width < 0 || height < 0)
        return E_INVALIDARG;
    std::lock_guard hold(mutex_);
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    Apply();
    return S_OK;
}

HRESULT VideoWindow::GetPosition(LONG* left, LONG* top, LONG* width, LONG* height) const {
    std::lock_guard hold(mutex_);
    *left = left_;
    *top = top_;
    *width = width_;
    *height = height_;
    return S_OK;
}

void VideoWindow::Apply() {
    int owner_w = 0, owner_h = 0;
    if (wxWindow* window = owner_ ? ui::WindowFromHandle(owner_) : nullptr) {
        const wxSize client = window->GetClientSize();
        owner_w = client.GetWidth();
        owner_h = client.GetHeight();
    }
    const long x0 = std::max<long>(left_, 0), y0 = std::max<long>(top_, 0);
    const long x1 = std::min<long>(long(left_) + width_, owner_w);
    const long y1 = std::min<long>(long(top_) + height_, owner_h);
    vis_x_ = int(x0);
    vis_y_ = int(y0);
    vis_w_ = int(std::max<long>(x1 - x0, 0));
    vis_h_ = int(std::max<long>(y1 - y0, 0));
    if (child_ && display_) {
        auto* display = static_cast<Display*>(display_);
        GdkDisplay* gdk = gdk_x11_lookup_xdisplay(display);
        if (gdk)
            gdk_x11_display_error_trap_push(gdk);
        if (visible_ && vis_w_ > 0 && vis_h_ > 0) {
            XMoveResizeWindow(display, child_, vis_x_, vis_y_, unsigned(vis_w_), unsigned(vis_h_));
            XMapRaised(display, child_);
        } else {
            XUnmapWindow(display, child_);
        }
        // Synchronised, not only flushed: the sink asks the server for its window's size on
        // a connection of its own, and must see the new one.
        XSync(display, False);
        if (gdk)
            gdk_x11_display_error_trap_pop_ignored(gdk);
        // The sink reads its window's size only when told.
        if (sink_)
            gst_video_overlay_expose(GST_VIDEO_OVERLAY(sink_));
    }
    ApplyStream();
}

void VideoWindow::ApplyStream() {
    if (!crop_ || !size_ || frame_w_ <= 0 || frame_h_ <= 0 || width_ <= 0 || height_ <= 0 ||
        vis_w_ <= 0 || vis_h_ <= 0)
        return;
    // The frame stretched over the whole rectangle; only what falls inside the owner is kept.
    auto part = [](long from, long span, int frame) {
        return int(std::clamp<long>(from * frame / span, 0, frame));
    };
    int left = part(vis_x_ - left_, width_, frame_w_);
    int right = part(long(left_) + width_ - (vis_x_ + vis_w_), width_, frame_w_);
    int top = part(vis_y_ - top_, height_, frame_h_);
    int bottom = part(long(top_) + height_ - (vis_y_ + vis_h_), height_, frame_h_);
    // At least one pixel of the frame stays.
    if (left + right >= frame_w_)
        right = std::max(frame_w_ - left - 1, 0);
    if (top + bottom >= frame_h_)
        bottom = std::max(frame_h_ - top - 1, 0);
    // The crop element reads its values while it copies a frame, for the size it agreed on
    // before: changed from another thread in between, it reads past the frame. So the values
    // wait for the streaming thread, which sets them before the next frame goes in.
    staged_ = {left, right, top, bottom, vis_w_, vis_h_};
    has_staged_ = true;
}

void VideoWindow::SetStreamElements() {
    if (!has_staged_ || !crop_ || !size_)
        return;
    has_staged_ = false;
    const StreamShape& s = staged_;
    g_object_set(crop_, "left", s.left, "right", s.right, "top", s.top, "bottom", s.bottom,
                 nullptr);
    GstCaps* caps =
        gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, s.width, "height", G_TYPE_INT,
                            s.height, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    g_object_set(size_, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

GstPadProbeReturn VideoWindow::OnFrame(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* self = static_cast<VideoWindow*>(data);
    if (!self->has_staged_)
        return GST_PAD_PROBE_OK; // most frames: nothing waits
    std::lock_guard hold(self->mutex_);
    self->SetStreamElements();
    return GST_PAD_PROBE_OK;
}

GstElement* VideoWindow::MakeSink() {
    std::lock_guard hold(mutex_);
    if (!child_) {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        return sink;
    }
    GstElement* sink = gst_element_factory_make("ximagesink", nullptr);
    if (!sink)
        return nullptr;
    const char* name = DisplayString(static_cast<Display*>(display_));
    g_object_set(sink, "display", name, "handle-events", FALSE, "sync", FALSE, "force-aspect-ratio",
                 FALSE, nullptr);
    gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), child_);
    sink_ = GST_ELEMENT(gst_object_ref(sink));
    return sink;
}

void VideoWindow::Attach(GstElement* crop, GstElement* size) {
    std::lock_guard hold(mutex_);
    crop_ = crop;
    size_ = size;
    if (crop && crop != watched_) {
        // The probe lives as long as the element, which its renderer keeps with this window.
        GstPad* in = gst_element_get_static_pad(crop, "sink");
        gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, &VideoWindow::OnFrame, this, nullptr);
        gst_object_unref(in);
        watched_ = crop;
    }
    ApplyStream();
    // No frame runs yet: the values go on at once.
    SetStreamElements();
}

void VideoWindow::Detach() {
    std::lock_guard hold(mutex_);
    crop_ = nullptr;
    size_ = nullptr;
    if (sink_)
        gst_object_unref(sink_);
    sink_ = nullptr;
    DestroyChild(display_, retired_);
    retired_ = 0;
}

void VideoWindow::SetFrameSize(int width, int height) {
    std::lock_guard hold(mutex_);
    if (width == frame_w_ && height == frame_h_)
        return;
    frame_w_ = width;
    frame_h_ = height;
    ApplyStream();
}

} // namespace media
