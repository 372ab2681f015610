// The state the newer module's three pages share in a process: the camera's control link, the
// windows of activated pages, the main-layer effect code with its class, and the capability bits
// read when the first page connected.
#pragma once

#include <camera_pages/effect_codes.h>

#include <platform/km_control.h>
#include <platform/property_page.h>
#include <platform/ui/win_ui.h>

#include <cstdint>
#include <memory>

namespace tarvpage {

inline constexpr UINT WM_KM_REFRESH = WM_USER + 108;

// Holds the filter's IKMControl.
class KMControlLink {
public:
    // Asks object for IKMControl; false when it has none.
    bool connect(IUnknown* object);
    bool is_connected() const { return bool(control_); }
    void release() { control_.reset(); }
    HRESULT send_command(ULONG size, KMControlCommand* command);

private:
    ComPtr<IKMControl> control_;
};

class PageSharedState {
public:
    static constexpr int kWindowSlots = 20;

    // The connect step: the first page with a filter that answers IKMControl connects the link
    // and reads the current code and the capability bits. Every call with an object counts as
    // one connected page.
    HRESULT connect(IUnknown* object);
    // The disconnect step: the link goes with the last connected page, so one page closing
    // does not cut the others off.
    HRESULT disconnect();
    int connected_pages() const { return connections_; }
    bool is_connected() const { return link_ && link_->is_connected(); }

    KMEffectCode current_code() const { return current_code_; }
    EffectClass current_class() const { return current_class_; }
    int32_t capability_bits() const { return capability_bits_; }
    bool face_functions_available() const { return (capability_bits_ & kKMNoFaceFunctions) == 0; }
    bool photo_frames_available() const { return (capability_bits_ & kKMNoPhotoFrames) == 0; }

    // Appends to the first empty slot; false when all are taken.
    bool register_window(HWND window);
    // Frees the window's slot (a page window that is destroyed); later windows move up, so the
    // slots in use stay in order of registration without a gap.
    void unregister_window(HWND window);
    // Sends WM_KM_REFRESH to each registered window in order, waiting for each.
    void broadcast();
    HWND window(int slot) const { return windows_[slot]; }

    // Commands; each fails (false, or -1 for reads) without a connected link.
    // Sets the main layer, takes the code as current and broadcasts.
    bool set_main_effect(KMEffectCode code);
    // Set of the effect with the photo-frame parameters of the ini text in Payload.
    bool set_frame_parameters(int32_t value, int32_t param, const char* text);
    bool set_special_effect(KMEffectCode code);
    int32_t get_special_effect();
    int32_t get_zoom_level();
    bool set_zoom_level(int32_t level); // true when the camera answered Status 1
    bool pan_tilt_step(int32_t direction);

private:
    bool send(uint32_t operation, uint32_t property, int32_t value, int32_t param,
              KMControlCommand& record);
    void set_current(KMEffectCode code);

    std::unique_ptr<KMControlLink> link_;
    HWND windows_[kWindowSlots] = {};
    KMEffectCode current_code_ = 0;
    EffectClass current_class_ = EffectClass::None;
    int32_t capability_bits_ = 0;
    int connections_ = 0;
};

// The one state of the process, alive while the module is loaded.
PageSharedState& SharedState();

} // namespace tarvpage
