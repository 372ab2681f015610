// Capture filters: cameras (V4L2 devices and picture cameras) and sound sources.
#include "capture_devices.h"

#include "graph.h"

#include <platform/media/media.h>
#include <platform/ui/device_change.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

namespace media {

namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

// ---- Stream formats ------------------------------------------------------------------------

AM_MEDIA_TYPE* NewVideoType(const CameraFormat& f) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    auto* info = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (!type || !info) {
        CoTaskMemFree(type);
        CoTaskMemFree(info);
        return nullptr;
    }
    *info = VIDEOINFOHEADER{};
    info->AvgTimePerFrame = f.interval;
    info->bmiHeader.biWidth = f.width;
    info->bmiHeader.biHeight = f.height;
    const bool rgb = f.subtype == MEDIASUBTYPE_RGB24;
    info->bmiHeader.biBitCount = rgb ? 24 : f.subtype == MEDIASUBTYPE_YUY2 ? 16 : 24;
    info->bmiHeader.biCompression = rgb ? BI_RGB : f.subtype.Data1;
    info->bmiHeader.biSizeImage =
        rgb ? DWORD(((f.width * 24 + 31) / 32) * 4 * f.height)
            : DWORD(f.width * f.height * (f.subtype == MEDIASUBTYPE_YUY2 ? 2 : 3));
    info->rcSource = RECT{0, 0, f.width, f.height};
    info->rcTarget = info->rcSource;
    std::memset(type, 0, sizeof *type);
    type->majortype = MEDIATYPE_Video;
    type->subtype = f.subtype;
    type->bFixedSizeSamples = rgb;
    type->bTemporalCompression = FALSE;
    type->lSampleSize = info->bmiHeader.biSizeImage;
    type->formattype = FORMAT_VideoInfo;
    type->cbFormat = sizeof(VIDEOINFOHEADER);
    type->pbFormat = reinterpret_cast<BYTE*>(info);
    return type;
}

} // namespace

GstCaps* CameraFormat::Caps(bool with_rate) const {
    GstCaps* caps;
    if (subtype == MEDIASUBTYPE_MJPG)
        caps = gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, width, "height", G_TYPE_INT,
                                   height, nullptr);
    else
        caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                                   subtype == MEDIASUBTYPE_YUY2 ? "YUY2" : "BGR", "width",
                                   G_TYPE_INT, width, "height", G_TYPE_INT, height, nullptr);
    if (with_rate && interval > 0) {
        int n = 0, d = 0;
        // A device takes only the rates it offers, exactly as it spells them.
        double best = -1;
        for (auto [rn, rd] : rates) {
            const double away =
                std::abs(double(kUnitsPerSecond) * rd / std::max(rn, 1) - double(interval));
            if (best < 0 || away < best) {
                best = away;
                n = rn;
                d = rd;
            }
        }
        if (best < 0)
            gst_util_double_to_fraction(double(kUnitsPerSecond) / double(interval), &n, &d);
        gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, n, d, nullptr);
    }
    return caps;
}

// ---- Camera filter -------------------------------------------------------------------------

class CapturePin : public Pin, public IAMStreamConfig {
public:
    CapturePin(CameraFilter* camera)
        : Pin(camera, u"Capture", PINDIR_OUTPUT, kFollows), camera_(camera) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Pin::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return Pin::AddRef(); }
    ULONG Release() override { return Pin::Release(); }

    HRESULT SetFormat(AM_MEDIA_TYPE* type) override { return camera_->SetFormat(type); }
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override {
        if (!type)
            return E_POINTER;
        *type = NewVideoType(camera_->current());
        return *type ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetNumberOfCapabilities(int* count, int* size) override {
        if (!count || !size)
            return E_POINTER;
        *count = int(camera_->formats().size());
        *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
        return S_OK;
    }
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* scc) override {
        if (!type || !scc)
            return E_POINTER;
        if (index < 0 || size_t(index) >= camera_->formats().size())
            return S_FALSE;
        const CameraFormat& f = camera_->formats()[size_t(index)];
        *type = NewVideoType(f);
        if (!*type)
            return E_OUTOFMEMORY;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        caps.guid = FORMAT_VideoInfo;
        caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = {f.width, f.height};
        caps.MinOutputSize = caps.MaxOutputSize = {f.width, f.height};
        caps.CropGranularityX = caps.CropGranularityY = 1;
        caps.CropAlignX = caps.CropAlignY = 1;
        caps.OutputGranularityX = caps.OutputGranularityY = 1;
        caps.MinFrameInterval = f.interval;
        caps.MaxFrameInterval = f.max_interval > 0 ? f.max_interval : f.interval;
        const int bits = f.subtype == MEDIASUBTYPE_YUY2 ? 16 : 24;
        caps.MaxBitsPerSecond = LONG(std::min<int64_t>(
            int64_t(f.width) * f.height * bits * kUnitsPerSecond / std::max<int64_t>(f.interval, 1),
            INT32_MAX));
        caps.MinBitsPerSecond = caps.MaxBitsPerSecond;
        std::memcpy(scc, &caps, sizeof caps);
        return S_OK;
    }

    HRESULT QueryExtra(REFIID riid, void** ppv) override {
        if (riid == IID_IAMStreamConfig) {
            *ppv = static_cast<IAMStreamConfig*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

private:
    CameraFilter* camera_;
};

CameraFilter::CameraFilter(std::vector<CameraFormat> formats)
    : Filter("camera"), formats_(std::move(formats)) {
    if (!formats_.empty())
        current_ = formats_.front();
    capture_ = AddPin(std::make_unique<CapturePin>(this));
    capture_->DropFramesStampedAhead();
}

unsigned CameraFilter::OutputKinds(const Pin&) const {
    return current_.subtype == MEDIASUBTYPE_MJPG ? kJpeg : kRaw;
}

HRESULT CameraFilter::QueryInterface(REFIID riid, void** ppv) {
    return Filter::QueryInterface(riid, ppv);
}

HRESULT CameraFilter::QueryExtra(REFIID riid, void** ppv) {
    if (riid == IID_IAMCameraControl) {
        *ppv = static_cast<IAMCameraControl*>(this);
        return S_OK;
    }
    if (riid == IID_ISpecifyPropertyPages) {
        *ppv = static_cast<ISpecifyPropertyPages*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT CameraFilter::SetFormat(AM_MEDIA_TYPE* type) {
    if (!type)
        return E_POINTER;
    if (capture_->peer() || graph_running())
        return VFW_E_NOT_STOPPED;
    if (!(type->formattype == FORMAT_VideoInfo) || !type->pbFormat ||
        type->cbFormat < sizeof(VIDEOINFOHEADER))
        return VFW_E_INVALIDMEDIATYPE;
    VIDEOINFOHEADER info;
    std::memcpy(&info, type->pbFormat, sizeof info);
    const LONG w = info.bmiHeader.biWidth, h = std::abs(info.bmiHeader.biHeight);
    for (const CameraFormat& f : formats_)
        if (f.subtype == type->subtype && f.width == w && f.height == h) {
            current_ = f;
            // A camera cannot go faster than it offers; slower it may.
            if (info.AvgTimePerFrame > f.interval &&
                (f.max_interval == 0 || info.AvgTimePerFrame <= f.max_interval))
                current_.interval = info.AvgTimePerFrame;
            return S_OK;
        }
    return VFW_E_INVALIDMEDIATYPE;
}

HRESULT CameraFilter::GetPages(CAUUID* pages) {
    if (!pages)
        return E_POINTER;
    // The camera's pages are the property-page library's; none are known to this layer.
    pages->cElems = 0;
    pages->pElems = nullptr;
    return S_OK;
}

bool CameraFilter::graph_running() const {
    if (!graph())
        return false;
    OAFilterState s = State_Stopped;
    const_cast<FilterGraph*>(graph())->GetState(0, &s);
    return s != State_Stopped;
}

HRESULT CameraFilter::GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* def,
                               LONG* flags) {
    if (!min || !max || !step || !def || !flags)
        return E_POINTER;
    if (property != CameraControl_Focus)
        return E_PROP_ID_UNSUPPORTED;
    return FocusRange(min, max, step, def, flags);
}

HRESULT CameraFilter::Set(LONG property, LONG value, LONG flags) {
    if (property != CameraControl_Focus)
        return E_PROP_ID_UNSUPPORTED;
    return SetFocus(value, flags);
}

HRESULT CameraFilter::Get(LONG property, LONG* value, LONG* flags) {
    if (!value || !flags)
        return E_POINTER;
    if (property != CameraControl_Focus)
        return E_PROP_ID_UNSUPPORTED;
    return GetFocus(value, flags);
}

HRESULT CameraFilter::FocusRange(LONG* min, LONG* max, LONG* step, LONG* def, LONG* flags) {
    *min = 0;
    *max = 255;
    *step = 1;
    *def = 0;
    *flags = CameraControl_Flags_Auto | CameraControl_Flags_Manual;
    return S_OK;
}

HRESULT CameraFilter::SetFocus(LONG value, LONG flags) {
    if (flags != CameraControl_Flags_Auto && flags != CameraControl_Flags_Manual)
        return E_INVALIDARG;
    focus_ = value;
    focus_flags_ = flags;
    return S_OK;
}

HRESULT CameraFilter::GetFocus(LONG* value, LONG* flags) {
    *value = focus_;
    *flags = focus_flags_;
    return S_OK;
}

// ---- V4L2 camera ---------------------------------------------------------------------------

namespace {

class V4l2Camera : public CameraFilter {
public:
    V4l2Camera(const std::string& path, std::vector<CameraFormat> formats)
        : CameraFilter(std::move(formats)), path_(path) {
        source_ = Make("v4l2src");
        g_object_set(source_, "device", path.c_str(), nullptr);
        caps_ = Make("capsfilter");
        gst_element_link(source_, caps_);
        GstPad* pad = gst_element_get_static_pad(caps_, "src");
        capture()->SetTarget(pad);
        gst_object_unref(pad);
    }

    HRESULT Prepare() override {
        GstCaps* caps = current().Caps(true);
        g_object_set(caps_, "caps", caps, nullptr);
        gst_caps_unref(caps);
        return S_OK;
    }

protected:
    HRESULT FocusRange(LONG* min, LONG* max, LONG* step, LONG* def, LONG* flags) override {
        v4l2_queryctrl q{};
        q.id = V4L2_CID_FOCUS_ABSOLUTE;
        if (!Control(VIDIOC_QUERYCTRL, &q))
            return E_PROP_ID_UNSUPPORTED;
        *min = q.minimum;
        *max = q.maximum;
        *step = q.step;
        *def = q.default_value;
        v4l2_queryctrl a{};
        a.id = V4L2_CID_FOCUS_AUTO;
        *flags = CameraControl_Flags_Manual |
                 (Control(VIDIOC_QUERYCTRL, &a) ? CameraControl_Flags_Auto : 0);
        return S_OK;
    }
    HRESULT SetFocus(LONG value, LONG flags) override {
        v4l2_control automatic{V4L2_CID_FOCUS_AUTO, flags == CameraControl_Flags_Auto ? 1 : 0};
        const bool has_auto = Control(VIDIOC_S_CTRL, &automatic);
        if (flags == CameraControl_Flags_Auto)
            return has_auto ? S_OK : E_PROP_ID_UNSUPPORTED;
        v4l2_control absolute{V4L2_CID_FOCUS_ABSOLUTE, value};
        return Control(VIDIOC_S_CTRL, &absolute) ? S_OK : E_PROP_ID_UNSUPPORTED;
    }
    HRESULT GetFocus(LONG* value, LONG* flags) override {
        v4l2_control absolute{V4L2_CID_FOCUS_ABSOLUTE, 0};
        if (!Control(VIDIOC_G_CTRL, &absolute))
            return E_PROP_ID_UNSUPPORTED;
        v4l2_control automatic{V4L2_CID_FOCUS_AUTO, 0};
        const bool is_auto = Control(VIDIOC_G_CTRL, &automatic) && automatic.value;
        *value = absolute.value;
        *flags = is_auto ? CameraControl_Flags_Auto : CameraControl_Flags_Manual;
        return S_OK;
    }

private:
    // Controls go through a descriptor of their own: they work while the stream runs.
    bool Control(unsigned long request, void* arg) const {
        const int fd = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = ioctl(fd, request, arg) == 0;
        close(fd);
        return ok;
    }

    std::string path_;
    GstElement* source_;
    GstElement* caps_;
};

// ---- Sound source --------------------------------------------------------------------------

class AudioCapture : public Filter {
public:
    explicit AudioCapture(GstElement* source) : Filter("audio capture") {
        gst_bin_add(GST_BIN(bin()), source);
        GstElement* convert = Make("audioconvert");
        GstElement* valve = Make("valve");
        gst_element_link_many(source, convert, valve, nullptr);
        Pin* pin = AddPin(u"Capture", PINDIR_OUTPUT, kAudio);
        GstPad* pad = gst_element_get_static_pad(valve, "src");
        pin->SetTarget(pad);
        gst_object_unref(pad);
        pin->SetValve(valve);
    }
};

} // namespace

IBaseFilter* CreateV4l2Camera(const std::string& path, std::vector<CameraFormat> formats) {
    EnsureStarted();
    return new V4l2Camera(path, std::move(formats));
}

IBaseFilter* CreateAudioCapture(GstElement* source) {
    EnsureStarted();
    if (!source)
        return nullptr;
    return new AudioCapture(source);
}

} // namespace media
