// A live preview paused and run again: the camera's frames come through once more, however long
// the pause was.
#include "capture_devices.h"
#include "media_test_support.h"

#include <platform/media/media.h>

#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 8, kHeight = 4;

// A camera as a device delivers: frames stamped by the device's own clock, which does not stop
// while the graph is paused; the first frame is placed at the running time it arrives at. Each
// frame's first byte counts the frames.
class DeviceClockCamera : public media::CameraFilter {
public:
    DeviceClockCamera() : CameraFilter({}) {
        source_ = Make("appsrc");
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", "width",
                                            G_TYPE_INT, kWidth, "height", G_TYPE_INT, kHeight,
                                            "framerate", GST_TYPE_FRACTION, 25, 1, nullptr);
        g_object_set(source_, "is-live", TRUE, "format", GST_FORMAT_TIME, "caps", caps,
                     "max-buffers", guint64(4), "leaky-type", 2 /* downstream */, nullptr);
        gst_caps_unref(caps);
        GstPad* pad = gst_element_get_static_pad(source_, "src");
        capture()->SetTarget(pad);
        gst_object_unref(pad);
    }
    ~DeviceClockCamera() override { Unprepare(); }

    HRESULT Prepare() override {
        stop_ = false;
        thread_ = std::thread([this] { Deliver(); });
        return S_OK;
    }
    void Unprepare() override {
        {
            std::lock_guard hold(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Deliver() {
        Clock::time_point first;
        GstClockTime anchor = GST_CLOCK_TIME_NONE;
        for (uint8_t n = 1;;) {
            const Clock::time_point at = Clock::now();
            // Anchored once the source runs: a frame placed on the bare clock time while the
            // pipeline starts would be hours ahead and never show. The device's clock counts from
            // that first frame; counted from before, the frame would be ahead by the start.
            if (!GST_CLOCK_TIME_IS_VALID(anchor)) {
                anchor = media::RunningTimeOnceRunning(source_);
                first = at;
            }
            if (GST_CLOCK_TIME_IS_VALID(anchor)) {
                GstBuffer* frame = gst_buffer_new_allocate(nullptr, kWidth * kHeight * 3, nullptr);
                gst_buffer_memset(frame, 0, 0, kWidth * kHeight * 3);
                gst_buffer_memset(frame, 0, n, 1);
                GST_BUFFER_PTS(frame) =
                    anchor + GstClockTime(std::chrono::nanoseconds(at - first).count());
                gst_app_src_push_buffer(GST_APP_SRC(source_), frame);
                n = n == 255 ? 1 : n + 1; // 0 stands for no frame
            }
            std::unique_lock hold(mutex_);
            if (wake_.wait_until(hold, at + std::chrono::milliseconds(40),
                                 [this] { return stop_; }))
                return;
        }
    }

    GstElement* source_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
};

// The count of the grabber's current frame; 0 before there is one.
int CountOf(ISampleGrabber* grabber) {
    LONG size = 0;
    if (grabber->GetCurrentBuffer(&size, nullptr) != S_OK || size <= 0)
        return 0;
    std::vector<uint8_t> bits(size_t(size), 0);
    if (grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(bits.data())) != S_OK)
        return 0;
    // The frame's first row is the DIB's last.
    return bits[size_t(size) - size_t((kWidth * 3 + 3) & ~3)];
}

// Waits for a frame whose count differs from `than`; gives its count, or 0 after half a minute.
// The first frame of a graph can take seconds (under ThreadSanitizer on a busy machine, over five
// seconds were seen, held where the sanitizer meets its first report); later ones take
// milliseconds.
int NextCount(ISampleGrabber* grabber, int than) {
    const Clock::time_point end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end) {
        const int count = CountOf(grabber);
        if (count != 0 && count != than)
            return count;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

TEST(LivePause, AfterEachPauseTheCamerasNewFramesComeThroughAgain) {
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGraphBuilder, graph.put_void()));
        ComPtr<IMediaControl> control;
        ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.put_void()));
        ComPtr<IBaseFilter> camera(new DeviceClockCamera);
        ComPtr<IBaseFilter> grab = media_test::SystemFilter(CLSID_SampleGrabber);
        ASSERT_TRUE(grab);
        ComPtr<ISampleGrabber> grabber;
        ASSERT_EQ(S_OK, grab->QueryInterface(IID_ISampleGrabber, grabber.put_void()));
        ASSERT_EQ(S_OK, grabber->SetBufferSamples(TRUE));
        ASSERT_EQ(S_OK, graph->AddFilter(camera.get(), u"Camera"));
        ASSERT_EQ(S_OK, graph->AddFilter(grab.get(), u"Grabber"));
        ASSERT_EQ(S_OK, graph->Connect(media_test::PinOf(camera.get(), PINDIR_OUTPUT).get(),
                                       media_test::PinOf(grab.get(), PINDIR_INPUT).get()));

        ASSERT_EQ(S_OK, control->Run());
        int count = NextCount(grabber.get(), 0);
        ASSERT_NE(0, count);
        // Pauses longer than the lead a frame may have on the running time, and a short one.
        for (const double pause : {1.5, 2.5, 0.2}) {
            SCOPED_TRACE(pause);
            ASSERT_GE(control->Pause(), S_OK);
            // The pause itself is what is tested: it lasts, then the picture must move again.
            std::this_thread::sleep_for(std::chrono::duration<double>(pause));
            const int frozen = CountOf(grabber.get());
            ASSERT_EQ(S_OK, control->Run());
            count = NextCount(grabber.get(), frozen);
            ASSERT_NE(0, count) << "no new frame after the pause";
            // And it goes on, not just one frame.
            ASSERT_NE(0, NextCount(grabber.get(), count));
        }
        EXPECT_EQ(S_OK, control->Stop());
    }
    CoUninitialize();
}

} // namespace
