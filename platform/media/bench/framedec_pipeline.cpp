// Frames per second of the Motion-JPEG decoder element beside the media library's jpegdec, in
// the same run: the same 1600x1200 4:2:2 frames from memory to BGR into a sink that does not
// wait for the clock.
#include "filter.h"

#include <framedec/framedec.h>
#include <platform/media/camera_source.h>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1600, kHeight = 1200;
constexpr int kDistinctFrames = 8;
constexpr int kFramesPerRun = 240;

std::string Size() {
    return "width=" + std::to_string(kWidth) + ",height=" + std::to_string(kHeight) +
           ",framerate=30/1";
}

// Distinct frames of a test pattern, encoded once.
std::vector<GstBuffer*> EncodeFrames(const char* pattern) {
    const std::string description = "videotestsrc pattern=" + std::string(pattern) +
                                    " num-buffers=" + std::to_string(kDistinctFrames) +
                                    " ! video/x-raw,format=Y42B," + Size() +
                                    " ! jpegenc ! appsink name=jpeg";
    std::vector<GstBuffer*> frames;
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (!pipeline)
        return frames;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "jpeg");
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        frames.push_back(gst_buffer_ref(gst_sample_get_buffer(sample)));
        gst_sample_unref(sample);
    }
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return frames;
}

// Frames per second through `decoder`, all frames queued before the pipeline plays; 0 on error.
double Measure(const char* decoder, const std::vector<GstBuffer*>& frames) {
    const std::string description = "appsrc name=in format=time caps=\"image/jpeg," + Size() +
                                    "\" ! " + decoder +
                                    " ! video/x-raw,format=BGR ! fakesink sync=false";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (!pipeline)
        return 0;
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    for (int i = 0; i < kFramesPerRun; ++i) {
        GstBuffer* frame = gst_buffer_copy(frames[size_t(i) % frames.size()]); // shares the bytes
        GST_BUFFER_PTS(frame) = GstClockTime(i) * GST_SECOND / 30;
        GST_BUFFER_DURATION(frame) = GST_SECOND / 30;
        gst_app_src_push_buffer(GST_APP_SRC(in), frame);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(in));
    gst_object_unref(in);
    const auto start = std::chrono::steady_clock::now();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, GST_CLOCK_TIME_NONE, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    if (end)
        gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok ? kFramesPerRun / seconds : 0;
}

} // namespace

int main() {
    media::RegisterFrameDecoder(DecompressBuffer_MJPG);
    media::EnsureStarted();
    std::printf("%d frames of %dx%d 4:2:2 Motion-JPEG to BGR, from memory, frames/s\n",
                kFramesPerRun, kWidth, kHeight);
    std::printf("  %-22s %10s %10s\n", "pattern (frame size)", "framedec", "jpegdec");
    int failed = 0;
    // Bars compress to little; snow is the heaviest a camera could send.
    for (const char* pattern : {"smpte", "ball", "snow"}) {
        const std::vector<GstBuffer*> frames = EncodeFrames(pattern);
        if (frames.empty()) {
            std::fprintf(stderr, "no %s frames were encoded\n", pattern);
            return 1;
        }
        // jpegdec gives planar YUV here: it is converted, as the media layer's grabber does.
        const double ours = Measure("framedec", frames);
        const double theirs = Measure("jpegdec ! videoconvert", frames);
        failed += ours == 0 || theirs == 0;
        const std::string label = std::string(pattern) + " (" +
                                  std::to_string(gst_buffer_get_size(frames[0]) / 1024) + " KiB)";
        std::printf("  %-22s %10.1f %10.1f\n", label.c_str(), ours, theirs);
        for (GstBuffer* b : frames)
            gst_buffer_unref(b);
    }
    return failed ? 1 : 0;
}
