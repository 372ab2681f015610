// The USB bus below a camera driver: URBs in internal device control requests, answered by the
// device's backend. Isochronous transfers are scheduled on the kernel clock and completed from a
// DPC when their last frame has passed; requests the backend holds stay pending until cancelled.
#include "core.h"
#include "platform/kernel/host.h"
#include "platform/kernel/usb.h"

#include <atomic>
#include <cstring>
#include <map>

UsbBackend::~UsbBackend() = default;

namespace {

constexpr ULONG kUsbTag = 0x20627355; // "Usb "
constexpr uintptr_t kPipeHandleBase = 0x5000;
constexpr uintptr_t kInterfaceHandleBase = 0x4000;
constexpr uintptr_t kConfigurationHandle = 0x3000;

enum class Kind { Held, Iso, Idle };
// Finishing: an isochronous transfer's DPC is filling its packets; no canceller touches it then,
// and the DPC ends it.
enum class State { Active, Finishing, Done, Cancelled };

struct Pending {
    LIST_ENTRY link;
    kernel_host::UsbBusDevice::Impl* bus;
    PIRP irp;
    PURB urb;
    uint8_t endpoint;
    Kind kind;
    State state;
    bool timer_armed;
    bool routine_ran; // the cancel routine came while the packets were filled
    bool abort_asked; // an abort came then
    KTIMER timer;
    KDPC dpc;
};

NTSTATUS NtStatusOf(USBD_STATUS status) {
    if (USBD_SUCCESS(status))
        return STATUS_SUCCESS;
    if (status == USBD_STATUS_CANCELED)
        return STATUS_CANCELLED;
    if (status == USBD_STATUS_DEVICE_GONE)
        return STATUS_DEVICE_NOT_CONNECTED;
    if (status == USBD_STATUS_INVALID_URB_FUNCTION || status == USBD_STATUS_INVALID_PARAMETER ||
        status == USBD_STATUS_INVALID_PIPE_HANDLE)
        return STATUS_INVALID_PARAMETER;
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS Complete(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

const uint8_t* FindInterface(const std::vector<uint8_t>& config, uint8_t number, uint8_t alt) {
    size_t at = 0;
    while (at + 2 <= config.size() && config[at] >= 2) {
        if (config[at + 1] == USB_INTERFACE_DESCRIPTOR_TYPE && at + 9 <= config.size() &&
            config[at + 2] == number && config[at + 3] == alt)
            return config.data() + at;
        at += config[at];
    }
    return nullptr;
}

// Fills an interface record from the descriptors of that alternate setting.
bool FillInterface(const std::vector<uint8_t>& config, PUSBD_INTERFACE_INFORMATION info) {
    const uint8_t* desc = FindInterface(config, info->InterfaceNumber, info->AlternateSetting);
    if (!desc)
        return false;
    info->Class = desc[5];
    info->SubClass = desc[6];
    info->Protocol = desc[7];
    info->InterfaceHandle = reinterpret_cast<PVOID>(kInterfaceHandleBase | desc[2]);
    ULONG room =
        (info->Length - (sizeof(USBD_INTERFACE_INFORMATION) - sizeof(USBD_PIPE_INFORMATION))) /
        sizeof(USBD_PIPE_INFORMATION);
    ULONG endpoints = desc[4];
    if (endpoints > room)
        return false;
    info->NumberOfPipes = endpoints;
    const uint8_t* p = desc + desc[0];
    const uint8_t* end = config.data() + config.size();
    ULONG found = 0;
    while (found < endpoints && p + 2 <= end && p[0] >= 2) {
        if (p[1] == USB_INTERFACE_DESCRIPTOR_TYPE)
            break;
        if (p[1] == USB_ENDPOINT_DESCRIPTOR_TYPE && p + 7 <= end) {
            USBD_PIPE_INFORMATION& pipe = info->Pipes[found++];
            uint16_t size = static_cast<uint16_t>(p[4] | p[5] << 8);
            pipe.MaximumPacketSize = static_cast<USHORT>((size & 0x7FF) * (1 + ((size >> 11) & 3)));
            pipe.EndpointAddress = p[2];
            pipe.Interval = p[6];
            pipe.PipeType = static_cast<USBD_PIPE_TYPE>(p[3] & 3);
            pipe.PipeHandle = reinterpret_cast<PVOID>(kPipeHandleBase | p[2]);
            if (pipe.MaximumTransferSize == 0)
                pipe.MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
        }
        p += p[0];
    }
    return found == endpoints;
}

bool EndpointOf(USBD_PIPE_HANDLE handle, uint8_t* endpoint) {
    auto value = reinterpret_cast<uintptr_t>(handle);
    if ((value & ~uintptr_t{0xFF}) != kPipeHandleBase)
        return false;
    *endpoint = static_cast<uint8_t>(value & 0xFF);
    return true;
}

} // namespace

namespace kernel_host {

struct UsbBusDevice::Impl {
    std::shared_ptr<UsbBackend> backend;
    std::string driver_key, device_key;
    DRIVER_OBJECT driver{};
    DEVICE_OBJECT pdo{};
    KSPIN_LOCK lock = 0;
    LIST_ENTRY pending;
    std::vector<uint8_t> config;
    std::map<uint8_t, ULONG> next_frame;
    ULONGLONG frame_origin = 0;
    ULONGLONG frame_length = 10000; // 100 ns
    std::atomic<int> pending_count{0};
    // Set each time a transfer's packets have been filled and the transfer ended or went back to
    // waiting: an abort waits on it for the transfers it could not cancel while they were filled.
    KEVENT finished;

    ULONG FrameNumber() const {
        return static_cast<ULONG>((KeQueryInterruptTime() - frame_origin) / frame_length);
    }

    static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp);
    NTSTATUS SubmitUrb(PIRP irp, PURB urb);
    NTSTATUS SubmitIso(PIRP irp, PURB urb);
    NTSTATUS SubmitIdle(PIRP irp);
    NTSTATUS Pend(Pending* p, LONGLONG due = 0);
    Pending* NewPending(PIRP irp, PURB urb, uint8_t endpoint, Kind kind);
    bool IdlePending() {
        KIRQL irql;
        KeAcquireSpinLock(&lock, &irql);
        bool found = false;
        for (PLIST_ENTRY e = pending.Flink; e != &pending; e = e->Flink)
            found = found || CONTAINING_RECORD(e, Pending, link)->kind == Kind::Idle;
        KeReleaseSpinLock(&lock, irql);
        return found;
    }
    // Completes a control or bulk request with the backend's answer, or keeps it pending.
    NTSTATUS Answer(PIRP irp, PURB urb, uint8_t endpoint, const UsbOutcome& outcome,
                    uint32_t length, ULONG* transferred);
    void AbortEndpoint(uint8_t endpoint, bool all);
    void FinishIso(Pending* p);
    void CancelLocked(Pending* p, KIRQL irql, bool wake = false);
    static void CancelRoutine(PDEVICE_OBJECT device, PIRP irp);
    static void IsoDpc(PKDPC dpc, PVOID context, PVOID, PVOID);
};

Pending* UsbBusDevice::Impl::NewPending(PIRP irp, PURB urb, uint8_t endpoint, Kind kind) {
    auto* p = static_cast<Pending*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Pending), kUsbTag));
    if (!p)
        return nullptr;
    *p = Pending{};
    p->bus = this;
    p->irp = irp;
    p->urb = urb;
    p->endpoint = endpoint;
    p->kind = kind;
    p->state = State::Active;
    return p;
}

NTSTATUS UsbBusDevice::Impl::Answer(PIRP irp, PURB urb, uint8_t endpoint, const UsbOutcome& outcome,
                                    uint32_t length, ULONG* transferred) {
    if (outcome.held) {
        Pending* p = NewPending(irp, urb, endpoint, Kind::Held);
        if (!p)
            return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
        urb->UrbHeader.Status = USBD_STATUS_PENDING;
        return Pend(p);
    }
    *transferred = USBD_SUCCESS(outcome.status) ? length : 0;
    urb->UrbHeader.Status = outcome.status;
    return Complete(irp, NtStatusOf(outcome.status));
}

// Makes the request visible to cancellation (and, with a due time, to its timer) in one step
// under the bus lock, so neither the cancel routine nor the DPC can see it half set up.
NTSTATUS UsbBusDevice::Impl::Pend(Pending* p, LONGLONG due) {
    IoMarkIrpPending(p->irp);
    p->irp->Tail.Overlay.DriverContext[0] = p;
    KIRQL irql;
    KeAcquireSpinLock(&lock, &irql);
    InsertTailList(&pending, &p->link);
    ++pending_count;
    if (due) {
        KeInitializeTimer(&p->timer);
        KeInitializeDpc(&p->dpc, IsoDpc, p);
        p->timer_armed = true;
        LARGE_INTEGER when;
        when.QuadPart = due;
        KeSetTimer(&p->timer, when, &p->dpc);
    }
    IoSetCancelRoutine(p->irp, CancelRoutine);
    if (p->irp->Cancel && IoSetCancelRoutine(p->irp, nullptr)) {
        // Cancelled before the routine was in place.
        CancelLocked(p, irql);
        return STATUS_PENDING;
    }
    KeReleaseSpinLock(&lock, irql);
    return STATUS_PENDING;
}

void UsbBusDevice::Impl::CancelRoutine(PDEVICE_OBJECT, PIRP irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto* p = static_cast<Pending*>(irp->Tail.Overlay.DriverContext[0]);
    Impl* bus = p->bus;
    KIRQL irql;
    KeAcquireSpinLock(&bus->lock, &irql);
    if (p->state != State::Active) {
        if (p->state == State::Finishing)
            p->routine_ran = true; // its DPC ends it
        KeReleaseSpinLock(&bus->lock, irql);
        return;
    }
    // A cancelled idle notification wakes the device.
    bus->CancelLocked(p, irql, p->kind == Kind::Idle);
}

// Ends a pending request cancelled: off the list, the lock (taken at irql) released, its record
// freed unless its timer's DPC runs already (which then frees it), and the request completed.
void UsbBusDevice::Impl::CancelLocked(Pending* p, KIRQL irql, bool wake) {
    RemoveEntryList(&p->link);
    --pending_count;
    p->state = State::Cancelled;
    const bool free_now = !(p->timer_armed && !KeCancelTimer(&p->timer));
    PIRP irp = p->irp;
    PURB urb = p->urb;
    KeReleaseSpinLock(&lock, irql);
    if (urb)
        urb->UrbHeader.Status = USBD_STATUS_CANCELED;
    if (free_now)
        ExFreePool(p);
    if (wake)
        backend->Suspend(false);
    Complete(irp, STATUS_CANCELLED);
}

void UsbBusDevice::Impl::AbortEndpoint(uint8_t endpoint, bool all) {
    for (;;) {
        KIRQL irql;
        KeAcquireSpinLock(&lock, &irql);
        Pending* found = nullptr;
        bool finishing = false;
        for (PLIST_ENTRY e = pending.Flink; e != &pending; e = e->Flink) {
            auto* p = CONTAINING_RECORD(e, Pending, link);
            if (!all && (p->kind == Kind::Idle || p->endpoint != endpoint))
                continue;
            if (p->state == State::Finishing) {
                p->abort_asked = true; // its DPC ends it
                finishing = true;
                continue;
            }
            if (IoSetCancelRoutine(p->irp, nullptr)) {
                found = p;
                break;
            }
        }
        if (!found) {
            if (!finishing || irql >= DISPATCH_LEVEL) {
                KeReleaseSpinLock(&lock, irql);
                return;
            }
            // As every other transfer of the pipe, those being filled have ended when the abort
            // returns: their DPC cancels them once their packets are in.
            KeClearEvent(&finished);
            KeReleaseSpinLock(&lock, irql);
            LARGE_INTEGER timeout;
            timeout.QuadPart = -100 * 10'000; // then look again
            KeWaitForSingleObject(&finished, Executive, KernelMode, FALSE, &timeout);
            continue;
        }
        CancelLocked(found, irql);
    }
}

void UsbBusDevice::Impl::IsoDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto* p = static_cast<Pending*>(context);
    Impl* bus = p->bus;
    KeAcquireSpinLockAtDpcLevel(&bus->lock);
    // The timer has fired: from here whoever ends the request frees its record.
    p->timer_armed = false;
    if (p->state != State::Active) {
        // Cancelled after the timer fired: the canceller left the record to us.
        KeReleaseSpinLockFromDpcLevel(&bus->lock);
        ExFreePool(p);
        return;
    }
    // A canceller that came now would complete the request while its packets are written.
    p->state = State::Finishing;
    KeReleaseSpinLockFromDpcLevel(&bus->lock);
    bus->FinishIso(p);
    KeSetEvent(&bus->finished, IO_NO_INCREMENT, FALSE); // ended, or waiting again
}

void UsbBusDevice::Impl::FinishIso(Pending* p) {
    auto& iso = p->urb->UrbIsochronousTransfer;
    auto* buffer = static_cast<uint8_t*>(iso.TransferBuffer);
    ULONG errors = 0;
    bool held = false;
    for (ULONG i = 0; i < iso.NumberOfPackets; ++i) {
        USBD_ISO_PACKET_DESCRIPTOR& packet = iso.IsoPacket[i];
        ULONG end =
            i + 1 < iso.NumberOfPackets ? iso.IsoPacket[i + 1].Offset : iso.TransferBufferLength;
        uint32_t length = end > packet.Offset ? end - packet.Offset : 0;
        UsbOutcome outcome =
            backend->IsoPacket(p->endpoint, iso.StartFrame + i, buffer + packet.Offset, length);
        if (outcome.held) {
            held = true;
            break;
        }
        packet.Length = USBD_SUCCESS(outcome.status) ? length : 0;
        packet.Status = outcome.status;
        if (!USBD_SUCCESS(outcome.status))
            ++errors;
    }
    KIRQL irql;
    KeAcquireSpinLock(&lock, &irql);
    if (held)
        p->kind = Kind::Held;
    if (!IoSetCancelRoutine(p->irp, nullptr) && !p->routine_ran) {
        // The cancel routine is on its way: it completes the request.
        p->state = State::Active;
        KeReleaseSpinLock(&lock, irql);
        return;
    }
    // An abort that came while the packets were filled ends the transfer as it ends every other
    // transfer of the pipe: cancelled.
    bool cancelled = p->routine_ran || p->abort_asked;
    if (held && !cancelled) {
        // The device never answers: the request waits for its cancellation.
        p->state = State::Active;
        IoSetCancelRoutine(p->irp, CancelRoutine);
        if (!p->irp->Cancel || !IoSetCancelRoutine(p->irp, nullptr)) {
            KeReleaseSpinLock(&lock, irql);
            return;
        }
        cancelled = true; // cancelled while the routine was out of place
    }
    if (cancelled) {
        CancelLocked(p, irql); // the timer has fired: the record goes here
        return;
    }
    RemoveEntryList(&p->link);
    --pending_count;
    p->state = State::Done;
    KeReleaseSpinLock(&lock, irql);
    iso.ErrorCount = errors;
    iso.Hdr.Status = errors == iso.NumberOfPackets && errors > 0 ? USBD_STATUS_ISOCH_REQUEST_FAILED
                                                                 : USBD_STATUS_SUCCESS;
    PIRP irp = p->irp;
    ExFreePool(p);
    Complete(irp, NtStatusOf(iso.Hdr.Status));
}

NTSTATUS UsbBusDevice::Impl::SubmitIso(PIRP irp, PURB urb) {
    auto& iso = urb->UrbIsochronousTransfer;
    uint8_t endpoint;
    if (!EndpointOf(iso.PipeHandle, &endpoint)) {
        urb->UrbHeader.Status = USBD_STATUS_INVALID_PIPE_HANDLE;
        return Complete(irp, STATUS_INVALID_PARAMETER);
    }
    if (iso.NumberOfPackets == 0 || iso.NumberOfPackets > 1024) {
        urb->UrbHeader.Status = USBD_STATUS_INVALID_PARAMETER;
        return Complete(irp, STATUS_INVALID_PARAMETER);
    }
    for (ULONG i = 0; i < iso.NumberOfPackets; ++i) {
        ULONG end =
            i + 1 < iso.NumberOfPackets ? iso.IsoPacket[i + 1].Offset : iso.TransferBufferLength;
        if (iso.IsoPacket[i].Offset > end) {
            urb->UrbHeader.Status = USBD_STATUS_INVALID_PARAMETER;
            return Complete(irp, STATUS_INVALID_PARAMETER);
        }
    }
    Pending* p = NewPending(irp, urb, endpoint, Kind::Iso);
    if (!p)
        return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);

    KIRQL irql;
    KeAcquireSpinLock(&lock, &irql);
    ULONG now = FrameNumber();
    ULONG start;
    if (iso.TransferFlags & USBD_START_ISO_TRANSFER_ASAP) {
        auto it = next_frame.find(endpoint);
        start = it != next_frame.end() && it->second > now ? it->second : now + 1;
    } else {
        start = iso.StartFrame;
        if (start <= now || start > now + 1024) {
            KeReleaseSpinLock(&lock, irql);
            ExFreePool(p);
            urb->UrbHeader.Status = USBD_STATUS_BAD_START_FRAME;
            return Complete(irp, STATUS_UNSUCCESSFUL);
        }
    }
    iso.StartFrame = start;
    next_frame[endpoint] = start + iso.NumberOfPackets;
    KeReleaseSpinLock(&lock, irql);

    for (ULONG i = 0; i < iso.NumberOfPackets; ++i) {
        iso.IsoPacket[i].Length = 0;
        iso.IsoPacket[i].Status = USBD_STATUS_ISO_NOT_ACCESSED_BY_HW;
    }
    urb->UrbHeader.Status = USBD_STATUS_PENDING;
    // Due when the transfer's last frame has passed.
    ULONGLONG end_time = frame_origin + (start + iso.NumberOfPackets) * frame_length;
    ULONGLONG now_time = KeQueryInterruptTime();
    NTSTATUS status =
        Pend(p, -static_cast<LONGLONG>(end_time > now_time ? end_time - now_time : 1));
    return status;
}

NTSTATUS UsbBusDevice::Impl::SubmitIdle(PIRP irp) {
    Pending* p = NewPending(irp, nullptr, 0, Kind::Idle);
    if (!p)
        return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
    auto* info = static_cast<PUSB_IDLE_CALLBACK_INFO>(
        IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.Type3InputBuffer);
    NTSTATUS status = Pend(p);
    // The hub calls back at passive level when the device may suspend.
    PIO_WORKITEM work = IoAllocateWorkItem(&pdo);
    if (work) {
        struct Call {
            PIO_WORKITEM work;
            USB_IDLE_CALLBACK_INFO info;
            Impl* bus;
        };
        auto* call = static_cast<Call*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Call), kUsbTag));
        if (call) {
            *call = Call{work, info ? *info : USB_IDLE_CALLBACK_INFO{}, this};
            IoQueueWorkItem(
                work,
                [](PDEVICE_OBJECT, PVOID context) {
                    auto* c = static_cast<Call*>(context);
                    // Only while the notification is still pending: a cancelled one woke the
                    // device already.
                    if (c->bus->IdlePending()) {
                        c->bus->backend->Suspend(true);
                        if (c->info.IdleCallback)
                            c->info.IdleCallback(c->info.IdleContext);
                    }
                    IoFreeWorkItem(c->work);
                    ExFreePool(c);
                },
                DelayedWorkQueue, call);
        } else {
            IoFreeWorkItem(work);
        }
    }
    return status;
}

NTSTATUS UsbBusDevice::Impl::SubmitUrb(PIRP irp, PURB urb) {
    if (!urb)
        return Complete(irp, STATUS_INVALID_PARAMETER);
    UsbBackend& dev = *backend;
    switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
        auto& r = urb->UrbControlDescriptorRequest;
        std::vector<uint8_t> data =
            r.DescriptorType == USB_DEVICE_DESCRIPTOR_TYPE          ? dev.DeviceDescriptor()
            : r.DescriptorType == USB_CONFIGURATION_DESCRIPTOR_TYPE ? dev.ConfigurationDescriptor()
                                                                    : std::vector<uint8_t>();
        if (data.empty()) {
            urb->UrbHeader.Status = USBD_STATUS_STALL_PID;
            return Complete(irp, STATUS_UNSUCCESSFUL);
        }
        ULONG n = std::min<ULONG>(r.TransferBufferLength, static_cast<ULONG>(data.size()));
        std::memcpy(r.TransferBuffer, data.data(), n);
        r.TransferBufferLength = n;
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
        return Complete(irp, STATUS_SUCCESS);
    }
    case URB_FUNCTION_SELECT_CONFIGURATION: {
        auto& r = urb->UrbSelectConfiguration;
        if (!r.ConfigurationDescriptor) {
            dev.SelectConfiguration(0);
            urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
            return Complete(irp, STATUS_SUCCESS);
        }
        config = dev.ConfigurationDescriptor();
        UsbOutcome outcome =
            dev.SelectConfiguration(r.ConfigurationDescriptor->bConfigurationValue);
        if (!USBD_SUCCESS(outcome.status)) {
            urb->UrbHeader.Status = outcome.status;
            return Complete(irp, NtStatusOf(outcome.status));
        }
        auto* info = &r.Interface;
        auto* end = reinterpret_cast<uint8_t*>(urb) + urb->UrbHeader.Length;
        for (int i = 0; i < r.ConfigurationDescriptor->bNumInterfaces; ++i) {
            if (reinterpret_cast<uint8_t*>(info) + sizeof(USBD_INTERFACE_INFORMATION) -
                    sizeof(USBD_PIPE_INFORMATION) >
                end)
                break;
            if (info->AlternateSetting != 0)
                dev.SelectAlternateSetting(info->InterfaceNumber, info->AlternateSetting);
            if (!FillInterface(config, info)) {
                urb->UrbHeader.Status = USBD_STATUS_INVALID_PARAMETER;
                return Complete(irp, STATUS_INVALID_PARAMETER);
            }
            info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<uint8_t*>(info) +
                                                                 info->Length);
        }
        r.ConfigurationHandle = reinterpret_cast<PVOID>(kConfigurationHandle);
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
        return Complete(irp, STATUS_SUCCESS);
    }
    case URB_FUNCTION_SELECT_INTERFACE: {
        auto& r = urb->UrbSelectInterface;
        if (config.empty())
            config = dev.ConfigurationDescriptor();
        UsbOutcome outcome =
            dev.SelectAlternateSetting(r.Interface.InterfaceNumber, r.Interface.AlternateSetting);
        if (!USBD_SUCCESS(outcome.status)) {
            urb->UrbHeader.Status = outcome.status;
            return Complete(irp, NtStatusOf(outcome.status));
        }
        if (!FillInterface(config, &r.Interface)) {
            urb->UrbHeader.Status = USBD_STATUS_INVALID_PARAMETER;
            return Complete(irp, STATUS_INVALID_PARAMETER);
        }
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
        return Complete(irp, STATUS_SUCCESS);
    }
    case URB_FUNCTION_VENDOR_DEVICE: {
        auto& r = urb->UrbControlVendorClassRequest;
        bool in = (r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
        UsbSetup setup{
            static_cast<uint8_t>((in ? 0x80 : 0x00) | 0x40 | (r.RequestTypeReservedBits & 0x1F)),
            r.Request, r.Value, r.Index, static_cast<uint16_t>(r.TransferBufferLength)};
        if (r.TransferBufferLength && !r.TransferBuffer) {
            urb->UrbHeader.Status = USBD_STATUS_INVALID_PARAMETER;
            return Complete(irp, STATUS_INVALID_PARAMETER);
        }
        uint32_t length = r.TransferBufferLength;
        UsbOutcome outcome =
            dev.ControlTransfer(setup, static_cast<uint8_t*>(r.TransferBuffer), length);
        return Answer(irp, urb, 0, outcome, length, &r.TransferBufferLength);
    }
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: {
        auto& r = urb->UrbBulkOrInterruptTransfer;
        uint8_t endpoint;
        if (!EndpointOf(r.PipeHandle, &endpoint)) {
            urb->UrbHeader.Status = USBD_STATUS_INVALID_PIPE_HANDLE;
            return Complete(irp, STATUS_INVALID_PARAMETER);
        }
        uint32_t length = r.TransferBufferLength;
        UsbOutcome outcome =
            dev.BulkTransfer(endpoint, static_cast<uint8_t*>(r.TransferBuffer), length);
        return Answer(irp, urb, endpoint, outcome, length, &r.TransferBufferLength);
    }
    case URB_FUNCTION_ISOCH_TRANSFER:
        return SubmitIso(irp, urb);
    case URB_FUNCTION_ABORT_PIPE:
    case URB_FUNCTION_RESET_PIPE: {
        uint8_t endpoint;
        if (!EndpointOf(urb->UrbPipeRequest.PipeHandle, &endpoint)) {
            urb->UrbHeader.Status = USBD_STATUS_INVALID_PIPE_HANDLE;
            return Complete(irp, STATUS_INVALID_PARAMETER);
        }
        USBD_STATUS status = USBD_STATUS_SUCCESS;
        if (urb->UrbHeader.Function == URB_FUNCTION_ABORT_PIPE) {
            AbortEndpoint(endpoint, false);
            dev.AbortPipe(endpoint);
        } else {
            status = dev.ResetPipe(endpoint).status;
            KIRQL irql;
            KeAcquireSpinLock(&lock, &irql);
            next_frame.erase(endpoint);
            KeReleaseSpinLock(&lock, irql);
        }
        urb->UrbHeader.Status = status;
        return Complete(irp, NtStatusOf(status));
    }
    case URB_FUNCTION_GET_CURRENT_FRAME_NUMBER:
        urb->UrbGetCurrentFrameNumber.FrameNumber = FrameNumber();
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
        return Complete(irp, STATUS_SUCCESS);
    default:
        urb->UrbHeader.Status = USBD_STATUS_INVALID_URB_FUNCTION;
        return Complete(irp, STATUS_INVALID_PARAMETER);
    }
}

NTSTATUS UsbBusDevice::Impl::Dispatch(PDEVICE_OBJECT device, PIRP irp) {
    auto* bus = static_cast<Impl*>(device->DeviceExtension);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MajorFunction != IRP_MJ_INTERNAL_DEVICE_CONTROL)
        return Complete(irp, STATUS_NOT_SUPPORTED);
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_INTERNAL_USB_SUBMIT_URB:
        return bus->SubmitUrb(irp, static_cast<PURB>(stack->Parameters.Others.Argument1));
    case IOCTL_INTERNAL_USB_GET_PORT_STATUS: {
        auto* flags = static_cast<PULONG>(stack->Parameters.Others.Argument1);
        if (!flags)
            return Complete(irp, STATUS_INVALID_PARAMETER);
        *flags = USBD_PORT_CONNECTED | (bus->backend->PortEnabled() ? USBD_PORT_ENABLED : 0);
        return Complete(irp, STATUS_SUCCESS);
    }
    case IOCTL_INTERNAL_USB_RESET_PORT: {
        UsbOutcome outcome = bus->backend->ResetPort();
        return Complete(irp, NtStatusOf(outcome.status));
    }
    case IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION:
        return bus->SubmitIdle(irp);
    default:
        return Complete(irp, STATUS_NOT_SUPPORTED);
    }
}

UsbBusDevice::UsbBusDevice(std::shared_ptr<UsbBackend> backend, std::string driver_key_path,
                           std::string device_key_path)
    : impl_(new Impl) {
    impl_->backend = std::move(backend);
    impl_->driver_key = std::move(driver_key_path);
    impl_->device_key = std::move(device_key_path);
    InitializeListHead(&impl_->pending);
    KeInitializeEvent(&impl_->finished, NotificationEvent, FALSE);
    impl_->driver.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = Impl::Dispatch;
    impl_->pdo.DriverObject = &impl_->driver;
    impl_->pdo.DeviceExtension = impl_.get();
    impl_->pdo.StackSize = 1;
    impl_->pdo.DriverKeyPath = impl_->driver_key.c_str();
    impl_->pdo.DeviceKeyPath = impl_->device_key.c_str();
    impl_->frame_length = impl_->backend->HighSpeed() ? 1250 : 10000;
    impl_->frame_origin = 0;
}

UsbBusDevice::~UsbBusDevice() {
    impl_->AbortEndpoint(0, true);
    WaitUntilIdle();
}

PDEVICE_OBJECT UsbBusDevice::Pdo() {
    return &impl_->pdo;
}

UsbBackend& UsbBusDevice::Backend() {
    return *impl_->backend;
}

ULONG UsbBusDevice::FrameNumber() const {
    return impl_->FrameNumber();
}

int UsbBusDevice::PendingRequests() const {
    return impl_->pending_count;
}

} // namespace kernel_host

extern "C" {

PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR config,
                                       PUSBD_INTERFACE_LIST_ENTRY list) {
    size_t size = sizeof(struct _URB_SELECT_CONFIGURATION) - sizeof(USBD_INTERFACE_INFORMATION);
    int count = 0;
    for (auto* e = list; e->InterfaceDescriptor; ++e, ++count)
        size += GET_USBD_INTERFACE_SIZE(std::max<UCHAR>(e->InterfaceDescriptor->bNumEndpoints, 1));
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, size, 0x44425355)); // USBD
    if (!urb)
        return nullptr;
    std::memset(urb, 0, size);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbHeader.Length = static_cast<USHORT>(size);
    urb->UrbSelectConfiguration.ConfigurationDescriptor = config;
    auto* info = &urb->UrbSelectConfiguration.Interface;
    for (int i = 0; i < count; ++i) {
        PUSB_INTERFACE_DESCRIPTOR d = list[i].InterfaceDescriptor;
        info->Length =
            static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(std::max<UCHAR>(d->bNumEndpoints, 1)));
        info->InterfaceNumber = d->bInterfaceNumber;
        info->AlternateSetting = d->bAlternateSetting;
        info->NumberOfPipes = d->bNumEndpoints;
        for (ULONG p = 0; p < d->bNumEndpoints; ++p)
            info->Pipes[p].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
        list[i].Interface = info;
        info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<uint8_t*>(info) +
                                                             info->Length);
    }
    return urb;
}

PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR config,
                                                              PVOID start, LONG number,
                                                              LONG alternate, LONG klass,
                                                              LONG subclass, LONG protocol) {
    auto* base = reinterpret_cast<uint8_t*>(config);
    auto* end = base + config->wTotalLength;
    for (auto* p = static_cast<uint8_t*>(start); p + 2 <= end && p[0] >= 2; p += p[0]) {
        if (p[1] != USB_INTERFACE_DESCRIPTOR_TYPE || p + 9 > end)
            continue;
        auto* d = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(p);
        if ((number == -1 || d->bInterfaceNumber == number) &&
            (alternate == -1 || d->bAlternateSetting == alternate) &&
            (klass == -1 || d->bInterfaceClass == klass) &&
            (subclass == -1 || d->bInterfaceSubClass == subclass) &&
            (protocol == -1 || d->bInterfaceProtocol == protocol))
            return d;
    }
    return nullptr;
}

} // extern "C"
