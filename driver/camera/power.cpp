#include "camera/power.h"

#include "camera/device_registry.h"
#include "camera/device_settings.h"
#include "camera/frame_path.h"
#include "camera/idle.h"
#include "camera/sensor_setup.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kServicePack[] = "Service Pack ";

// "Service Pack 2" or any later one.
bool SupportsSelectiveSuspend(const char* version) {
    const size_t n = sizeof kServicePack - 1;
    if (std::strncmp(version, kServicePack, n) != 0)
        return false;
    char* end = nullptr;
    const long number = std::strtol(version + n, &end, 10);
    return end != version + n && number >= 2;
}

// Asks the top of the device's own stack for the framework interface.
NTSTATUS QueryFrameworkInterface(CameraContext* c) {
    c->Framework = USBCAM_INTERFACE{};
    if (!c->ClassDevice)
        return STATUS_SUCCESS;
    auto* answer = static_cast<USBCAM_INTERFACE*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(USBCAM_INTERFACE), kUsbCamPoolTag));
    if (!answer)
        return STATUS_INSUFFICIENT_RESOURCES;
    *answer = USBCAM_INTERFACE{};
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(c->ClassDevice);
    PIRP irp = IoAllocateIrp(static_cast<CHAR>(top->StackSize), FALSE);
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    if (irp) {
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_PNP;
        next->MinorFunction = IRP_MN_QUERY_INTERFACE;
        next->Parameters.QueryInterface.InterfaceType = &GUID_USBCAM_INTERFACE;
        next->Parameters.QueryInterface.Size = USBCAM_INTERFACE_SIZE;
        next->Parameters.QueryInterface.Version = USBCAM_INTERFACE_VERSION;
        next->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(answer);
        IoSetCompletionRoutine(
            irp,
            [](PDEVICE_OBJECT, PIRP, PVOID event) {
                KeSetEvent(static_cast<PKEVENT>(event), IO_NO_INCREMENT, FALSE);
                return STATUS_MORE_PROCESSING_REQUIRED;
            },
            &done, TRUE, TRUE, TRUE);
        if (IoCallDriver(top, irp) == STATUS_PENDING) {
            LARGE_INTEGER timeout;
            timeout.QuadPart = -10'000'000LL * 10;
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout);
        }
        status = irp->IoStatus.Status;
        IoFreeIrp(irp);
    }
    ObDereferenceObject(top);
    if (NT_SUCCESS(status) && answer->SetIsoPipeState)
        c->Framework = *answer;
    ExFreePool(answer);
    return STATUS_SUCCESS;
}

} // namespace

ULONG DecideSystemLevel(CameraContext* c) {
    ULONG level = IoIsWdmVersionAvailable(1, 0x20)   ? 1
                  : IoIsWdmVersionAvailable(1, 0x10) ? 2
                  : IoIsWdmVersionAvailable(1, 0x05) ? 3
                                                     : 4;
    RegistryKey settings;
    OpenDeviceSubkey(c, "Settings", true, &settings);
    ULONG decided = 0;
    if (!settings || !QueryDword(settings.get(), "IsWinXpSp2", &decided)) {
        decided = 2;
        if (level == 1) {
            RegistryKey version;
            char text[65] = "";
            if (NT_SUCCESS(OpenSubkey(
                    nullptr, "\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                    false, &version)) &&
                QueryText(version.get(), "CSDVersion", text, sizeof text) &&
                SupportsSelectiveSuspend(text))
                decided = 1;
        }
        if (settings)
            SetDword(settings.get(), "IsWinXpSp2", decided);
    }
    if (decided == 1)
        level = 0;
    c->SystemLevel = level;
    return level;
}

NTSTATUS SaveCameraState(CameraContext* c) {
    {
        CameraLockGuard hold(c);
        SensorEnable(c, FALSE);
    }
    // Without the lock: a settings pass under way takes it before its thread can end.
    StopSettingsThread(c);
    StopLedThread(&c->Polling);
    StopStatusPollThread(&c->Polling);
    return STATUS_SUCCESS;
}

NTSTATUS RestoreCameraState(CameraContext* c) {
    CameraLockGuard hold(c);
    ChipReplayStartupWords(c);
    NTSTATUS status = StartSettingsThread(c);
    if (c->CaptureOpen)
        c->ReselectAlternate = TRUE;
    return status;
}

NTSTATUS CameraInitializationComplete(CameraContext* c) {
    if (!NT_SUCCESS(QueryFrameworkInterface(c)))
        return STATUS_INSUFFICIENT_RESOURCES;
    CameraLockGuard hold(c);
    FramePathState& p = c->Path;
    p.OverflowArmed = TRUE;
    InterlockedExchange(&c->Polling.Freeze, 0);
    KIRQL irql;
    KeAcquireSpinLock(&c->PacketLock, &irql);
    p.Frames = p.WindowFrames = 0;
    KeReleaseSpinLock(&c->PacketLock, irql);
    p.FramesSinceStart = p.ProcessedFrames = 0;
    p.StartupSkip = p.StillSkip = p.OverflowSkip = 0;

    // The still button reaches the frame path through a work item the settings thread queues.
    if (!c->StillWorkItem && c->ClassDevice)
        c->StillWorkItem = IoAllocateWorkItem(c->ClassDevice);
    c->StillWorkRoutine = [](PDEVICE_OBJECT, PVOID context) {
        auto* camera = static_cast<CameraContext*>(context);
        CameraLockGuard hold(camera);
        StillButtonPressed(camera);
    };

    const ULONG level = DecideSystemLevel(c);
    c->SelectiveSuspend = c->Settings.SSEnable && level == 0;
    if (c->SelectiveSuspend)
        StartIdleMachinery(c, c->ClassDevice, c->LowerDevice);

    StartSettingsThread(c);
    NTSTATUS status = ChipReplayStartupWords(c);
    if (level != 0 && c->LargeFrameSupport)
        ChipSendLegacyNotice(c);
    ChipWriteRegister(c, 0xB016, c->Settings.AudioEnable ? 23 : 31);
    return status;
}

NTSTATUS CameraChangePowerState(CameraContext* c, DEVICE_POWER_STATE state) {
    DEVICE_POWER_STATE previous;
    {
        CameraLockGuard hold(c);
        previous = c->PowerState;
        c->PreviousPowerState = previous;
        c->PowerState = state;
    }
    if (previous == PowerDeviceD3 && state == PowerDeviceD0) {
        RestoreCameraState(c);
        CameraLockGuard hold(c);
        if (c->ReselectAlternate) {
            c->ReselectAlternate = FALSE;
            USBD_INTERFACE_INFORMATION request{};
            request.AlternateSetting = static_cast<UCHAR>(c->AlternateSetting);
            UsbCamSelectAlternateSetting(c, &request);
        }
    } else if (previous == PowerDeviceD0 && state == PowerDeviceD3) {
        SaveCameraState(c);
    }
    if (c->SelectiveSuspend && previous != state) {
        if (state == PowerDeviceD0)
            RestartIdleTimer(c);
        else if (state == PowerDeviceD3)
            CancelIdleTimer(c);
    }
    return STATUS_SUCCESS;
}
