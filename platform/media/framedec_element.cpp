#include "framedec_element.h"

#include <platform/media/camera_source.h>

#include <gst/gst.h>
#include <gst/video/gstvideodecoder.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace media {

namespace {

// The program's decoder; the element exists only once there is one.
std::atomic<FrameDecoder> g_decoder{nullptr};

// The layouts the decoder writes, in the order we prefer them when downstream takes several:
// 24-bit BGR first, since that is what the program's frame grabber keeps.
struct OutputLayout {
    GstVideoFormat format;
    uint32_t fourcc;
    uint8_t black[4]; // one picture's black, repeated along a row
};

constexpr uint32_t Fourcc(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
}

constexpr OutputLayout kLayouts[] = {
    {GST_VIDEO_FORMAT_BGR, Fourcc("BGR3"), {0, 0, 0, 0}},
    {GST_VIDEO_FORMAT_BGRx, Fourcc("BGR4"), {0, 0, 0, 255}},
    {GST_VIDEO_FORMAT_BGRA, Fourcc("BGRA"), {0, 0, 0, 255}},
    {GST_VIDEO_FORMAT_YUY2, Fourcc("YUY2"), {16, 128, 16, 128}},
    {GST_VIDEO_FORMAT_UYVY, Fourcc("UYVY"), {128, 16, 128, 16}},
    {GST_VIDEO_FORMAT_RGB16, Fourcc("R565"), {0, 0, 0, 0}},
    {GST_VIDEO_FORMAT_RGB15, Fourcc("R555"), {0, 0, 0, 0}},
};

const OutputLayout* LayoutOf(GstVideoFormat format) {
    for (const OutputLayout& l : kLayouts)
        if (l.format == format)
            return &l;
    return nullptr;
}

// The decoder's option bits, each a property of the element.
struct OptionProperty {
    const char* name;
    const char* blurb;
    uint32_t bit;
};

constexpr OptionProperty kOptions[] = {
    {"average-fields",
     "Build the rows missing from a single field by averaging its neighbouring rows", 0x100},
    {"first-field-only", "Interlaced input: build every picture from its first field alone", 0x200},
    {"first-field-top", "Interlaced input: the first field holds the picture's top row", 0x400},
    {"polarity-order", "Let the AVI1 polarity byte reverse the field order", 0x2000},
    {"levels-kept", "Keep the frame's levels instead of converting them to video range", 0x4000},
};

// Width and height of the first frame header of a JPEG picture; false when there is none.
bool FrameSize(const uint8_t* p, size_t n, int* width, int* height) {
    size_t i = 0;
    while (i + 1 < n && !(p[i] == 0xFF && p[i + 1] == 0xD8))
        ++i;
    for (i += 2; i + 3 < n;) {
        if (p[i] != 0xFF)
            return false;
        const uint8_t marker = p[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            i += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return false;
        const size_t length = size_t(p[i + 2]) << 8 | p[i + 3];
        const bool frame_header =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame_header) {
            if (length < 7 || i + 8 >= n)
                return false;
            *height = p[i + 5] << 8 | p[i + 6];
            *width = p[i + 7] << 8 | p[i + 8];
            return *width > 0 && *height > 0;
        }
        if (length < 2)
            return false;
        i += 2 + length;
    }
    return false;
}

// Whether the decoder writes every pixel of a width x height picture from a frame of the given
// size: it writes min(width, frame width) columns, and a frame lower than the picture is a field
// that fills twice min(frame height, height / 2) rows.
bool Covers(int frame_width, int frame_height, int width, int height) {
    if (frame_width < width)
        return false;
    return frame_height >= height || 2 * std::min(frame_height, height / 2) >= height;
}

void FillBlack(GstVideoFrame* frame, const OutputLayout& layout) {
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
    auto* data = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
    for (int y = 0; y < GST_VIDEO_FRAME_HEIGHT(frame); ++y) {
        uint8_t* row = data + ptrdiff_t(y) * stride;
        for (int x = 0; x < stride; ++x)
            row[x] = layout.black[x % 4];
    }
}

} // namespace

} // namespace media

// ---- The element ---------------------------------------------------------------------------

struct QkFramedec {
    GstVideoDecoder parent;
    GstVideoCodecState* input_state; // the sink caps, reference of the output's rate and aspect
    gboolean sized;                  // output size and layout chosen
    guint32 options;                 // option bits of the properties, under the object lock
    guint32 state_word;              // the stream's decoder state, streaming thread only
};

struct QkFramedecClass {
    GstVideoDecoderClass parent_class;
};

G_DEFINE_TYPE(QkFramedec, qk_framedec, GST_TYPE_VIDEO_DECODER)

namespace {

using media::kLayouts;
using media::kOptions;

constexpr int kRefusedFramesTolerated = 10;
constexpr guint32 kLevelsKept = 0x4000;

QkFramedec* Self(gpointer object) {
    return reinterpret_cast<QkFramedec*>(object);
}

GstCaps* SourceCaps() {
    GValue list = G_VALUE_INIT;
    gst_value_list_init(&list, G_N_ELEMENTS(kLayouts));
    for (const auto& l : kLayouts) {
        GValue v = G_VALUE_INIT;
        g_value_init(&v, G_TYPE_STRING);
        g_value_set_string(&v, gst_video_format_to_string(l.format));
        gst_value_list_append_and_take_value(&list, &v);
    }
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "width", GST_TYPE_INT_RANGE, 1, G_MAXINT,
                                        "height", GST_TYPE_INT_RANGE, 1, G_MAXINT, "framerate",
                                        GST_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1, nullptr);
    gst_caps_set_value(caps, "format", &list);
    g_value_unset(&list);
    return caps;
}

// The first layout in our order that downstream takes, or none.
const media::OutputLayout* ChooseLayout(GstVideoDecoder* dec) {
    GstCaps* allowed = gst_pad_get_allowed_caps(GST_VIDEO_DECODER_SRC_PAD(dec));
    const media::OutputLayout* chosen = nullptr;
    for (const auto& l : kLayouts) {
        GstCaps* one = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                                           gst_video_format_to_string(l.format), nullptr);
        const bool taken = !allowed || gst_caps_can_intersect(allowed, one);
        gst_caps_unref(one);
        if (taken) {
            chosen = &l;
            break;
        }
    }
    if (allowed)
        gst_caps_unref(allowed);
    return chosen;
}

gboolean Configure(QkFramedec* self, int width, int height) {
    auto* dec = GST_VIDEO_DECODER(self);
    const media::OutputLayout* layout = ChooseLayout(dec);
    if (!layout)
        return FALSE;
    GstVideoCodecState* out = gst_video_decoder_set_output_state(dec, layout->format, guint(width),
                                                                 guint(height), self->input_state);
    if (!out)
        return FALSE;
    // What the sink caps say of the frame's colours does not hold for the picture: RGB is full
    // range; YUV keeps the frame's full range only with the levels kept, else luma is clamped
    // to video range.
    GST_OBJECT_LOCK(self);
    const bool kept = (self->options & kLevelsKept) != 0;
    GST_OBJECT_UNLOCK(self);
    GstVideoColorimetry& colours = out->info.colorimetry;
    if (GST_VIDEO_INFO_IS_RGB(&out->info)) {
        colours.matrix = GST_VIDEO_COLOR_MATRIX_RGB;
        colours.range = GST_VIDEO_COLOR_RANGE_0_255;
    } else {
        colours.matrix = GST_VIDEO_COLOR_MATRIX_BT601;
        colours.range = kept ? GST_VIDEO_COLOR_RANGE_0_255 : GST_VIDEO_COLOR_RANGE_16_235;
    }
    gst_video_codec_state_unref(out);
    self->sized = TRUE;
    return gst_video_decoder_negotiate(dec);
}

gboolean Start(GstVideoDecoder* dec) {
    Self(dec)->state_word = 0;
    Self(dec)->sized = FALSE;
    return TRUE;
}

gboolean Stop(GstVideoDecoder* dec) {
    QkFramedec* self = Self(dec);
    g_clear_pointer(&self->input_state, gst_video_codec_state_unref);
    self->sized = FALSE;
    return TRUE;
}

// New caps start a new stream: the state word starts afresh, and the picture takes the size
// they give, else that of the next frame.
gboolean SetFormat(GstVideoDecoder* dec, GstVideoCodecState* state) {
    QkFramedec* self = Self(dec);
    g_clear_pointer(&self->input_state, gst_video_codec_state_unref);
    self->input_state = gst_video_codec_state_ref(state);
    self->state_word = 0;
    self->sized = FALSE;
    const int width = GST_VIDEO_INFO_WIDTH(&state->info);
    const int height = GST_VIDEO_INFO_HEIGHT(&state->info);
    if (width > 0 && height > 0)
        return Configure(self, width, height);
    return TRUE;
}

gboolean Flush(GstVideoDecoder* dec) {
    Self(dec)->state_word = 0;
    return TRUE;
}

// A frame the decoder cannot take is dropped: nothing of it, and nothing older, goes out. Too
// many in a row end the stream with an error (the base class counts them).
GstFlowReturn Refuse(GstVideoDecoder* dec, GstVideoCodecFrame* frame, const char* why) {
    GstFlowReturn ret = GST_FLOW_OK;
    GST_VIDEO_DECODER_ERROR(dec, 1, STREAM, DECODE, ("Could not decode the Motion-JPEG frame."),
                            ("%s", why), ret);
    gst_video_decoder_drop_frame(dec, frame);
    return ret;
}

GstFlowReturn HandleFrame(GstVideoDecoder* dec, GstVideoCodecFrame* frame) {
    QkFramedec* self = Self(dec);
    GstMapInfo in;
    if (!gst_buffer_map(frame->input_buffer, &in, GST_MAP_READ))
        return Refuse(dec, frame, "the frame cannot be read");
    int frame_width = 0, frame_height = 0;
    const bool has_size = media::FrameSize(in.data, in.size, &frame_width, &frame_height);
    if (!has_size || in.size > UINT32_MAX) {
        gst_buffer_unmap(frame->input_buffer, &in);
        return Refuse(dec, frame, has_size ? "the frame is too large" : "no frame header");
    }
    if (!self->sized && !Configure(self, frame_width, frame_height)) {
        gst_buffer_unmap(frame->input_buffer, &in);
        gst_video_decoder_drop_frame(dec, frame);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    GstFlowReturn ret = gst_video_decoder_allocate_output_frame(dec, frame);
    if (ret != GST_FLOW_OK) {
        gst_buffer_unmap(frame->input_buffer, &in);
        gst_video_decoder_drop_frame(dec, frame);
        return ret;
    }
    GstVideoCodecState* out_state = gst_video_decoder_get_output_state(dec);
    GstVideoFrame out;
    const bool mapped =
        gst_video_frame_map(&out, &out_state->info, frame->output_buffer, GST_MAP_WRITE);
    gst_video_codec_state_unref(out_state);
    if (!mapped) {
        gst_buffer_unmap(frame->input_buffer, &in);
        return Refuse(dec, frame, "the picture cannot be written");
    }
    const media::OutputLayout& layout = *media::LayoutOf(GST_VIDEO_FRAME_FORMAT(&out));
    const int width = GST_VIDEO_FRAME_WIDTH(&out);
    const int height = GST_VIDEO_FRAME_HEIGHT(&out);
    // A frame smaller than the picture leaves part of it unwritten: that part is black, never
    // what the buffer held before.
    if (!media::Covers(frame_width, frame_height, width, height))
        media::FillBlack(&out, layout);
    GST_OBJECT_LOCK(self);
    const guint32 options = self->options;
    GST_OBJECT_UNLOCK(self);
    // Rows top-down from the first, at the stride the buffer was laid out with.
    const int32_t decoded = media::g_decoder.load()(
        in.data, uint32_t(in.size), static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0)),
        GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0), width, height, options, layout.fourcc, 0,
        &self->state_word);
    gst_video_frame_unmap(&out);
    gst_buffer_unmap(frame->input_buffer, &in);
    if (!decoded)
        return Refuse(dec, frame, "not a baseline 8-bit 4:2:2 frame, or its data is damaged");
    return gst_video_decoder_finish_frame(dec, frame);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    if (id == 0 || id > G_N_ELEMENTS(kOptions)) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        return;
    }
    QkFramedec* self = Self(object);
    const guint32 bit = kOptions[id - 1].bit;
    GST_OBJECT_LOCK(self);
    self->options = g_value_get_boolean(value) ? (self->options | bit) : (self->options & ~bit);
    GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    if (id == 0 || id > G_N_ELEMENTS(kOptions)) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        return;
    }
    QkFramedec* self = Self(object);
    GST_OBJECT_LOCK(self);
    g_value_set_boolean(value, (self->options & kOptions[id - 1].bit) != 0);
    GST_OBJECT_UNLOCK(self);
}

void Finalize(GObject* object) {
    g_clear_pointer(&Self(object)->input_state, gst_video_codec_state_unref);
    G_OBJECT_CLASS(qk_framedec_parent_class)->finalize(object);
}

gboolean PluginInit(GstPlugin* plugin) {
    return gst_element_register(plugin, "framedec", GST_RANK_NONE, qk_framedec_get_type());
}

} // namespace

static void qk_framedec_class_init(QkFramedecClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = SetProperty;
    object_class->get_property = GetProperty;
    object_class->finalize = Finalize;
    guint id = 1;
    for (const auto& o : kOptions)
        g_object_class_install_property(
            object_class, id++,
            g_param_spec_boolean(o.name, o.name, o.blurb, FALSE,
                                 GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstCaps* sink = gst_caps_new_empty_simple("image/jpeg");
    gst_element_class_add_pad_template(
        element_class, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, sink));
    gst_caps_unref(sink);
    GstCaps* src = SourceCaps();
    gst_element_class_add_pad_template(
        element_class, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, src));
    gst_caps_unref(src);
    gst_element_class_set_static_metadata(
        element_class, "Motion-JPEG video decoder", "Codec/Decoder/Video",
        "Decodes 4:2:2 Motion-JPEG frames into packed YUV or RGB pictures", "QK318");

    GstVideoDecoderClass* decoder_class = GST_VIDEO_DECODER_CLASS(klass);
    decoder_class->start = Start;
    decoder_class->stop = Stop;
    decoder_class->set_format = SetFormat;
    decoder_class->flush = Flush;
    decoder_class->handle_frame = HandleFrame;
}

static void qk_framedec_init(QkFramedec* self) {
    auto* dec = GST_VIDEO_DECODER(self);
    // One buffer is one frame.
    gst_video_decoder_set_packetized(dec, TRUE);
    gst_video_decoder_set_needs_format(dec, TRUE);
    gst_video_decoder_set_use_default_pad_acceptcaps(dec, TRUE);
    gst_video_decoder_set_max_errors(dec, kRefusedFramesTolerated);
    GST_PAD_SET_ACCEPT_TEMPLATE(GST_VIDEO_DECODER_SINK_PAD(dec));
}

namespace media {

void RegisterFramedecElement() {
    if (!g_decoder.load())
        return;
    static std::once_flag once;
    std::call_once(once, [] {
        gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "qkmedia",
                                   "Elements of the program's media layer", PluginInit, "1.0",
                                   "Proprietary", "qk318", "qk318", "qk318");
    });
}

bool FrameDecoderRegistered() {
    return g_decoder.load() != nullptr;
}

void RegisterFrameDecoder(FrameDecoder decoder) {
    if (!decoder)
        return;
    g_decoder.store(decoder);
    // Once the media library runs, the element goes in at once; else when it starts.
    if (gst_is_initialized())
        RegisterFramedecElement();
}

} // namespace media
