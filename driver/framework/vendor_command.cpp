// Vendor requests on the default control pipe, sent at once below DISPATCH_LEVEL and from a work
// item above it. The data always travels in a private copy, so the bus never writes into the
// caller's memory after the call has returned.
#include "framework/usbcam_internal.h"

#include <cstring>

namespace {

struct VendorWork {
    WORK_QUEUE_ITEM item;
    PVOID camera;
    UCHAR request;
    USHORT value;
    USHORT index;
    ULONG length;
    BOOLEAN device_to_host;
    USBCAM_VENDOR_COMPLETION completion;
    PVOID completion_context;
    UCHAR data[1]; // `length` bytes
};

NTSTATUS Send(PVOID camera, UCHAR request, USHORT value, USHORT index, PUCHAR copy, PULONG length,
              BOOLEAN device_to_host) {
    URB urb{};
    ULONG room = length ? *length : 0;
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE,
                          sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          device_to_host ? USBD_TRANSFER_DIRECTION_IN : 0, 0, request, value, index,
                          room ? copy : nullptr, nullptr, room, nullptr);
    NTSTATUS status = UsbCamSubmitUrb(camera, &urb);
    if (length)
        *length = NT_SUCCESS(status) ? urb.UrbControlVendorClassRequest.TransferBufferLength : 0;
    return status;
}

void VendorWorkRoutine(PVOID context) {
    auto* work = static_cast<VendorWork*>(context);
    ULONG length = work->length;
    NTSTATUS status = Send(work->camera, work->request, work->value, work->index, work->data,
                           &length, work->device_to_host);
    if (work->completion)
        work->completion(work->camera, work->completion_context, status, work->data, length);
    ExFreePool(work);
}

} // namespace

NTSTATUS UsbCamVendorCommand(PVOID camera, UCHAR request, USHORT value, USHORT index, PVOID buffer,
                             PULONG length, BOOLEAN device_to_host,
                             USBCAM_VENDOR_COMPLETION completion, PVOID completion_context) {
    ULONG room = length && buffer ? *length : 0;
    if (KeGetCurrentIrql() >= DISPATCH_LEVEL) {
        auto* work = static_cast<VendorWork*>(
            ExAllocatePoolWithTag(NonPagedPool, sizeof(VendorWork) + room, kUsbCamPoolTag));
        if (!work)
            return STATUS_INSUFFICIENT_RESOURCES;
        std::memset(work, 0, sizeof(VendorWork) + room);
        work->camera = camera;
        work->request = request;
        work->value = value;
        work->index = index;
        work->length = room;
        work->device_to_host = device_to_host;
        work->completion = completion;
        work->completion_context = completion_context;
        if (room && !device_to_host)
            std::memcpy(work->data, buffer, room);
        ExInitializeWorkItem(&work->item, VendorWorkRoutine, work);
        ExQueueWorkItem(&work->item, DelayedWorkQueue);
        return STATUS_PENDING;
    }
    PUCHAR copy = nullptr;
    if (room) {
        copy = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, room, kUsbCamPoolTag));
        if (!copy)
            return STATUS_INSUFFICIENT_RESOURCES;
        if (!device_to_host)
            std::memcpy(copy, buffer, room);
        else
            std::memset(copy, 0, room);
    }
    ULONG moved = room;
    NTSTATUS status = Send(camera, request, value, index, copy, &moved, device_to_host);
    if (device_to_host && moved)
        std::memcpy(buffer, copy, moved);
    if (length)
        *length = room ? moved : 0;
    if (completion)
        completion(camera, completion_context, status, static_cast<PUCHAR>(buffer), moved);
    if (copy)
        ExFreePool(copy);
    return status;
}
