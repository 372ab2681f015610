#include "camera/property_sets.h"

#include "camera/control_commands.h"
#include "camera/device_settings.h"
#include "camera/frame_path.h"
#include "camera/sensor_setup.h"

#include <algorithm>
#include <cstring>

namespace {

// The stream class only asks whether an item has a handler; the work is all in the dispatch.
char g_handler_marker;
PVOID const kHandled = &g_handler_marker;

KSPROPERTY_ITEM Item(ULONG id, bool get, bool set, ULONG min_property, ULONG min_data) {
    return KSPROPERTY_ITEM{id,
                           get ? kHandled : nullptr,
                           min_property,
                           min_data,
                           set ? kHandled : nullptr,
                           nullptr,
                           0,
                           nullptr,
                           nullptr,
                           0};
}

enum ProcAmpId : ULONG {
    kBrightness = 0,
    kContrast = 1,
    kSaturation = 3,
    kSharpness = 4,
    kWhite = 7
};
enum VideoControlId : ULONG { kCaps = 0, kActualRate = 1, kFrameRates = 2, kMode = 3 };

const KSPROPERTY_ITEM kProcAmpItems[] = {
    Item(kBrightness, true, true, 40, 40),
    Item(kSharpness, true, true, 40, 40),
    Item(kSaturation, true, true, 40, 40),
    Item(kContrast, true, true, 40, 40),
};
const KSPROPERTY_ITEM kVideoControlItems[] = {
    Item(kCaps, true, false, 32, 32),
    Item(kActualRate, true, false, 56, 56),
    Item(kFrameRates, true, false, 40, 0),
    Item(kMode, true, true, 32, 32),
};
const KSPROPERTY_ITEM kCustomItems[] = {
    Item(1, true, true, 96, 96), Item(2, true, true, 96, 96), Item(7, true, true, 96, 96),
    Item(8, true, true, 96, 96), Item(3, true, true, 96, 96), Item(4, true, true, 96, 96),
    Item(5, true, true, 96, 96), Item(6, true, true, 96, 96),
};
const KSPROPERTY_SET kSets[] = {
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, 4, kProcAmpItems, 0, nullptr},
    {&PROPSETID_VIDCAP_VIDEOCONTROL, 4, kVideoControlItems, 0, nullptr},
    {&PROPSETID_KM_CUSTOM, 8, kCustomItems, 0, nullptr},
};

// --- proc-amp ------------------------------------------------------------------------------

NTSTATUS ProcAmpGet(CameraContext* c, const STREAM_PROPERTY_DESCRIPTOR* r, ULONG* returned) {
    if (r->PropertyOutputSize < sizeof(KSPROPERTY_VIDEOPROCAMP_S))
        return STATUS_BUFFER_TOO_SMALL;
    const DeviceSettings& s = c->Settings;
    ULONG value;
    switch (r->Property->Id) {
    case kBrightness:
        value = s.Brightness;
        break;
    case kContrast:
        value = s.Contrast;
        break;
    case kSaturation:
        value = s.Saturation;
        break;
    case kSharpness:
        value = s.Sharpness;
        break;
    case kWhite:
        value = s.WhiteBalance;
        break;
    default:
        return STATUS_NOT_SUPPORTED;
    }
    KSPROPERTY_VIDEOPROCAMP_S answer{};
    std::memcpy(&answer, r->Property, std::min<ULONG>(r->PropertyInputSize, sizeof answer));
    answer.Value = static_cast<int32_t>(value & 0xFFFF);
    answer.Flags = 2;
    answer.Capabilities = 2;
    std::memcpy(r->PropertyInfo, &answer, sizeof answer);
    *returned = sizeof answer;
    return STATUS_SUCCESS;
}

void WriteToneCurve(CameraContext* c, bool brightness) {
    const DeviceSettings& s = c->Settings;
    // Without a floating-point state the previous curve is written again.
    RecomputeGammaTable(c, false);
    if (s.Testmode)
        return;
    WriteGammaTables(c);
    if (c->SensorIndex == kSensorPO1200) {
        SensorWriteRegister(c, 0x03, 0);
        if (brightness)
            SensorWriteRegister(c, 0xAE, static_cast<USHORT>(2 * s.Brightness + 92));
        else
            SensorWriteRegister(c, 0x96, static_cast<USHORT>(s.Contrast + 130));
    }
}

void WriteColorMatrix(CameraContext* c) {
    const DeviceSettings& s = c->Settings;
    RecomputeColorMatrix(c);
    if (s.Testmode)
        return;
    ChipWriteRegisterBlock(c, 0xB82C, c->MatrixT, sizeof c->MatrixT);
    if (c->SensorIndex == kSensorPO1200) {
        const auto v = static_cast<USHORT>(s.Saturation * (c->FrameWidth == 1600 ? 37 : 55) / 50);
        SensorWriteRegister(c, 0x03, 0);
        SensorWriteRegister(c, 0x91, v);
        SensorWriteRegister(c, 0x92, v);
    }
}

NTSTATUS ProcAmpSet(CameraContext* c, const STREAM_PROPERTY_DESCRIPTOR* r, ULONG* returned) {
    if (r->PropertyOutputSize < sizeof(KSPROPERTY_VIDEOPROCAMP_S))
        return STATUS_BUFFER_TOO_SMALL;
    const auto* in = static_cast<const KSPROPERTY_VIDEOPROCAMP_S*>(r->PropertyInfo);
    const int32_t v = in->Value;
    DeviceSettings& s = c->Settings;
    switch (r->Property->Id) {
    case kBrightness:
    case kContrast:
        if (v < 0 || v > 40)
            return STATUS_INVALID_PARAMETER;
        (r->Property->Id == kBrightness ? s.Brightness : s.Contrast) = static_cast<ULONG>(v);
        WriteToneCurve(c, r->Property->Id == kBrightness);
        break;
    case kSaturation:
        if (v < 0 || v > 100)
            return STATUS_INVALID_PARAMETER;
        s.Saturation = static_cast<ULONG>(v);
        WriteColorMatrix(c);
        break;
    case kSharpness:
        if (v < 0 || v > 16)
            return STATUS_INVALID_PARAMETER;
        s.Sharpness = static_cast<ULONG>(v);
        break;
    default:
        return STATUS_NOT_SUPPORTED;
    }
    *returned = sizeof(KSPROPERTY_VIDEOPROCAMP_S);
    return STATUS_SUCCESS;
}

// --- video control -------------------------------------------------------------------------

constexpr LONGLONG kStillInterval = 10'000'000;

ULONG FrameRates(LONG width, const LONGLONG** rates) {
    static constexpr LONGLONG kLarge[] = {1666666};
    static constexpr LONGLONG kMiddle[] = {1666666, 1000000, 666666};
    static constexpr LONGLONG kSmall[] = {333333, 400000, 500000, 666666, 1000000, 1666666};
    if (width > 1280) {
        *rates = kLarge;
        return 1;
    }
    if (width == 1280) {
        *rates = kMiddle;
        return 3;
    }
    *rates = kSmall;
    return 6;
}

NTSTATUS VideoControlGet(CameraContext* c, const STREAM_PROPERTY_DESCRIPTOR* r, ULONG* returned) {
    switch (r->Property->Id) {
    case kCaps: {
        KSPROPERTY_VIDEOCONTROL_CAPS_S answer{};
        std::memcpy(&answer, r->Property, sizeof answer);
        if (answer.StreamIndex != 1)
            return STATUS_NOT_SUPPORTED;
        answer.VideoControlCaps = 12; // external trigger enable and trigger
        std::memcpy(r->PropertyInfo, &answer, sizeof answer);
        *returned = sizeof answer;
        return STATUS_SUCCESS;
    }
    case kActualRate: {
        const auto* ask =
            reinterpret_cast<const KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S*>(r->Property);
        KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S answer{};
        if (ask->StreamIndex == 1) {
            answer.CurrentActualFrameRate = answer.CurrentMaxAvailableFrameRate = kStillInterval;
        } else {
            const ULONG w = c->Path.VideoWidth;
            answer.CurrentActualFrameRate = c->FrameInterval;
            answer.CurrentMaxAvailableFrameRate = w > 1280 ? 1666666 : w == 1280 ? 666666 : 333333;
        }
        std::memcpy(r->PropertyInfo, &answer, sizeof answer);
        *returned = sizeof answer;
        return STATUS_SUCCESS;
    }
    case kFrameRates: {
        const auto* ask =
            reinterpret_cast<const KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S*>(r->Property);
        const LONGLONG* rates = nullptr;
        const ULONG count = FrameRates(ask->Dimensions.cx, &rates);
        const ULONG needed = sizeof(KSMULTIPLE_ITEM) + 8 * count;
        if (r->PropertyOutputSize == 0) {
            *returned = needed;
            return STATUS_BUFFER_OVERFLOW;
        }
        if (r->PropertyOutputSize < needed)
            return STATUS_BUFFER_TOO_SMALL;
        auto* out = static_cast<uint8_t*>(r->PropertyInfo);
        const KSMULTIPLE_ITEM header{8 * count, count};
        std::memcpy(out, &header, sizeof header);
        std::memcpy(out + sizeof header, rates, 8 * count);
        *returned = needed;
        return STATUS_SUCCESS;
    }
    case kMode: {
        KSPROPERTY_VIDEOCONTROL_MODE_S answer{};
        std::memcpy(&answer, r->Property, sizeof answer);
        answer.Mode = 12;
        std::memcpy(r->PropertyInfo, &answer, sizeof answer);
        *returned = sizeof answer;
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_NOT_SUPPORTED;
    }
}

NTSTATUS VideoControlSet(CameraContext* c, const STREAM_PROPERTY_DESCRIPTOR* r, ULONG* returned) {
    if (r->Property->Id != kMode)
        return STATUS_NOT_SUPPORTED;
    const auto* in = static_cast<const KSPROPERTY_VIDEOCONTROL_MODE_S*>(r->PropertyInfo);
    // A trigger from the application takes a still the way the button does.
    if (in->StreamIndex == 1 && (in->Mode & 0xC) && !c->StillPending && c->Path.StillAllowed)
        StillButtonPressed(c);
    *returned = sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S);
    return STATUS_SUCCESS;
}

// --- the custom set ------------------------------------------------------------------------

// The chip's register bank of register types 2, 4, 5 and 6.
constexpr UCHAR kBank[] = {0, 0, 0xA0, 0, 0x4A, 0x25, 0x26};

NTSTATUS ReadRegister(CameraContext* c, KMCustomProperty* p) {
    const ULONG type = c->SelectedRegisterType;
    const auto address = static_cast<USHORT>(c->SelectedRegister);
    if (type == kRegisterTypePseudo)
        return STATUS_SUCCESS; // nothing to read; Value comes back as sent
    if (c->Settings.Testmode)
        return STATUS_SUCCESS; // no register is touched in test mode
    switch (type) {
    case 0: {
        UCHAR byte = 0;
        NTSTATUS status = ChipReadRegister(c, address, &byte);
        if (NT_SUCCESS(status))
            p->Value = byte;
        return status;
    }
    case 1: {
        USHORT v = 0;
        if (SensorReadRegister(c, static_cast<UCHAR>(address), &v))
            p->Value = v;
        return STATUS_SUCCESS;
    }
    case 2:
    case 4:
    case 5:
    case 6: {
        USHORT v = 0;
        if (NT_SUCCESS(ChipReadBankRegister(c, kBank[type], address, &v)))
            p->Value = v;
        return STATUS_SUCCESS;
    }
    case 7: {
        USHORT v = 0;
        if (NT_SUCCESS(ChipReadType7Register(c, address, &v)))
            p->Value = v;
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_SUCCESS;
    }
}

NTSTATUS WriteRegister(CameraContext* c, const KMCustomProperty* p) {
    const ULONG type = c->SelectedRegisterType;
    const auto address = static_cast<USHORT>(c->SelectedRegister);
    if (type == kRegisterTypePseudo) {
        if (c->SelectedRegister == kPseudoTestmode) {
            c->Settings.Testmode = p->Value;
        } else if (c->SelectedRegister == kPseudoSaveSettings) {
            return SaveSettings(c, "Settings");
        }
        return STATUS_SUCCESS;
    }
    if (c->Settings.Testmode)
        return STATUS_SUCCESS;
    const auto byte = static_cast<UCHAR>(p->Value);
    switch (type) {
    case 0:
        return ChipWriteRegister(c, address, byte);
    case 1:
        SensorWriteRegister(c, static_cast<UCHAR>(address), static_cast<USHORT>(p->Value));
        return STATUS_SUCCESS;
    case 2:
    case 4:
    case 5:
    case 6: {
        ChipWriteBankRegister(c, kBank[type], address, byte);
        return STATUS_SUCCESS;
    }
    case 7:
        ChipWriteType7Register(c, address, static_cast<USHORT>(p->Value));
        return STATUS_SUCCESS;
    default:
        return STATUS_SUCCESS;
    }
}

// Caller addresses reach memory only through the request's table, for exactly the bytes needed.
NTSTATUS Resolve(const STREAM_PROPERTY_DESCRIPTOR* r, uint32_t address, uint32_t length,
                 CallerAccess access, void** span) {
    if (!r->Memory)
        return STATUS_INVALID_PARAMETER;
    return NT_SUCCESS(r->Memory->Resolve(address, length, access, span)) ? STATUS_SUCCESS
                                                                         : STATUS_INVALID_PARAMETER;
}

NTSTATUS SendVendorBlock(CameraContext* c, const KMCustomProperty* p,
                         const STREAM_PROPERTY_DESCRIPTOR* r) {
    if (!p->RecordRef)
        return STATUS_NOT_SUPPORTED;
    void* span = nullptr;
    NTSTATUS status =
        Resolve(r, p->RecordRef, sizeof(KMVendorBlock), CallerAccess::ReadWrite, &span);
    if (!NT_SUCCESS(status))
        return status;
    KMVendorBlock block;
    std::memcpy(&block, span, sizeof block);
    if (block.Length > sizeof block.Data)
        return STATUS_INVALID_PARAMETER;
    ULONG length = block.Length;
    status = UsbCamVendorCommand(c, block.Request, block.Value, block.Index, block.Data, &length,
                                 block.Direction != 0, nullptr, nullptr);
    block.Length = std::min<ULONG>(length, sizeof block.Data);
    std::memcpy(span, &block, sizeof block);
    return status;
}

NTSTATUS PassThrough(CameraContext* c, const KMCustomProperty* p,
                     const STREAM_PROPERTY_DESCRIPTOR* r) {
    const UCHAR code = static_cast<UCHAR>(p->PassRequest);
    void* data = nullptr;
    UCHAR byte = 0;
    ULONG length = 0;
    NTSTATUS status;
    if (p->PassMode == 0) {
        switch (code) {
        case 1: {
            void* ref = nullptr;
            status = Resolve(r, p->PassValueRef, 2, CallerAccess::Read, &ref);
            if (NT_SUCCESS(status))
                status = Resolve(r, p->PassData, p->PassLength, CallerAccess::Read, &data);
            if (!NT_SUCCESS(status))
                return status;
            USHORT value;
            std::memcpy(&value, ref, 2);
            if (p->PassLength > 0xFFFF)
                return STATUS_INVALID_PARAMETER; // more than one request carries
            // The data is sent from a copy of the caller's bytes.
            auto* copy = static_cast<UCHAR*>(
                ExAllocatePoolWithTag(NonPagedPool, p->PassLength + 1, kUsbCamPoolTag));
            if (!copy)
                return STATUS_INSUFFICIENT_RESOURCES;
            std::memcpy(copy, data, p->PassLength);
            length = p->PassLength;
            status = UsbCamVendorCommand(c, code, value, p->PassIndex, copy, &length, FALSE,
                                         nullptr, nullptr);
            ExFreePoolWithTag(copy, kUsbCamPoolTag);
            return status;
        }
        case 2:
        case 4:
        case 6:
            status = Resolve(r, p->PassData, 0, CallerAccess::Read, &data);
            if (!NT_SUCCESS(status))
                return status;
            return UsbCamVendorCommand(c, code, 0, 0, &byte, &length, FALSE, nullptr, nullptr);
        case 3:
        case 5:
        case 0x87:
            status = Resolve(r, p->PassData, 1, CallerAccess::Write, &data);
            if (!NT_SUCCESS(status))
                return status;
            length = 1;
            status = UsbCamVendorCommand(c, code, 0, 0, &byte, &length, TRUE, nullptr, nullptr);
            if (NT_SUCCESS(status) && length == 1)
                *static_cast<UCHAR*>(data) = byte;
            return status;
        default:
            return STATUS_SUCCESS;
        }
    }
    if (p->PassMode != 1)
        return STATUS_NOT_SUPPORTED;
    switch (code) {
    case 6:
    case 0xA8:
        return UsbCamVendorCommand(c, code, 0, 0, nullptr, &length, FALSE, nullptr, nullptr);
    case 0x80:
        status = Resolve(r, p->PassData, 1, CallerAccess::Read, &data);
        if (!NT_SUCCESS(status))
            return status;
        return UsbCamVendorCommand(c, code, *static_cast<UCHAR*>(data), 0, nullptr, &length, FALSE,
                                   nullptr, nullptr);
    case 0x87:
        status = Resolve(r, p->PassData, 1, CallerAccess::Write, &data);
        if (!NT_SUCCESS(status))
            return status;
        length = 1;
        status = UsbCamVendorCommand(c, code, 0, 1, &byte, &length, TRUE, nullptr, nullptr);
        if (NT_SUCCESS(status) && length == 1)
            *static_cast<UCHAR*>(data) = byte;
        return status;
    default:
        return STATUS_NOT_SUPPORTED;
    }
}

NTSTATUS ControlCommand(CameraContext* c, const KMCustomProperty* p,
                        const STREAM_PROPERTY_DESCRIPTOR* r) {
    if (!p->RecordRef)
        return STATUS_NOT_SUPPORTED;
    void* span = nullptr;
    NTSTATUS status =
        Resolve(r, p->RecordRef, sizeof(KMControlCommand), CallerAccess::ReadWrite, &span);
    if (!NT_SUCCESS(status))
        return status;
    KMControlCommand command;
    std::memcpy(&command, span, sizeof command);
    status = RunControlCommand(c, &command);
    std::memcpy(span, &command, sizeof command);
    return status;
}

NTSTATUS CustomGet(CameraContext* c, KMCustomProperty* p) {
    switch (p->Id) {
    case kCustomRegister:
        return ReadRegister(c, p);
    case kCustomClear:
        std::memset(p, 0, 4);
        return STATUS_SUCCESS;
    case kCustomEvent:
        p->Value = static_cast<ULONG>(InterlockedExchange(&c->CameraEvent, -1));
        p->Mode = c->CaptureOpen ? 2 : 1;
        return STATUS_SUCCESS;
    default:
        return STATUS_NOT_SUPPORTED;
    }
}

NTSTATUS CustomSet(CameraContext* c, KMCustomProperty* p, const STREAM_PROPERTY_DESCRIPTOR* r) {
    switch (p->Id) {
    case kCustomVendorBlock:
        return SendVendorBlock(c, p, r);
    case kCustomRegister:
        if (p->Mode == 1)
            return WriteRegister(c, p);
        c->SelectedRegister = p->Value;
        c->SelectedRegisterType = p->RegisterType;
        return STATUS_SUCCESS;
    case kCustomPassThrough:
        return PassThrough(c, p, r);
    case kCustomControlCommand:
        return ControlCommand(c, p, r);
    case kCustomEvent:
        InterlockedExchange(&c->DumpNextFrame, 1);
        return STATUS_SUCCESS;
    default:
        return STATUS_NOT_SUPPORTED;
    }
}

NTSTATUS Custom(CameraContext* c, bool set, const STREAM_PROPERTY_DESCRIPTOR* r, ULONG* returned) {
    // The record travels in the data buffer, in and out; the item is the request's.
    if (r->PropertyOutputSize < sizeof(KMCustomProperty))
        return STATUS_BUFFER_TOO_SMALL;
    KMCustomProperty p;
    std::memcpy(&p, r->PropertyInfo, sizeof p);
    p.Id = r->Property->Id;
    NTSTATUS status = set ? CustomSet(c, &p, r) : CustomGet(c, &p);
    auto* out = static_cast<KMCustomProperty*>(r->PropertyInfo);
    if (!NT_SUCCESS(status)) {
        // Value, Mode and RegisterType always come back.
        out->Value = p.Value;
        out->Mode = p.Mode;
        out->RegisterType = p.RegisterType;
        return status;
    }
    std::memcpy(out, &p, sizeof p);
    *returned = sizeof p;
    return status;
}

} // namespace

ULONG CameraPropertySets(const KSPROPERTY_SET** sets) {
    *sets = kSets;
    return 3;
}

NTSTATUS CameraPropertyRequest(CameraContext* camera, bool set,
                               const STREAM_PROPERTY_DESCRIPTOR* request, ULONG* returned) {
    *returned = 0;
    if (!request || !request->Property || (!request->PropertyInfo && request->PropertyOutputSize))
        return STATUS_INVALID_PARAMETER;
    const GUID& s = request->Property->Set;
    // The item's minimum sizes hold however the request came in.
    for (const KSPROPERTY_SET& known : kSets) {
        if (*known.Set != s)
            continue;
        for (ULONG i = 0; i < known.PropertiesCount; ++i) {
            const KSPROPERTY_ITEM& item = known.PropertyItem[i];
            if (item.PropertyId == request->Property->Id &&
                (request->PropertyInputSize < item.MinProperty ||
                 request->PropertyOutputSize < item.MinData))
                return STATUS_BUFFER_TOO_SMALL;
        }
    }
    if (s == PROPSETID_VIDCAP_VIDEOPROCAMP)
        return set ? ProcAmpSet(camera, request, returned) : ProcAmpGet(camera, request, returned);
    if (s == PROPSETID_VIDCAP_VIDEOCONTROL)
        return set ? VideoControlSet(camera, request, returned)
                   : VideoControlGet(camera, request, returned);
    if (s == PROPSETID_KM_CUSTOM)
        return Custom(camera, set, request, returned);
    return STATUS_NOT_SUPPORTED;
}

void CameraPropertyDispatch(CameraContext* camera, PHW_STREAM_REQUEST_BLOCK srb) {
    ULONG returned = 0;
    NTSTATUS status;
    {
        // Commands change the settings a frame in progress reads: they wait for it.
        CameraLockGuard hold(camera);
        status = CameraPropertyRequest(camera, srb->Command == SRB_SET_DEVICE_PROPERTY,
                                       srb->CommandData.PropertyInfo, &returned);
    }
    srb->ActualBytesTransferred = returned;
    srb->Status = status;
    StreamClassDeviceNotification(DeviceRequestComplete, srb->HwDeviceExtension, srb);
}
