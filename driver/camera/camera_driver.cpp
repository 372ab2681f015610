#include "camera/camera_driver.h"

#include "camera/device_settings.h"
#include "camera/frame_path.h"
#include "camera/idle.h"
#include "camera/power.h"
#include "camera/property_sets.h"
#include "camera/sensor_setup.h"
#include "camera/stream_formats.h"

namespace {

constexpr ULONG kCallbackSignature = 0x4D4B3138; // "81KM"

CameraContext* ContextOf(PVOID camera) {
    return static_cast<CameraContext*>(camera);
}

NTSTATUS Initialize(PVOID camera) {
    CameraContext* c = ContextOf(camera);
    NTSTATUS status = InitializeCamera(c);
    ChooseStreamTable(c);
    return status;
}

NTSTATUS UnInitialize(PVOID camera) {
    ReleaseCamera(ContextOf(camera));
    return STATUS_SUCCESS;
}

ULONG ProcessPacket(PVOID camera, PVOID, PUSBD_ISO_PACKET_DESCRIPTOR packet, PVOID data,
                    PULONG offset, BOOLEAN* complete, PULONG flag, ULONG) {
    return CameraProcessUsbPacket(ContextOf(camera), packet, static_cast<const UCHAR*>(data),
                                  offset, complete, flag);
}

void NewFrame(PVOID, PVOID, ULONG) {}

NTSTATUS ProcessRawFrame(PVOID camera, PVOID, PVOID raw, ULONG raw_size, PVOID output,
                         ULONG output_size, ULONG, ULONG, ULONG stream, PULONG bytes) {
    auto* in = static_cast<PUCHAR>(raw);
    auto* out = static_cast<PUCHAR>(output);
    // A frame sees the settings whole: property requests wait until it is done.
    CameraLockGuard hold(ContextOf(camera));
    return stream == 1 ? ProcessStillFrame(ContextOf(camera), in, raw_size, out, output_size, bytes)
                       : CameraProcessRawVideoFrameEx(ContextOf(camera), in, raw_size, out,
                                                      output_size, bytes);
}

NTSTATUS StartCapture(PVOID camera, ULONG stream) {
    CameraContext* c = ContextOf(camera);
    CameraLockGuard hold(c);
    StartCameraCapture(c, stream);
    // The lamp and the flip switch are watched while video runs; each thread only when the
    // device has the part.
    if (stream == 0) {
        StartStatusPollThread(c, &c->Polling);
        StartLedThread(c, &c->Polling);
    }
    return STATUS_SUCCESS;
}

NTSTATUS StopCapture(PVOID camera, ULONG stream) {
    if (stream == 0) {
        CameraLockGuard hold(ContextOf(camera));
        SaveSettings(ContextOf(camera), "Settings");
    }
    return STATUS_SUCCESS;
}

NTSTATUS Configure(PVOID, PUSBD_INTERFACE_INFORMATION info, USBCAM_PIPE_CONFIG* pipes) {
    if (!info)
        return STATUS_SUCCESS;
    static constexpr USBCAM_PIPE_CONFIG kPipes[3] = {
        {0, USBCAM_PIPE_IGNORE},
        {USBCAM_STREAM_CAPTURE | USBCAM_STREAM_STILL, USBCAM_PIPE_SHARED_DATA},
        {0, USBCAM_PIPE_SYNC},
    };
    // A pipe beyond the three would be a third stream's data pipe: ignored instead.
    for (ULONG i = 0; i < info->NumberOfPipes; ++i)
        pipes[i] = i < 3 ? kPipes[i] : USBCAM_PIPE_CONFIG{0, USBCAM_PIPE_IGNORE};
    return STATUS_SUCCESS;
}

NTSTATUS SaveState(PVOID camera) {
    return SaveCameraState(ContextOf(camera));
}

NTSTATUS RestoreState(PVOID camera) {
    return RestoreCameraState(ContextOf(camera));
}

NTSTATUS AllocateBandwidth(PVOID camera, PULONG raw_size, PVOID format, ULONG stream) {
    CameraContext* c = ContextOf(camera);
    CameraLockGuard hold(c);
    if (stream == 0) {
        auto* f = static_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format);
        return AllocateBandwidthEx(c, &f->VideoInfoHeader, raw_size);
    }
    const ULONG w =
        c->Path.StillWidth > c->Path.VideoWidth ? c->Path.StillWidth : c->Path.VideoWidth;
    *raw_size = c->FrameHeaderLength + 2048 + 2 * w * c->Path.StillHeight;
    return STATUS_SUCCESS;
}

NTSTATUS FreeBandwidth(PVOID camera, ULONG stream) {
    if (stream != 0)
        return STATUS_SUCCESS;
    CameraContext* c = ContextOf(camera);
    CameraLockGuard hold(c);
    StopLedThread(&c->Polling);
    StopStatusPollThread(&c->Polling);
    SensorEnable(c, FALSE);
    SensorStandby(c);
    USBD_INTERFACE_INFORMATION request{};
    UsbCamSelectAlternateSetting(c, &request);
    ChipWriteRegister(c, 0xB016, c->Settings.AudioEnable ? 23 : 31);
    return STATUS_SUCCESS;
}

const USBCAM_CALLBACKS kCallbacks = {kCallbackSignature, 0,
                                     Initialize,         UnInitialize,
                                     ProcessPacket,      NewFrame,
                                     ProcessRawFrame,    StartCapture,
                                     StopCapture,        Configure,
                                     SaveState,          RestoreState,
                                     AllocateBandwidth,  FreeBandwidth};

BOOLEAN NoDataFilter(PHW_STREAM_REQUEST_BLOCK) {
    return FALSE;
}

void Complete(PHW_STREAM_REQUEST_BLOCK srb, NTSTATUS status) {
    srb->Status = status;
    StreamClassDeviceNotification(DeviceRequestComplete, srb->HwDeviceExtension, srb);
}

} // namespace

const USBCAM_CALLBACKS* CameraCallbacks() {
    return &kCallbacks;
}

BOOLEAN CameraStreamRequestFilter(PHW_STREAM_REQUEST_BLOCK srb) {
    const ULONG pin = srb->StreamObject->StreamNumber;
    NTSTATUS status;
    switch (srb->Command) {
    case SRB_PROPOSE_DATA_FORMAT: {
        PKSDATAFORMAT f = srb->CommandData.OpenFormat;
        status =
            f && CameraCheckFormat(pin, f, f->FormatSize) >= 0 ? STATUS_SUCCESS : STATUS_NO_MATCH;
        break;
    }
    case SRB_SET_DATA_FORMAT: {
        PKSDATAFORMAT f = srb->CommandData.OpenFormat;
        if (!f || CameraCheckFormat(pin, f, f->FormatSize) < 0) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        auto* c = static_cast<CameraContext*>(UsbCamCameraContext(srb->HwDeviceExtension));
        status = STATUS_SUCCESS;
        if (c->Framework.Version && c->Framework.SetVideoFormat)
            status = c->Framework.SetVideoFormat(c->Framework.Context, pin, f);
        if (NT_SUCCESS(status)) {
            auto* v = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(f);
            CameraLockGuard hold(c);
            c->FrameWidth = c->Path.VideoWidth =
                static_cast<ULONG>(v->VideoInfoHeader.bmiHeader.biWidth);
            c->FrameHeight = c->Path.VideoHeight =
                static_cast<ULONG>(v->VideoInfoHeader.bmiHeader.biHeight);
        }
        break;
    }
    case SRB_GET_DATA_FORMAT:
        status = STATUS_NOT_IMPLEMENTED;
        break;
    default:
        return FALSE;
    }
    srb->Status = status;
    StreamClassStreamNotification(StreamRequestComplete, srb->StreamObject, srb);
    return TRUE;
}

void CameraReceivePacket(PHW_STREAM_REQUEST_BLOCK srb) {
    auto* c = static_cast<CameraContext*>(UsbCamCameraContext(srb->HwDeviceExtension));
    switch (srb->Command) {
    case SRB_INITIALIZE_DEVICE: {
        PPORT_CONFIGURATION_INFORMATION config = srb->CommandData.ConfigInfo;
        InitializeCameraContext(c, config->RealPhysicalDeviceObject
                                       ? config->RealPhysicalDeviceObject
                                       : config->PhysicalDeviceObject);
        c->ClassDevice = config->ClassDeviceObject;
        c->Path.WindowStart = static_cast<LONGLONG>(KeQueryInterruptTime());
        UsbCamRegisterCallbacks(srb->HwDeviceExtension, &kCallbacks, USBCAM_INTERFACE_VERSION,
                                USBCAM_DEVICE_EVENTS);
        break;
    }
    case SRB_GET_STREAM_INFO: {
        PHW_STREAM_DESCRIPTOR descriptor = srb->CommandData.StreamBuffer;
        const KSPROPERTY_SET* sets = nullptr;
        descriptor->StreamHeader.NumDevPropArrayEntries = CameraPropertySets(&sets);
        descriptor->StreamHeader.DevicePropertiesArray = sets;
        for (ULONG pin = 0; pin < 2; ++pin) {
            const KSDATAFORMAT* const* formats = nullptr;
            descriptor->StreamInfo[pin].NumberOfFormatArrayEntries = StreamFormats(pin, &formats);
            descriptor->StreamInfo[pin].StreamFormatsArray = formats;
        }
        break;
    }
    case SRB_OPEN_STREAM: {
        const ULONG pin = srb->StreamObject->StreamNumber;
        PKSDATAFORMAT f = srb->CommandData.OpenFormat;
        if (pin <= 1)
            UsbCamSetStreamFilters(srb->HwDeviceExtension, pin, CameraStreamRequestFilter,
                                   NoDataFilter);
        if (!f || CameraCheckFormat(pin, f, f->FormatSize) < 0 || (pin == 1 && !c->CaptureOpen)) {
            Complete(srb, STATUS_INVALID_PARAMETER);
            return;
        }
        auto* v = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(f);
        const auto w = static_cast<ULONG>(v->VideoInfoHeader.bmiHeader.biWidth);
        const auto h = static_cast<ULONG>(v->VideoInfoHeader.bmiHeader.biHeight);
        CameraLockGuard hold(c);
        if (pin == 0) {
            c->FrameWidth = c->Path.VideoWidth = w;
            c->FrameHeight = c->Path.VideoHeight = h;
            c->FrameInterval = ClampFrameInterval(v->VideoInfoHeader.AvgTimePerFrame);
            InterlockedExchange(&c->CaptureOpen, 1);
        } else {
            c->Path.StillWidth = w;
            c->Path.StillHeight = h;
            InterlockedExchange(&c->StillOpen, 1);
            InterlockedExchange(&c->StillEventArmed, 1);
        }
        break;
    }
    case SRB_CLOSE_STREAM: {
        const ULONG pin = srb->StreamObject->StreamNumber;
        FrameworkAdapterRequest(srb, nullptr, nullptr, TRUE);
        InterlockedExchange(pin == 1 ? &c->StillOpen : &c->CaptureOpen, 0);
        return;
    }
    case SRB_GET_DEVICE_PROPERTY:
    case SRB_SET_DEVICE_PROPERTY:
        CameraPropertyDispatch(c, srb);
        return;
    case SRB_GET_DATA_INTERSECTION: {
        PSTREAM_DATA_INTERSECT_INFO info = srb->CommandData.IntersectInfo;
        ULONG returned = 0;
        NTSTATUS status = CameraDataIntersection(
            info->StreamNumber, info->DataRange, info->DataRange ? info->DataRange->FormatSize : 0,
            info->DataFormatBuffer, info->SizeOfDataFormatBuffer, &returned);
        srb->ActualBytesTransferred = returned;
        Complete(srb, status);
        return;
    }
    case SRB_INITIALIZATION_COMPLETE:
        FrameworkAdapterRequest(srb, nullptr, &c->LowerDevice, FALSE);
        Complete(srb, CameraInitializationComplete(c));
        return;
    case SRB_NOTIFY_IDLE_STATE:
        Complete(srb, CameraNotifyIdle(c, srb->CommandData.IdleState));
        return;
    case SRB_CHANGE_POWER_STATE:
        CameraChangePowerState(c, srb->CommandData.DeviceState);
        break;
    case SRB_UNINITIALIZE_DEVICE:
    case SRB_SURPRISE_REMOVAL:
        StopIdleMachinery(c);
        StopSettingsThread(c);
        if (c->StillWorkItem) {
            // The thread that queues it has ended.
            IoFreeWorkItem(c->StillWorkItem);
            c->StillWorkItem = nullptr;
        }
        StopLedThread(&c->Polling);
        StopStatusPollThread(&c->Polling);
        break;
    default:
        break;
    }
    FrameworkAdapterRequest(srb, nullptr, nullptr, TRUE);
}

NTSTATUS Usbkm518DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
    return UsbCamDriverEntry(driver, registry_path, sizeof(CameraContext), 4, CameraReceivePacket);
}
