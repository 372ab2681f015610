// The video window of a renderer: a child X window of the owner window that selects no pointer or
// key input, so the mouse over the picture reaches the owner, and the part of the video rectangle
// inside the owner cropped and scaled to it before it reaches the sink (which itself never scales).
#pragma once

#include <platform/media/dshow.h>

#include <gdk/gdk.h>
#include <gst/gst.h>

#include <atomic>
#include <mutex>

namespace media {

class VideoWindow {
public:
    VideoWindow() = default;
    ~VideoWindow();
    VideoWindow(const VideoWindow&) = delete;
    VideoWindow& operator=(const VideoWindow&) = delete;

    HRESULT SetOwner(HWND owner);
    HRESULT GetOwner(OAHWND* owner) const;
    HRESULT SetStyle(LONG style);
    HRESULT GetStyle(LONG* style) const;
    HRESULT SetDrain(OAHWND drain);
    HRESULT GetDrain(OAHWND* drain) const;
    HRESULT SetVisible(bool visible);
    HRESULT GetVisible(LONG* visible) const;
    HRESULT SetPosition(LONG left, LONG top, LONG width, LONG height);
    HRESULT GetPosition(LONG* left, LONG* top, LONG* width, LONG* height) const;

    // The sink the renderer should end in: an X image sink drawing into the child window, or,
    // without an owner, one that shows nothing.
    GstElement* MakeSink();
    // The elements that crop and size the frames; null to let go of them.
    void Attach(GstElement* crop, GstElement* size);
    // The sink stopped and left the renderer.
    void Detach();
    // Size of the frames reaching the renderer (any thread).
    void SetFrameSize(int width, int height);

private:
    void Apply();       // the child window's place (user-interface thread)
    void ApplyStream(); // crop and size, from the stored geometry (any thread; under mutex_)
    // Sets the staged crop and size on the elements; only between frames (or before they run).
    void SetStreamElements();
    static GstPadProbeReturn OnFrame(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    // The toolkit's X events, looked at for the child's exposures (user-interface thread).
    static GdkFilterReturn OnXEvent(GdkXEvent* xevent, GdkEvent* event, gpointer data);

    mutable std::mutex mutex_;
    HWND owner_ = nullptr;
    unsigned long child_ = 0; // X window
    void* display_ = nullptr; // X display of the toolkit
    LONG style_ = 0;
    OAHWND drain_ = 0;
    bool visible_ = true;
    LONG left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    // The visible part, in the owner and in the rectangle.
    int vis_x_ = 0, vis_y_ = 0, vis_w_ = 0, vis_h_ = 0;
    int frame_w_ = 0, frame_h_ = 0;
    GstElement* crop_ = nullptr;
    GstElement* size_ = nullptr;
    GstElement* watched_ = nullptr; // the crop element whose frames set the staged values
    // Crop and size waiting for the next frame.
    struct StreamShape {
        int left = 0, right = 0, top = 0, bottom = 0, width = 0, height = 0;
    };
    StreamShape staged_;
    std::atomic<bool> has_staged_{false}; // read without the lock on every frame
    GstElement* sink_ = nullptr;          // the running X sink, one reference
    unsigned long retired_ = 0;           // a window the running sink still draws into
    bool filtering_ = false;              // OnXEvent looks at the toolkit's events
};

} // namespace media
