// The camera's private control interface and its one command record. The vtable order of
// IKMControl is shared by the property pages, the main program and the driver; only the form a
// record takes on the driver's wire is packed byte by byte.
#pragma once

#include <platform/com.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

// {69B8326A-5AC2-11D8-ADAF-00065B37CF9A}
inline constexpr IID IID_IKMControl = {
    0x69B8326A, 0x5AC2, 0x11D8, {0xAD, 0xAF, 0x00, 0x06, 0x5B, 0x37, 0xCF, 0x9A}};
// {69B8F953-5AC2-11D8-ADAF-00065B37CF9A}
inline constexpr CLSID CLSID_KMControl = {
    0x69B8F953, 0x5AC2, 0x11D8, {0xAD, 0xAF, 0x00, 0x06, 0x5B, 0x37, 0xCF, 0x9A}};

inline constexpr uint32_t kKMControlGet = 0;
inline constexpr uint32_t kKMControlSet = 1;
inline constexpr uint32_t kKMControlRestoreDefaults = 2;

inline constexpr size_t kKMControlCommandSize = 52;
inline constexpr size_t kKMPayloadSize = 32;

struct KMControlCommand {
    uint32_t Operation; // 0 get, 1 set, 2 restore every default
    uint32_t PropertyId;
    int32_t Value;
    int32_t Param;
    int32_t Status;
    uint8_t Payload[kKMPayloadSize];
};
static_assert(sizeof(KMControlCommand) == kKMControlCommandSize);
static_assert(std::is_trivially_copyable_v<KMControlCommand>);
static_assert(offsetof(KMControlCommand, Status) == 16);
static_assert(offsetof(KMControlCommand, Payload) == 20);

enum KMControlPropertyId : uint32_t {
    KMPROP_GAMMA = 1,
    KMPROP_HUE = 2,
    KMPROP_SATURATION = 3,
    KMPROP_SHARPNESS = 4,
    KMPROP_CONTRAST = 5,
    KMPROP_BRIGHTNESS = 6,
    KMPROP_LIGHT_FREQUENCY = 7,
    KMPROP_EXPOSURE = 9,
    KMPROP_BALANCE_CYAN_RED = 10,
    KMPROP_BALANCE_MAGENTA_GREEN = 11,
    KMPROP_BALANCE_YELLOW_BLUE = 12,
    KMPROP_AUTO_BALANCE = 13,
    KMPROP_AUTO_EXPOSURE = 14,
    KMPROP_MIRROR_HORIZONTAL = 15,
    KMPROP_MIRROR_VERTICAL = 16,
    KMPROP_FRAME_WIDTH = 17,
    KMPROP_USB_BANDWIDTH = 18,
    KMPROP_STATUS_LAMP = 19,
    KMPROP_FOCUS = 26,
    KMPROP_ZOOM_LEVEL = 40,
    KMPROP_PAN_TILT_STEP = 41,
    KMPROP_EFFECT = 42,
    KMPROP_VIDEO_FORMAT = 55,
    KMPROP_WIDE_SCREEN = 56,
    KMPROP_VIDEO_MUTE = 57,
    KMPROP_SAVE_IMAGE = 2000,
};

// Capability bits answered in Status by a get of the effect with Param 0.
inline constexpr int32_t kKMNoPhotoFrames = 0x03;
inline constexpr int32_t kKMNoFaceFunctions = 0x30;

// Only SetDeviceChannel and SendCommand are called; the others keep their places and arities
// so that every implementation agrees on the table.
struct IKMControl : IUnknown {
    virtual HRESULT SetDeviceChannel(void* channel) = 0;
    virtual HRESULT Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) = 0;
    // size must be 52; the answer is written back into the same record.
    virtual HRESULT SendCommand(ULONG size, KMControlCommand* command) = 0;
    virtual HRESULT Reserved4(ULONG_PTR, ULONG_PTR) = 0;
    virtual HRESULT Reserved5(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) = 0;
    virtual HRESULT Reserved6(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) = 0;
    virtual HRESULT Reserved7(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) = 0;
    virtual HRESULT Reserved8(ULONG_PTR) = 0;
    virtual HRESULT Reserved9(ULONG_PTR) = 0;
    virtual HRESULT Reserved10() = 0;
    virtual HRESULT Reserved11(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) = 0;
    virtual HRESULT Reserved12() = 0;
    virtual HRESULT Reserved13(ULONG_PTR) = 0;
    virtual HRESULT Reserved14() = 0;
    virtual HRESULT Reserved15(ULONG_PTR) = 0;
    virtual HRESULT Reserved16() = 0;
    virtual HRESULT Reserved17(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) = 0;
    virtual HRESULT Reserved18(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) = 0;

protected:
    ~IKMControl() = default;
};

// The record as the driver's wire carries it: each word little-endian, then the payload.
PLATFORM_COM_API void PackKMControlCommand(const KMControlCommand& command,
                                           uint8_t (&wire)[kKMControlCommandSize]);
PLATFORM_COM_API KMControlCommand
UnpackKMControlCommand(const uint8_t (&wire)[kKMControlCommandSize]);

// Photo-frame parameters from the ini text "n,n.n:n;...": every number ended by one of , . : ;
// becomes one byte (its low 8 bits) from byte 0 on; a number that no separator ends, a number of
// more than 11 characters and values past the 32nd are not taken; untouched bytes become 0.
// A null text leaves all 32 bytes 0.
PLATFORM_COM_API void FillKMPayload(const char* text, uint8_t (&payload)[kKMPayloadSize]);
