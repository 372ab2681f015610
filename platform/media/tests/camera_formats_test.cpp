// Formats of a real camera as its device caps offer them, and the caps a chosen format asks for.
#include "capture_devices.h"

#include <gtest/gtest.h>

namespace {

// What a typical USB camera's V4L2 device offers.
constexpr const char* kUvcCaps =
    "image/jpeg, width=(int)1280, height=(int)720, framerate=(fraction){ 30/1, 15/1 }; "
    "image/jpeg, width=(int)640, height=(int)480, framerate=(fraction)30/1; "
    "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
    "framerate=(fraction){ 30/1, 20/1, 10/1 }; "
    "video/x-raw, format=(string)NV12, width=(int)640, height=(int)480, framerate=(fraction)30/1; "
    "video/x-raw, format=(string)BGR, width=(int)320, height=(int)240, "
    "framerate=(fraction)[ 5/1, 25/1 ]; "
    "video/x-raw, format=(string)YUY2, width=(int)[ 16, 4096 ], height=(int)[ 16, 4096 ]";

TEST(CameraFormats, DeviceCapsGiveTheFormatsTheProgramKnowsWithTheirIntervals) {
    media::EnsureStarted();
    GstCaps* caps = gst_caps_from_string(kUvcCaps);
    ASSERT_NE(nullptr, caps);
    const auto formats = media::FormatsOf(caps);
    gst_caps_unref(caps);
    struct Row {
        GUID subtype;
        LONG w, h;
        REFERENCE_TIME shortest, longest;
    } expected[] = {
        {MEDIASUBTYPE_MJPG, 1280, 720, 333333, 666667},
        {MEDIASUBTYPE_MJPG, 640, 480, 333333, 333333},
        {MEDIASUBTYPE_YUY2, 640, 480, 333333, 1000000},
        {MEDIASUBTYPE_RGB24, 320, 240, 400000, 2000000},
    };
    ASSERT_EQ(std::size(expected), formats.size()); // NV12 and size ranges are not offered
    for (size_t i = 0; i < formats.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(formats[i].subtype == expected[i].subtype);
        EXPECT_EQ(expected[i].w, formats[i].width);
        EXPECT_EQ(expected[i].h, formats[i].height);
        EXPECT_EQ(expected[i].shortest, formats[i].interval);
        EXPECT_EQ(expected[i].longest, formats[i].max_interval);
    }
}

TEST(CameraFormats, TheAskedIntervalBecomesTheNearestRateTheDeviceOffers) {
    media::EnsureStarted();
    GstCaps* caps = gst_caps_from_string(kUvcCaps);
    auto formats = media::FormatsOf(caps);
    gst_caps_unref(caps);
    ASSERT_EQ(4u, formats.size());
    struct Case {
        size_t format;
        REFERENCE_TIME interval;
        const char* caps;
    } cases[] = {
        // The preview asks for 300000 (33 1/3 per second): the device's 30/1 is taken as it is.
        {0, 300000, "image/jpeg, width=(int)1280, height=(int)720, framerate=(fraction)30/1"},
        {0, 666666, "image/jpeg, width=(int)1280, height=(int)720, framerate=(fraction)15/1"},
        {2, 500000,
         "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
         "framerate=(fraction)20/1"},
        // A range offers any rate inside it.
        {3, 500000,
         "video/x-raw, format=(string)BGR, width=(int)320, height=(int)240, "
         "framerate=(fraction)20/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        media::CameraFormat f = formats[c.format];
        f.interval = c.interval;
        GstCaps* made = f.Caps(true);
        GstCaps* want = gst_caps_from_string(c.caps);
        EXPECT_TRUE(gst_caps_is_equal(made, want)) << gst_caps_to_string(made);
        gst_caps_unref(made);
        gst_caps_unref(want);
    }
}

} // namespace
