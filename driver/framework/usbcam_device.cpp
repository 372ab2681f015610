// The framework's adapter side: registration with the stream class, configuring the USB device
// and choosing its pipes, the URB path, the interface offered to other drivers, power changes and
// release.
#include "framework/usbcam_internal.h"

#include <algorithm>
#include <vector>

#include <cstring>

ULONG g_frame_context_size = 0;

namespace {

ULONG g_camera_context_size = 0;
volatile LONG g_adapters = 0;

// The framework's stream-class information besides what the camera fills in.
const KSPROPERTY_ITEM kConnectionItems[] = {
    {1 /* KSPROPERTY_CONNECTION_ALLOCATORFRAMING */, reinterpret_cast<PVOID>(1), sizeof(KSPROPERTY),
     sizeof(KSALLOCATOR_FRAMING), nullptr, nullptr, 0, nullptr, nullptr, 0}};
const KSPROPERTY_ITEM kDroppedItems[] = {
    {0 /* KSPROPERTY_DROPPEDFRAMES_CURRENT */, reinterpret_cast<PVOID>(1),
     sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S), sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S),
     nullptr, nullptr, 0, nullptr, nullptr, 0}};
const KSPROPERTY_SET kStreamProperties[] = {
    {&KSPROPSETID_Connection, 1, kConnectionItems, 0, nullptr},
    {&PROPSETID_VIDCAP_DROPPEDFRAMES, 1, kDroppedItems, 0, nullptr},
};
const KSEVENT_ITEM kStillEvents[] = {{0, 0, 0, nullptr, nullptr, nullptr}};
const KSEVENT_SET kDeviceEvents[] = {{&KSEVENTSETID_VIDCAPTOSTI, 1, kStillEvents}};
const KSTOPOLOGY kTopology = {};

NTSTATUS StillEventRoutine(PHW_EVENT_DESCRIPTOR) {
    return STATUS_SUCCESS;
}

NTSTATUS GetDescriptor(UsbCamDevice* d, UCHAR type, PVOID buffer, ULONG length) {
    URB urb{};
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), type, 0, 0, buffer,
                                 nullptr, length, nullptr);
    return SendUrb(d, &urb);
}

NTSTATUS SimpleVendorRead(UsbCamDevice* d, UCHAR request, PUCHAR byte) {
    URB urb{};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE,
                          sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), USBD_TRANSFER_DIRECTION_IN,
                          0, request, 0, 0, byte, nullptr, 1, nullptr);
    return SendUrb(d, &urb);
}

void FreeConfiguration(UsbCamDevice* d) {
    if (d->pipes)
        ExFreePool(d->pipes);
    if (d->interface_info)
        ExFreePool(d->interface_info);
    if (d->configuration)
        ExFreePool(d->configuration);
    d->pipes = nullptr;
    d->interface_info = nullptr;
    d->configuration = nullptr;
    d->pipe_count = 0;
}

// Takes the pipes of the interface just selected into the pipe table, keeping the camera's pairs.
NTSTATUS KeepInterface(UsbCamDevice* d, PUSBD_INTERFACE_INFORMATION info,
                       const USBCAM_PIPE_CONFIG* pairs) {
    auto* copy = static_cast<PUSBD_INTERFACE_INFORMATION>(
        ExAllocatePoolWithTag(NonPagedPool, info->Length, kUsbCamPoolTag));
    if (!copy)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(copy, info, info->Length);
    if (d->interface_info)
        ExFreePool(d->interface_info);
    d->interface_info = copy;
    if (!d->pipes || d->pipe_count != info->NumberOfPipes) {
        if (d->pipes)
            ExFreePool(d->pipes);
        d->pipe_count = info->NumberOfPipes;
        d->pipes = static_cast<UsbCamPipe*>(ExAllocatePoolWithTag(
            NonPagedPool, sizeof(UsbCamPipe) * (info->NumberOfPipes ? info->NumberOfPipes : 1),
            kUsbCamPoolTag));
        if (!d->pipes) {
            d->pipe_count = 0;
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        std::memset(d->pipes, 0,
                    sizeof(UsbCamPipe) * (info->NumberOfPipes ? info->NumberOfPipes : 1));
    }
    for (ULONG i = 0; i < info->NumberOfPipes; ++i) {
        const USBD_PIPE_INFORMATION& p = info->Pipes[i];
        UsbCamPipe& pipe = d->pipes[i];
        pipe.type = p.PipeType;
        pipe.in = (p.EndpointAddress & 0x80) != 0;
        pipe.max_packet = p.MaximumPacketSize;
        pipe.endpoint = p.EndpointAddress;
        pipe.handle = p.PipeHandle;
        if (pairs)
            pipe.camera = pairs[i];
    }
    return STATUS_SUCCESS;
}

// Chooses the data, sync and still pipes from the camera's pairs.
NTSTATUS ChoosePipes(UsbCamDevice* d) {
    d->video_pipe = d->still_pipe = d->event_pipe = d->sync_pipe = -1;
    d->still_shares_video = FALSE;
    ULONG count = 0;
    for (ULONG i = 0; i < d->pipe_count; ++i) {
        const UsbCamPipe& p = d->pipes[i];
        UCHAR flags = p.camera.PipeFlags;
        UCHAR association = p.camera.StreamAssociation;
        bool data_type = p.type == UsbdPipeTypeIsochronous || p.type == UsbdPipeTypeBulk;
        if (flags & USBCAM_PIPE_IGNORE)
            continue;
        if (p.type == UsbdPipeTypeInterrupt && p.in && d->event_pipe < 0)
            d->event_pipe = static_cast<LONG>(i);
        if (flags & USBCAM_PIPE_DATA) {
            if (p.in && association != 3 && data_type) {
                if (association == USBCAM_STREAM_CAPTURE)
                    d->video_pipe = static_cast<LONG>(i);
                else
                    d->still_pipe = static_cast<LONG>(i);
                count += 1;
            }
        } else if (flags & USBCAM_PIPE_SHARED_DATA) {
            if (p.in && (association & 3) && data_type) {
                d->video_pipe = d->still_pipe = static_cast<LONG>(i);
                d->still_shares_video = TRUE;
                count += 2;
            }
        } else if (flags & USBCAM_PIPE_SYNC) {
            if (p.in && p.type == UsbdPipeTypeIsochronous)
                d->sync_pipe = static_cast<LONG>(i);
        }
    }
    d->streams = count;
    if ((d->video_pipe < 0 && d->still_pipe < 0) || count > kMaxStreams)
        return STATUS_INVALID_PARAMETER;
    return STATUS_SUCCESS;
}

NTSTATUS ConfigureDevice(UsbCamDevice* d) {
    NTSTATUS status = GetDescriptor(d, USB_DEVICE_DESCRIPTOR_TYPE, &d->device_descriptor,
                                    sizeof(USB_DEVICE_DESCRIPTOR));
    if (!NT_SUCCESS(status))
        return status;
    ULONG size = 64;
    for (int pass = 0; pass < 2; ++pass) {
        auto* config = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(
            ExAllocatePoolWithTag(NonPagedPool, size, kUsbCamPoolTag));
        if (!config)
            return STATUS_INSUFFICIENT_RESOURCES;
        std::memset(config, 0, size);
        if (d->configuration)
            ExFreePool(d->configuration);
        d->configuration = config;
        status = GetDescriptor(d, USB_CONFIGURATION_DESCRIPTOR_TYPE, config, size);
        if (!NT_SUCCESS(status))
            return status;
        if (config->wTotalLength <= size)
            break;
        size = config->wTotalLength;
    }
    PUSB_CONFIGURATION_DESCRIPTOR config = d->configuration;
    ULONG interfaces = config->bNumInterfaces;
    if (interfaces == 0)
        return STATUS_DEVICE_DATA_ERROR;
    auto* list = static_cast<PUSBD_INTERFACE_LIST_ENTRY>(ExAllocatePoolWithTag(
        NonPagedPool, sizeof(USBD_INTERFACE_LIST_ENTRY) * (interfaces + 1), kUsbCamPoolTag));
    if (!list)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(list, 0, sizeof(USBD_INTERFACE_LIST_ENTRY) * (interfaces + 1));
    for (ULONG i = 0; i < interfaces; ++i) {
        list[i].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(
            config, config, static_cast<LONG>(i), -1, -1, -1, -1);
        if (!list[i].InterfaceDescriptor) {
            ExFreePool(list);
            return STATUS_DEVICE_DATA_ERROR;
        }
    }
    PURB urb = USBD_CreateConfigurationRequestEx(config, list);
    if (!urb) {
        ExFreePool(list);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    PUSBD_INTERFACE_INFORMATION info = list[0].Interface;
    ULONG pipes = info->NumberOfPipes;
    auto* pairs = static_cast<USBCAM_PIPE_CONFIG*>(ExAllocatePoolWithTag(
        NonPagedPool, sizeof(USBCAM_PIPE_CONFIG) * (pipes ? pipes : 1), kUsbCamPoolTag));
    if (!pairs) {
        ExFreePool(urb);
        ExFreePool(list);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    std::memset(pairs, 0, sizeof(USBCAM_PIPE_CONFIG) * (pipes ? pipes : 1));
    for (ULONG i = 0; i < pipes; ++i)
        info->Pipes[i].MaximumTransferSize = kDefaultMaximumTransferSize;
    status =
        d->callbacks.Configure ? d->callbacks.Configure(CameraOf(d), info, pairs) : STATUS_SUCCESS;
    if (NT_SUCCESS(status)) {
        UCHAR speed = 0;
        d->high_bandwidth = NT_SUCCESS(SimpleVendorRead(d, 0xAC, &speed)) ? speed : 0;
        status = SendUrb(d, urb);
    }
    if (NT_SUCCESS(status)) {
        d->configuration_handle = urb->UrbSelectConfiguration.ConfigurationHandle;
        status = KeepInterface(d, list[0].Interface, pairs);
    }
    ExFreePool(pairs);
    ExFreePool(urb);
    ExFreePool(list);
    if (!NT_SUCCESS(status))
        return status;
    status = ChoosePipes(d);
    if (!NT_SUCCESS(status))
        return status;
    return d->callbacks.Initialize ? d->callbacks.Initialize(CameraOf(d)) : STATUS_SUCCESS;
}

void StoreLink(UsbCamDevice* d) {
    HANDLE key = nullptr;
    if (!NT_SUCCESS(IoOpenDeviceRegistryKey(d->pdo, PLUGPLAY_REGKEY_DEVICE, KEY_ALL_ACCESS, &key)))
        return;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"CreateFileName");
    // A terminated copy of the link.
    ULONG bytes = d->link.Length + sizeof(WCHAR);
    auto* text = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, kUsbCamPoolTag));
    if (text) {
        std::memcpy(text, d->link.Buffer, d->link.Length);
        text[d->link.Length / sizeof(WCHAR)] = 0;
        ZwSetValueKey(key, &name, 0, REG_SZ, text, bytes);
        ExFreePool(text);
    }
    ZwClose(key);
}

NTSTATUS StartDevice(UsbCamDevice* d, PPORT_CONFIGURATION_INFORMATION config) {
    d->class_device = config->ClassDeviceObject;
    d->pdo = config->RealPhysicalDeviceObject ? config->RealPhysicalDeviceObject
                                              : config->PhysicalDeviceObject;
    d->lower = config->PhysicalDeviceObject;
    KeInitializeSemaphore(&d->call_lock, 1, 1);
    KeInitializeSemaphore(&d->urb_lock, 1, 1);
    if (NT_SUCCESS(
            IoRegisterDeviceInterface(d->pdo, &GUID_USBCAM_DEVICE_CLASS, nullptr, &d->link))) {
        IoSetDeviceInterfaceState(&d->link, TRUE);
        StoreLink(d);
    }
    d->usb_ready = TRUE;
    NTSTATUS status = ConfigureDevice(d);
    if (!NT_SUCCESS(status)) {
        FreeConfiguration(d);
        if (d->callbacks.Configure)
            d->callbacks.Configure(CameraOf(d), nullptr, nullptr);
        // A device that never started is never released: its interface goes now.
        if (d->link.Buffer) {
            IoSetDeviceInterfaceState(&d->link, FALSE);
            RtlFreeUnicodeString(&d->link);
            d->link.Buffer = nullptr;
        }
        d->usb_ready = FALSE;
        return status;
    }
    for (ULONG i = 0; i < kMaxStreams; ++i)
        d->slots[i] = nullptr;
    InitializeListHead(&d->frame_queue);
    KeInitializeSpinLock(&d->frame_lock);
    d->power = PowerDeviceD0;
    d->started = TRUE;
    return STATUS_SUCCESS;
}

void ReleaseDevice(UsbCamDevice* d) {
    if (d->released)
        return;
    d->released = TRUE;
    if (d->started) {
        CancelBulkTransfers(d);
        if (d->callbacks.UnInitialize)
            d->callbacks.UnInitialize(CameraOf(d));
    }
    FreeConfiguration(d);
    if (d->link.Buffer) {
        IoSetDeviceInterfaceState(&d->link, FALSE);
        RtlFreeUnicodeString(&d->link);
        d->link.Buffer = nullptr;
    }
    d->started = FALSE;
    d->usb_ready = FALSE;
    InterlockedDecrement(&g_adapters);
}

void FillStreamInfo(UsbCamDevice* d, PHW_STREAM_DESCRIPTOR descriptor) {
    HW_STREAM_HEADER& header = descriptor->StreamHeader;
    header.NumberOfStreams = d->streams;
    header.SizeOfHwStreamInformation = 80;
    header.Topology = &kTopology;
    if (d->control_flags & USBCAM_DEVICE_EVENTS) {
        header.NumDevEventArrayEntries = 1;
        header.DeviceEventsArray = kDeviceEvents;
        header.DeviceEventRoutine = StillEventRoutine;
    }
    for (ULONG i = 0; i < d->streams; ++i) {
        HW_STREAM_INFORMATION& info = descriptor->StreamInfo[i];
        info.NumberOfPossibleInstances = 1;
        info.DataFlow = KSPIN_DATAFLOW_OUT;
        info.DataAccessible = TRUE;
        info.Category = i == 0 ? &PINNAME_VIDEO_CAPTURE : &PINNAME_VIDEO_STILL;
        info.Name = info.Category;
        info.NumStreamPropArrayEntries = 2;
        info.StreamPropertiesArray = kStreamProperties;
    }
}

NTSTATUS SetPower(UsbCamDevice* d, DEVICE_POWER_STATE state) {
    DEVICE_POWER_STATE previous = d->power;
    switch (state) {
    case PowerDeviceD0:
        if (previous == PowerDeviceD3) {
            UsbCamStream* video = d->slots[0];
            if (video && video->running && video->pipe_kind == kPipeIso)
                SetIsoPipeState(d, USBCAM_PIPE_STATE_START);
            ResendBulkTransfers(d);
        }
        break;
    case PowerDeviceD3:
        if (previous == PowerDeviceD0) {
            CancelBulkTransfers(d);
            UsbCamStream* video = d->slots[0];
            if (video && video->running && video->pipe_kind == kPipeIso)
                SetIsoPipeState(d, USBCAM_PIPE_STATE_STOP);
            if (d->callbacks.StopCapture)
                d->callbacks.StopCapture(CameraOf(d), 0);
        }
        break;
    case PowerDeviceD1:
    case PowerDeviceD2:
        break;
    default:
        return STATUS_INVALID_PARAMETER;
    }
    d->power = state;
    return STATUS_SUCCESS;
}

// --- the interface offered to other drivers ---------------------------------------------------

void InterfaceReference(PVOID) {}

// One bulk or interrupt request on a pipe, waited for; `length` is the room (in) and the bytes
// moved (out).
NTSTATUS PipeTransfer(UsbCamDevice* d, ULONG pipe, PUCHAR buffer, ULONG* length) {
    const UsbCamPipe& p = d->pipes[pipe];
    URB urb{};
    auto& r = urb.UrbBulkOrInterruptTransfer;
    r.Hdr.Length = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
    r.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    r.PipeHandle = p.handle;
    r.TransferFlags = p.in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
    r.TransferBuffer = buffer;
    r.TransferBufferLength = *length;
    const NTSTATUS status = SendUrb(d, &urb);
    // The bus never reports more than it was given room for; a device that did is cut short.
    *length = NT_SUCCESS(status) ? std::min<ULONG>(r.TransferBufferLength, *length) : 0;
    return status;
}

NTSTATUS InterfaceWaitOnDeviceEvent(PVOID context, PVOID buffer, PULONG length) {
    UsbCamDevice* d = DeviceOf(context);
    if (d->event_pipe < 0)
        return STATUS_NOT_SUPPORTED;
    if (!buffer || !length || *length == 0)
        return STATUS_INVALID_PARAMETER;
    if (KeGetCurrentIrql() >= DISPATCH_LEVEL)
        return STATUS_INVALID_PARAMETER; // the read is waited for, which DISPATCH_LEVEL cannot do
    const ULONG room = *length;
    *length = 0;
    // A report is up to one packet: a smaller buffer reads into a packet of its own.
    const ULONG packet = std::max<ULONG>(d->pipes[d->event_pipe].max_packet, 1);
    std::vector<UCHAR> bounce(room < packet ? packet : 0);
    ULONG got = room < packet ? packet : room;
    const NTSTATUS status =
        PipeTransfer(d, static_cast<ULONG>(d->event_pipe),
                     bounce.empty() ? static_cast<PUCHAR>(buffer) : bounce.data(), &got);
    if (!NT_SUCCESS(status))
        return status;
    if (!bounce.empty()) {
        if (got > room)
            return STATUS_BUFFER_OVERFLOW; // the report does not fit; nothing is half given
        std::memcpy(buffer, bounce.data(), got);
    }
    *length = got;
    return STATUS_SUCCESS;
}

NTSTATUS InterfaceBulkReadWrite(PVOID context, ULONG pipe, PVOID buffer, PULONG length) {
    UsbCamDevice* d = DeviceOf(context);
    if (!length || pipe >= d->pipe_count || d->pipes[pipe].type != UsbdPipeTypeBulk ||
        (*length && !buffer))
        return STATUS_INVALID_PARAMETER;
    if (KeGetCurrentIrql() >= DISPATCH_LEVEL)
        return STATUS_INVALID_PARAMETER;
    const UsbCamPipe& p = d->pipes[pipe];
    const ULONG packet = std::max<ULONG>(p.max_packet, 1);
    // Whole packets per request, at most the pipe's transfer size.
    const ULONG largest =
        std::max(packet, kDefaultMaximumTransferSize - kDefaultMaximumTransferSize % packet);
    auto* bytes = static_cast<PUCHAR>(buffer);
    const ULONG total = *length;
    ULONG moved = 0;
    std::vector<UCHAR> bounce;
    NTSTATUS status = STATUS_SUCCESS;
    while (moved < total) {
        const ULONG left = total - moved;
        ULONG asked, got;
        if (!p.in) {
            // A last piece under a packet goes as a short packet.
            asked = got = left < packet ? left : std::min(largest, left - left % packet);
            status = PipeTransfer(d, pipe, bytes + moved, &got);
        } else if (left >= packet) {
            asked = got = std::min(largest, left - left % packet);
            status = PipeTransfer(d, pipe, bytes + moved, &got);
        } else {
            // Less room than a packet: the device may send a whole one, so it lands in a packet
            // of its own and only what fits is kept.
            bounce.resize(packet);
            asked = got = packet;
            status = PipeTransfer(d, pipe, bounce.data(), &got);
            if (NT_SUCCESS(status)) {
                std::memcpy(bytes + moved, bounce.data(), std::min(got, left));
                if (got > left)
                    status = STATUS_BUFFER_OVERFLOW; // the rest of the packet had no room
            }
            got = std::min(got, left);
            asked = left;
            if (status == STATUS_BUFFER_OVERFLOW)
                moved += got;
        }
        if (!NT_SUCCESS(status) || status == STATUS_BUFFER_OVERFLOW)
            break;
        moved += got;
        if (got < asked)
            break; // a short packet ends a read; a device taking less ends a write
    }
    *length = moved;
    return status;
}

NTSTATUS InterfaceSetVideoFormat(PVOID context, ULONG stream, PKSDATAFORMAT format) {
    return SetVideoFormat(DeviceOf(context), stream, format);
}

NTSTATUS InterfaceSetIsoPipeState(PVOID context, ULONG state) {
    return SetIsoPipeState(DeviceOf(context), state);
}

NTSTATUS InterfaceCancelBulk(PVOID context, ULONG) {
    CancelBulkTransfers(DeviceOf(context));
    return STATUS_SUCCESS;
}

NTSTATUS QueryInterface(UsbCamDevice* d, PHW_STREAM_REQUEST_BLOCK srb) {
    if (!srb->Irp)
        return STATUS_NOT_IMPLEMENTED;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(srb->Irp);
    if (stack->MajorFunction != IRP_MJ_PNP || stack->MinorFunction != IRP_MN_QUERY_INTERFACE)
        return STATUS_NOT_IMPLEMENTED;
    const auto& query = stack->Parameters.QueryInterface;
    if (!query.InterfaceType || *query.InterfaceType != GUID_USBCAM_INTERFACE ||
        query.Size != USBCAM_INTERFACE_SIZE || query.Version != USBCAM_INTERFACE_VERSION ||
        !query.Interface)
        return STATUS_NOT_SUPPORTED;
    auto* out = reinterpret_cast<USBCAM_INTERFACE*>(query.Interface);
    out->Size = USBCAM_INTERFACE_SIZE;
    out->Version = USBCAM_INTERFACE_VERSION;
    // The context and the reference words are the caller's; the framework's own context is
    // given when the caller left none.
    if (!out->Context)
        out->Context = d;
    if (!out->InterfaceReference)
        out->InterfaceReference = InterfaceReference;
    if (!out->InterfaceDereference)
        out->InterfaceDereference = InterfaceReference;
    out->WaitOnDeviceEvent = InterfaceWaitOnDeviceEvent;
    out->BulkReadWrite = InterfaceBulkReadWrite;
    out->SetVideoFormat = InterfaceSetVideoFormat;
    out->SetIsoPipeState = InterfaceSetIsoPipeState;
    out->CancelBulkTransfer = InterfaceCancelBulk;
    return STATUS_SUCCESS;
}

} // namespace

// --- shared helpers ------------------------------------------------------------------------------

UsbCamDevice* DeviceOf(PVOID device_extension) {
    auto* d = static_cast<UsbCamDevice*>(device_extension);
    // An interface caller may hand the framework's own record back, or the device extension;
    // both are the same address.
    return d;
}

PVOID CameraOf(UsbCamDevice* device) {
    return reinterpret_cast<PUCHAR>(device) + kDeviceRecordSize;
}

PVOID FrameContextOf(UsbCamRead* read) {
    return reinterpret_cast<PUCHAR>(read) + kReadRecordSize;
}

UsbCamRead* ReadOf(PHW_STREAM_REQUEST_BLOCK srb) {
    return static_cast<UsbCamRead*>(srb->SRBExtension);
}

NTSTATUS WaitMs(PVOID object, LONGLONG ms) {
    LARGE_INTEGER timeout;
    timeout.QuadPart = -ms * 10'000;
    return KeWaitForSingleObject(object, Executive, KernelMode, FALSE, &timeout);
}

NTSTATUS LockDevice(UsbCamDevice* device) {
    // Every holder finishes within its own bounded waits; a lock not had in 30 s means a
    // holder is stuck, and the caller fails rather than wait for ever.
    return WaitMs(&device->call_lock, 30'000) == STATUS_TIMEOUT ? STATUS_IO_TIMEOUT
                                                                : STATUS_SUCCESS;
}

void UnlockDevice(UsbCamDevice* device) {
    KeReleaseSemaphore(&device->call_lock, IO_NO_INCREMENT, 1, FALSE);
}

NTSTATUS SendUrb(UsbCamDevice* d, PURB urb) {
    if (!d->usb_ready || !d->lower || d->removed)
        return STATUS_DEVICE_DATA_ERROR;
    if (WaitMs(&d->urb_lock, 30'000) == STATUS_TIMEOUT)
        return STATUS_IO_TIMEOUT;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK io{};
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, d->lower, nullptr, 0,
                                             nullptr, 0, TRUE, &done, &io);
    NTSTATUS status;
    if (!irp) {
        status = STATUS_INSUFFICIENT_RESOURCES;
    } else {
        IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
        status = IoCallDriver(d->lower, irp);
        if (status == STATUS_PENDING) {
            LARGE_INTEGER timeout;
            timeout.QuadPart = kUrbTimeout;
            if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout) ==
                STATUS_TIMEOUT) {
                IoCancelIrp(irp);
                KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
                status = STATUS_IO_TIMEOUT;
            } else {
                status = io.Status;
            }
        } else {
            status = io.Status;
        }
    }
    KeReleaseSemaphore(&d->urb_lock, IO_NO_INCREMENT, 1, FALSE);
    return status;
}

NTSTATUS PipeRequest(UsbCamDevice* d, LONG pipe, USHORT function) {
    if (pipe < 0 || static_cast<ULONG>(pipe) >= d->pipe_count)
        return STATUS_INVALID_PARAMETER;
    URB urb{};
    urb.UrbPipeRequest.Hdr.Length = sizeof(_URB_PIPE_REQUEST);
    urb.UrbPipeRequest.Hdr.Function = function;
    urb.UrbPipeRequest.PipeHandle = d->pipes[pipe].handle;
    return SendUrb(d, &urb);
}

// --- entry points ------------------------------------------------------------------------------

NTSTATUS UsbCamDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path,
                           ULONG camera_context_size, ULONG frame_context_size,
                           PHW_RECEIVE_DEVICE_SRB receive) {
    g_camera_context_size = camera_context_size;
    g_frame_context_size = frame_context_size;
    HW_INITIALIZATION_DATA init{};
    init.HwInitializationDataSize = 0x3C;
    init.HwReceivePacket = receive;
    init.HwCancelPacket = UsbCamCancelPacket;
    init.HwRequestTimeoutHandler = UsbCamTimeoutHandler;
    init.DeviceExtensionSize = kDeviceRecordSize + camera_context_size;
    init.PerRequestExtensionSize = kReadRecordSize + frame_context_size;
    init.PerStreamExtensionSize = sizeof(UsbCamStream);
    init.BufferAlignment = 3;
    init.TurnOffSynchronization = TRUE;
    NTSTATUS status = StreamClassRegisterAdapter(driver, registry_path, &init);
    if (NT_SUCCESS(status))
        InterlockedIncrement(&g_adapters);
    return status;
}

LONG UsbCamAdapterCount() {
    return g_adapters;
}

PVOID UsbCamCameraContext(PVOID device_extension) {
    return CameraOf(DeviceOf(device_extension));
}

PVOID UsbCamDeviceExtension(PVOID camera_context) {
    return static_cast<PUCHAR>(camera_context) - kDeviceRecordSize;
}

void UsbCamRegisterCallbacks(PVOID device_extension, const USBCAM_CALLBACKS* callbacks,
                             ULONG version, ULONG control_flags) {
    UsbCamDevice* d = DeviceOf(device_extension);
    d->callbacks = *callbacks;
    d->have_callbacks = TRUE;
    d->version = version;
    d->control_flags = control_flags;
}

void UsbCamSetStreamFilters(PVOID device_extension, ULONG stream, USBCAM_REQUEST_FILTER control,
                            USBCAM_REQUEST_FILTER data) {
    if (stream >= kMaxStreams)
        return;
    UsbCamDevice* d = DeviceOf(device_extension);
    d->control_filter[stream] = control;
    d->data_filter[stream] = data;
}

NTSTATUS UsbCamSubmitUrb(PVOID camera_context, PURB urb) {
    return SendUrb(DeviceOf(UsbCamDeviceExtension(camera_context)), urb);
}

NTSTATUS UsbCamSelectAlternateSetting(PVOID camera_context,
                                      PUSBD_INTERFACE_INFORMATION interface_request) {
    UsbCamDevice* d = DeviceOf(UsbCamDeviceExtension(camera_context));
    if (!interface_request)
        return STATUS_INVALID_PARAMETER;
    ULONG pipes = interface_request->NumberOfPipes
                      ? interface_request->NumberOfPipes
                      : (d->interface_info ? d->interface_info->NumberOfPipes : 1);
    ULONG size = GET_SELECT_INTERFACE_REQUEST_SIZE(pipes);
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, size, kUsbCamPoolTag));
    if (!urb)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(urb, 0, size);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_INTERFACE;
    urb->UrbHeader.Length = static_cast<USHORT>(size);
    urb->UrbSelectInterface.ConfigurationHandle = d->configuration_handle;
    PUSBD_INTERFACE_INFORMATION info = &urb->UrbSelectInterface.Interface;
    info->Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(pipes));
    info->InterfaceNumber = interface_request->InterfaceNumber;
    info->AlternateSetting = interface_request->AlternateSetting;
    info->NumberOfPipes = pipes;
    for (ULONG i = 0; i < pipes; ++i) {
        ULONG asked = i < interface_request->NumberOfPipes
                          ? interface_request->Pipes[i].MaximumTransferSize
                          : 0;
        info->Pipes[i].MaximumTransferSize = asked ? asked : kDefaultMaximumTransferSize;
    }
    bool extended = d->version == USBCAM_INTERFACE_VERSION;
    if (extended)
        CancelBulkTransfers(d);
    NTSTATUS status = SendUrb(d, urb);
    if (NT_SUCCESS(status))
        status = KeepInterface(d, info, nullptr);
    ExFreePool(urb);
    if (extended)
        ResendBulkTransfers(d);
    return status;
}

PVOID FrameworkAdapterRequest(PHW_STREAM_REQUEST_BLOCK srb, const USBCAM_CALLBACKS* plain,
                              PDEVICE_OBJECT* lower, BOOLEAN complete) {
    UsbCamDevice* d = DeviceOf(srb->HwDeviceExtension);
    if (d->signature != kDeviceSignature) {
        d->signature = kDeviceSignature;
        d->video_pipe = d->still_pipe = d->event_pipe = d->sync_pipe = -1;
    }
    // The plain table serves until the camera registers its extended one.
    if (!d->have_callbacks && plain)
        d->callbacks = *plain;
    if (lower)
        *lower = d->lower;
    if (!complete)
        return CameraOf(d);

    NTSTATUS status = STATUS_SUCCESS;
    switch (srb->Command) {
    case SRB_INITIALIZE_DEVICE:
        status = StartDevice(d, srb->CommandData.ConfigInfo);
        if (NT_SUCCESS(status))
            srb->CommandData.ConfigInfo->StreamDescriptorSize =
                sizeof(HW_STREAM_HEADER) + sizeof(HW_STREAM_INFORMATION) * kMaxStreams;
        break;
    case SRB_GET_STREAM_INFO:
        FillStreamInfo(d, srb->CommandData.StreamBuffer);
        break;
    case SRB_OPEN_STREAM:
        status = OpenStream(d, srb);
        break;
    case SRB_CLOSE_STREAM:
        status = CloseStream(d, srb);
        break;
    case SRB_CHANGE_POWER_STATE:
        status = SetPower(d, srb->CommandData.DeviceState);
        break;
    case SRB_UNINITIALIZE_DEVICE:
        for (ULONG i = 0; i < kMaxStreams; ++i) {
            if (d->slots[i])
                StopStreamForRemoval(d->slots[i]);
        }
        if (!d->slots[0] && !d->slots[1])
            ReleaseDevice(d);
        break;
    case SRB_UNKNOWN_DEVICE_COMMAND:
        status = QueryInterface(d, srb);
        break;
    case SRB_SURPRISE_REMOVAL:
        for (ULONG i = 0; i < kMaxStreams; ++i) {
            if (d->slots[i])
                StopStreamForRemoval(d->slots[i]);
        }
        d->removed = TRUE;
        break;
    case SRB_PAGING_OUT_DRIVER:
        break;
    default:
        status = STATUS_NOT_IMPLEMENTED;
    }
    srb->Status = status;
    StreamClassDeviceNotification(DeviceRequestComplete, srb->HwDeviceExtension, srb);
    return CameraOf(d);
}
