#pragma once

#include "filter.h"

#include <platform/media/camera_source.h>

#include <memory>
#include <string>
#include <vector>

namespace media {

inline constexpr HRESULT E_PROP_ID_UNSUPPORTED = static_cast<HRESULT>(0x80070490u);

struct PLATFORM_MEDIA_API CameraFormat {
    GUID subtype{};
    LONG width = 0, height = 0;
    REFERENCE_TIME interval = 0;            // shortest frame interval
    REFERENCE_TIME max_interval = 0;        // longest; 0 when only one is offered
    std::vector<std::pair<int, int>> rates; // frame rates offered (empty: a range)
    // The stream's caps; with_rate adds the offered rate nearest to `interval`.
    GstCaps* Caps(bool with_rate) const;
};

// The formats a device's caps offer, in the order given: MJPG, YUY2 and RGB24 at fixed sizes.
PLATFORM_MEDIA_API std::vector<CameraFormat> FormatsOf(GstCaps* caps);

// A capture filter with one output pin "Capture" whose format is chosen through the pin's
// stream configuration, and focus control.
class PLATFORM_MEDIA_API CameraFilter : public Filter,
                                        public IAMCameraControl,
                                        public ISpecifyPropertyPages {
public:
    explicit CameraFilter(std::vector<CameraFormat> formats);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return Filter::AddRef(); }
    ULONG Release() override { return Filter::Release(); }

    HRESULT GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                     LONG* pCapsFlags) override;
    HRESULT Set(LONG Property, LONG lValue, LONG Flags) override;
    HRESULT Get(LONG Property, LONG* lValue, LONG* Flags) override;
    HRESULT GetPages(CAUUID* pPages) override;

    HRESULT SetFormat(AM_MEDIA_TYPE* type);
    const std::vector<CameraFormat>& formats() const { return formats_; }
    const CameraFormat& current() const { return current_; }
    unsigned OutputKinds(const Pin& pin) const override;

protected:
    HRESULT QueryExtra(REFIID riid, void** ppv) override;
    Pin* capture() const { return capture_; }
    virtual HRESULT FocusRange(LONG* min, LONG* max, LONG* step, LONG* def, LONG* flags);
    virtual HRESULT SetFocus(LONG value, LONG flags);
    virtual HRESULT GetFocus(LONG* value, LONG* flags);

private:
    bool graph_running() const;

    std::vector<CameraFormat> formats_;
    CameraFormat current_;
    Pin* capture_;
    LONG focus_ = 0;
    LONG focus_flags_ = CameraControl_Flags_Auto;
};

PLATFORM_MEDIA_API IBaseFilter* CreateV4l2Camera(const std::string& path,
                                                 std::vector<CameraFormat> formats);
IBaseFilter* CreateAudioCapture(GstElement* source);

// Picture cameras the tests added, readable ones only.
struct PictureCameraEntry {
    int id;
    std::string path, usb_ids, name;
    std::vector<std::pair<int, int>> extra_sizes;
};
std::vector<PictureCameraEntry> PictureCameras();
std::string PictureCameraInterface(const PictureCameraEntry& entry);
IBaseFilter* CreatePictureCamera(const PictureCameraEntry& entry);

// The window layer's property frame over `objects` (property_frame_call.cpp).
HRESULT ShowPropertyFrame(HWND owner, UINT x, UINT y, const char16_t* caption, ULONG object_count,
                          IUnknown** objects, ULONG page_count, const CLSID* pages);

// The cameras the program's sources list now, those offering a format only.
std::vector<SourceCamera> SourceCameras();
IBaseFilter* CreateSourceCamera(const SourceCamera& camera);

} // namespace media
