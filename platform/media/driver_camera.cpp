// The cameras our own driver runs in this process, as capture filters: the driver's capture pin
// read by a stream client whose thread feeds an appsrc, the formats those of the pin, and the
// driver's control object behind IKMControl.
#include "capture_devices.h"
#include "picture_file.h"

#include "client/driver_host.h"
#include "client/driver_stream_client.h"

#include <platform/media/media.h>
#include <platform/ui/device_change.h>

#include <gst/app/gstappsrc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace media {

namespace {

constexpr uint32_t kRgb24Word = 0xE436EB7D;

// The capture pin's formats that the media library carries as they come.
std::vector<CameraFormat> PinFormats(kernel_host::StreamAdapter& adapter) {
    std::vector<CameraFormat> formats;
    const HW_STREAM_INFORMATION* info = adapter.StreamInfo(0);
    if (!info)
        return formats;
    for (ULONG i = 0; i < info->NumberOfFormatArrayEntries; ++i) {
        const auto* r = reinterpret_cast<const KS_DATARANGE_VIDEO*>(info->StreamFormatsArray[i]);
        CameraFormat f;
        const uint32_t word = r->DataRange.SubFormat.Data1;
        if (word == kRgb24Word)
            f.subtype = MEDIASUBTYPE_RGB24;
        else if (word == MEDIASUBTYPE_YUY2.Data1)
            f.subtype = MEDIASUBTYPE_YUY2;
        else if (word == MEDIASUBTYPE_I420.Data1)
            f.subtype = MEDIASUBTYPE_I420;
        else
            continue;
        f.width = r->VideoInfoHeader.bmiHeader.biWidth;
        f.height = std::abs(r->VideoInfoHeader.bmiHeader.biHeight);
        bool seen = false;
        for (const CameraFormat& g : formats)
            seen = seen || (g.subtype == f.subtype && g.width == f.width && g.height == f.height);
        if (seen || f.width <= 0 || f.height <= 0)
            continue;
        f.interval = r->VideoInfoHeader.AvgTimePerFrame;
        if (f.interval <= 0)
            f.interval = r->ConfigCaps.MinFrameInterval;
        f.max_interval = std::max(r->ConfigCaps.MaxFrameInterval, f.interval);
        f.rates = {{10000000, int(std::max<LONGLONG>(f.interval, 1))}};
        formats.push_back(f);
    }
    return formats;
}

ClientPixels PixelsOf(const GUID& subtype) {
    if (subtype == MEDIASUBTYPE_YUY2)
        return ClientPixels::YUY2;
    if (subtype == MEDIASUBTYPE_I420)
        return ClientPixels::I420;
    return ClientPixels::RGB24;
}

class DriverCamera : public CameraFilter {
public:
    DriverCamera(std::shared_ptr<DriverCameraDevice> device, std::string interface_name)
        : CameraFilter(PinFormats(device->Adapter())), device_(std::move(device)),
          interface_name_(std::move(interface_name)) {
        source_ = Make("appsrc");
        // Frames carry their own times; a full queue drops the oldest, as a late reader would.
        g_object_set(source_, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE,
                     "max-buffers", guint64(4), "leaky-type", 2 /* downstream */, nullptr);
        GstPad* pad = gst_element_get_static_pad(source_, "src");
        capture()->SetTarget(pad);
        gst_object_unref(pad);
    }
    ~DriverCamera() override { Unprepare(); }

    HRESULT Prepare() override {
        const CameraFormat format = current();
        std::string error;
        client_ = DriverStreamClient::Open(device_->Adapter(), PixelsOf(format.subtype),
                                           format.width, format.height, &error);
        if (!client_) {
            std::fprintf(stderr, "camera %s: %s\n", device_->UsbIds().c_str(), error.c_str());
            return E_FAIL;
        }
        GstCaps* caps = format.Caps(true);
        g_object_set(source_, "caps", caps, nullptr);
        gst_caps_unref(caps);
        interval_ = GstClockTime(format.interval) * 100;
        first_ = -1;
        if (device_->Simulated())
            Identify(device_->PicturePath(), picture_id_);
        const NTSTATUS status =
            client_->Start([this](std::vector<uint8_t> frame, LONGLONG pts) { Push(frame, pts); });
        if (!NT_SUCCESS(status)) {
            std::fprintf(stderr, "camera %s: the capture pin did not run (status 0x%08X)\n",
                         device_->UsbIds().c_str(), static_cast<unsigned>(status));
            client_.reset();
            return E_FAIL;
        }
        return S_OK;
    }

    void Unprepare() override {
        if (!client_)
            return;
        client_->Stop(); // no frame comes after this
        client_.reset();
        gst_app_src_end_of_stream(GST_APP_SRC(source_));
    }

    // The driver's control object is an object of its own, shared by all who ask: it carries
    // its own references.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv && riid == IID_IKMControl) {
            *ppv = nullptr;
            ComPtr<IKMControl> control = device_->Control();
            return control ? control->QueryInterface(riid, ppv) : E_NOINTERFACE;
        }
        return CameraFilter::QueryInterface(riid, ppv);
    }

private:
    // The driver's presentation times keep their spacing; the first frame is placed at the
    // pipeline's running time when it arrives.
    void Push(std::vector<uint8_t>& frame, LONGLONG pts) {
        if (device_->Simulated() && !WatchPicture())
            return;
        if (first_ < 0) {
            first_ = pts;
            base_ = 0;
            if (GstClock* clock = gst_element_get_clock(source_)) {
                const GstClockTime now = gst_clock_get_time(clock);
                const GstClockTime start = gst_element_get_base_time(source_);
                base_ = now > start ? now - start : 0;
                gst_object_unref(clock);
            }
        }
        auto* bytes = new std::vector<uint8_t>(std::move(frame));
        GstBuffer* buffer = gst_buffer_new_wrapped_full(
            GST_MEMORY_FLAG_READONLY, bytes->data(), bytes->size(), 0, bytes->size(), bytes,
            [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); });
        GST_BUFFER_PTS(buffer) = base_ + GstClockTime(std::max<LONGLONG>(pts - first_, 0)) * 100;
        GST_BUFFER_DURATION(buffer) = interval_;
        HandOver(buffer);
        gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);
    }

    // The simulated chip's page: another one laid under the camera is shown from then on; the
    // picture taken away is the camera unplugged. False once it is gone.
    bool WatchPicture() {
        if (unplugged_)
            return false;
        FileId now;
        if (!Identify(device_->PicturePath(), now)) {
            unplugged_ = true;
            device_->Simulated()->Unplug();
            GST_ELEMENT_ERROR(source_, RESOURCE, NOT_FOUND, ("camera unplugged"),
                              ("%s is gone", device_->PicturePath().c_str()));
            ui::AnnounceDeviceChange(ui::DBT_DEVICEREMOVECOMPLETE, interface_name_);
            return false;
        }
        if (!(now == picture_id_)) {
            usbkm518_sim::Picture page = usbkm518_sim::LoadPicture(device_->PicturePath());
            if (page.width > 0)
                device_->Simulated()->SetPicture(std::move(page));
            picture_id_ = now;
        }
        return true;
    }

    std::shared_ptr<DriverCameraDevice> device_;
    std::string interface_name_;
    FileId picture_id_;
    bool unplugged_ = false;
    std::unique_ptr<DriverStreamClient> client_;
    GstElement* source_;
    GstClockTime interval_ = 0;
    LONGLONG first_ = -1;
    GstClockTime base_ = 0;
};

} // namespace

std::vector<DriverCameraEntry> DriverCameras() {
    static std::mutex mutex;
    static std::set<std::string> warned;
    const char* picture = std::getenv("QK318_SIMULATED_CAMERA");
    std::string error;
    std::vector<std::shared_ptr<DriverCameraDevice>> devices =
        DriverHost::Instance().Devices(picture ? picture : "", !RealDevicesHidden(), &error);
    if (!error.empty()) {
        std::lock_guard hold(mutex);
        if (warned.insert(error).second)
            std::fprintf(stderr, "QK318 camera: %s\n", error.c_str());
    }
    std::vector<DriverCameraEntry> entries;
    for (auto& d : devices) {
        DriverCameraEntry e;
        e.interface_name = "\\\\?\\usb#" + d->UsbIds() + "#" + d->Instance() +
                           "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
        e.name = d->Simulated() ? kSimulatedCameraName : kDriverCameraName;
        e.simulated = d->Simulated() != nullptr;
        e.device = d;
        entries.push_back(e);
    }
    return entries;
}

IBaseFilter* CreateDriverCamera(const DriverCameraEntry& entry) {
    EnsureStarted();
    return new DriverCamera(entry.device, entry.interface_name);
}

} // namespace media
