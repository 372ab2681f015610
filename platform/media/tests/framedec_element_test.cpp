// The framedec element in real pipelines: every picture it gives is, byte for byte, what
// libframedec's FOURCC entry gives for the same frame, with the stream's timing kept.
#include "framedec_pipeline.h"

#include "filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

namespace {

using framedec_test::Bytes;
using framedec_test::Decode;
using framedec_test::Encode;
using framedec_test::Pipeline;
using framedec_test::SamePixels;

constexpr uint32_t Fourcc(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
}

// The media library's names of the layouts and the decoder's FOURCCs for them.
struct Layout {
    const char* format;
    uint32_t fourcc;
};
constexpr Layout kLayouts[] = {
    {"YUY2", Fourcc("YUY2")},  {"UYVY", Fourcc("UYVY")}, {"BGR", Fourcc("BGR3")},
    {"BGRx", Fourcc("BGR4")},  {"BGRA", Fourcc("BGRA")}, {"RGB15", Fourcc("R555")},
    {"RGB16", Fourcc("R565")},
};
constexpr uint32_t kBgr3 = Fourcc("BGR3");

std::string Pushed(const std::string& caps, const std::string& format,
                   const std::string& options = "") {
    return "appsrc name=in format=time caps=\"" + caps + "\" ! framedec name=dec " + options +
           " ! video/x-raw,format=" + format + " ! appsink name=out sync=false";
}

std::string JpegCaps(int width, int height, int rate = 25) {
    return "image/jpeg,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
           ",framerate=" + std::to_string(rate) + "/1";
}

GstVideoInfo InfoOf(const char* format, int width, int height) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, gst_video_format_from_string(format), guint(width),
                              guint(height));
    return info;
}

Bytes Join(const Bytes& a, const Bytes& b) {
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

// The segments of a JPEG picture before its scan: marker and payload.
std::vector<std::pair<uint8_t, Bytes>> Segments(const Bytes& jpeg) {
    std::vector<std::pair<uint8_t, Bytes>> segments;
    for (size_t i = 2; i + 4 <= jpeg.size() && jpeg[i] == 0xFF;) {
        const uint8_t marker = jpeg[i + 1];
        const size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (length < 2 || i + 2 + length > jpeg.size())
            break;
        segments.emplace_back(
            marker, Bytes(jpeg.begin() + long(i) + 4, jpeg.begin() + long(i + 2 + length)));
        if (marker == 0xDA)
            break;
        i += 2 + length;
    }
    return segments;
}

TEST(FramedecElement, IsThereFromStartUpButNeverPickedByItself) {
    media::EnsureStarted();
    GstElementFactory* factory = gst_element_factory_find("framedec");
    ASSERT_NE(nullptr, factory);
    EXPECT_EQ(guint(GST_RANK_NONE), gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)));
    gst_object_unref(factory);
    // What decodebin would choose from for a Motion-JPEG stream.
    GList* decoders =
        gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
    GstCaps* jpeg = gst_caps_from_string("image/jpeg,width=640,height=480");
    GList* candidates = gst_element_factory_list_filter(decoders, jpeg, GST_PAD_SINK, FALSE);
    std::vector<std::string> names;
    for (GList* l = candidates; l; l = l->next)
        names.push_back(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(l->data)));
    gst_plugin_feature_list_free(candidates);
    gst_plugin_feature_list_free(decoders);
    gst_caps_unref(jpeg);
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "jpegdec"));
    EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), "framedec"));
}

TEST(FramedecElement, EveryLayoutGivesTheLibrarysBytesWithTimestampsAndCaps) {
    // An odd width makes GStreamer's row stride differ from width times bytes per pixel.
    const std::pair<int, int> sizes[] = {{48, 16}, {33, 18}};
    for (const Layout& layout : kLayouts)
        for (auto [width, height] : sizes) {
            SCOPED_TRACE(std::string(layout.format) + " " + std::to_string(width) + "x" +
                         std::to_string(height));
            Pipeline run("videotestsrc num-buffers=3 ! video/x-raw,format=Y42B,width=" +
                         std::to_string(width) + ",height=" + std::to_string(height) +
                         ",framerate=25/1 ! jpegenc ! framedec name=dec ! video/x-raw,format=" +
                         layout.format + " ! appsink name=out sync=false");
            run.Play();
            ASSERT_EQ("", run.Finish());
            const auto inputs = run.inputs();
            const auto pictures = run.pictures();
            ASSERT_EQ(3u, inputs.size());
            ASSERT_EQ(3u, pictures.size());
            uint32_t state = 0;
            for (size_t i = 0; i < pictures.size(); ++i) {
                const auto& p = pictures[i];
                EXPECT_EQ(width, GST_VIDEO_INFO_WIDTH(&p.info));
                EXPECT_EQ(height, GST_VIDEO_INFO_HEIGHT(&p.info));
                EXPECT_EQ(25, p.fps_n);
                EXPECT_EQ(1, p.fps_d);
                EXPECT_EQ(inputs[i].pts, p.pts);
                EXPECT_EQ(inputs[i].duration, p.duration);
                EXPECT_EQ(GstClockTime(i) * 40 * GST_MSECOND, p.pts);
                const Bytes expected = Decode(inputs[i].bytes, p.info, 0, layout.fourcc, &state);
                ASSERT_FALSE(expected.empty());
                EXPECT_TRUE(SamePixels(expected, p.bytes, p.info)) << "picture " << i;
            }
            const int row = width * GST_VIDEO_INFO_COMP_PSTRIDE(&pictures[0].info, 0);
            if (row % 4 != 0) {
                EXPECT_NE(GST_VIDEO_INFO_PLANE_STRIDE(&pictures[0].info, 0), row)
                    << "the odd width should test the stride";
            }
        }
}

TEST(FramedecElement, OutputCapsSayTheLayoutsColours) {
    const Bytes frame = Encode(32, 16, 1).front();
    struct Case {
        const char* format;
        const char* options;
        GstVideoColorMatrix matrix;
        GstVideoColorRange range;
    } cases[] = {
        {"BGR", "", GST_VIDEO_COLOR_MATRIX_RGB, GST_VIDEO_COLOR_RANGE_0_255},
        {"BGRA", "levels-kept=true", GST_VIDEO_COLOR_MATRIX_RGB, GST_VIDEO_COLOR_RANGE_0_255},
        {"YUY2", "", GST_VIDEO_COLOR_MATRIX_BT601, GST_VIDEO_COLOR_RANGE_16_235},
        {"UYVY", "levels-kept=true", GST_VIDEO_COLOR_MATRIX_BT601, GST_VIDEO_COLOR_RANGE_0_255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.options);
        Pipeline run(Pushed(JpegCaps(32, 16), c.format, c.options));
        run.Play();
        run.Push(frame, 0);
        ASSERT_EQ("", run.Finish());
        const auto pictures = run.pictures();
        ASSERT_EQ(1u, pictures.size());
        EXPECT_EQ(c.matrix, GST_VIDEO_INFO_COLORIMETRY(&pictures[0].info).matrix);
        EXPECT_EQ(c.range, GST_VIDEO_INFO_COLORIMETRY(&pictures[0].info).range);
    }
}

TEST(FramedecElement, JpegencFromY42BWritesFourTwoTwoFramesWithTheStandardTables) {
    const Bytes frame = Encode(48, 16, 1).front();
    // Code counts by length of the four tables of ITU-T T.81 Annex K (K.3 to K.6).
    const std::vector<uint8_t> standard[2][2] = {
        {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
         {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
        {{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D},
         {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}}};
    int tables = 0;
    bool sof = false;
    for (const auto& [marker, payload] : Segments(frame)) {
        if (marker == 0xC0) {
            sof = true;
            ASSERT_EQ(15u, payload.size()); // three components
            EXPECT_EQ(8, payload[0]);
            EXPECT_EQ(0x21, payload[7]);  // luma 2 x 1
            EXPECT_EQ(0x11, payload[10]); // Cb
            EXPECT_EQ(0x11, payload[13]); // Cr
        }
        if (marker == 0xC4)
            for (size_t at = 0; at + 17 <= payload.size();) {
                const int kind = payload[at] >> 4, id = payload[at] & 15;
                ASSERT_LT(kind, 2);
                ASSERT_LT(id, 2);
                const std::vector<uint8_t> counts(payload.begin() + long(at) + 1,
                                                  payload.begin() + long(at) + 17);
                EXPECT_EQ(standard[kind][id], counts) << "table " << kind << "/" << id;
                size_t symbols = 0;
                for (uint8_t c : counts)
                    symbols += c;
                at += 17 + symbols;
                ++tables;
            }
    }
    EXPECT_TRUE(sof);
    EXPECT_EQ(4, tables);
}

TEST(FramedecElement, PictureSizeComesFromTheCapsElseFromTheFirstFrameHeader) {
    const Bytes frame = Encode(48, 32, 1).front();
    struct Case {
        std::string caps;
        int width, height;
    } cases[] = {
        {JpegCaps(48, 32), 48, 32},
        {"image/jpeg,framerate=25/1", 48, 32},
        {JpegCaps(32, 24), 32, 24}, // the frame is cut to the caps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        Pipeline run(Pushed(c.caps, "BGR"));
        run.Play();
        run.Push(frame, 0);
        run.Push(frame, 40 * GST_MSECOND);
        ASSERT_EQ("", run.Finish());
        const auto pictures = run.pictures();
        ASSERT_EQ(2u, pictures.size());
        for (const auto& p : pictures) {
            EXPECT_EQ(c.width, GST_VIDEO_INFO_WIDTH(&p.info));
            EXPECT_EQ(c.height, GST_VIDEO_INFO_HEIGHT(&p.info));
            uint32_t state = 0;
            EXPECT_TRUE(SamePixels(Decode(frame, p.info, 0, kBgr3, &state), p.bytes, p.info));
        }
    }
}

TEST(FramedecElement, AFrameSmallerThanThePictureLeavesBlackNotAnOlderPicture) {
    const Bytes large = Encode(64, 32, 1, "white").front();
    const Bytes small = Encode(48, 16, 1, "white").front(); // narrower, and a single field
    Pipeline run(Pushed(JpegCaps(64, 32), "BGR"));
    run.Play();
    const Bytes order[] = {large, large, small, small, large, small};
    for (size_t i = 0; i < std::size(order); ++i)
        run.Push(order[i], i * 40 * GST_MSECOND);
    ASSERT_EQ("", run.Finish());
    const auto pictures = run.pictures();
    ASSERT_EQ(std::size(order), pictures.size());
    uint32_t state = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const auto& info = pictures[i].info;
        // The library's picture written over black (zero bytes in BGR).
        const Bytes expected = Decode(order[i], info, 0, kBgr3, &state);
        EXPECT_TRUE(SamePixels(expected, pictures[i].bytes, info)) << "picture " << i;
        if (i == 2) { // right of the small frame
            EXPECT_EQ(0, pictures[i].bytes[size_t(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)) + 3 * 60]);
        }
    }
}

TEST(FramedecElement, RefusedFramesPushNothingAndEndInAnErrorPastTheLimit) {
    struct Case {
        int frames;
        bool error;
    } cases[] = {{4, false}, {15, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        // From I420, jpegenc writes 4:2:0 frames, which the decoder does not take.
        Pipeline run("videotestsrc num-buffers=" + std::to_string(c.frames) +
                     " ! video/x-raw,format=I420,width=32,height=16,framerate=25/1 ! jpegenc ! "
                     "framedec name=dec ! video/x-raw,format=BGR ! appsink name=out sync=false");
        run.Play();
        const std::string error = run.Finish();
        EXPECT_EQ(c.error, !error.empty()) << error;
        EXPECT_TRUE(run.pictures().empty());
        EXPECT_GE(run.inputs().size(), c.error ? 11u : size_t(c.frames));
    }
}

TEST(FramedecElement, AnUndecodedFrameIsDroppedNeverPushedWithOlderBytes) {
    const auto good = Encode(32, 16, 2, "smpte");
    const Bytes four_two_zero = Encode(32, 16, 1, "white", "I420").front();
    const Bytes cut(good[0].begin(), good[0].begin() + 40); // ends inside the headers
    for (const Bytes& bad : {four_two_zero, cut}) {
        Pipeline run(Pushed(JpegCaps(32, 16), "BGR"));
        run.Play();
        run.Push(good[0], 0);
        run.Push(bad, 40 * GST_MSECOND);
        run.Push(good[1], 80 * GST_MSECOND);
        ASSERT_EQ("", run.Finish());
        const auto pictures = run.pictures();
        ASSERT_EQ(2u, pictures.size());
        EXPECT_EQ(0u, pictures[0].pts);
        EXPECT_EQ(80 * GST_MSECOND, pictures[1].pts);
        uint32_t state = 0;
        EXPECT_TRUE(SamePixels(Decode(good[1], pictures[1].info, 0, kBgr3, &state),
                               pictures[1].bytes, pictures[1].info));
    }
}

TEST(FramedecElement, FourthBytesFollowAnAlphaTrailerOnlyForBgra) {
    const Bytes frame = Encode(32, 16, 1).front();
    // An APP1 "ALPH" trailer whose bit stream is two zero bytes: eight steps of +1.
    const Bytes trailer = {0xFF, 0xE1, 0x00, 0x08, 'A', 'L', 'P', 'H', 0x01, 0x00, 0x00, 0x00};
    struct Case {
        const char* format;
        uint32_t fourcc;
        bool with_trailer;
        int counted; // pixels with alpha 1, 2, 3 ...; the rest 255
    } cases[] = {
        {"BGRA", Fourcc("BGRA"), true, 8},
        {"BGRA", Fourcc("BGRA"), false, 0},
        {"BGRx", Fourcc("BGR4"), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + (c.with_trailer ? " with trailer" : ""));
        const Bytes input = c.with_trailer ? Join(frame, trailer) : frame;
        Pipeline run(Pushed(JpegCaps(32, 16), c.format));
        run.Play();
        run.Push(input, 0);
        ASSERT_EQ("", run.Finish());
        const auto pictures = run.pictures();
        ASSERT_EQ(1u, pictures.size());
        const auto& p = pictures[0];
        uint32_t state = 0;
        EXPECT_TRUE(SamePixels(Decode(input, p.info, 0, c.fourcc, &state), p.bytes, p.info));
        const size_t stride = size_t(GST_VIDEO_INFO_PLANE_STRIDE(&p.info, 0));
        for (int i = 0; i < 32 * 16; ++i) {
            const int alpha = p.bytes[size_t(i / 32) * stride + size_t(i % 32) * 4 + 3];
            ASSERT_EQ(i < c.counted ? i + 1 : 255, alpha) << "pixel " << i;
        }
    }
}

// Fields of interlaced material: a picture twice as high as each field.
struct Fields {
    Bytes first = Encode(32, 16, 1, "smpte").front();
    Bytes second = Encode(32, 16, 1, "blue").front();
    Bytes both = Join(first, second);
    std::string caps = JpegCaps(32, 32);
    GstVideoInfo info = InfoOf("BGR", 32, 32);
};

// An AVI1 tag with the given polarity byte right after the first SOI.
Bytes WithAvi1(const Bytes& frame, uint8_t polarity) {
    Bytes tagged(frame.begin(), frame.begin() + 2);
    const Bytes app0 = {0xFF, 0xE0, 0x00, 0x07, 'A', 'V', 'I', '1', polarity};
    tagged.insert(tagged.end(), app0.begin(), app0.end());
    tagged.insert(tagged.end(), frame.begin() + 2, frame.end());
    return tagged;
}

TEST(FramedecElement, EachOptionPropertyReachesTheDecoder) {
    const Fields f;
    const Bytes progressive = Encode(32, 32, 1).front();
    struct Case {
        const char* property;
        uint32_t bit;
        std::vector<Bytes> inputs; // the last one's picture shows the option
    } cases[] = {
        {"average-fields", 0x100, {f.first, f.first}},
        {"first-field-only", 0x200, {f.both}},
        {"first-field-top", 0x400, {f.both}},
        {"polarity-order", 0x2000, {WithAvi1(f.both, 2)}},
        {"levels-kept", 0x4000, {progressive}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        Pipeline run(Pushed(f.caps, "BGR"));
        gboolean value = TRUE;
        g_object_get(run.element("dec"), c.property, &value, nullptr);
        EXPECT_FALSE(value);
        g_object_set(run.element("dec"), c.property, TRUE, nullptr);
        g_object_get(run.element("dec"), c.property, &value, nullptr);
        EXPECT_TRUE(value);
        run.Play();
        for (size_t i = 0; i < c.inputs.size(); ++i)
            run.Push(c.inputs[i], i * 40 * GST_MSECOND);
        ASSERT_EQ("", run.Finish());
        const auto pictures = run.pictures();
        ASSERT_EQ(c.inputs.size(), pictures.size());
        uint32_t with = 0, without = 0;
        Bytes expected, plain;
        for (const Bytes& input : c.inputs) {
            expected = Decode(input, f.info, c.bit, kBgr3, &with);
            plain = Decode(input, f.info, 0, kBgr3, &without);
        }
        ASSERT_FALSE(SamePixels(plain, expected, f.info)) << "the case should show the option";
        EXPECT_TRUE(SamePixels(expected, pictures.back().bytes, pictures.back().info));
    }
}

// The stream's state word: a buffer holding a single field sets it, and from then on single
// fields take the road that can average the missing rows, until the stream starts afresh.
struct StateWord : ::testing::Test {
    Fields f;
    Bytes repeated, averaged;
    void SetUp() override {
        uint32_t state = 0;
        repeated = Decode(f.first, f.info, kAverage, kBgr3, &state);
        averaged = Decode(f.first, f.info, kAverage, kBgr3, &state);
        ASSERT_FALSE(SamePixels(repeated, averaged, f.info));
    }
    void Expect(const Pipeline& run, const std::vector<const Bytes*>& expected) {
        const auto pictures = run.pictures();
        ASSERT_EQ(expected.size(), pictures.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(SamePixels(*expected[i], pictures[i].bytes, f.info)) << "picture " << i;
    }
    static constexpr uint32_t kAverage = 0x100;
};

TEST_F(StateWord, AFlushingSeekOrACapsChangeStartsItAfresh) {
    enum Between { Nothing, FlushingSeek, CapsChange };
    for (Between between : {Nothing, FlushingSeek, CapsChange}) {
        SCOPED_TRACE(between);
        Pipeline run("appsrc name=in format=time stream-type=seekable caps=\"" + f.caps +
                     "\" ! framedec name=dec average-fields=true ! video/x-raw,format=BGR ! "
                     "appsink name=out sync=false");
        g_signal_connect(
            run.element("in"), "seek-data",
            G_CALLBACK(+[](GstAppSrc*, guint64, gpointer) -> gboolean { return TRUE; }), nullptr);
        run.Play();
        run.Push(f.first, 0);
        run.Push(f.first, 40 * GST_MSECOND);
        if (between == FlushingSeek)
            run.FlushingSeek(2);
        if (between == CapsChange)
            run.SetCaps(JpegCaps(32, 32, 30));
        run.Push(f.first, between == FlushingSeek ? 0 : 80 * GST_MSECOND);
        ASSERT_EQ("", run.Finish());
        Expect(run, {&repeated, &averaged, between == Nothing ? &averaged : &repeated});
        if (between == CapsChange) {
            EXPECT_EQ(30, run.pictures().back().fps_n);
        }
    }
}

TEST_F(StateWord, TwoPipelinesDecodingAtOnceKeepTheirOwn) {
    const std::string description = Pushed(f.caps, "BGR", "average-fields=true");
    Pipeline one(description), other(description);
    one.Play();
    other.Play();
    one.Push(f.first, 0);
    one.WaitForPictures(1);
    other.Push(f.first, 0);
    other.WaitForPictures(1);
    std::thread feeder([&] { one.Push(f.first, 40 * GST_MSECOND); });
    other.Push(f.first, 40 * GST_MSECOND);
    feeder.join();
    ASSERT_EQ("", one.Finish());
    ASSERT_EQ("", other.Finish());
    Expect(one, {&repeated, &averaged});
    Expect(other, {&repeated, &averaged});
}

} // namespace
