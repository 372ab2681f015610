#include "page_shared_state.h"

#include <camera_pages/km_command.h>

#include <platform/ui/messages.h>

#include <algorithm>
#include <new>

namespace tarvpage {

bool KMControlLink::connect(IUnknown* object) {
    control_.reset();
    if (!object)
        return false;
    return SUCCEEDED(object->QueryInterface(IID_IKMControl, control_.put_void())) && control_;
}

HRESULT KMControlLink::send_command(ULONG size, KMControlCommand* command) {
    return control_ ? control_->SendCommand(size, command) : E_UNEXPECTED;
}

HRESULT PageSharedState::connect(IUnknown* object) {
    if (!object)
        return E_POINTER;
    ++connections_;
    if (is_connected())
        return S_OK;
    link_.reset(new (std::nothrow) KMControlLink);
    if (!link_)
        return S_OK;
    // A filter without the interface leaves the pages inert, not refused.
    if (!link_->connect(object)) {
        link_.reset();
        return S_OK;
    }
    KMControlCommand record{};
    if (send(kKMControlGet, KMPROP_EFFECT, 0, 0, record)) {
        set_current(KMEffectCode(record.Value));
        capability_bits_ = record.Status;
    }
    return S_OK;
}

HRESULT PageSharedState::disconnect() {
    if (connections_ > 0)
        --connections_;
    if (connections_ == 0 && link_) {
        link_->release();
        link_.reset();
    }
    return S_OK;
}

bool PageSharedState::register_window(HWND window) {
    for (HWND& slot : windows_) {
        if (!slot) {
            slot = window;
            return true;
        }
    }
    return false;
}

void PageSharedState::unregister_window(HWND window) {
    if (!window)
        return;
    HWND* end = std::remove(std::begin(windows_), std::end(windows_), window);
    std::fill(end, std::end(windows_), nullptr);
}

void PageSharedState::broadcast() {
    // A copy: a refreshed page may itself change the registrations.
    HWND windows[kWindowSlots];
    std::copy(std::begin(windows_), std::end(windows_), windows);
    for (HWND window : windows) {
        if (!window)
            break;
        ui::SendMessage(window, WM_KM_REFRESH);
    }
}

bool PageSharedState::send(uint32_t operation, uint32_t property, int32_t value, int32_t param,
                           KMControlCommand& record) {
    if (!is_connected())
        return false;
    PrepareKMCommand(record, operation, property, value, param);
    return SUCCEEDED(link_->send_command(sizeof record, &record));
}

void PageSharedState::set_current(KMEffectCode code) {
    current_code_ = code;
    current_class_ = ClassifyEffect(code);
}

bool PageSharedState::set_main_effect(KMEffectCode code) {
    KMControlCommand record{};
    if (!send(kKMControlSet, KMPROP_EFFECT, int32_t(code), 0, record))
        return false;
    set_current(code);
    broadcast();
    return true;
}

bool PageSharedState::set_frame_parameters(int32_t value, int32_t param, const char* text) {
    KMControlCommand record{};
    FillKMPayload(text, record.Payload);
    return send(kKMControlSet, KMPROP_EFFECT, value, param, record);
}

bool PageSharedState::set_special_effect(KMEffectCode code) {
    KMControlCommand record{};
    return send(kKMControlSet, KMPROP_EFFECT, int32_t(code), 3, record);
}

int32_t PageSharedState::get_special_effect() {
    KMControlCommand record{};
    return send(kKMControlGet, KMPROP_EFFECT, 0, 3, record) ? record.Value : -1;
}

int32_t PageSharedState::get_zoom_level() {
    KMControlCommand record{};
    return send(kKMControlGet, KMPROP_ZOOM_LEVEL, 0, 0, record) ? record.Value : -1;
}

bool PageSharedState::set_zoom_level(int32_t level) {
    KMControlCommand record{};
    return send(kKMControlSet, KMPROP_ZOOM_LEVEL, level, 0, record) && record.Status == 1;
}

bool PageSharedState::pan_tilt_step(int32_t direction) {
    KMControlCommand record{};
    return send(kKMControlSet, KMPROP_PAN_TILT_STEP, 10, direction, record) && record.Status == 1;
}

PageSharedState& SharedState() {
    static PageSharedState state;
    return state;
}

} // namespace tarvpage
