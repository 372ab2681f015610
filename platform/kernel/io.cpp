// I/O request packets, power requests, device registry keys and device interfaces.
#include "platform/kernel/io.h"
#include "core.h"
#include "platform/kernel/host.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr ULONG kIrpTag = 0x20707249;  // "Irp "
constexpr ULONG kLinkTag = 0x6B6E694C; // "Link"

KSPIN_LOCK g_cancel_lock = 0;

std::mutex g_interfaces_lock;
// Never destroyed, as the host's threads that reach it run until the process ends.
std::map<std::u16string, bool>& g_interfaces = *new std::map<std::u16string, bool>;
int g_next_interface = 0;

std::string GuidText(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

bool ShouldInvoke(const IO_STACK_LOCATION* stack, const IRP* irp) {
    if (!stack->CompletionRoutine)
        return false;
    if (irp->Cancel && (stack->Control & SL_INVOKE_ON_CANCEL))
        return true;
    if (NT_SUCCESS(irp->IoStatus.Status))
        return (stack->Control & SL_INVOKE_ON_SUCCESS) != 0;
    return (stack->Control & SL_INVOKE_ON_ERROR) != 0;
}

struct PowerRequest {
    PDEVICE_OBJECT device;
    UCHAR minor;
    POWER_STATE state;
    PREQUEST_POWER_COMPLETE completion;
    PVOID context;
};

} // namespace

extern "C" {

PIRP IoAllocateIrp(CHAR stack_size, BOOLEAN) {
    if (stack_size < 1)
        stack_size = 1;
    size_t bytes = sizeof(IRP) + sizeof(IO_STACK_LOCATION) * static_cast<size_t>(stack_size);
    auto* irp = static_cast<PIRP>(ExAllocatePoolWithTag(NonPagedPool, bytes, kIrpTag));
    if (!irp)
        return nullptr;
    std::memset(irp, 0, bytes);
    irp->StackCount = stack_size;
    irp->Stack = reinterpret_cast<IO_STACK_LOCATION*>(irp + 1);
    IoReuseIrp(irp, STATUS_SUCCESS);
    return irp;
}

void IoReuseIrp(PIRP irp, NTSTATUS status) {
    std::memset(irp->Stack, 0, sizeof(IO_STACK_LOCATION) * static_cast<size_t>(irp->StackCount));
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    irp->Cancel = FALSE;
    irp->CancelRoutine = nullptr;
    irp->PendingReturned = FALSE;
    irp->CurrentLocation = static_cast<CHAR>(irp->StackCount + 1);
    irp->Tail.Overlay.CurrentStackLocation = irp->Stack + irp->StackCount;
}

void IoFreeIrp(PIRP irp) {
    ExFreePool(irp);
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp) {
    IoSetNextIrpStackLocation(irp);
    if (irp->CurrentLocation <= 0)
        kernel_core::BugCheck("NO_MORE_IRP_STACK_LOCATIONS", "IoCallDriver beyond the stack");
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    stack->DeviceObject = device;
    PDRIVER_DISPATCH dispatch = device->DriverObject->MajorFunction[stack->MajorFunction];
    if (!dispatch) {
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_NOT_SUPPORTED;
    }
    return dispatch(device, irp);
}

void IoCompleteRequest(PIRP irp, CHAR) {
    if (irp->CancelRoutine)
        kernel_core::BugCheck("MULTIPLE_IRP_COMPLETE_REQUESTS",
                              "an IRP completed with its cancel routine still set");
    while (irp->CurrentLocation <= irp->StackCount) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
        ++irp->CurrentLocation;
        ++irp->Tail.Overlay.CurrentStackLocation;
        PDEVICE_OBJECT upper = irp->CurrentLocation <= irp->StackCount
                                   ? IoGetCurrentIrpStackLocation(irp)->DeviceObject
                                   : nullptr;
        if (ShouldInvoke(stack, irp)) {
            if (stack->CompletionRoutine(upper, irp, stack->Context) ==
                STATUS_MORE_PROCESSING_REQUIRED)
                return;
        } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
            IoMarkIrpPending(irp);
        }
    }
    if (irp->UserIosb)
        *irp->UserIosb = irp->IoStatus;
    PKEVENT event = irp->UserEvent;
    bool free_it = irp->ThreadIrp;
    if (free_it)
        IoFreeIrp(irp);
    if (event)
        KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

void IoAcquireCancelSpinLock(PKIRQL irql) {
    KeAcquireSpinLock(&g_cancel_lock, irql);
}

void IoReleaseCancelSpinLock(KIRQL irql) {
    KeReleaseSpinLock(&g_cancel_lock, irql);
}

PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine) {
    return reinterpret_cast<PDRIVER_CANCEL>(InterlockedExchangePointer(
        reinterpret_cast<PVOID volatile*>(&irp->CancelRoutine), reinterpret_cast<PVOID>(routine)));
}

BOOLEAN IoCancelIrp(PIRP irp) {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    irp->Cancel = TRUE;
    PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    if (!routine) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    irp->CancelIrql = irql;
    PDEVICE_OBJECT device = irp->CurrentLocation <= irp->StackCount
                                ? IoGetCurrentIrpStackLocation(irp)->DeviceObject
                                : nullptr;
    // The routine releases the cancel spin lock.
    routine(device, irp);
    return TRUE;
}

PIRP IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID input,
                                   ULONG input_length, PVOID output, ULONG output_length,
                                   BOOLEAN internal, PKEVENT event, PIO_STATUS_BLOCK status) {
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    if (!irp)
        return nullptr;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = code;
    next->Parameters.DeviceIoControl.InputBufferLength = input_length;
    next->Parameters.DeviceIoControl.OutputBufferLength = output_length;
    next->Parameters.DeviceIoControl.Type3InputBuffer = input;
    irp->AssociatedIrp.SystemBuffer = input;
    irp->UserBuffer = output;
    irp->UserEvent = event;
    irp->UserIosb = status;
    irp->ThreadIrp = TRUE;
    return irp;
}

PIRP IoBuildSynchronousFsdRequest(ULONG major, PDEVICE_OBJECT device, PVOID buffer, ULONG length,
                                  PLARGE_INTEGER, PKEVENT event, PIO_STATUS_BLOCK status) {
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    if (!irp)
        return nullptr;
    IoGetNextIrpStackLocation(irp)->MajorFunction = static_cast<UCHAR>(major);
    irp->AssociatedIrp.SystemBuffer = buffer;
    irp->UserBuffer = buffer;
    (void)length;
    irp->UserEvent = event;
    irp->UserIosb = status;
    irp->ThreadIrp = TRUE;
    return irp;
}

PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT device) {
    while (device->AttachedDevice)
        device = device->AttachedDevice;
    InterlockedIncrement(&device->References);
    kernel_core::NoteDeviceReference(device);
    return device;
}

NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT device, UCHAR minor, POWER_STATE state,
                           PREQUEST_POWER_COMPLETE completion, PVOID context, PIRP* out) {
    PDEVICE_OBJECT top = device;
    while (top->AttachedDevice)
        top = top->AttachedDevice;
    auto* request = static_cast<PowerRequest*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(PowerRequest), kIrpTag));
    if (!request)
        return STATUS_INSUFFICIENT_RESOURCES;
    PIRP irp = IoAllocateIrp(static_cast<CHAR>(top->StackSize + 1), FALSE);
    if (!irp) {
        ExFreePool(request);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *request = PowerRequest{device, minor, state, completion, context};
    // The first location belongs to the requester: its completion routine reports and frees.
    IoSetNextIrpStackLocation(irp);
    IoSetCompletionRoutine(
        irp,
        [](PDEVICE_OBJECT, PIRP done, PVOID ctx) -> NTSTATUS {
            auto* r = static_cast<PowerRequest*>(ctx);
            if (r->completion)
                r->completion(r->device, r->minor, r->state, r->context, &done->IoStatus);
            ExFreePool(r);
            IoFreeIrp(done);
            return STATUS_MORE_PROCESSING_REQUIRED;
        },
        request, TRUE, TRUE, TRUE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_POWER;
    next->MinorFunction = minor;
    next->Parameters.Power.Type = DevicePowerState;
    next->Parameters.Power.State = state;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    if (out)
        *out = irp;
    IoCallDriver(top, irp);
    return STATUS_PENDING;
}

NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp) {
    return IoCallDriver(device, irp);
}

void PoStartNextPowerIrp(PIRP) {}

POWER_STATE PoSetPowerState(PDEVICE_OBJECT, POWER_STATE_TYPE, POWER_STATE state) {
    return state;
}

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT pdo, ULONG key_type, ACCESS_MASK access,
                                 PHANDLE key) {
    kernel_core::RequireBelowDispatch("IoOpenDeviceRegistryKey");
    const char* path = key_type == PLUGPLAY_REGKEY_DRIVER   ? pdo->DriverKeyPath
                       : key_type == PLUGPLAY_REGKEY_DEVICE ? pdo->DeviceKeyPath
                                                            : nullptr;
    if (!path)
        return STATUS_INVALID_PARAMETER;
    std::u16string name = kernel_host::Utf16(std::string("\\Registry\\Machine\\") + path);
    UNICODE_STRING us{static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2),
                      name.data()};
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                               nullptr);
    // An installed device always has its keys.
    ULONG disposition;
    return ZwCreateKey(key, access | KEY_READ, &oa, 0, nullptr, 0, &disposition);
}

NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT, const GUID* class_guid,
                                   PUNICODE_STRING reference, PUNICODE_STRING link) {
    std::u16string text;
    {
        std::lock_guard<std::mutex> guard(g_interfaces_lock);
        text = kernel_host::Utf16("\\??\\ROOT#QK318#" + std::to_string(g_next_interface++) + "#" +
                                  GuidText(*class_guid));
        if (reference && reference->Length)
            text += u"\\" + std::u16string(reference->Buffer, reference->Length / 2);
        g_interfaces[text] = false;
    }
    size_t bytes = (text.size() + 1) * 2;
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, kLinkTag));
    if (!buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(buffer, text.c_str(), bytes);
    link->Buffer = buffer;
    link->Length = static_cast<USHORT>(text.size() * 2);
    link->MaximumLength = static_cast<USHORT>(bytes);
    return STATUS_SUCCESS;
}

NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING link, BOOLEAN enable) {
    std::u16string text(link->Buffer, link->Length / 2);
    std::lock_guard<std::mutex> guard(g_interfaces_lock);
    auto it = g_interfaces.find(text);
    if (it == g_interfaces.end())
        return STATUS_OBJECT_NAME_NOT_FOUND;
    it->second = enable != FALSE;
    return STATUS_SUCCESS;
}

} // extern "C"

namespace kernel_host {

bool DeviceInterfaceEnabled(const std::u16string& link) {
    std::lock_guard<std::mutex> guard(g_interfaces_lock);
    auto it = g_interfaces.find(link);
    return it != g_interfaces.end() && it->second;
}

} // namespace kernel_host
