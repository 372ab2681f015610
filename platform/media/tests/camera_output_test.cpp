// What leaves a camera: frames stamped ahead of the pipeline's clock stay behind.
#include "capture_devices.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// A camera whose frames the test stamps itself.
class StampedCamera : public media::CameraFilter {
public:
    StampedCamera() : CameraFilter({}) {
        source_ = Make("appsrc");
        GstCaps* caps = gst_caps_from_string("video/x-raw, format=BGR, width=4, height=2, "
                                             "framerate=30/1");
        g_object_set(source_, "is-live", TRUE, "format", GST_FORMAT_TIME, "caps", caps, nullptr);
        gst_caps_unref(caps);
        GstPad* pad = gst_element_get_static_pad(source_, "src");
        capture()->SetTarget(pad);
        gst_object_unref(pad);
    }
    void Push(GstClockTime pts) {
        GstBuffer* frame = gst_buffer_new_allocate(nullptr, 4 * 2 * 3, nullptr);
        GST_BUFFER_PTS(frame) = pts;
        gst_app_src_push_buffer(GST_APP_SRC(source_), frame);
    }
    GstPad* output() const { return capture()->pad(); }

private:
    GstElement* source_;
};

TEST(CameraOutput, AFrameStampedWithTheBareClockTimeNeverLeavesTheCamera) {
    media::EnsureStarted();
    auto* camera = new StampedCamera;
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), camera->bin(), sink, nullptr);
    GstPad* in = gst_element_get_static_pad(sink, "sink");
    ASSERT_EQ(GST_PAD_LINK_OK, gst_pad_link(camera->output(), in));
    gst_object_unref(in);
    ASSERT_NE(GST_STATE_CHANGE_FAILURE, gst_element_set_state(pipeline, GST_STATE_PLAYING));
    ASSERT_EQ(GST_STATE_CHANGE_SUCCESS,
              gst_element_get_state(pipeline, nullptr, nullptr, 60 * GST_SECOND));

    GstClock* clock = gst_element_get_clock(pipeline);
    ASSERT_NE(nullptr, clock);
    const GstClockTime bare = gst_clock_get_time(clock);
    gst_object_unref(clock);
    // What a live source gives when it reads the base time while the pipeline sets it.
    const std::vector<GstClockTime> pushed = {0, bare, 40 * GST_MSECOND, bare + GST_SECOND,
                                              80 * GST_MSECOND};
    for (GstClockTime pts : pushed)
        camera->Push(pts);
    // Each frame is waited for as long as a busy machine can hold the streaming thread (under
    // ThreadSanitizer at a load near 30 the first took more than five seconds).
    std::vector<GstClockTime> got;
    for (int i = 0; i < 3; ++i) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 60 * GST_SECOND);
        ASSERT_NE(nullptr, sample) << "frame " << i;
        got.push_back(GST_BUFFER_PTS(gst_sample_get_buffer(sample)));
        gst_sample_unref(sample);
    }
    EXPECT_EQ((std::vector<GstClockTime>{0, 40 * GST_MSECOND, 80 * GST_MSECOND}), got);
    // Nothing else came.
    GstSample* extra = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 100 * GST_MSECOND);
    EXPECT_EQ(nullptr, extra);
    if (extra)
        gst_sample_unref(extra);

    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline), camera->bin());
    gst_object_unref(pipeline);
    camera->Release();
}

} // namespace
