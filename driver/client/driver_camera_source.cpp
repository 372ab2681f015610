#include "client/driver_camera_source.h"

#include "client/driver_host.h"
#include "client/driver_stream_client.h"

#include <platform/media/camera_source.h>
#include <platform/media/media.h>
#include <platform/registry.h>

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace {

constexpr uint32_t kRgb24Word = 0xE436EB7D;

// The capture pin's formats that the media layer carries as they come.
std::vector<media::SourceFormat> PinFormats(kernel_host::StreamAdapter& adapter) {
    std::vector<media::SourceFormat> formats;
    const HW_STREAM_INFORMATION* info = adapter.StreamInfo(0);
    if (!info)
        return formats;
    for (ULONG i = 0; i < info->NumberOfFormatArrayEntries; ++i) {
        const auto* r = reinterpret_cast<const KS_DATARANGE_VIDEO*>(info->StreamFormatsArray[i]);
        media::SourceFormat f;
        const uint32_t word = r->DataRange.SubFormat.Data1;
        if (word == kRgb24Word)
            f.subtype = MEDIASUBTYPE_RGB24;
        else if (word == MEDIASUBTYPE_YUY2.Data1)
            f.subtype = MEDIASUBTYPE_YUY2;
        else if (word == MEDIASUBTYPE_I420.Data1)
            f.subtype = MEDIASUBTYPE_I420;
        else if (word == MEDIASUBTYPE_MJPG.Data1)
            f.subtype = MEDIASUBTYPE_MJPG;
        else
            continue;
        f.width = r->VideoInfoHeader.bmiHeader.biWidth;
        f.height = std::abs(r->VideoInfoHeader.bmiHeader.biHeight);
        bool seen = false;
        for (const media::SourceFormat& g : formats)
            seen = seen || (g.subtype == f.subtype && g.width == f.width && g.height == f.height);
        if (seen || f.width <= 0 || f.height <= 0)
            continue;
        f.interval = r->VideoInfoHeader.AvgTimePerFrame;
        if (f.interval <= 0)
            f.interval = r->ConfigCaps.MinFrameInterval;
        f.max_interval = std::max(r->ConfigCaps.MaxFrameInterval, f.interval);
        formats.push_back(f);
    }
    return formats;
}

ClientPixels PixelsOf(const GUID& subtype) {
    if (subtype == MEDIASUBTYPE_YUY2)
        return ClientPixels::YUY2;
    if (subtype == MEDIASUBTYPE_I420)
        return ClientPixels::I420;
    if (subtype == MEDIASUBTYPE_MJPG)
        return ClientPixels::MJPG;
    return ClientPixels::RGB24;
}

// What tells one state of the simulated chip's picture file from another.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const FileId& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

bool Identify(const std::string& path, FileId& id) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    id = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    return true;
}

class DriverStream : public media::SourceStream {
public:
    DriverStream(std::shared_ptr<DriverCameraDevice> device, std::unique_ptr<DriverStreamClient> c)
        : device_(std::move(device)), client_(std::move(c)) {}
    ~DriverStream() override { Stop(); }

    NTSTATUS Start(media::SourceFrames frames, media::SourceLost lost) {
        frames_ = std::move(frames);
        lost_ = std::move(lost);
        if (device_->Simulated())
            Identify(device_->PicturePath(), picture_id_);
        return client_->Start([this](ClientFrame frame, LONGLONG pts) {
            if (device_->Simulated() && !WatchPicture())
                return;
            frames_(media::SourceFrame{frame.data(), frame.size(), frame.Keeper()}, pts);
        });
    }

    void Stop() override {
        if (client_)
            client_->Stop();
        client_.reset();
    }

private:
    // The simulated chip's page: another one laid under the camera is shown from then on; the
    // picture taken away is the camera unplugged. False once it is gone.
    bool WatchPicture() {
        if (unplugged_)
            return false;
        FileId now;
        if (!Identify(device_->PicturePath(), now)) {
            unplugged_ = true;
            device_->Simulated()->Unplug();
            lost_(device_->PicturePath() + " is gone");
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
    std::unique_ptr<DriverStreamClient> client_;
    media::SourceFrames frames_;
    media::SourceLost lost_;
    FileId picture_id_;
    bool unplugged_ = false;
};

// The pages of the driver's set-up whose classes a page module has registered: a module not
// installed (or moved away) gives no empty tab.
std::vector<CLSID> RegisteredPages() {
    std::vector<CLSID> pages;
    for (const CLSID& clsid : kDriverPropertyPages) {
        char id[64];
        StringFromGUID2A(clsid, id, sizeof id);
        const std::string key = std::string("CLSID\\") + id + "\\InprocServer32";
        HKEY server = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &server) != ERROR_SUCCESS)
            continue;
        char path[PATH_MAX] = {};
        DWORD size = sizeof path - 1;
        const LONG read = RegQueryValueExA(server, nullptr, nullptr, nullptr,
                                           reinterpret_cast<BYTE*>(path), &size);
        RegCloseKey(server);
        struct stat st;
        if (read == ERROR_SUCCESS && stat(path, &st) == 0)
            pages.push_back(clsid);
    }
    return pages;
}

// The product id the simulated chip gives: QK318_SIMULATED_CAMERA_PRODUCT=N (1..6) makes it the
// program's N-th camera product (6 is the 4:2:2 Motion-JPEG camera); unset, the driver's own.
// False with the reason in `error` for any other value.
bool SimulatedProduct(uint16_t* product, std::string* error) {
    *product = kSimulatedProduct;
    const char* wanted = std::getenv("QK318_SIMULATED_CAMERA_PRODUCT");
    if (!wanted || !*wanted)
        return true;
    const std::string text = wanted;
    if (text.size() != 1 || text[0] < '1' || text[0] > '6') {
        *error = "QK318_SIMULATED_CAMERA_PRODUCT is " + text + ", not a product 1 to 6";
        return false;
    }
    // "vid_0518&pid_pppp"
    *product = static_cast<uint16_t>(
        std::strtoul(media::kCameraProductIds[text[0] - '1'] + 13, nullptr, 16));
    return true;
}

std::vector<media::SourceCamera> DriverCameras() {
    static std::mutex mutex;
    static std::set<std::string> warned;
    const char* picture = std::getenv("QK318_SIMULATED_CAMERA");
    std::string error, wrong_product;
    uint16_t product = kSimulatedProduct;
    // A product that cannot be made gives no simulated camera.
    const bool simulated = picture && SimulatedProduct(&product, &wrong_product);
    std::vector<std::shared_ptr<DriverCameraDevice>> devices = DriverHost::Instance().Devices(
        simulated ? picture : "", !media::RealDevicesHidden(), &error, product);
    if (!wrong_product.empty())
        error = wrong_product + "; no simulated camera";
    if (!error.empty()) {
        std::lock_guard hold(mutex);
        if (warned.insert(error).second)
            std::fprintf(stderr, "QK318 camera: %s\n", error.c_str());
    }
    const std::vector<CLSID> pages = devices.empty() ? std::vector<CLSID>() : RegisteredPages();
    std::vector<media::SourceCamera> cameras;
    for (auto& d : devices) {
        media::SourceCamera c;
        c.interface_name = "\\\\?\\usb#" + d->UsbIds() + "#" + d->Instance() +
                           "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
        c.name = d->Simulated() ? media::kSimulatedCameraName : media::kDriverCameraName;
        c.simulated = d->Simulated() != nullptr;
        c.formats = PinFormats(d->Adapter());
        c.pages = pages;
        c.start = [d](const media::SourceFormat& format, media::SourceFrames frames,
                      media::SourceLost lost,
                      std::string* why) -> std::unique_ptr<media::SourceStream> {
            std::unique_ptr<DriverStreamClient> client = DriverStreamClient::Open(
                d->Adapter(), PixelsOf(format.subtype), format.width, format.height, why);
            if (!client)
                return nullptr;
            auto stream = std::make_unique<DriverStream>(d, std::move(client));
            const NTSTATUS status = stream->Start(std::move(frames), std::move(lost));
            if (!NT_SUCCESS(status)) {
                char text[80];
                std::snprintf(text, sizeof text, "the capture pin did not run (status 0x%08X)",
                              static_cast<unsigned>(status));
                *why = text;
                return nullptr;
            }
            return stream;
        };
        // The driver's control object is an object of its own, shared by all who ask.
        c.query = [d](REFIID riid, void** ppv) -> HRESULT {
            if (riid != IID_IKMControl)
                return E_NOINTERFACE;
            *ppv = nullptr;
            ComPtr<IKMControl> control = d->Control();
            return control ? control->QueryInterface(riid, ppv) : E_NOINTERFACE;
        };
        cameras.push_back(std::move(c));
    }
    return cameras;
}

} // namespace

void RegisterDriverCameraSource(const std::string& driver_module) {
    if (!driver_module.empty())
        DriverHost::Instance().SetDriverModule(driver_module);
    // Once: a second registration would list every camera twice.
    static std::once_flag once;
    std::call_once(once, [] { media::RegisterCameraSource(DriverCameras); });
}
