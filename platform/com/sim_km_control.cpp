#include <platform/sim_km_control.h>

#include <cstring>

namespace {

// The camera's own defaults, restored by Operation 2.
struct Default {
    uint32_t property;
    int32_t param;
    int32_t value;
};
constexpr Default kDefaults[] = {
    {KMPROP_GAMMA, 0, 8},
    {KMPROP_HUE, 0, 18},
    {KMPROP_SATURATION, 0, 50},
    {KMPROP_SHARPNESS, 0, 2},
    {KMPROP_CONTRAST, 0, 20},
    {KMPROP_BRIGHTNESS, 0, 20},
    {KMPROP_LIGHT_FREQUENCY, 0, 1},
    {KMPROP_EXPOSURE, 0, 100},
    {KMPROP_BALANCE_CYAN_RED, 0, 128},
    {KMPROP_BALANCE_MAGENTA_GREEN, 0, 128},
    {KMPROP_BALANCE_YELLOW_BLUE, 0, 128},
    {KMPROP_AUTO_BALANCE, 0, 1},
    {KMPROP_AUTO_EXPOSURE, 0, 1},
    {KMPROP_MIRROR_HORIZONTAL, 0, 0},
    {KMPROP_MIRROR_VERTICAL, 0, 0},
    {KMPROP_FRAME_WIDTH, 0, 640},
    {KMPROP_USB_BANDWIDTH, 0, 0},
    {KMPROP_STATUS_LAMP, 0, 2},
    {KMPROP_FOCUS, 0, 128},
    {KMPROP_ZOOM_LEVEL, 0, 0},
    {KMPROP_PAN_TILT_STEP, 0, 10},
    {KMPROP_EFFECT, 0, 0x10100000},
    {KMPROP_EFFECT, 3, 0},
    {KMPROP_VIDEO_FORMAT, 0, 0x32595559}, // YUY2
    {KMPROP_WIDE_SCREEN, 0, 0},
    {KMPROP_VIDEO_MUTE, 0, 0},
    {KMPROP_SAVE_IMAGE, 0, 0},
};

} // namespace

SimKMControl::SimKMControl() {
    restore_defaults();
}

HRESULT SimKMControl::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IKMControl) {
        *ppv = static_cast<IKMControl*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

SimKMControl::Slot SimKMControl::slot_of(uint32_t property, int32_t param) {
    // Only the effect keeps a value per layer; every other property has one value whatever
    // its Param says (focus takes Param as the automatic flag).
    if (property == KMPROP_EFFECT && param == 3)
        return {property, 3};
    return {property, 0};
}

void SimKMControl::restore_defaults() {
    values_.clear();
    for (const Default& d : kDefaults)
        values_[{d.property, d.param}] = d.value;
    payload_.assign(kKMPayloadSize, 0);
}

HRESULT SimKMControl::SetDeviceChannel(void* channel) {
    std::lock_guard<std::mutex> hold(mutex_);
    channel_ = channel;
    return S_OK;
}

HRESULT SimKMControl::SendCommand(ULONG size, KMControlCommand* command) {
    if (!command)
        return E_POINTER;
    if (size != kKMControlCommandSize)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(mutex_);
    log_.push_back(*command);
    KMControlCommand& c = *command;
    switch (c.Operation) {
    case kKMControlGet: {
        auto it = values_.find(slot_of(c.PropertyId, c.Param));
        if (it == values_.end()) {
            c.Status = 0;
            return S_OK;
        }
        c.Value = it->second;
        c.Status = (c.PropertyId == KMPROP_EFFECT && c.Param == 0) ? capability_bits_ : 1;
        return S_OK;
    }
    case kKMControlSet: {
        if (c.PropertyId == KMPROP_FRAME_WIDTH || c.PropertyId == KMPROP_VIDEO_FORMAT) {
            c.Status = 0; // read-only
            return S_OK;
        }
        auto answer = set_answers_.find(c.PropertyId);
        c.Status = answer == set_answers_.end() ? 1 : answer->second;
        // A refused set leaves the camera as it was.
        if (c.Status != 1)
            return S_OK;
        if (c.PropertyId == KMPROP_EFFECT && (c.Param == 1 || c.Param == 2))
            payload_.assign(c.Payload, c.Payload + kKMPayloadSize);
        if (c.PropertyId == KMPROP_EFFECT && c.Param == 2)
            return S_OK;
        values_[slot_of(c.PropertyId, c.Param)] = c.Value;
        return S_OK;
    }
    case kKMControlRestoreDefaults:
        restore_defaults();
        c.Status = 1;
        return S_OK;
    default:
        c.Status = 0;
        return E_INVALIDARG;
    }
}

#define SIM_UNUSED(name, ...)                                                                      \
    HRESULT SimKMControl::name(__VA_ARGS__) {                                                      \
        return E_NOTIMPL;                                                                          \
    }
SIM_UNUSED(Reserved2, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR)
SIM_UNUSED(Reserved4, ULONG_PTR, ULONG_PTR)
SIM_UNUSED(Reserved5, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR)
SIM_UNUSED(Reserved6, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR)
SIM_UNUSED(Reserved7, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR)
SIM_UNUSED(Reserved8, ULONG_PTR)
SIM_UNUSED(Reserved9, ULONG_PTR)
SIM_UNUSED(Reserved10)
SIM_UNUSED(Reserved11, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR)
SIM_UNUSED(Reserved12)
SIM_UNUSED(Reserved13, ULONG_PTR)
SIM_UNUSED(Reserved14)
SIM_UNUSED(Reserved15, ULONG_PTR)
SIM_UNUSED(Reserved16)
SIM_UNUSED(Reserved17, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR)
SIM_UNUSED(Reserved18, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR)
#undef SIM_UNUSED

int32_t SimKMControl::value(uint32_t property, int32_t param) const {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = values_.find(slot_of(property, param));
    return it == values_.end() ? 0 : it->second;
}

void SimKMControl::set_value(uint32_t property, int32_t value, int32_t param) {
    std::lock_guard<std::mutex> hold(mutex_);
    values_[slot_of(property, param)] = value;
}

void SimKMControl::set_capability_bits(int32_t bits) {
    std::lock_guard<std::mutex> hold(mutex_);
    capability_bits_ = bits;
}

void SimKMControl::set_status_answer(uint32_t property, int32_t status) {
    std::lock_guard<std::mutex> hold(mutex_);
    set_answers_[property] = status;
}

std::vector<uint8_t> SimKMControl::payload() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return payload_;
}

void* SimKMControl::device_channel() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return channel_;
}

std::vector<KMControlCommand> SimKMControl::log() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return log_;
}

void SimKMControl::clear_log() {
    std::lock_guard<std::mutex> hold(mutex_);
    log_.clear();
}
