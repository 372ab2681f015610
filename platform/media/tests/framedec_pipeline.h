#pragma once

// A pipeline around the framedec element for its tests: frames come from the pipeline's own
// source or are pushed into an appsrc named "in"; the element is named "dec" and its pictures
// reach an appsink named "out". The frames the element got are taken by a probe on its input.

#include <gtest/gtest.h>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace framedec_test {

using Bytes = std::vector<uint8_t>;

struct Input {
    GstClockTime pts, duration;
    Bytes bytes;
};

struct Picture {
    GstClockTime pts, duration;
    Bytes bytes;
    GstVideoInfo info;
    int fps_n, fps_d;
};

class Pipeline {
public:
    explicit Pipeline(const std::string& description);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    GstElement* element(const char* name) const; // owned by the pipeline
    void Play();
    void Push(const Bytes& frame, GstClockTime pts, GstClockTime duration = 40 * GST_MSECOND);
    void SetCaps(const std::string& caps);
    // Waits until the sink has `count` pictures (the test fails after a generous bound).
    void WaitForPictures(size_t count);
    // A flushing seek to the start, once every frame pushed so far came out.
    void FlushingSeek(size_t pictures_before);
    // Ends the input (when pushed) and waits for the end of the stream or an error; returns the
    // error's text, empty at a clean end.
    std::string Finish();

    std::vector<Input> inputs() const;
    std::vector<Picture> pictures() const;

private:
    static GstPadProbeReturn OnInput(GstPad*, GstPadProbeInfo* info, gpointer self);
    static GstFlowReturn OnPicture(GstAppSink* sink, gpointer self);

    GstElement* pipeline_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Input> inputs_;
    std::vector<Picture> pictures_;
};

// Encodes `count` frames of a test pattern with jpegenc from the given raw format (Y42B gives
// 4:2:2 frames, I420 4:2:0).
std::vector<Bytes> Encode(int width, int height, int count, const char* pattern = "smpte",
                          const char* format = "Y42B");

// What libframedec's FOURCC entry writes for `frame` into a picture laid out as `info`, with the
// stream's state word; empty when it reports the frame undecoded.
Bytes Decode(const Bytes& frame, const GstVideoInfo& info, uint32_t flags, uint32_t fourcc,
             uint32_t* state);

// Whether two pictures laid out as `info` hold the same pixels (row padding aside); says where
// they differ when not.
::testing::AssertionResult SamePixels(const Bytes& a, const Bytes& b, const GstVideoInfo& info);

} // namespace framedec_test
