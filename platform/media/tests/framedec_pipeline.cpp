#include "framedec_pipeline.h"

#include "filter.h"

#include <framedec/framedec.h>
#include <platform/media/camera_source.h>

#include <chrono>
#include <cstring>

namespace framedec_test {

namespace {

// The program gives the media layer its decoder at start-up; these tests do the same.
[[maybe_unused]] const bool g_decoder = [] {
    media::RegisterFrameDecoder(DecompressBuffer_MJPG);
    return true;
}();

// Bounds a wait that only a broken element would reach.
constexpr auto kPatience = std::chrono::seconds(30);

Bytes BytesOf(GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return {};
    Bytes bytes(map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
    return bytes;
}

} // namespace

Pipeline::Pipeline(const std::string& description) {
    media::EnsureStarted();
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    if (error) {
        ADD_FAILURE() << description << ": " << error->message;
        g_error_free(error);
    }
    if (!pipeline_)
        return;
    if (GstElement* dec = element("dec")) {
        GstPad* sink = gst_element_get_static_pad(dec, "sink");
        gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, &Pipeline::OnInput, this, nullptr);
        gst_object_unref(sink);
    }
    if (GstElement* out = element("out")) {
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &Pipeline::OnPicture;
        gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, this, nullptr);
    }
}

Pipeline::~Pipeline() {
    if (pipeline_) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
}

GstElement* Pipeline::element(const char* name) const {
    if (!pipeline_)
        return nullptr;
    GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline_), name);
    if (e)
        gst_object_unref(e); // the pipeline keeps it
    return e;
}

void Pipeline::Play() {
    ASSERT_TRUE(pipeline_);
    ASSERT_NE(GST_STATE_CHANGE_FAILURE, gst_element_set_state(pipeline_, GST_STATE_PLAYING));
}

void Pipeline::Push(const Bytes& frame, GstClockTime pts, GstClockTime duration) {
    GstBuffer* buffer = gst_buffer_new_memdup(frame.data(), frame.size());
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = duration;
    EXPECT_EQ(GST_FLOW_OK, gst_app_src_push_buffer(GST_APP_SRC(element("in")), buffer));
}

void Pipeline::SetCaps(const std::string& text) {
    GstCaps* caps = gst_caps_from_string(text.c_str());
    gst_app_src_set_caps(GST_APP_SRC(element("in")), caps);
    gst_caps_unref(caps);
}

void Pipeline::WaitForPictures(size_t count) {
    std::unique_lock hold(mutex_);
    EXPECT_TRUE(changed_.wait_for(hold, kPatience, [&] { return pictures_.size() >= count; }))
        << "only " << pictures_.size() << " of " << count << " pictures came";
}

void Pipeline::FlushingSeek(size_t pictures_before) {
    WaitForPictures(pictures_before);
    EXPECT_TRUE(gst_element_seek_simple(
        pipeline_, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 0));
}

std::string Pipeline::Finish() {
    if (GstElement* in = element("in"))
        gst_app_src_end_of_stream(GST_APP_SRC(in));
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, GstClockTime(std::chrono::nanoseconds(kPatience).count()),
                                   GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    std::string result;
    if (!message) {
        result = "no end of stream";
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        result = error ? error->message : "error";
        g_clear_error(&error);
    }
    if (message)
        gst_message_unref(message);
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    return result;
}

std::vector<Input> Pipeline::inputs() const {
    std::lock_guard hold(mutex_);
    return inputs_;
}

std::vector<Picture> Pipeline::pictures() const {
    std::lock_guard hold(mutex_);
    return pictures_;
}

GstPadProbeReturn Pipeline::OnInput(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<Pipeline*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    Input input{GST_BUFFER_PTS(buffer), GST_BUFFER_DURATION(buffer), BytesOf(buffer)};
    std::lock_guard hold(self->mutex_);
    self->inputs_.push_back(std::move(input));
    return GST_PAD_PROBE_OK;
}

GstFlowReturn Pipeline::OnPicture(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<Pipeline*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_ERROR;
    Picture picture{};
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    picture.pts = GST_BUFFER_PTS(buffer);
    picture.duration = GST_BUFFER_DURATION(buffer);
    picture.bytes = BytesOf(buffer);
    GstCaps* caps = gst_sample_get_caps(sample);
    gst_video_info_init(&picture.info);
    if (caps) {
        gst_video_info_from_caps(&picture.info, caps);
        gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &picture.fps_n,
                                   &picture.fps_d);
    }
    // A stride the buffer brought beside its caps counts.
    if (GstVideoMeta* meta = gst_buffer_get_video_meta(buffer))
        GST_VIDEO_INFO_PLANE_STRIDE(&picture.info, 0) = meta->stride[0];
    gst_sample_unref(sample);
    {
        std::lock_guard hold(self->mutex_);
        self->pictures_.push_back(std::move(picture));
    }
    self->changed_.notify_all();
    return GST_FLOW_OK;
}

std::vector<Bytes> Encode(int width, int height, int count, const char* pattern,
                          const char* format) {
    const std::string description =
        "videotestsrc pattern=" + std::string(pattern) + " num-buffers=" + std::to_string(count) +
        " ! video/x-raw,format=" + format + ",width=" + std::to_string(width) +
        ",height=" + std::to_string(height) + ",framerate=25/1 ! jpegenc ! appsink name=jpeg";
    media::EnsureStarted();
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    std::vector<Bytes> frames;
    if (!pipeline) {
        ADD_FAILURE() << description;
        return frames;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "jpeg");
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        frames.push_back(BytesOf(gst_sample_get_buffer(sample)));
        gst_sample_unref(sample);
    }
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    EXPECT_EQ(size_t(count), frames.size()) << description;
    return frames;
}

Bytes Decode(const Bytes& frame, const GstVideoInfo& info, uint32_t flags, uint32_t fourcc,
             uint32_t* state) {
    Bytes picture(GST_VIDEO_INFO_SIZE(&info), 0);
    const int32_t decoded = DecompressBuffer_MJPG(
        frame.data(), uint32_t(frame.size()), picture.data(), GST_VIDEO_INFO_PLANE_STRIDE(&info, 0),
        GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), flags, fourcc, 0, state);
    if (!decoded)
        picture.clear();
    return picture;
}

::testing::AssertionResult SamePixels(const Bytes& a, const Bytes& b, const GstVideoInfo& info) {
    const size_t stride = size_t(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
    const size_t row = size_t(GST_VIDEO_INFO_WIDTH(&info)) * GST_VIDEO_INFO_COMP_PSTRIDE(&info, 0);
    const size_t height = size_t(GST_VIDEO_INFO_HEIGHT(&info));
    const size_t needed = (height - 1) * stride + row;
    if (a.size() < needed || b.size() < needed)
        return ::testing::AssertionFailure()
               << "sizes " << a.size() << " and " << b.size() << ", rows need " << needed;
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < row; ++x)
            if (a[y * stride + x] != b[y * stride + x])
                return ::testing::AssertionFailure()
                       << "row " << y << " byte " << x << ": " << int(a[y * stride + x])
                       << " against " << int(b[y * stride + x]);
    return ::testing::AssertionSuccess();
}

} // namespace framedec_test
