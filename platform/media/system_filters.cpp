// The system filters the program finds by class id or name, each a chain of media elements.
#include "framedec_element.h"
#include "graph.h"
#include "video_window.h"
#include "wav_dest.h"
#include "wm_profile.h"

#include <platform/media/media.h>
#include <platform/ui/dib.h>

#include <gst/video/video.h>

#include <cstring>
#include <future>
#include <mutex>

namespace media {

namespace {

// The film writer's multiplexer and encoders.
constexpr const char* kFilmMuxer = "asfmux";
constexpr const char* kFilmVideoEncoder = "avenc_wmv2";
constexpr const char* kFilmAudioEncoder = "avenc_wmav2";

void LinkChain(std::initializer_list<GstElement*> chain) {
    GstElement* previous = nullptr;
    for (GstElement* e : chain) {
        if (previous)
            gst_element_link(previous, e);
        previous = e;
    }
}

GstPad* Pad(GstElement* e, const char* name) {
    return gst_element_get_static_pad(e, name);
}

void Target(Pin* pin, GstElement* e, const char* pad_name) {
    GstPad* pad = Pad(e, pad_name);
    pin->SetTarget(pad);
    gst_object_unref(pad);
}

void Drop(GstElement* bin, GstElement*& e) {
    if (!e)
        return;
    gst_element_set_state(e, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(bin), e);
    e = nullptr;
}

// A chain with one input and one output.
class ChainFilter : public Filter {
public:
    ChainFilter(std::initializer_list<const char*> factories, unsigned in_kinds, unsigned out_kinds,
                const char16_t* in_name = u"XForm In", const char16_t* out_name = u"XForm Out")
        : Filter("chain") {
        std::vector<GstElement*> elements;
        for (const char* f : factories)
            elements.push_back(Make(f));
        for (size_t i = 1; i < elements.size(); ++i)
            gst_element_link(elements[i - 1], elements[i]);
        Target(AddPin(in_name, PINDIR_INPUT, in_kinds), elements.front(), "sink");
        if (out_kinds)
            Target(AddPin(out_name, PINDIR_OUTPUT, out_kinds), elements.back(), "src");
    }
};

// ---- Sample Grabber ------------------------------------------------------------------------

class SampleGrabber : public Filter, public ISampleGrabber {
public:
    SampleGrabber() : Filter("grabber") {
        GstElement* convert = Make("videoconvert");
        GstElement* caps = Make("capsfilter");
        GstCaps* bgr = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", nullptr);
        g_object_set(caps, "caps", bgr, nullptr);
        gst_caps_unref(bgr);
        gst_element_link(convert, caps);
        Target(AddPin(u"Input", PINDIR_INPUT, kRaw), convert, "sink");
        Target(AddPin(u"Output", PINDIR_OUTPUT, kRaw), caps, "src");
        GstPad* src = Pad(caps, "src");
        gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, &SampleGrabber::OnBuffer, this, nullptr);
        gst_object_unref(src);
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Filter::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return Filter::AddRef(); }
    ULONG Release() override { return Filter::Release(); }

    HRESULT SetOneShot(BOOL) override { return E_NOTIMPL; }
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override {
        if (!type)
            return E_POINTER;
        // Frames are always handed out as 24-bit pictures.
        if (!(type->majortype == MEDIATYPE_Video) ||
            !(type->subtype == MEDIASUBTYPE_RGB24 || type->subtype == GUID_NULL))
            return VFW_E_INVALIDMEDIATYPE;
        return S_OK;
    }
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override {
        if (!type)
            return E_POINTER;
        std::memset(type, 0, sizeof *type);
        if (!input()->peer())
            return VFW_E_NOT_CONNECTED;
        int w, h;
        {
            std::lock_guard hold(frame_.mutex);
            w = frame_.width;
            h = frame_.height;
        }
        // Before the first frame, the size the stream agreed on.
        if (w == 0 || h == 0) {
            GstPad* out = pins()[1]->pad();
            if (GstCaps* caps = gst_pad_get_current_caps(out)) {
                GstVideoInfo vi;
                if (gst_video_info_from_caps(&vi, caps)) {
                    w = GST_VIDEO_INFO_WIDTH(&vi);
                    h = GST_VIDEO_INFO_HEIGHT(&vi);
                }
                gst_caps_unref(caps);
            }
        }
        auto* info = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
        if (!info)
            return E_OUTOFMEMORY;
        *info = VIDEOINFOHEADER{};
        info->bmiHeader.biWidth = w;
        info->bmiHeader.biHeight = h;
        info->bmiHeader.biBitCount = 24;
        info->bmiHeader.biCompression = BI_RGB;
        info->bmiHeader.biSizeImage = DWORD(ui::DibStride(w) * h);
        info->rcSource = RECT{0, 0, w, h};
        info->rcTarget = info->rcSource;
        type->majortype = MEDIATYPE_Video;
        type->subtype = MEDIASUBTYPE_RGB24;
        type->bFixedSizeSamples = TRUE;
        type->lSampleSize = info->bmiHeader.biSizeImage;
        type->formattype = FORMAT_VideoInfo;
        type->cbFormat = sizeof(VIDEOINFOHEADER);
        type->pbFormat = reinterpret_cast<BYTE*>(info);
        return S_OK;
    }
    HRESULT SetBufferSamples(BOOL keep) override {
        keep_ = keep != FALSE;
        return S_OK;
    }
    HRESULT GetCurrentBuffer(LONG* size, LONG* out) override {
        if (!size)
            return E_POINTER;
        GstBuffer* buffer;
        int w, h, stride;
        {
            std::lock_guard hold(frame_.mutex);
            buffer = frame_.buffer ? gst_buffer_ref(frame_.buffer) : nullptr;
            w = frame_.width;
            h = frame_.height;
            stride = frame_.stride;
        }
        if (!buffer)
            return VFW_E_WRONG_STATE;
        const int dib_stride = ui::DibStride(w);
        const int64_t needed = int64_t(dib_stride) * h;
        HRESULT hr = S_OK;
        if (!out) {
            *size = LONG(needed);
        } else if (*size < needed) {
            hr = E_OUTOFMEMORY;
        } else {
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                auto* target = reinterpret_cast<uint8_t*>(out);
                // The stream's rows run top-down; a DIB stores the bottom row first.
                for (int y = 0; y < h; ++y) {
                    uint8_t* row = target + int64_t(h - 1 - y) * dib_stride;
                    std::memcpy(row, map.data + int64_t(y) * stride, size_t(w) * 3);
                    std::memset(row + size_t(w) * 3, 0, size_t(dib_stride - w * 3));
                }
                gst_buffer_unmap(buffer, &map);
                *size = LONG(needed);
            } else {
                hr = E_FAIL;
            }
        }
        gst_buffer_unref(buffer);
        return hr;
    }

    void Unprepare() override {}

protected:
    HRESULT QueryExtra(REFIID riid, void** ppv) override {
        if (riid == IID_ISampleGrabber) {
            *ppv = static_cast<ISampleGrabber*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

private:
    static GstPadProbeReturn OnBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<SampleGrabber*>(data);
        if (!self->keep_)
            return GST_PAD_PROBE_OK;
        GstCaps* caps = gst_pad_get_current_caps(pad);
        GstVideoInfo vi;
        const bool known = caps && gst_video_info_from_caps(&vi, caps);
        if (caps)
            gst_caps_unref(caps);
        if (known)
            self->frame_.Store(GST_PAD_PROBE_INFO_BUFFER(info), GST_VIDEO_INFO_WIDTH(&vi),
                               GST_VIDEO_INFO_HEIGHT(&vi), GST_VIDEO_INFO_PLANE_STRIDE(&vi, 0));
        return GST_PAD_PROBE_OK;
    }

    std::atomic<bool> keep_{false};
    LastFrame frame_;
};

// ---- Smart Tee -----------------------------------------------------------------------------

class SmartTee : public Filter {
public:
    SmartTee() : Filter("tee") {
        GstElement* tee = Make("tee");
        g_object_set(tee, "allow-not-linked", TRUE, nullptr);
        GstElement* capture_queue = Make("queue");
        GstElement* valve = Make("valve");
        GstElement* preview_queue = Make("queue");
        // The preview may fall behind; then it shows fewer frames, the capture loses none.
        g_object_set(preview_queue, "leaky", 2, "max-size-buffers", 2, nullptr);
        LinkChain({tee, capture_queue, valve});
        LinkChain({tee, preview_queue});
        Target(AddPin(u"Input", PINDIR_INPUT, kJpeg | kRaw | kAudio), tee, "sink");
        Pin* capture = AddPin(u"Capture", PINDIR_OUTPUT, kFollows);
        Target(capture, valve, "src");
        capture->SetValve(valve);
        Target(AddPin(u"Preview", PINDIR_OUTPUT, kFollows), preview_queue, "src");
    }
};

// ---- Video Renderer ------------------------------------------------------------------------

class VideoRenderer : public RendererBase {
public:
    VideoRenderer() : RendererBase("renderer") {
        convert_ = Make("videoconvert");
        crop_ = Make("videocrop");
        scale_ = Make("videoscale");
        size_ = Make("capsfilter");
        // The picture fills the window whatever its shape: no bars.
        g_object_set(scale_, "add-borders", FALSE, nullptr);
        // Cut and sized in the camera's own pixel layout, then converted for the window: a large
        // camera frame is mostly made smaller, so the conversion meets the fewer pixels.
        LinkChain({crop_, scale_, convert_, size_});
        Target(AddPin(u"Input", PINDIR_INPUT, kRaw), crop_, "sink");
        GstPad* sink = Pad(crop_, "sink");
        gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &VideoRenderer::OnEvent, this,
                          nullptr);
        gst_object_unref(sink);
    }
    ~VideoRenderer() override { window_.Detach(); }

    VideoWindow& window() override { return window_; }

    HRESULT Prepare() override {
        sink_ = window_.MakeSink();
        if (!sink_)
            return E_FAIL;
        gst_bin_add(GST_BIN(bin()), sink_);
        gst_element_link(size_, sink_);
        window_.Attach(crop_, size_);
        return S_OK;
    }
    void Unprepare() override {
        Drop(bin(), sink_);
        window_.Detach();
        GstCaps* any = gst_caps_new_any();
        g_object_set(size_, "caps", any, nullptr);
        gst_caps_unref(any);
    }

private:
    static GstPadProbeReturn OnEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            GstVideoInfo vi;
            if (caps && gst_video_info_from_caps(&vi, caps))
                static_cast<VideoRenderer*>(data)->window_.SetFrameSize(GST_VIDEO_INFO_WIDTH(&vi),
                                                                        GST_VIDEO_INFO_HEIGHT(&vi));
        }
        return GST_PAD_PROBE_OK;
    }

    GstElement* convert_;
    GstElement* crop_;
    GstElement* scale_;
    GstElement* size_;
    GstElement* sink_ = nullptr;
    VideoWindow window_;
};

// ---- Writers -------------------------------------------------------------------------------

// The time line of a recording: one encoder stamps its frames far ahead of the stream, which a
// muxer mixing it with sound would keep, and streams held back at the start would leave a gap.
// Each encoder's output is put on running time, less the running time of the first buffer any
// stream of the file got, so that the file starts at zero with its streams in step.
struct RecordingClock {
    std::atomic<GstClockTime> start{GST_CLOCK_TIME_NONE};
    // Running time of the first buffer that entered any branch.
    std::atomic<GstClockTime> entered{GST_CLOCK_TIME_NONE};
};

struct BranchTime {
    GstSegment segment;
    RecordingClock* clock = nullptr;
    // Pictures: the first one stands from the recording's start on.
    bool holds_first = false;
    // Pictures at a set rate: each stands on the file at a whole frame's time from the start.
    int frames_per_second = 0;
    // Running time at which the latest buffer that entered the branch starts; none before the
    // first.
    std::atomic<GstClockTime> received{GST_CLOCK_TIME_NONE};
};

// Notes where in running time each buffer entering a branch starts.
GstPadProbeReturn NoteReceived(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* branch = static_cast<BranchTime*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime running = RunningTimeOf(pad, buffer);
    if (GST_CLOCK_TIME_IS_VALID(running) && !GST_CLOCK_TIME_IS_VALID(branch->received.load())) {
        // A camera's next picture after the start comes a frame's time later (or more): the one
        // it shows was there at the start already.
        GstClockTime entered = GST_CLOCK_TIME_NONE;
        branch->clock->entered.compare_exchange_strong(entered, running);
        entered = branch->clock->entered.load();
        if (branch->holds_first && running > entered &&
            GST_BUFFER_PTS(buffer) >= running - entered) {
            buffer = gst_buffer_make_writable(buffer);
            GST_BUFFER_PTS(buffer) -= running - entered;
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
        }
    }
    if (GST_CLOCK_TIME_IS_VALID(running)) {
        GstClockTime seen = branch->received.load();
        while ((!GST_CLOCK_TIME_IS_VALID(seen) || seen < running) &&
               !branch->received.compare_exchange_weak(seen, running)) {
        }
    }
    return GST_PAD_PROBE_OK;
}

GstClockTime OnFileTime(BranchTime* branch, GstClockTime time) {
    if (!GST_CLOCK_TIME_IS_VALID(time) || branch->segment.format != GST_FORMAT_TIME)
        return time;
    const GstClockTime running =
        gst_segment_to_running_time(&branch->segment, GST_FORMAT_TIME, time);
    if (!GST_CLOCK_TIME_IS_VALID(running))
        return 0;
    GstClockTime start = GST_CLOCK_TIME_NONE;
    branch->clock->start.compare_exchange_strong(start, running);
    start = branch->clock->start.load();
    return running > start ? running - start : 0;
}

// The rate converter's frames are a frame apart, but the file's start is the first buffer of
// either stream, so they sat a fraction of a frame off the file's grid; stored in milliseconds,
// every third frame of 30 a second then read back at the time of the one before it. Each goes to
// the nearest whole frame (at most half a frame against the sound).
GstClockTime OnFrameGrid(const BranchTime* branch, GstClockTime time) {
    const int rate = branch->frames_per_second;
    if (rate <= 0 || !GST_CLOCK_TIME_IS_VALID(time))
        return time;
    const guint64 frame = gst_util_uint64_scale_round(time, guint64(rate), GST_SECOND);
    return gst_util_uint64_scale_round(frame, GST_SECOND, guint64(rate));
}

GstPadProbeReturn Rebase(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* branch = static_cast<BranchTime*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            const GstSegment* s = nullptr;
            gst_event_parse_segment(event, &s);
            gst_segment_copy_into(s, &branch->segment);
            GstSegment fresh;
            gst_segment_init(&fresh, GST_FORMAT_TIME);
            GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_segment(&fresh);
            gst_event_unref(event);
        }
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        GST_BUFFER_PTS(buffer) = OnFrameGrid(branch, OnFileTime(branch, GST_BUFFER_PTS(buffer)));
        GST_BUFFER_DTS(buffer) = OnFrameGrid(branch, OnFileTime(branch, GST_BUFFER_DTS(buffer)));
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
    return GST_PAD_PROBE_OK;
}

// The muxer writes a last, partly filled data packet with its length field giving only the
// bytes used while its padding field gives the rest of the packet: readers take the length as
// the whole packet's, and a packet less than half full then has more padding than length, which
// they refuse. Each data packet of the muxer's fixed size leaves with the whole packet's length.
GstPadProbeReturn MendPacketLength(GstPad*, GstPadProbeInfo* info, gpointer data) {
    const auto size = guint(GPOINTER_TO_UINT(data));
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (gst_buffer_get_size(buffer) != size || size > 0xFFFF)
        return GST_PAD_PROBE_OK;
    guint8 head[6];
    if (gst_buffer_extract(buffer, 0, head, sizeof head) != sizeof head)
        return GST_PAD_PROBE_OK;
    // No error correction data; packet length and padding length both as 16-bit words, no
    // sequence: the layout the muxer writes.
    if ((head[0] & 0xFE) != 0x50)
        return GST_PAD_PROBE_OK;
    const guint length = guint(head[2] | head[3] << 8), padding = guint(head[4] | head[5] << 8);
    if (padding == 0 || length + padding != size)
        return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    const guint8 whole[2] = {guint8(size & 0xFF), guint8(size >> 8)};
    gst_buffer_fill(buffer, 2, whole, sizeof whole);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

class FileSink : public IFileSinkFilter {
public:
    HRESULT SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*) override {
        if (!name)
            return E_POINTER;
        path_ = Utf8(name);
        return path_.empty() ? E_INVALIDARG : S_OK;
    }
    HRESULT GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type) override {
        if (!name)
            return E_POINTER;
        if (type)
            std::memset(type, 0, sizeof *type);
        *name = path_.empty() ? nullptr : TaskString(Utf16(path_));
        return path_.empty() ? E_FAIL : S_OK;
    }

protected:
    std::string path_;
};

class AsfWriter : public Filter, public FileSink, public IConfigAsfWriter {
public:
    AsfWriter() : Filter("asf writer") {
        audio_in_ = AddPin(u"Audio Input 01", PINDIR_INPUT, kAudio);
        video_in_ = AddPin(u"Video Input 01", PINDIR_INPUT, kRaw);
    }
    ~AsfWriter() override { Unprepare(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Filter::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return Filter::AddRef(); }
    ULONG Release() override { return Filter::Release(); }

    HRESULT ConfigureFilterUsingProfileId(DWORD) override { return E_NOTIMPL; }
    HRESULT GetCurrentProfileId(DWORD*) override { return E_NOTIMPL; }
    HRESULT ConfigureFilterUsingProfileGuid(REFGUID guid) override {
        const std::optional<ProfileSettings> settings = SystemProfile(guid);
        if (!settings)
            return E_INVALIDARG;
        profile_ = guid;
        settings_ = settings;
        return S_OK;
    }
    HRESULT GetCurrentProfileGuid(GUID* guid) override {
        if (!guid)
            return E_POINTER;
        *guid = profile_;
        return S_OK;
    }
    HRESULT ConfigureFilterUsingProfile(IWMProfile* profile) override {
        auto* own = dynamic_cast<WmProfile*>(profile);
        if (!own)
            return profile ? E_INVALIDARG : E_POINTER;
        profile_ = GUID_NULL;
        settings_ = own->settings();
        return S_OK;
    }
    HRESULT GetCurrentProfile(IWMProfile** profile) override {
        if (!profile)
            return E_POINTER;
        *profile = new WmProfile(settings_);
        return S_OK;
    }

    bool Writes() const override { return true; }
    // Each stream has brought something that starts at or after `running`: the frame taken
    // before the stop then lasts up to it, and nothing taken before it is still on its way. A
    // stream that has brought nothing yet has nothing on its way either.
    bool CaughtUp(GstClockTime running) const override {
        for (const BranchTime* branch : {&video_time_, &audio_time_}) {
            const GstClockTime received = branch->received.load();
            if (GST_CLOCK_TIME_IS_VALID(received) && received < running)
                return false;
        }
        return true;
    }

    HRESULT Prepare() override {
        if (path_.empty())
            return E_FAIL;
        clock_.start = GST_CLOCK_TIME_NONE;
        clock_.entered = GST_CLOCK_TIME_NONE;
        video_time_.holds_first = true;
        video_time_.frames_per_second = settings_ ? int(settings_->frames_per_second) : 0;
        video_time_.received = GST_CLOCK_TIME_NONE;
        audio_time_.received = GST_CLOCK_TIME_NONE;
        mux_ = Make(kFilmMuxer);
        file_ = Make("filesink");
        if (!mux_ || !file_)
            return E_FAIL;
        g_object_set(file_, "location", path_.c_str(), "async", FALSE, nullptr);
        gst_element_link(mux_, file_);
        guint packet = 0;
        g_object_get(mux_, "packet-size", &packet, nullptr);
        GstPad* written = Pad(file_, "sink");
        gst_pad_add_probe(written, GST_PAD_PROBE_TYPE_BUFFER, &MendPacketLength,
                          GUINT_TO_POINTER(packet), nullptr);
        gst_object_unref(written);
        // Without a profile each stream keeps the size, rate and channels it comes with.
        if (video_in_->peer()) {
            std::vector<GstElement*> chain =
                settings_ ? Branch(video_in_,
                                   {"queue", "videoconvert", "videoscale", "videorate",
                                    "capsfilter", kFilmVideoEncoder},
                                   "video_%u", &video_time_)
                          : Branch(video_in_, {"queue", "videoconvert", kFilmVideoEncoder},
                                   "video_%u", &video_time_);
            if (chain.empty())
                return E_FAIL;
            if (settings_) {
                // Frames come from the start of the recording on, not from the stream's.
                g_object_set(chain[3], "skip-to-first", TRUE, nullptr);
                GstCaps* caps = gst_caps_new_simple(
                    "video/x-raw", "width", G_TYPE_INT, settings_->width, "height", G_TYPE_INT,
                    settings_->height, "framerate", GST_TYPE_FRACTION, settings_->frames_per_second,
                    1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
                g_object_set(chain[4], "caps", caps, nullptr);
                gst_caps_unref(caps);
                g_object_set(chain[5], "bitrate", gint(settings_->video_bitrate), nullptr);
            }
        }
        if (audio_in_->peer()) {
            std::vector<GstElement*> chain =
                Branch(audio_in_,
                       {"queue", "audioconvert", "audioresample", "capsfilter", kFilmAudioEncoder},
                       "audio_%u", &audio_time_);
            if (chain.empty())
                return E_FAIL;
            if (settings_) {
                GstCaps* caps =
                    gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, settings_->sample_rate,
                                        "channels", G_TYPE_INT, settings_->channels, nullptr);
                g_object_set(chain[3], "caps", caps, nullptr);
                gst_caps_unref(caps);
                g_object_set(chain[4], "bitrate", gint(settings_->audio_bitrate), nullptr);
            }
        }
        for (GstElement* e : made_)
            gst_element_sync_state_with_parent(e);
        return S_OK;
    }
    void Unprepare() override {
        audio_in_->SetTarget(nullptr);
        video_in_->SetTarget(nullptr);
        for (GstElement*& e : made_)
            Drop(bin(), e);
        made_.clear();
        Drop(bin(), mux_);
        Drop(bin(), file_);
    }

protected:
    HRESULT QueryExtra(REFIID riid, void** ppv) override {
        if (riid == IID_IFileSinkFilter) {
            *ppv = static_cast<IFileSinkFilter*>(this);
            return S_OK;
        }
        if (riid == IID_IConfigAsfWriter) {
            *ppv = static_cast<IConfigAsfWriter*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

private:
    // The chain from the pin to the muxer, or nothing when it cannot be made.
    std::vector<GstElement*> Branch(Pin* pin, std::initializer_list<const char*> factories,
                                    const char* mux_pad, BranchTime* time) {
        std::vector<GstElement*> chain;
        for (const char* f : factories) {
            GstElement* e = Make(f);
            if (!e)
                return {};
            made_.push_back(e);
            if (!chain.empty())
                gst_element_link(chain.back(), e);
            chain.push_back(e);
        }
        GstPad* out = Pad(chain.back(), "src");
        gst_segment_init(&time->segment, GST_FORMAT_UNDEFINED);
        time->clock = &clock_;
        gst_pad_add_probe(
            out, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
            &Rebase, time, nullptr);
        GstPad* in = gst_element_request_pad_simple(mux_, mux_pad);
        const bool ok = in && gst_pad_link(out, in) == GST_PAD_LINK_OK;
        gst_object_unref(out);
        if (in)
            gst_object_unref(in);
        Target(pin, chain.front(), "sink");
        GstPad* entry = Pad(chain.front(), "sink");
        gst_pad_add_probe(entry, GST_PAD_PROBE_TYPE_BUFFER, &NoteReceived, time, nullptr);
        gst_object_unref(entry);
        return ok ? chain : std::vector<GstElement*>{};
    }

    Pin* audio_in_;
    Pin* video_in_;
    GUID profile_{};
    std::optional<ProfileSettings> settings_;
    GstElement* mux_ = nullptr;
    GstElement* file_ = nullptr;
    std::vector<GstElement*> made_;
    RecordingClock clock_;
    BranchTime video_time_;
    BranchTime audio_time_;
};

class FileWriter : public Filter, public FileSink {
public:
    FileWriter() : Filter("file writer") {
        file_ = Make("filesink");
        g_object_set(file_, "async", FALSE, nullptr);
        Target(AddPin(u"in", PINDIR_INPUT, kBytes | kCoded | kAudio | kJpeg | kRaw), file_, "sink");
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Filter::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return Filter::AddRef(); }
    ULONG Release() override { return Filter::Release(); }

    bool Writes() const override { return true; }
    HRESULT Prepare() override {
        if (path_.empty())
            return E_FAIL;
        g_object_set(file_, "location", path_.c_str(), nullptr);
        return S_OK;
    }

protected:
    HRESULT QueryExtra(REFIID riid, void** ppv) override {
        if (riid == IID_IFileSinkFilter) {
            *ppv = static_cast<IFileSinkFilter*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

private:
    GstElement* file_;
};

class AudioRenderer : public Filter {
public:
    AudioRenderer() : Filter("audio renderer") {
        GstElement* convert = Make("audioconvert");
        GstElement* resample = Make("audioresample");
        const char* name = std::getenv("QK318_AUDIO_SINK");
        GstElement* sink = Make(name && *name ? name : "autoaudiosink");
        if (!sink)
            sink = Make("fakesink");
        LinkChain({convert, resample, sink});
        Target(AddPin(u"Audio Input pin (rendered)", PINDIR_INPUT, kAudio), convert, "sink");
    }
};

} // namespace

IBaseFilter* CreateSystemFilter(REFCLSID clsid) {
    EnsureStarted();
    if (clsid == CLSID_SampleGrabber)
        return new SampleGrabber;
    if (clsid == CLSID_SmartTee)
        return new SmartTee;
    if (clsid == CLSID_VideoRenderer)
        return new VideoRenderer;
    if (clsid == CLSID_MjpegDec)
        return new ChainFilter({"jpegdec"}, kJpeg, kRaw);
    if (clsid == CLSID_FramedecDecoder)
        return new ChainFilter({"framedec"}, kJpeg, kRaw);
    if (clsid == CLSID_AVIDec)
        return new ChainFilter({"videoconvert"}, kRaw, kRaw);
    if (clsid == CLSID_WMAsfWriter)
        return new AsfWriter;
    if (clsid == CLSID_CWMAEncMediaObject)
        return new ChainFilter({"audioconvert", "audioresample", "avenc_wmav2"}, kAudio, kCoded,
                               u"in0", u"out0");
    if (clsid == CLSID_WavDest)
        return CreateWavDest();
    if (clsid == CLSID_FileWriter)
        return new FileWriter;
    return nullptr;
}

IBaseFilter* CreateAudioRenderer() {
    EnsureStarted();
    return new AudioRenderer;
}

void LoadFilmWriterAhead() {
    static std::once_flag once;
    // Waited for at exit, so the process never ends in the middle of loading a library.
    static std::future<void> loading;
    std::call_once(once, [] {
        EnsureStarted();
        loading = std::async(std::launch::async, [] {
            for (const char* name : {kFilmMuxer, kFilmVideoEncoder, kFilmAudioEncoder}) {
                GstElementFactory* factory = gst_element_factory_find(name);
                if (!factory)
                    continue;
                if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)))
                    gst_object_unref(loaded);
                gst_object_unref(factory);
            }
        });
    });
}

} // namespace media
