// Device objects, I/O request packets, power requests, device interfaces and device registry
// keys, with the kernel's names. A device's lower stack is whatever device object the host
// attaches below it (the USB bus of usb.h for the camera).
#pragma once

#include "platform/com.h"
#include "platform/kernel/wdm.h"

typedef struct _DEVICE_OBJECT DEVICE_OBJECT, *PDEVICE_OBJECT;
typedef struct _DRIVER_OBJECT DRIVER_OBJECT, *PDRIVER_OBJECT;
typedef struct _IRP IRP, *PIRP;

typedef NTSTATUS (*PDRIVER_DISPATCH)(PDEVICE_OBJECT device, PIRP irp);
typedef void (*PDRIVER_CANCEL)(PDEVICE_OBJECT device, PIRP irp);
typedef NTSTATUS (*PIO_COMPLETION_ROUTINE)(PDEVICE_OBJECT device, PIRP irp, PVOID context);
typedef void (*PDRIVER_UNLOAD)(PDRIVER_OBJECT driver);
typedef NTSTATUS (*PDRIVER_ADD_DEVICE)(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo);

#define IRP_MJ_CREATE 0x00
#define IRP_MJ_CLOSE 0x02
#define IRP_MJ_DEVICE_CONTROL 0x0E
#define IRP_MJ_INTERNAL_DEVICE_CONTROL 0x0F
#define IRP_MJ_POWER 0x16
#define IRP_MJ_SYSTEM_CONTROL 0x17
#define IRP_MJ_PNP 0x1B
#define IRP_MJ_MAXIMUM_FUNCTION 0x1B

#define IRP_MN_QUERY_INTERFACE 0x08
#define IRP_MN_WAIT_WAKE 0x00
#define IRP_MN_POWER_SEQUENCE 0x01
#define IRP_MN_SET_POWER 0x02
#define IRP_MN_QUERY_POWER 0x03

#define SL_PENDING_RETURNED 0x01
#define SL_INVOKE_ON_CANCEL 0x20
#define SL_INVOKE_ON_SUCCESS 0x40
#define SL_INVOKE_ON_ERROR 0x80

#define IO_NO_INCREMENT 0

typedef enum _DEVICE_POWER_STATE {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0,
    PowerDeviceD1,
    PowerDeviceD2,
    PowerDeviceD3,
    PowerDeviceMaximum
} DEVICE_POWER_STATE;

typedef enum _SYSTEM_POWER_STATE {
    PowerSystemUnspecified = 0,
    PowerSystemWorking,
    PowerSystemSleeping1,
    PowerSystemSleeping2,
    PowerSystemSleeping3,
    PowerSystemHibernate,
    PowerSystemShutdown
} SYSTEM_POWER_STATE;

typedef union _POWER_STATE {
    SYSTEM_POWER_STATE SystemState;
    DEVICE_POWER_STATE DeviceState;
} POWER_STATE;

typedef enum _POWER_STATE_TYPE { SystemPowerState, DevicePowerState } POWER_STATE_TYPE;

typedef void (*PINTERFACE_REFERENCE)(PVOID context);
typedef void (*PINTERFACE_DEREFERENCE)(PVOID context);

typedef struct _INTERFACE {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
} INTERFACE, *PINTERFACE;

typedef struct _IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    union {
        // Each field lines up with one of Others' arguments, as on 64-bit Windows.
        struct {
            alignas(PVOID) ULONG OutputBufferLength;
            alignas(PVOID) ULONG InputBufferLength;
            alignas(PVOID) ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            const GUID* InterfaceType;
            USHORT Size;
            USHORT Version;
            PINTERFACE Interface;
            PVOID InterfaceSpecificData;
        } QueryInterface;
        struct {
            ULONG SystemContext;
            POWER_STATE_TYPE Type;
            POWER_STATE State;
            ULONG ShutdownType;
        } Power;
        struct {
            PVOID Argument1;
            PVOID Argument2;
            PVOID Argument3;
            PVOID Argument4;
        } Others;
    } Parameters;
    PDEVICE_OBJECT DeviceObject;
    PVOID FileObject;
    PIO_COMPLETION_ROUTINE CompletionRoutine;
    PVOID Context;
} IO_STACK_LOCATION, *PIO_STACK_LOCATION;

struct _IRP {
    USHORT Type;
    USHORT Size;
    IO_STATUS_BLOCK IoStatus;
    CHAR StackCount;
    CHAR CurrentLocation; // StackCount + 1 when no driver has it yet
    BOOLEAN PendingReturned;
    BOOLEAN Cancel;
    KIRQL CancelIrql;
    PDRIVER_CANCEL CancelRoutine;
    union {
        PVOID SystemBuffer;
    } AssociatedIrp;
    PIO_STATUS_BLOCK UserIosb;
    PKEVENT UserEvent;
    PVOID UserBuffer;
    struct {
        struct {
            PVOID DriverContext[4];
            PIO_STACK_LOCATION CurrentStackLocation;
        } Overlay;
    } Tail;
    // Host bookkeeping: built by IoBuildDeviceIoControlRequest (freed on completion).
    BOOLEAN ThreadIrp;
    IO_STACK_LOCATION* Stack; // StackCount locations
};

struct _DRIVER_OBJECT {
    PDEVICE_OBJECT DeviceObject;
    struct {
        PDRIVER_ADD_DEVICE AddDevice;
    } * DriverExtension;
    PDRIVER_UNLOAD DriverUnload;
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
    PVOID HostContext; // the host's own record of the driver
};

struct _DEVICE_OBJECT {
    PDRIVER_OBJECT DriverObject;
    PDEVICE_OBJECT AttachedDevice; // the device above, when one is attached
    PDEVICE_OBJECT LowerDevice;    // the device below (host bookkeeping)
    PVOID DeviceExtension;
    ULONG Flags;
    CHAR StackSize;
    // Host bookkeeping for a physical device object: where its registry keys live (paths under
    // HKEY_LOCAL_MACHINE) and the reference count of IoGetAttachedDeviceReference.
    const char* DriverKeyPath;
    const char* DeviceKeyPath;
    volatile LONG References;
};

#define DO_POWER_PAGABLE 0x00002000
#define DO_DEVICE_INITIALIZING 0x00000080

#define PLUGPLAY_REGKEY_DEVICE 1
#define PLUGPLAY_REGKEY_DRIVER 2

typedef void (*PREQUEST_POWER_COMPLETE)(PDEVICE_OBJECT device, UCHAR minor, POWER_STATE state,
                                        PVOID context, PIO_STATUS_BLOCK status);

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) {
    return irp->Tail.Overlay.CurrentStackLocation;
}
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) {
    return irp->Tail.Overlay.CurrentStackLocation - 1;
}
inline void IoSetNextIrpStackLocation(PIRP irp) {
    --irp->CurrentLocation;
    --irp->Tail.Overlay.CurrentStackLocation;
}
inline void IoSkipCurrentIrpStackLocation(PIRP irp) {
    ++irp->CurrentLocation;
    ++irp->Tail.Overlay.CurrentStackLocation;
}
inline void IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
    PIO_STACK_LOCATION from = IoGetCurrentIrpStackLocation(irp);
    PIO_STACK_LOCATION to = IoGetNextIrpStackLocation(irp);
    *to = *from;
    to->CompletionRoutine = nullptr;
    to->Context = nullptr;
    to->Control = 0;
}
inline void IoMarkIrpPending(PIRP irp) {
    IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED;
}
inline void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context,
                                   BOOLEAN on_success, BOOLEAN on_error, BOOLEAN on_cancel) {
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->CompletionRoutine = routine;
    next->Context = context;
    next->Control = 0;
    if (on_success)
        next->Control |= SL_INVOKE_ON_SUCCESS;
    if (on_error)
        next->Control |= SL_INVOKE_ON_ERROR;
    if (on_cancel)
        next->Control |= SL_INVOKE_ON_CANCEL;
}

extern "C" {

PLATFORM_KERNEL_API PIRP IoAllocateIrp(CHAR stack_size, BOOLEAN charge_quota);
PLATFORM_KERNEL_API void IoFreeIrp(PIRP irp);
PLATFORM_KERNEL_API void IoReuseIrp(PIRP irp, NTSTATUS status);
PLATFORM_KERNEL_API NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp);
PLATFORM_KERNEL_API void IoCompleteRequest(PIRP irp, CHAR priority_boost);
PLATFORM_KERNEL_API BOOLEAN IoCancelIrp(PIRP irp);
PLATFORM_KERNEL_API PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine);
PLATFORM_KERNEL_API void IoAcquireCancelSpinLock(PKIRQL irql);
PLATFORM_KERNEL_API void IoReleaseCancelSpinLock(KIRQL irql);
// An IRP the caller waits for on `event`; it is freed when it completes.
PLATFORM_KERNEL_API PIRP IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device,
                                                       PVOID input, ULONG input_length,
                                                       PVOID output, ULONG output_length,
                                                       BOOLEAN internal, PKEVENT event,
                                                       PIO_STATUS_BLOCK status);

// An IRP of any major function the caller waits for on `event` (PnP requests among them); it is
// freed when it completes.
PLATFORM_KERNEL_API PIRP IoBuildSynchronousFsdRequest(ULONG major, PDEVICE_OBJECT device,
                                                      PVOID buffer, ULONG length,
                                                      PLARGE_INTEGER offset, PKEVENT event,
                                                      PIO_STATUS_BLOCK status);

PLATFORM_KERNEL_API PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT device);

PLATFORM_KERNEL_API NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT device, UCHAR minor,
                                               POWER_STATE state,
                                               PREQUEST_POWER_COMPLETE completion, PVOID context,
                                               PIRP* irp);
PLATFORM_KERNEL_API NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp);
PLATFORM_KERNEL_API void PoStartNextPowerIrp(PIRP irp);
PLATFORM_KERNEL_API POWER_STATE PoSetPowerState(PDEVICE_OBJECT device, POWER_STATE_TYPE type,
                                                POWER_STATE state);

// The device's keys: PLUGPLAY_REGKEY_DRIVER is its driver (class) key.
PLATFORM_KERNEL_API NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT pdo, ULONG key_type,
                                                     ACCESS_MASK access, PHANDLE key);
// The link is allocated from pool; the caller frees it with RtlFreeUnicodeString.
PLATFORM_KERNEL_API NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT pdo, const GUID* class_guid,
                                                       PUNICODE_STRING reference,
                                                       PUNICODE_STRING link);
PLATFORM_KERNEL_API NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING link, BOOLEAN enable);

} // extern "C"

namespace kernel_host {
// Whether the device interface behind a link is enabled now.
PLATFORM_KERNEL_API bool DeviceInterfaceEnabled(const std::u16string& link);
} // namespace kernel_host
