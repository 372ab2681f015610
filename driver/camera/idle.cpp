#include "camera/idle.h"

#include "camera/driver_log.h"

namespace {

constexpr LONGLONG kIdleDelayMs = 20'000;
constexpr LONG kIdlePeriodMs = 20'000;
constexpr LONGLONG kIdleCancelWaitMs = 20'000;
constexpr LONGLONG kShutdownWaitMs = 10'000;
constexpr NTSTATUS kStatusPoweredOff = static_cast<NTSTATUS>(0x8000000F);

NTSTATUS WaitMs(PKEVENT event, LONGLONG ms) {
    LARGE_INTEGER timeout;
    timeout.QuadPart = -ms * 10'000;
    return KeWaitForSingleObject(event, Executive, KernelMode, FALSE, &timeout);
}

void RequestPower(CameraContext* c, DEVICE_POWER_STATE state) {
    POWER_STATE power;
    power.DeviceState = state;
    PoRequestPowerIrp(c->Pdo, IRP_MN_SET_POWER, power, nullptr, nullptr, nullptr);
}

void StartTimer(IdleMachinery* m) {
    LARGE_INTEGER due;
    due.QuadPart = -kIdleDelayMs * 10'000;
    KeSetTimerEx(&m->Timer, due, kIdlePeriodMs, &m->Dpc);
    m->TimerActive = TRUE;
}

void IdleWorkItem(PDEVICE_OBJECT, PVOID context) {
    auto* c = static_cast<CameraContext*>(context);
    IdleMachinery* m = c->Idle;
    if (m->IdlePending)
        SubmitIdleRequest(c);
    PIO_WORKITEM item = m->WorkItem;
    m->WorkItem = nullptr;
    InterlockedExchange(&m->WorkQueued, 0);
    IoFreeWorkItem(item);
    KeSetEvent(&m->WorkDone, IO_NO_INCREMENT, FALSE);
}

void IdleTimerDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto* c = static_cast<CameraContext*>(context);
    IdleMachinery* m = c->Idle;
    KeClearEvent(&m->WorkDone);
    if (m->IdlePending && !m->WorkQueued) {
        m->WorkItem = IoAllocateWorkItem(m->ClassDevice);
        if (m->WorkItem) {
            InterlockedExchange(&m->WorkQueued, 1);
            IoQueueWorkItem(m->WorkItem, IdleWorkItem, DelayedWorkQueue, c);
            return;
        }
    }
    KeSetEvent(&m->WorkDone, IO_NO_INCREMENT, FALSE);
}

NTSTATUS IdleIrpComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* c = static_cast<CameraContext*>(context);
    IdleMachinery* m = c->Idle;
    const NTSTATUS status = irp->IoStatus.Status;
    if (!NT_SUCCESS(status) && status != kStatusPoweredOff && status != STATUS_NOT_SUPPORTED &&
        status != STATUS_CANCELLED && status != STATUS_POWER_STATE_INVALID &&
        c->PowerState != PowerDeviceD0)
        RequestPower(c, PowerDeviceD0);
    KIRQL irql;
    KeAcquireSpinLock(&m->Lock, &irql);
    PUSB_IDLE_CALLBACK_INFO callback = m->Callback;
    m->Irp = nullptr;
    m->Callback = nullptr;
    KeReleaseSpinLock(&m->Lock, irql);
    if (callback)
        ExFreePool(callback);
    IoFreeIrp(irp);
    KeSetEvent(&m->RequestDone, IO_NO_INCREMENT, FALSE);
    if (c->SelectiveSuspend)
        StartTimer(m);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void CancelIdleRequest(IdleMachinery* m) {
    KIRQL irql;
    KeAcquireSpinLock(&m->Lock, &irql);
    PIRP irp = m->Irp;
    KeReleaseSpinLock(&m->Lock, irql);
    if (irp)
        IoCancelIrp(irp); // its completion frees it
    else
        KeSetEvent(&m->RequestDone, IO_NO_INCREMENT, FALSE);
}

} // namespace

NTSTATUS StartIdleMachinery(CameraContext* c, PDEVICE_OBJECT class_device, PDEVICE_OBJECT lower) {
    if (c->Idle)
        return STATUS_SUCCESS;
    auto* m = static_cast<IdleMachinery*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(IdleMachinery), kUsbCamPoolTag));
    if (!m) {
        c->SelectiveSuspend = FALSE;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *m = IdleMachinery{};
    m->ClassDevice = class_device;
    m->Lower = lower;
    KeInitializeSpinLock(&m->Lock);
    KeInitializeTimer(&m->Timer);
    KeInitializeDpc(&m->Dpc, IdleTimerDpc, c);
    KeInitializeEvent(&m->RequestDone, NotificationEvent, TRUE);
    KeInitializeEvent(&m->WorkDone, NotificationEvent, TRUE);
    c->Idle = m;
    StartTimer(m);
    return STATUS_SUCCESS;
}

NTSTATUS SubmitIdleRequest(CameraContext* c) {
    IdleMachinery* m = c->Idle;
    if (!m || m->Irp)
        return STATUS_SUCCESS;
    if (c->PowerState == PowerDeviceD2) {
        RequestPower(c, PowerDeviceD0);
        return STATUS_SUCCESS;
    }
    if (c->PowerState != PowerDeviceD0)
        return STATUS_POWER_STATE_INVALID;
    KeClearEvent(&m->RequestDone);
    auto* callback = static_cast<PUSB_IDLE_CALLBACK_INFO>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(USB_IDLE_CALLBACK_INFO), kUsbCamPoolTag));
    PIRP irp = callback && m->Lower ? IoAllocateIrp(m->Lower->StackSize, FALSE) : nullptr;
    if (!irp) {
        if (callback)
            ExFreePool(callback);
        KeSetEvent(&m->RequestDone, IO_NO_INCREMENT, FALSE);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    callback->IdleCallback = CameraPowerIdleCallback;
    callback->IdleContext = c;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION;
    next->Parameters.DeviceIoControl.InputBufferLength = sizeof(USB_IDLE_CALLBACK_INFO);
    next->Parameters.DeviceIoControl.Type3InputBuffer = callback;
    IoSetCompletionRoutine(irp, IdleIrpComplete, c, TRUE, TRUE, TRUE);
    if (!m->TimerActive) {
        ExFreePool(callback);
        IoFreeIrp(irp);
        KeSetEvent(&m->RequestDone, IO_NO_INCREMENT, FALSE);
        return STATUS_UNSUCCESSFUL;
    }
    KIRQL irql;
    KeAcquireSpinLock(&m->Lock, &irql);
    m->Irp = irp;
    m->Callback = callback;
    KeReleaseSpinLock(&m->Lock, irql);
    KeCancelTimer(&m->Timer);
    m->TimerActive = FALSE;
    InterlockedExchange(&m->CallbackRan, 0);
    IoCallDriver(m->Lower, irp);
    return STATUS_SUCCESS;
}

void CameraPowerIdleCallback(PVOID context) {
    auto* c = static_cast<CameraContext*>(context);
    IdleMachinery* m = c->Idle;
    if (c->PowerState == PowerDeviceD0 && InterlockedExchange(&m->D2Outstanding, 1) == 0) {
        struct Wait {
            KEVENT done;
            NTSTATUS status;
        } wait;
        KeInitializeEvent(&wait.done, NotificationEvent, FALSE);
        POWER_STATE power;
        power.DeviceState = PowerDeviceD2;
        NTSTATUS status = PoRequestPowerIrp(
            c->Pdo, IRP_MN_SET_POWER, power,
            [](PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID ctx, PIO_STATUS_BLOCK io) {
                auto* w = static_cast<Wait*>(ctx);
                w->status = io->Status;
                KeSetEvent(&w->done, IO_NO_INCREMENT, FALSE);
            },
            &wait, nullptr);
        if (status == STATUS_PENDING) {
            WaitMs(&wait.done, kShutdownWaitMs);
            status = wait.status;
        }
        if (NT_SUCCESS(status))
            c->PowerState = PowerDeviceD2;
        InterlockedExchange(&m->D2Outstanding, 0);
    }
    InterlockedExchange(&m->CallbackRan, 1);
}

NTSTATUS CameraNotifyIdle(CameraContext* c, BOOLEAN idle) {
    IdleMachinery* m = c->Idle;
    if (!c->SelectiveSuspend || !m)
        return STATUS_SUCCESS;
    if (idle) {
        InterlockedExchange(&m->IdlePending, 1);
        return STATUS_SUCCESS;
    }
    InterlockedExchange(&m->IdlePending, 0);
    CancelIdleRequest(m);
    if (WaitMs(&m->RequestDone, kIdleCancelWaitMs) == STATUS_TIMEOUT) {
        DriverLog("usbkm518: the idle request did not end, selective suspend switched off");
        c->SelectiveSuspend = FALSE;
        CancelIdleTimer(c);
    }
    if (c->SelectiveSuspend && c->PowerState != PowerDeviceD0)
        RequestPower(c, PowerDeviceD0);
    return STATUS_SUCCESS;
}

void RestartIdleTimer(CameraContext* c) {
    if (c->Idle && c->SelectiveSuspend && !c->Idle->Irp)
        StartTimer(c->Idle);
}

void CancelIdleTimer(CameraContext* c) {
    if (!c->Idle)
        return;
    KeCancelTimer(&c->Idle->Timer);
    c->Idle->TimerActive = FALSE;
}

void StopIdleMachinery(CameraContext* c) {
    IdleMachinery* m = c->Idle;
    if (!m)
        return;
    c->SelectiveSuspend = FALSE;
    CancelIdleTimer(c);
    // A tick already queued or running is over before its work is waited for and the record goes.
    KeRemoveQueueDpc(&m->Dpc);
    KeFlushQueuedDpcs();
    // Bounded waits: a hub that never answers must not hold the removal for ever.
    WaitMs(&m->WorkDone, kShutdownWaitMs);
    CancelIdleRequest(m);
    if (WaitMs(&m->RequestDone, kShutdownWaitMs) == STATUS_TIMEOUT)
        DriverLog("usbkm518: the idle request outlived the removal");
    m->ShutdownDone = TRUE;
    if (!m->Irp && !m->WorkQueued) {
        c->Idle = nullptr;
        ExFreePool(m);
    }
}
