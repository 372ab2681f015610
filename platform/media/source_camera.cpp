// The cameras the program runs itself, as capture filters: the program's stream pushes frames
// into an appsrc, the formats are those the camera offers, and the device's own interfaces
// (its control object) and property pages are answered for it.
#include "capture_devices.h"

#include <platform/media/camera_source.h>
#include <platform/ui/device_change.h>

#include <gst/app/gstappsrc.h>

#include <cstdio>
#include <mutex>

namespace media {

namespace {

std::mutex g_sources_lock;

std::vector<CameraSourceList>& Sources() {
    static auto* sources = new std::vector<CameraSourceList>;
    return *sources;
}

std::vector<CameraFormat> FormatsOf(const std::vector<SourceFormat>& offered) {
    std::vector<CameraFormat> formats;
    for (const SourceFormat& s : offered) {
        CameraFormat f;
        f.subtype = s.subtype;
        f.width = s.width;
        f.height = s.height;
        f.interval = s.interval;
        f.max_interval = std::max(s.max_interval, s.interval);
        f.rates = {{10000000, int(std::max<LONGLONG>(s.interval, 1))}};
        formats.push_back(f);
    }
    return formats;
}

class SourceCameraFilter : public CameraFilter {
public:
    explicit SourceCameraFilter(SourceCamera camera)
        : CameraFilter(FormatsOf(camera.formats)), camera_(std::move(camera)) {
        source_ = Make("appsrc");
        // Frames carry their own times; a full queue drops the oldest, as a late reader would.
        g_object_set(source_, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE,
                     "max-buffers", guint64(4), "leaky-type", 2 /* downstream */, nullptr);
        GstPad* pad = gst_element_get_static_pad(source_, "src");
        capture()->SetTarget(pad);
        gst_object_unref(pad);
    }
    ~SourceCameraFilter() override { Unprepare(); }

    HRESULT Prepare() override {
        const CameraFormat format = current();
        SourceFormat wanted{format.subtype, format.width, format.height, format.interval,
                            format.max_interval};
        GstCaps* caps = format.Caps(true);
        g_object_set(source_, "caps", caps, nullptr);
        gst_caps_unref(caps);
        interval_ = GstClockTime(format.interval) * 100;
        first_ = -1;
        lost_ = false;
        std::string error;
        stream_ = camera_.start
                      ? camera_.start(
                            wanted, [this](SourceFrame frame, LONGLONG time) { Push(frame, time); },
                            [this](const std::string& why) { Lose(why); }, &error)
                      : nullptr;
        if (!stream_) {
            std::fprintf(stderr, "camera %s: %s\n", camera_.name.c_str(), error.c_str());
            return E_FAIL;
        }
        return S_OK;
    }

    void Unprepare() override {
        if (!stream_)
            return;
        stream_->Stop(); // no frame comes after this
        stream_.reset();
        gst_app_src_end_of_stream(GST_APP_SRC(source_));
    }

    // The device's own objects carry their own references.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv && camera_.query) {
            const HRESULT hr = camera_.query(riid, ppv);
            if (hr != E_NOINTERFACE)
                return hr;
        }
        return CameraFilter::QueryInterface(riid, ppv);
    }

    HRESULT GetPages(CAUUID* pages) override {
        if (!pages)
            return E_POINTER;
        pages->cElems = 0;
        pages->pElems = nullptr;
        if (camera_.pages.empty())
            return S_OK;
        auto* ids = static_cast<GUID*>(CoTaskMemAlloc(camera_.pages.size() * sizeof(GUID)));
        if (!ids)
            return E_OUTOFMEMORY;
        std::copy(camera_.pages.begin(), camera_.pages.end(), ids);
        pages->cElems = ULONG(camera_.pages.size());
        pages->pElems = ids;
        return S_OK;
    }

private:
    // The source's presentation times keep their spacing; the first frame is placed at the
    // pipeline's running time when it arrives. That time is told only once the source runs:
    // while the pipeline starts, its clock may be there before its base time, and a frame placed
    // on the bare clock time (hours ahead) would hold back every later one, so that the camera
    // never showed. A frame that comes before is not shown (nothing is, before the graph runs).
    void Push(SourceFrame& frame, LONGLONG pts) {
        if (first_ < 0) {
            const GstClockTime now = RunningTimeOnceRunning(source_);
            if (!GST_CLOCK_TIME_IS_VALID(now))
                return;
            first_ = pts;
            base_ = now;
        }
        // The frame's bytes go downstream as they are; the source has them back once the last
        // element lets go of the buffer.
        auto* keep = new std::shared_ptr<const void>(std::move(frame.keep));
        GstBuffer* buffer = gst_buffer_new_wrapped_full(
            GST_MEMORY_FLAG_READONLY, const_cast<uint8_t*>(frame.data), frame.size, 0, frame.size,
            keep, [](gpointer p) { delete static_cast<std::shared_ptr<const void>*>(p); });
        GST_BUFFER_PTS(buffer) = base_ + GstClockTime(std::max<LONGLONG>(pts - first_, 0)) * 100;
        GST_BUFFER_DURATION(buffer) = interval_;
        HandOver(buffer);
        gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);
    }

    // The device is gone: the stream ends in an error and the program hears of the removal.
    void Lose(const std::string& why) {
        if (lost_)
            return;
        lost_ = true;
        GST_ELEMENT_ERROR(source_, RESOURCE, NOT_FOUND, ("camera unplugged"), ("%s", why.c_str()));
        ui::AnnounceDeviceChange(ui::DBT_DEVICEREMOVECOMPLETE, camera_.interface_name);
    }

    SourceCamera camera_;
    std::unique_ptr<SourceStream> stream_;
    GstElement* source_;
    GstClockTime interval_ = 0;
    LONGLONG first_ = -1;
    GstClockTime base_ = 0;
    bool lost_ = false;
};

} // namespace

void RegisterCameraSource(CameraSourceList source) {
    std::lock_guard hold(g_sources_lock);
    Sources().push_back(std::move(source));
}

void ClearCameraSources() {
    std::lock_guard hold(g_sources_lock);
    Sources().clear();
}

std::vector<SourceCamera> SourceCameras() {
    std::vector<CameraSourceList> sources;
    {
        std::lock_guard hold(g_sources_lock);
        sources = Sources();
    }
    std::vector<SourceCamera> cameras;
    for (const CameraSourceList& list : sources)
        for (SourceCamera& c : list())
            if (!c.formats.empty())
                cameras.push_back(std::move(c));
    return cameras;
}

IBaseFilter* CreateSourceCamera(const SourceCamera& camera) {
    EnsureStarted();
    return new SourceCameraFilter(camera);
}

} // namespace media
