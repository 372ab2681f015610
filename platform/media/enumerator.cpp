// The system device enumerator and the classes this layer serves in the process.
#include "capture_devices.h"
#include "framedec_element.h"
#include "graph.h"
#include "wm_profile.h"

#include <platform/media/media.h>
#include <platform/ui/device_change.h>

#include <libudev.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace media {

namespace {

struct Device {
    std::string display;
    std::string friendly;
    std::function<IBaseFilter*()> make;
};

template <class I> HRESULT Answer(I* self, REFIID riid, REFIID own, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == own) {
        self->AddRef();
        *ppv = static_cast<I*>(self);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

class PropertyBag : public ComObject<IPropertyBag> {
public:
    explicit PropertyBag(std::string friendly) : friendly_(std::move(friendly)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<IPropertyBag>(this, riid, IID_IPropertyBag, ppv);
    }
    HRESULT Read(LPCOLESTR name, VARIANT* var, IUnknown*) override {
        if (!name || !var)
            return E_POINTER;
        if (std::u16string(name) != u"FriendlyName")
            return E_INVALIDARG;
        var->vt = VT_BSTR;
        var->bstrVal = SysAllocString(Utf16(friendly_).c_str());
        return var->bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

private:
    std::string friendly_;
};

class DeviceMoniker : public ComObject<IMoniker> {
public:
    explicit DeviceMoniker(Device device) : device_(std::move(device)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<IMoniker>(this, riid, IID_IMoniker, ppv);
    }
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        IBaseFilter* filter = device_.make();
        if (!filter)
            return E_FAIL;
        const HRESULT hr = filter->QueryInterface(riid, ppv);
        filter->Release();
        return hr;
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!(riid == IID_IPropertyBag))
            return E_NOINTERFACE;
        *ppv = static_cast<IPropertyBag*>(new PropertyBag(device_.friendly));
        return S_OK;
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        if (!name)
            return E_POINTER;
        *name = TaskString(Utf16(device_.display));
        return *name ? S_OK : E_OUTOFMEMORY;
    }

private:
    Device device_;
};

class MonikerList : public ComObject<IEnumMoniker> {
public:
    MonikerList(std::vector<Device> devices, size_t at = 0)
        : devices_(std::move(devices)), at_(at) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<IEnumMoniker>(this, riid, IID_IEnumMoniker, ppv);
    }
    HRESULT Next(ULONG count, IMoniker** out, ULONG* fetched) override {
        if (!out)
            return E_POINTER;
        ULONG n = 0;
        while (n < count && at_ < devices_.size())
            out[n++] = new DeviceMoniker(devices_[at_++]);
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        at_ += count;
        return at_ <= devices_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMoniker** out) override {
        if (!out)
            return E_POINTER;
        *out = new MonikerList(devices_, at_);
        return S_OK;
    }

private:
    std::vector<Device> devices_;
    size_t at_;
};

// The devices of one class the media library sees now.
std::vector<GstDevice*> MonitoredDevices(const char* classes) {
    std::vector<GstDevice*> found;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, classes, nullptr);
    if (gst_device_monitor_start(monitor)) {
        GList* list = gst_device_monitor_get_devices(monitor);
        for (GList* l = list; l; l = l->next)
            found.push_back(GST_DEVICE(l->data)); // takes the list's reference
        g_list_free(list);
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    return found;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The interface name of a V4L2 device from its USB ids, as device changes name it.
std::string V4l2InterfaceName(const std::string& path) {
    ui::UdevDeviceEvent e;
    const size_t slash = path.rfind('/');
    e.sysname = slash == std::string::npos ? path : path.substr(slash + 1);
    if (udev* u = udev_new()) {
        if (udev_device* d =
                udev_device_new_from_subsystem_sysname(u, "video4linux", e.sysname.c_str())) {
            if (udev_device* usb =
                    udev_device_get_parent_with_subsystem_devtype(d, "usb", "usb_device")) {
                auto attr = [usb](const char* name) {
                    const char* v = udev_device_get_sysattr_value(usb, name);
                    return v ? std::string(v) : std::string();
                };
                e.usb_vendor = attr("idVendor");
                e.usb_product = attr("idProduct");
                e.usb_serial = attr("serial");
                const char* sysname = udev_device_get_sysname(usb);
                e.usb_sysname = sysname ? sysname : "";
            }
            udev_device_unref(d);
        }
        udev_unref(u);
    }
    return Lower(ui::DeviceInterfaceName(e));
}

std::vector<Device> VideoDevices() {
    std::vector<Device> devices;
    if (!RealDevicesHidden())
        for (GstDevice* d : MonitoredDevices("Video/Source")) {
            GstStructure* props = gst_device_get_properties(d);
            const char* path = props ? gst_structure_get_string(props, "device.path") : nullptr;
            if (!path && props)
                path = gst_structure_get_string(props, "api.v4l2.path");
            if (path) {
                gchar* display = gst_device_get_display_name(d);
                GstCaps* caps = gst_device_get_caps(d);
                std::vector<CameraFormat> formats = FormatsOf(caps);
                if (caps)
                    gst_caps_unref(caps);
                const std::string p = path;
                if (!formats.empty())
                    devices.push_back({"@device:pnp:" + V4l2InterfaceName(p), display ? display : p,
                                       [p, formats] { return CreateV4l2Camera(p, formats); }});
                g_free(display);
            }
            if (props)
                gst_structure_free(props);
            gst_object_unref(d);
        }
    for (const SourceCamera& c : SourceCameras())
        devices.push_back(
            {"@device:pnp:" + c.interface_name, c.name, [c] { return CreateSourceCamera(c); }});
    for (const PictureCameraEntry& e : PictureCameras())
        devices.push_back({"@device:pnp:" + PictureCameraInterface(e), e.name,
                           [e] { return CreatePictureCamera(e); }});
    return devices;
}

std::atomic<bool> g_pictureMicrophone{true};

std::vector<Device> AudioDevices() {
    std::vector<Device> devices;
    const std::string prefix =
        "@device:cm:{" + GuidText(CLSID_AudioInputDeviceCategory) + "}\\wave:";
    if (!RealDevicesHidden())
        for (GstDevice* d : MonitoredDevices("Audio/Source")) {
            gchar* display = gst_device_get_display_name(d);
            const std::string name = display ? display : "";
            g_free(display);
            gst_object_ref(d);
            std::shared_ptr<GstDevice> device(d, [](GstDevice* x) { gst_object_unref(x); });
            devices.push_back({prefix + name, name, [device] {
                                   return CreateAudioCapture(
                                       gst_device_create_element(device.get(), nullptr));
                               }});
            gst_object_unref(d);
        }
    // Cameras without a real device behind them bring a microphone of the same kind.
    const std::vector<SourceCamera> sourced = SourceCameras();
    const bool simulated = std::any_of(sourced.begin(), sourced.end(),
                                       [](const SourceCamera& c) { return c.simulated; });
    if ((simulated || !PictureCameras().empty()) && g_pictureMicrophone.load())
        devices.push_back({prefix + kPictureMicrophoneName, kPictureMicrophoneName, [] {
                               GstElement* tone = gst_element_factory_make("audiotestsrc", nullptr);
                               if (tone)
                                   g_object_set(tone, "is-live", TRUE, "volume", 0.1, nullptr);
                               return CreateAudioCapture(tone);
                           }});
    return devices;
}

std::vector<Device> SystemFilters() {
    const std::string prefix = "@device:sw:{" + GuidText(CLSID_LegacyAmFilterCategory) + "}\\{";
    std::vector<Device> devices;
    auto add = [&](const CLSID& clsid, const char* name) {
        devices.push_back(
            {prefix + GuidText(clsid) + "}", name, [clsid] { return CreateSystemFilter(clsid); }});
    };
    add(CLSID_SampleGrabber, "SampleGrabber");
    add(CLSID_MjpegDec, "MJPEG Decompressor");
    add(CLSID_AVIDec, "AVI Decompressor");
    add(CLSID_VideoRenderer, "Video Renderer");
    add(CLSID_SmartTee, "Smart Tee");
    add(CLSID_WMAsfWriter, "WM ASF Writer");
    add(CLSID_WavDest, "WAV Dest");
    add(CLSID_FileWriter, "File writer");
    if (FrameDecoderRegistered())
        add(CLSID_FramedecDecoder, kFramedecDecoderName);
    return devices;
}

class DeviceEnumerator : public ComObject<ICreateDevEnum> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<ICreateDevEnum>(this, riid, IID_ICreateDevEnum, ppv);
    }
    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        EnsureStarted();
        std::vector<Device> devices;
        if (category == CLSID_VideoInputDeviceCategory)
            devices = VideoDevices();
        else if (category == CLSID_AudioInputDeviceCategory)
            devices = AudioDevices();
        else if (category == CLSID_LegacyAmFilterCategory)
            devices = SystemFilters();
        else if (category == CLSID_AudioCompressorCategory)
            devices.push_back({"@device:dmo:{" + GuidText(CLSID_CWMAEncMediaObject) + "}{" +
                                   GuidText(CLSID_AudioCompressorCategory) + "}",
                               "WMAudio Encoder DMO",
                               [] { return CreateSystemFilter(CLSID_CWMAEncMediaObject); }});
        else if (category == CLSID_AudioRendererCategory)
            devices.push_back({"@device:cm:{" + GuidText(CLSID_AudioRendererCategory) +
                                   "}\\Default DirectSound Device",
                               "Default DirectSound Device", [] { return CreateAudioRenderer(); }});
        if (devices.empty())
            return S_FALSE;
        *out = new MonikerList(std::move(devices));
        return S_OK;
    }
};

class CaptureGraphBuilder : public ComObject<ICaptureGraphBuilder2> {
public:
    ~CaptureGraphBuilder() override {
        if (graph_)
            graph_->Release();
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<ICaptureGraphBuilder2>(this, riid, IID_ICaptureGraphBuilder2, ppv);
    }
    HRESULT SetFiltergraph(IGraphBuilder* graph) override {
        if (!graph)
            return E_POINTER;
        graph->AddRef();
        if (graph_)
            graph_->Release();
        graph_ = graph;
        return S_OK;
    }
    HRESULT GetFiltergraph(IGraphBuilder** graph) override {
        if (!graph)
            return E_POINTER;
        *graph = graph_;
        if (!graph_)
            return E_UNEXPECTED;
        graph_->AddRef();
        return S_OK;
    }

private:
    IGraphBuilder* graph_ = nullptr;
};

// One factory per class, making objects with `make`.
class Factory : public ComObject<IClassFactory> {
public:
    explicit Factory(std::function<IUnknown*()> make) : make_(std::move(make)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<IClassFactory>(this, riid, IID_IClassFactory, ppv);
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        IUnknown* object = make_();
        if (!object)
            return E_OUTOFMEMORY;
        const HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    std::function<IUnknown*()> make_;
};

void Register(const CLSID& clsid, std::function<IUnknown*()> make) {
    auto* factory = new Factory(std::move(make));
    DWORD cookie = 0;
    CoRegisterClassObject(clsid, static_cast<IClassFactory*>(factory), CLSCTX_INPROC_SERVER,
                          REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();
}

// The layer's classes are there as soon as the library is loaded.
[[maybe_unused]] const bool g_registered = [] {
    Register(CLSID_FilterGraph, [] { return static_cast<IGraphBuilder*>(new FilterGraph); });
    Register(CLSID_CaptureGraphBuilder2, [] { return new CaptureGraphBuilder; });
    Register(CLSID_SystemDeviceEnum, [] { return new DeviceEnumerator; });
    for (const CLSID& c :
         {CLSID_SampleGrabber, CLSID_MjpegDec, CLSID_AVIDec, CLSID_VideoRenderer, CLSID_SmartTee,
          CLSID_WMAsfWriter, CLSID_CWMAEncMediaObject, CLSID_WavDest, CLSID_FileWriter})
        Register(c, [c]() -> IUnknown* { return CreateSystemFilter(c); });
    Register(CLSID_FramedecDecoder, [] { return CreateSystemFilter(CLSID_FramedecDecoder); });
    return true;
}();

class ProfileManager : public ComObject<IWMProfileManager> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<IWMProfileManager>(this, riid, IID_IWMProfileManager, ppv);
    }
    HRESULT LoadProfileByData(const WCHAR* text, IWMProfile** profile) override {
        if (!text || !profile)
            return E_POINTER;
        *profile = nullptr;
        const std::optional<ProfileSettings> settings = ParseProfileText(text);
        if (!settings)
            return E_INVALIDARG;
        *profile = new WmProfile(settings);
        return S_OK;
    }
};

} // namespace

bool RealDevicesHidden() {
    const char* v = std::getenv("QK318_MEDIA_DEVICES");
    return v && std::strcmp(v, "simulated") == 0;
}

std::vector<CameraFormat> FormatsOf(GstCaps* caps) {
    std::vector<CameraFormat> formats;
    if (!caps)
        return formats;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        CameraFormat f;
        const std::string name = gst_structure_get_name(s);
        const char* format = gst_structure_get_string(s, "format");
        if (name == "image/jpeg")
            f.subtype = MEDIASUBTYPE_MJPG;
        else if (name == "video/x-raw" && format && std::strcmp(format, "YUY2") == 0)
            f.subtype = MEDIASUBTYPE_YUY2;
        else if (name == "video/x-raw" && format && std::strcmp(format, "BGR") == 0)
            f.subtype = MEDIASUBTYPE_RGB24;
        else
            continue;
        int w = 0, h = 0;
        if (!gst_structure_get_int(s, "width", &w) || !gst_structure_get_int(s, "height", &h))
            continue;
        f.width = w;
        f.height = h;
        // Frame rates: one, a list or a range; the fastest and slowest give the intervals.
        double fastest = 0, slowest = 0;
        bool listed = true;
        auto take = [&](const GValue* v) {
            if (!GST_VALUE_HOLDS_FRACTION(v))
                return;
            if (listed)
                f.rates.emplace_back(gst_value_get_fraction_numerator(v),
                                     gst_value_get_fraction_denominator(v));
            const double fps = double(gst_value_get_fraction_numerator(v)) /
                               std::max(1, gst_value_get_fraction_denominator(v));
            if (fps <= 0)
                return;
            fastest = std::max(fastest, fps);
            slowest = slowest == 0 ? fps : std::min(slowest, fps);
        };
        const GValue* rate = gst_structure_get_value(s, "framerate");
        if (rate && GST_VALUE_HOLDS_LIST(rate)) {
            for (guint k = 0; k < gst_value_list_get_size(rate); ++k)
                take(gst_value_list_get_value(rate, k));
        } else if (rate && GST_VALUE_HOLDS_FRACTION_RANGE(rate)) {
            listed = false;
            take(gst_value_get_fraction_range_min(rate));
            take(gst_value_get_fraction_range_max(rate));
        } else if (rate) {
            take(rate);
        }
        if (fastest <= 0)
            fastest = slowest = 30;
        f.interval = REFERENCE_TIME(10000000.0 / fastest + 0.5);
        f.max_interval = REFERENCE_TIME(10000000.0 / slowest + 0.5);
        formats.push_back(f);
    }
    return formats;
}

void ShowPictureMicrophone(bool shown) {
    g_pictureMicrophone = shown;
}

// ---- Text ----------------------------------------------------------------------------------

std::u16string Utf16(const std::string& text) {
    glong written = 0;
    gunichar2* wide = g_utf8_to_utf16(text.c_str(), glong(text.size()), nullptr, &written, nullptr);
    if (!wide)
        return {};
    std::u16string out(reinterpret_cast<char16_t*>(wide), size_t(written));
    g_free(wide);
    return out;
}

std::string Utf8(const char16_t* text) {
    if (!text)
        return {};
    glong written = 0;
    gchar* narrow =
        g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text), -1, nullptr, &written, nullptr);
    if (!narrow)
        return {};
    std::string out(narrow, size_t(written));
    g_free(narrow);
    return out;
}

} // namespace media

extern "C" {

BSTR SysAllocString(const OLECHAR* text) {
    if (!text)
        return nullptr;
    const size_t n = std::char_traits<char16_t>::length(text);
    auto* out = static_cast<BSTR>(std::malloc((n + 1) * sizeof(OLECHAR)));
    if (!out)
        return nullptr;
    std::memcpy(out, text, (n + 1) * sizeof(OLECHAR));
    return out;
}

void SysFreeString(BSTR text) {
    std::free(text);
}

void VariantInit(VARIANT* var) {
    if (var)
        *var = VARIANT{};
}

HRESULT VariantClear(VARIANT* var) {
    if (!var)
        return E_POINTER;
    if (var->vt == VT_BSTR)
        SysFreeString(var->bstrVal);
    *var = VARIANT{};
    return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt)
        return;
    CoTaskMemFree(pmt->pbFormat);
    pmt->pbFormat = nullptr;
    pmt->cbFormat = 0;
    if (pmt->pUnk) {
        pmt->pUnk->Release();
        pmt->pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    FreeMediaType(pmt);
    CoTaskMemFree(pmt);
}

HRESULT WMCreateProfileManager(IWMProfileManager** manager) {
    if (!manager)
        return E_POINTER;
    *manager = new media::ProfileManager;
    return S_OK;
}

HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG cObjects,
                               IUnknown** ppUnk, ULONG cPages, const CLSID* pPageClsID, DWORD,
                               DWORD, void*) {
    // With no page there is nothing to show, and nothing went wrong.
    if (cPages == 0)
        return S_OK;
    return media::ShowPropertyFrame(owner, x, y, caption, cObjects, ppUnk, cPages, pPageClsID);
}

} // extern "C"
