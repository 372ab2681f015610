// The framework's stream side: opening and closing streams, their state and properties, the read
// queue, isochronous and bulk transfers cut into frames by the camera's ProcessPacket, the frame
// thread that hands finished frames to ProcessRawFrame, read completion with presentation times,
// and the restart of the pipes after transfer errors.
#include "framework/usbcam_internal.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// A flag set interlocked by another thread (a completion, a stop, a restart).
LONG Flag(volatile LONG& flag) {
    return InterlockedCompareExchange(&flag, 0, 0);
}

constexpr LONGLONG kStopWaitMs = 2000;
constexpr LONGLONG kRestartWaitMs = 10'000;
constexpr LONGLONG kThreadStopWaitMs = 10'000;

struct DeviceWork {
    WORK_QUEUE_ITEM item;
    UsbCamDevice* device;
    ULONG state;
};

const KS_DATAFORMAT_VIDEOINFOHEADER* FormatOf(const UsbCamStream* s) {
    return reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(s->format);
}

ULONG ImageSize(const UsbCamStream* s) {
    return s->format ? FormatOf(s)->VideoInfoHeader.bmiHeader.biSizeImage : 0;
}

LONGLONG FrameInterval(const UsbCamStream* s) {
    LONGLONG avg = s->format ? FormatOf(s)->VideoInfoHeader.AvgTimePerFrame : 0;
    // A zero or negative interval would divide by zero below; the camera never stores one
    // outside this range either.
    return std::clamp(avg, kMinFrameInterval, kMaxFrameInterval);
}

UsbCamStream* StreamOf(PHW_STREAM_REQUEST_BLOCK srb) {
    return static_cast<UsbCamStream*>(srb->StreamObject->HwStreamExtension);
}

void CompleteStreamRequest(PHW_STREAM_REQUEST_BLOCK srb, NTSTATUS status) {
    srb->Status = status;
    StreamClassStreamNotification(StreamRequestComplete, srb->StreamObject, srb);
}

// A raw buffer kept from an ended read, or null.
PUCHAR TakeSpareRaw(UsbCamStream* s) {
    KIRQL irql;
    KeAcquireSpinLock(&s->spare_lock, &irql);
    PUCHAR raw = s->spare_count > 0 ? s->spare_raw[--s->spare_count] : nullptr;
    KeReleaseSpinLock(&s->spare_lock, irql);
    return raw;
}

void FreeSpareRaws(UsbCamStream* s) {
    while (PUCHAR raw = TakeSpareRaw(s))
        ExFreePool(raw);
}

void FreeRaw(UsbCamRead* read) {
    if (read->raw && !read->own_buffer) {
        UsbCamStream* s = read->stream;
        bool kept = false;
        KIRQL irql;
        KeAcquireSpinLock(&s->spare_lock, &irql);
        if (read->raw_size == s->raw_size && s->spare_count < std::size(s->spare_raw)) {
            s->spare_raw[s->spare_count++] = read->raw;
            kept = true;
        }
        KeReleaseSpinLock(&s->spare_lock, irql);
        if (!kept)
            ExFreePool(read->raw);
    }
    read->raw = nullptr;
}

// The frames counted so far: the transfer completions count them while the frame thread
// stamps its reads with the count.
LONGLONG FramesSoFar(const UsbCamStream* s) {
    return __atomic_load_n(&s->frames, __ATOMIC_RELAXED);
}

// Stamps and completes a read, and frees its raw buffer.
void CompleteRead(UsbCamStream* s, UsbCamRead* read, NTSTATUS status, ULONG bytes) {
    PHW_STREAM_REQUEST_BLOCK srb = read->srb;
    PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
    LONGLONG interval = FrameInterval(s);
    header->DataUsed = bytes;
    header->PresentationTime.Numerator = 1;
    header->PresentationTime.Denominator = 1;
    header->Duration = s->format ? FormatOf(s)->VideoInfoHeader.AvgTimePerFrame : 0;
    bool clock = s->clock && s->number == 0 && status != STATUS_CANCELLED;
    LONGLONG now = 0;
    if (clock) {
        HW_TIME_CONTEXT time{};
        time.HwDeviceExtension = s->device;
        time.HwStreamObject = s->object;
        time.Function = TIME_GET_STREAM_TIME;
        StreamClassQueryMasterClockSync(s->clock, &time);
        now = static_cast<LONGLONG>(time.Time);
    }
    // The stream's count is shared with the thread that cancels reads; the read's own header
    // is this call's alone.
    const bool has_info =
        s->number == 0 && header->Size >= sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO);
    KS_FRAME_INFO frame_info{};
    KIRQL irql;
    KeAcquireSpinLock(&s->count_lock, &irql);
    if (clock) {
        if (now <= s->last_time)
            now = s->last_time + interval;
        s->last_time = now;
        LONGLONG picture = now / interval;
        const LONGLONG frames = FramesSoFar(s);
        LONGLONG drop = std::max<LONGLONG>(0, picture - frames);
        s->drop_count = drop;
        s->picture_number = frames + drop;
    }
    if (has_info) {
        s->frame_info.PictureNumber = s->picture_number;
        s->frame_info.DropCount = s->drop_count;
        frame_info = s->frame_info;
    }
    read->frame_number = s->picture_number;
    KeReleaseSpinLock(&s->count_lock, irql);
    header->PresentationTime.Time = now;
    if (header->OptionsFlags == 0)
        header->OptionsFlags = KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT;
    const ULONG valid = KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
    if (clock)
        header->OptionsFlags |= valid;
    else
        header->OptionsFlags &= ~valid;
    if (has_info) {
        auto* info = reinterpret_cast<KS_FRAME_INFO*>(header + 1);
        ULONG size = info->ExtendedHeaderSize;
        *info = frame_info;
        info->ExtendedHeaderSize = size;
    }
    read->frame_count = FramesSoFar(s);
    FreeRaw(read);
    read->signature = 0;
    CompleteStreamRequest(srb, status);
}

// Completes every read waiting in the stream's queue and the one being filled.
void CancelAllReads(UsbCamStream* s) {
    UsbCamDevice* d = s->device;
    KIRQL irql;
    // The read being filled may sit in another stream's transfer (a still in the capture's).
    for (UsbCamStream* owner : d->slots) {
        if (!owner)
            continue;
        KeAcquireSpinLock(&owner->current_lock, &irql);
        UsbCamRead* current = owner->current;
        if (current && current->stream == s)
            owner->current = nullptr;
        else
            current = nullptr;
        KeReleaseSpinLock(&owner->current_lock, irql);
        if (current)
            CompleteRead(s, current, STATUS_CANCELLED, 0);
    }
    while (PLIST_ENTRY entry = ExInterlockedRemoveHeadList(&s->reads, &s->queue_lock))
        CompleteRead(s, CONTAINING_RECORD(entry, UsbCamRead, link), STATUS_CANCELLED, 0);
}

// Takes the stream's finished reads out of the frame thread's queue and waits (bounded) while
// the thread works on one of them, so none completes after the stream has gone.
void WithdrawFinishedReads(UsbCamStream* s) {
    UsbCamDevice* d = s->device;
    LIST_ENTRY mine;
    InitializeListHead(&mine);
    KIRQL irql;
    KeAcquireSpinLock(&d->frame_lock, &irql);
    for (PLIST_ENTRY e = d->frame_queue.Flink; e != &d->frame_queue;) {
        PLIST_ENTRY next = e->Flink;
        if (CONTAINING_RECORD(e, UsbCamRead, link)->stream == s) {
            RemoveEntryList(e);
            InsertTailList(&mine, e);
        }
        e = next;
    }
    KeReleaseSpinLock(&d->frame_lock, irql);
    while (!IsListEmpty(&mine))
        CompleteRead(s, CONTAINING_RECORD(RemoveHeadList(&mine), UsbCamRead, link),
                     STATUS_CANCELLED, 0);
    for (;;) {
        KeAcquireSpinLock(&d->frame_lock, &irql);
        const bool busy = d->frame_busy_stream == s;
        KeReleaseSpinLock(&d->frame_lock, irql);
        if (!busy)
            break;
        WaitMs(&d->frame_done, 1000);
    }
}

// --- frame thread --------------------------------------------------------------------------

void FinishFrame(UsbCamDevice* d, UsbCamRead* read, bool stop) {
    UsbCamStream* s = read->stream;
    if (stop) {
        CompleteRead(s, read, STATUS_CANCELLED, 0);
        return;
    }
    if (read->drop) {
        CompleteRead(s, read, STATUS_SUCCESS, 0);
        return;
    }
    PKSSTREAM_HEADER header = read->srb->CommandData.DataBufferArray;
    ULONG bytes = 0;
    NTSTATUS status = STATUS_SUCCESS;
    if (d->callbacks.ProcessRawFrame) {
        status = d->callbacks.ProcessRawFrame(CameraOf(d), FrameContextOf(read), read->raw,
                                              read->received, header->Data, header->FrameExtent,
                                              read->packets, read->still ? USBCAM_PACKET_STILL : 0,
                                              s->number, &bytes);
    } else {
        bytes = std::min(read->received, header->FrameExtent);
        if (!read->own_buffer)
            std::memcpy(header->Data, read->raw, bytes);
    }
    if (read->still && (d->control_flags & USBCAM_DEVICE_EVENTS))
        StreamClassDeviceNotification(SignalMultipleDeviceEvents, d, &KSEVENTSETID_VIDCAPTOSTI,
                                      ULONG{0});
    CompleteRead(s, read, status, NT_SUCCESS(status) ? bytes : 0);
}

void FrameThread(PVOID context) {
    auto* d = static_cast<UsbCamDevice*>(context);
    KeSetPriorityThread(KeGetCurrentThread(), LOW_REALTIME_PRIORITY);
    for (;;) {
        WaitMs(&d->frame_semaphore, 500);
        bool stop = Flag(d->frame_stop) != 0;
        for (;;) {
            KIRQL irql;
            KeAcquireSpinLock(&d->frame_lock, &irql);
            UsbCamRead* read = nullptr;
            if (!IsListEmpty(&d->frame_queue)) {
                read = CONTAINING_RECORD(RemoveHeadList(&d->frame_queue), UsbCamRead, link);
                d->frame_busy_stream = read->stream;
                KeClearEvent(&d->frame_done);
            }
            KeReleaseSpinLock(&d->frame_lock, irql);
            if (!read)
                break;
            FinishFrame(d, read, stop);
            KeAcquireSpinLock(&d->frame_lock, &irql);
            d->frame_busy_stream = nullptr;
            KeSetEvent(&d->frame_done, IO_NO_INCREMENT, FALSE);
            KeReleaseSpinLock(&d->frame_lock, irql);
        }
        if (stop)
            break;
    }
    PsTerminateSystemThread(STATUS_SUCCESS);
}

NTSTATUS StartFrameThread(UsbCamDevice* d) {
    if (d->frame_thread)
        return STATUS_SUCCESS;
    KeInitializeSemaphore(&d->frame_semaphore, 0, 0x7FFFFFFF);
    KeInitializeEvent(&d->frame_done, NotificationEvent, TRUE);
    d->frame_busy_stream = nullptr;
    d->frame_stop = 0;
    HANDLE handle;
    NTSTATUS status =
        PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, FrameThread, d);
    if (!NT_SUCCESS(status))
        return status;
    ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, nullptr, KernelMode, &d->frame_thread,
                              nullptr);
    ZwClose(handle);
    return STATUS_SUCCESS;
}

void StopFrameThread(UsbCamDevice* d) {
    if (!d->frame_thread)
        return;
    InterlockedExchange(&d->frame_stop, 1);
    KeReleaseSemaphore(&d->frame_semaphore, IO_NO_INCREMENT, 1, FALSE);
    // The thread ends within one pass over its queue; it is waited for until it has, since
    // the device state it uses is freed after this.
    while (WaitMs(d->frame_thread, kThreadStopWaitMs) == STATUS_TIMEOUT) {
    }
    ObDereferenceObject(d->frame_thread);
    d->frame_thread = nullptr;
}

// --- packets into frames -------------------------------------------------------------------

UsbCamRead* TakeRead(UsbCamStream* s) {
    PLIST_ENTRY entry = ExInterlockedRemoveHeadList(&s->reads, &s->queue_lock);
    return entry ? CONTAINING_RECORD(entry, UsbCamRead, link) : nullptr;
}

// One packet of the stream's data pipe; the caller holds the stream's current-read lock.
void HandlePacket(UsbCamStream* s, USBD_ISO_PACKET_DESCRIPTOR* packet, PUCHAR data) {
    UsbCamDevice* d = s->device;
    UsbCamRead* read = s->current;
    ULONG offset = 0;
    BOOLEAN complete = FALSE;
    ULONG flag = 0;
    ULONG valid = packet->Length;
    if (d->callbacks.ProcessPacket)
        valid = d->callbacks.ProcessPacket(CameraOf(d), read ? FrameContextOf(read) : nullptr,
                                           packet, data, &offset, &complete, &flag, s->number);
    if (offset > packet->Length || valid > packet->Length - offset)
        valid = 0;
    if (flag & USBCAM_PACKET_STILL_PENDING)
        InterlockedExchange(&s->still_pending, 1);
    if (complete) {
        if (!(flag & USBCAM_PACKET_STILL))
            __atomic_add_fetch(&s->frames, 1, __ATOMIC_RELAXED);
        if (read) {
            if (flag & USBCAM_PACKET_DROP) {
                read->received = 0;
                read->packets = 0;
                UsbCamStream* owner = read->stream;
                ExInterlockedInsertHeadList(&owner->reads, &read->link, &owner->queue_lock);
            } else {
                ExInterlockedInsertTailList(&d->frame_queue, &read->link, &d->frame_lock);
                KeReleaseSemaphore(&d->frame_semaphore, IO_NO_INCREMENT, 1, FALSE);
            }
        }
        UsbCamStream* still = d->slots[1];
        bool want_still = (flag & USBCAM_PACKET_STILL) && still && still != s;
        UsbCamRead* next = TakeRead(want_still ? still : s);
        s->current = next;
        if (next) {
            next->drop = FALSE;
            next->still = (flag & USBCAM_PACKET_STILL) != 0;
            next->received = 0;
            next->packets = 1;
            if (d->callbacks.NewFrame)
                d->callbacks.NewFrame(CameraOf(d), FrameContextOf(next), next->stream->number);
            // The frame's first bytes go in only when they fit, as every later packet's do.
            if (valid <= next->raw_size) {
                std::memcpy(next->raw, data + offset, valid);
                next->received = valid;
            }
        }
    } else if (read && valid) {
        if (read->received + valid <= read->raw_size) {
            std::memcpy(read->raw + read->received, data + offset, valid);
            read->received += valid;
        }
        ++read->packets;
    }
}

void EndTransfer(UsbCamStream* s) {
    if (InterlockedDecrement(&s->in_flight) == 0)
        KeSetEvent(&s->transfers_gone, IO_NO_INCREMENT, FALSE);
}

void QueueRestart(UsbCamStream* s);
NTSTATUS IsoCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context);
NTSTATUS BulkCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context);

bool StopMarked(UsbCamStream* s) {
    return Flag(s->stop_requested) || Flag(s->error) || s->device->removed;
}

void BuildIsoRequest(PURB urb, const UsbCamPipe& pipe, PUCHAR buffer, ULONG packets, bool asap,
                     ULONG start_frame) {
    ULONG size = GET_ISO_URB_SIZE(packets);
    std::memset(urb, 0, size);
    auto& iso = urb->UrbIsochronousTransfer;
    iso.Hdr.Length = static_cast<USHORT>(size);
    iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    iso.PipeHandle = pipe.handle;
    iso.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK |
                        (asap ? USBD_START_ISO_TRANSFER_ASAP : 0);
    iso.TransferBuffer = buffer;
    iso.TransferBufferLength = pipe.max_packet * packets;
    iso.StartFrame = start_frame;
    iso.NumberOfPackets = packets;
    for (ULONG i = 0; i < packets; ++i)
        iso.IsoPacket[i].Offset = i * pipe.max_packet;
}

void BuildIso(UsbCamTransfer* t, bool asap, ULONG start_frame) {
    UsbCamDevice* d = t->device;
    // The data area follows one byte per packet at the head of the buffer.
    BuildIsoRequest(t->urb, d->pipes[t->pipe], t->buffer + t->packets, t->packets, asap,
                    start_frame);
    if (t->sync_urb)
        BuildIsoRequest(t->sync_urb, d->pipes[t->stream->sync_pipe], t->sync_buffer, t->packets,
                        asap, start_frame);
}

void BuildBulk(UsbCamTransfer* t) {
    UsbCamDevice* d = t->device;
    const UsbCamPipe& pipe = d->pipes[t->pipe];
    ULONG max = pipe.max_packet ? pipe.max_packet : 1;
    ULONG remaining =
        t->stream->raw_size > t->bulk_received ? t->stream->raw_size - t->bulk_received : max;
    ULONG length = std::max(max, remaining / max * max);
    length = std::min(length, t->buffer_size);
    std::memset(t->urb, 0, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
    auto& bulk = t->urb->UrbBulkOrInterruptTransfer;
    bulk.Hdr.Length = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
    bulk.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    bulk.PipeHandle = pipe.handle;
    bulk.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    bulk.TransferBuffer = t->buffer;
    bulk.TransferBufferLength = length;
}

void SendRequest(UsbCamTransfer* t, PIRP irp, PURB urb, PIO_COMPLETION_ROUTINE completion) {
    IoReuseIrp(irp, STATUS_SUCCESS);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, completion, t, TRUE, TRUE, TRUE);
    IoCallDriver(t->device->lower, irp);
}

void SendTransfer(UsbCamTransfer* t) {
    if (t->stream->pipe_kind == kPipeBulk) {
        SendRequest(t, t->irp, t->urb, BulkCompletion);
        return;
    }
    // Both requests are counted before either goes, as either may complete at once.
    InterlockedExchange(&t->failed, 0);
    InterlockedExchange(&t->parts, t->sync_irp ? 2 : 1);
    SendRequest(t, t->irp, t->urb, IsoCompletion);
    if (t->sync_irp)
        SendRequest(t, t->sync_irp, t->sync_urb, IsoCompletion);
}

void ResubmitDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto* t = static_cast<UsbCamTransfer*>(context);
    UsbCamStream* s = t->stream;
    if (StopMarked(s)) {
        EndTransfer(s);
        return;
    }
    if (s->pipe_kind == kPipeBulk)
        BuildBulk(t);
    else
        BuildIso(t, true, 0);
    SendTransfer(t);
}

void ArmResubmit(UsbCamTransfer* t) {
    LARGE_INTEGER due;
    due.QuadPart = -20'000; // 2 ms
    KeSetTimer(&t->timer, due, &t->dpc);
}

bool Failed(NTSTATUS status) {
    return static_cast<ULONG>(status) > 0xBFFFFFFFu;
}

NTSTATUS IsoCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* t = static_cast<UsbCamTransfer*>(context);
    UsbCamStream* s = t->stream;
    PURB urb = irp == t->irp ? t->urb : t->sync_urb;
    if (Failed(irp->IoStatus.Status) || Failed(urb->UrbHeader.Status))
        InterlockedExchange(&t->failed, 1);
    // The record is done when its data and sync requests both are.
    if (InterlockedDecrement(&t->parts) > 0)
        return STATUS_MORE_PROCESSING_REQUIRED;
    if (StopMarked(s)) {
        EndTransfer(s);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    auto& iso = t->urb->UrbIsochronousTransfer;
    if (t->failed) {
        InterlockedExchange(&s->error, 1);
        // Counted before the transfer ends: a close that saw no transfer left sees the restart.
        QueueRestart(s);
        EndTransfer(s);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    USHORT max = s->device->pipes[t->pipe].max_packet;
    auto* data = static_cast<PUCHAR>(iso.TransferBuffer);
    KIRQL irql;
    KeAcquireSpinLock(&s->current_lock, &irql);
    for (ULONG i = 0; i < iso.NumberOfPackets; ++i) {
        USBD_ISO_PACKET_DESCRIPTOR packet = iso.IsoPacket[i];
        if (packet.Length > max) {
            // More than the pipe can carry in one packet: not trusted.
            packet.Status = USBD_STATUS_DATA_OVERRUN;
            packet.Length = 0;
        }
        HandlePacket(s, &packet, data + packet.Offset);
    }
    KeReleaseSpinLock(&s->current_lock, irql);
    ArmResubmit(t);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS BulkCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* t = static_cast<UsbCamTransfer*>(context);
    UsbCamStream* s = t->stream;
    if (StopMarked(s) || irp->IoStatus.Status == STATUS_CANCELLED) {
        EndTransfer(s);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    auto& bulk = t->urb->UrbBulkOrInterruptTransfer;
    if (Failed(irp->IoStatus.Status) || Failed(bulk.Hdr.Status)) {
        InterlockedExchange(&s->error, 1);
        QueueRestart(s);
        EndTransfer(s);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    USBD_ISO_PACKET_DESCRIPTOR packet{0, bulk.TransferBufferLength, USBD_STATUS_SUCCESS};
    KIRQL irql;
    KeAcquireSpinLock(&s->current_lock, &irql);
    HandlePacket(s, &packet, t->buffer);
    KeReleaseSpinLock(&s->current_lock, irql);
    ULONG max = s->device->pipes[t->pipe].max_packet;
    t->bulk_received += bulk.TransferBufferLength;
    // A short packet or the full frame ends this frame's transfer; the next one starts anew.
    if (bulk.TransferBufferLength % (max ? max : 1) != 0 || bulk.TransferBufferLength == 0 ||
        t->bulk_received >= s->raw_size)
        t->bulk_received = 0;
    ArmResubmit(t);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void FreeTransfers(UsbCamStream* s) {
    for (auto& t : s->transfers) {
        if (t.irp)
            IoFreeIrp(t.irp);
        if (t.urb)
            ExFreePool(t.urb);
        if (t.buffer)
            ExFreePool(t.buffer);
        if (t.sync_irp)
            IoFreeIrp(t.sync_irp);
        if (t.sync_urb)
            ExFreePool(t.sync_urb);
        if (t.sync_buffer)
            ExFreePool(t.sync_buffer);
        t.irp = nullptr;
        t.urb = nullptr;
        t.buffer = nullptr;
        t.sync_irp = nullptr;
        t.sync_urb = nullptr;
        t.sync_buffer = nullptr;
    }
    s->has_transfers = FALSE;
}

NTSTATUS AllocateTransfers(UsbCamStream* s) {
    UsbCamDevice* d = s->device;
    const UsbCamPipe& pipe = d->pipes[s->data_pipe];
    for (ULONG i = 0; i < 2; ++i) {
        UsbCamTransfer& t = s->transfers[i];
        std::memset(&t, 0, sizeof t);
        t.signature = kTransferSignature;
        t.stream = s;
        t.device = d;
        t.pipe = static_cast<ULONG>(s->data_pipe);
        KeInitializeTimer(&t.timer);
        KeInitializeDpc(&t.dpc, ResubmitDpc, &t);
        ULONG urb_size;
        if (s->pipe_kind == kPipeIso) {
            t.packets = d->high_bandwidth ? 32 : 256;
            t.buffer_size = (pipe.max_packet + 1u) * t.packets;
            urb_size = GET_ISO_URB_SIZE(t.packets);
        } else {
            t.buffer_size = s->raw_size + pipe.max_packet;
            urb_size = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
        }
        t.irp = IoAllocateIrp(d->lower->StackSize, FALSE);
        t.urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, urb_size, kUsbCamPoolTag));
        t.buffer =
            static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, t.buffer_size, kUsbCamPoolTag));
        bool sync_ok = true;
        if (s->pipe_kind == kPipeIso && s->sync_pipe >= 0) {
            ULONG sync_max = std::max<ULONG>(d->pipes[s->sync_pipe].max_packet, 1);
            t.sync_irp = IoAllocateIrp(d->lower->StackSize, FALSE);
            t.sync_urb =
                static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, urb_size, kUsbCamPoolTag));
            t.sync_buffer = static_cast<PUCHAR>(
                ExAllocatePoolWithTag(NonPagedPool, sync_max * t.packets, kUsbCamPoolTag));
            sync_ok = t.sync_irp && t.sync_urb && t.sync_buffer;
        }
        if (!t.irp || !t.urb || !t.buffer || !sync_ok) {
            s->has_transfers = TRUE;
            FreeTransfers(s);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    s->has_transfers = TRUE;
    return STATUS_SUCCESS;
}

NTSTATUS CurrentFrame(UsbCamDevice* d, ULONG* frame) {
    URB urb{};
    urb.UrbGetCurrentFrameNumber.Hdr.Length = sizeof(_URB_GET_CURRENT_FRAME_NUMBER);
    urb.UrbGetCurrentFrameNumber.Hdr.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
    NTSTATUS status = SendUrb(d, &urb);
    *frame = urb.UrbGetCurrentFrameNumber.FrameNumber;
    return status;
}

// Starts the stream's transfers; the device call lock is held.
NTSTATUS StartTransfers(UsbCamStream* s) {
    UsbCamDevice* d = s->device;
    if (!s->has_transfers)
        return STATUS_SUCCESS;
    KeClearEvent(&s->transfers_gone);
    if (s->pipe_kind == kPipeBulk) {
        s->transfers[0].bulk_received = 0;
        InterlockedIncrement(&s->in_flight);
        BuildBulk(&s->transfers[0]);
        SendTransfer(&s->transfers[0]);
        return STATUS_SUCCESS;
    }
    PipeRequest(d, s->data_pipe, URB_FUNCTION_RESET_PIPE);
    if (s->sync_pipe >= 0)
        PipeRequest(d, s->sync_pipe, URB_FUNCTION_RESET_PIPE);
    ULONG frame = 0;
    NTSTATUS status = CurrentFrame(d, &frame);
    if (!NT_SUCCESS(status))
        return status;
    ULONG start = frame + 10;
    for (auto& t : s->transfers) {
        InterlockedIncrement(&s->in_flight);
        BuildIso(&t, false, start);
        SendTransfer(&t);
        start += t.packets;
    }
    return STATUS_SUCCESS;
}

// Ends the transfers now in flight or waiting to be resent; the stream's marks say why.
void EndTransfers(UsbCamStream* s) {
    UsbCamDevice* d = s->device;
    if (!s->has_transfers)
        return;
    for (auto& t : s->transfers) {
        if (KeCancelTimer(&t.timer))
            EndTransfer(s);
    }
    if (s->pipe_kind == kPipeIso) {
        PipeRequest(d, s->data_pipe, URB_FUNCTION_ABORT_PIPE);
        if (s->sync_pipe >= 0)
            PipeRequest(d, s->sync_pipe, URB_FUNCTION_ABORT_PIPE);
    } else {
        for (auto& t : s->transfers)
            IoCancelIrp(t.irp);
    }
    // Until every transfer is back: an aborted pipe completes them all, and a completion that
    // came after this would write into a stream that may be gone.
    while (Flag(s->in_flight) > 0)
        WaitMs(&s->transfers_gone, kStopWaitMs);
}

// Stops a running stream; the device call lock is held.
void StopStreamLocked(UsbCamStream* s) {
    if (!s->running)
        return;
    InterlockedExchange(&s->stop_requested, 1);
    EndTransfers(s);
    InterlockedExchange(&s->running, 0);
    CancelAllReads(s);
}

NTSTATUS StartStreamLocked(UsbCamStream* s) {
    if (s->running)
        return STATUS_SUCCESS;
    InterlockedExchange(&s->stop_requested, 0);
    InterlockedExchange(&s->error, 0);
    InterlockedExchange(&s->running, 1);
    return StartTransfers(s);
}

// --- restart after transfer errors -----------------------------------------------------------

void RestartWork(PVOID context) {
    auto* s = static_cast<UsbCamStream*>(context);
    UsbCamDevice* d = s->device;
    if (NT_SUCCESS(LockDevice(d))) {
        // Abort the pipes and wait (bounded) for the transfers in flight.
        EndTransfers(s);
        if (s->has_transfers) {
            PipeRequest(d, s->data_pipe, URB_FUNCTION_RESET_PIPE);
            if (s->sync_pipe >= 0)
                PipeRequest(d, s->sync_pipe, URB_FUNCTION_RESET_PIPE);
        }
        if (s->running && !Flag(s->stop_requested) && !d->removed) {
            if (d->callbacks.StopCapture)
                d->callbacks.StopCapture(CameraOf(d), s->number);
            if (d->callbacks.StartCapture)
                d->callbacks.StartCapture(CameraOf(d), s->number);
            InterlockedExchange(&s->error, 0);
            StartTransfers(s);
        }
        UnlockDevice(d);
    }
    if (InterlockedDecrement(&s->restarts) == 0)
        KeSetEvent(&s->restart_idle, IO_NO_INCREMENT, FALSE);
}

void QueueRestart(UsbCamStream* s) {
    // At most one restart per stream at a time.
    if (InterlockedCompareExchange(&s->restarts, 1, 0) != 0)
        return;
    KeClearEvent(&s->restart_idle);
    auto* work = static_cast<PWORK_QUEUE_ITEM>(ExAllocatePoolWithTag(
        NonPagedPool, sizeof(WORK_QUEUE_ITEM) + sizeof(PVOID), kUsbCamPoolTag));
    if (!work) {
        // The stream timer tries again.
        if (InterlockedDecrement(&s->restarts) == 0)
            KeSetEvent(&s->restart_idle, IO_NO_INCREMENT, FALSE);
        return;
    }
    *reinterpret_cast<UsbCamStream**>(work + 1) = s;
    ExInitializeWorkItem(
        work,
        [](PVOID context) {
            auto* w = static_cast<PWORK_QUEUE_ITEM>(context);
            UsbCamStream* stream = *reinterpret_cast<UsbCamStream**>(w + 1);
            ExFreePool(w);
            RestartWork(stream);
        },
        work);
    ExQueueWorkItem(work, DelayedWorkQueue);
}

void StreamTimerDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto* s = static_cast<UsbCamStream*>(context);
    if (s->signature != kStreamSignature)
        return;
    if (Flag(s->error) && s->running && !Flag(s->stop_requested) && !s->device->removed)
        QueueRestart(s);
}

// --- stream requests -----------------------------------------------------------------------

NTSTATUS ReadRequest(UsbCamStream* s, PHW_STREAM_REQUEST_BLOCK srb) {
    UsbCamDevice* d = s->device;
    PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
    if (d->removed)
        return STATUS_CANCELLED;
    if (s->state == KSSTATE_STOP) {
        header->DataUsed = 0;
        return STATUS_SUCCESS;
    }
    if (s->number == 0 && header->FrameExtent < ImageSize(s))
        return STATUS_INSUFFICIENT_RESOURCES;
    srb->TimeoutCounter = srb->TimeoutOriginal = s->number == 0 ? 9 : 4100;
    UsbCamRead* read = ReadOf(srb);
    std::memset(read, 0, kReadRecordSize + g_frame_context_size);
    read->signature = kReadSignature;
    read->srb = srb;
    read->stream = s;
    read->raw_size = s->raw_size;
    ULONG in_reader = s->number == 0 ? USBCAM_RAW_CAPTURE_IN_READER : USBCAM_RAW_STILL_IN_READER;
    if (d->control_flags & in_reader) {
        if (header->FrameExtent < s->raw_size)
            return STATUS_INSUFFICIENT_RESOURCES;
        read->raw = static_cast<PUCHAR>(header->Data);
        read->own_buffer = TRUE;
    } else {
        read->raw = TakeSpareRaw(s);
        if (!read->raw)
            read->raw = static_cast<PUCHAR>(
                ExAllocatePoolWithTag(NonPagedPool, s->raw_size, kUsbCamPoolTag));
        if (!read->raw)
            return STATUS_INSUFFICIENT_RESOURCES;
    }
    ExInterlockedInsertTailList(&s->reads, &read->link, &s->queue_lock);
    return STATUS_PENDING;
}

void ReceiveData(PHW_STREAM_REQUEST_BLOCK srb) {
    UsbCamStream* s = StreamOf(srb);
    UsbCamDevice* d = s->device;
    USBCAM_REQUEST_FILTER filter = d->data_filter[s->number];
    if (filter && filter(srb))
        return;
    NTSTATUS status = srb->Command == SRB_READ_DATA ? ReadRequest(s, srb) : STATUS_NOT_IMPLEMENTED;
    if (status != STATUS_PENDING)
        CompleteStreamRequest(srb, status);
}

NTSTATUS SetState(UsbCamStream* s, KSSTATE state) {
    UsbCamDevice* d = s->device;
    if (s->number == 1 && d->still_shares_video && !d->slots[0])
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status = LockDevice(d);
    if (!NT_SUCCESS(status))
        return status;
    switch (state) {
    case KSSTATE_STOP:
        StopStreamLocked(s);
        break;
    case KSSTATE_ACQUIRE:
        break;
    case KSSTATE_PAUSE:
        if (s->state == KSSTATE_STOP || s->state == KSSTATE_ACQUIRE) {
            __atomic_store_n(&s->frames, 0, __ATOMIC_RELAXED);
            KIRQL irql;
            KeAcquireSpinLock(&s->count_lock, &irql);
            s->picture_number = 0;
            s->drop_count = 0;
            s->last_time = 0;
            KeReleaseSpinLock(&s->count_lock, irql);
        }
        break;
    case KSSTATE_RUN:
        status = StartStreamLocked(s);
        break;
    }
    if (NT_SUCCESS(status))
        s->state = state;
    UnlockDevice(d);
    return status;
}

NTSTATUS GetProperty(UsbCamStream* s, PHW_STREAM_REQUEST_BLOCK srb) {
    PSTREAM_PROPERTY_DESCRIPTOR p = srb->CommandData.PropertyInfo;
    const KSPROPERTY& property = *p->Property;
    if (property.Set == KSPROPSETID_Connection && property.Id == 1) {
        if (p->PropertyOutputSize < sizeof(KSALLOCATOR_FRAMING))
            return STATUS_BUFFER_TOO_SMALL;
        KSALLOCATOR_FRAMING framing{};
        framing.OptionsFlags = 0x80000003;
        framing.PoolType = PagedPool;
        framing.Frames = s->number == 1 ? 1 : 5;
        framing.FrameSize = ImageSize(s);
        framing.FileAlignment = 0; // byte alignment
        std::memcpy(p->PropertyInfo, &framing, sizeof framing);
        srb->ActualBytesTransferred = sizeof framing;
        return STATUS_SUCCESS;
    }
    if (property.Set == PROPSETID_VIDCAP_DROPPEDFRAMES && property.Id == 0 && s->number == 0) {
        if (p->PropertyOutputSize < sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S))
            return STATUS_BUFFER_TOO_SMALL;
        KSPROPERTY_DROPPEDFRAMES_CURRENT_S frames{};
        frames.Property = property;
        KIRQL irql;
        KeAcquireSpinLock(&s->count_lock, &irql);
        frames.PictureNumber = s->picture_number;
        frames.DropCount = s->drop_count;
        KeReleaseSpinLock(&s->count_lock, irql);
        frames.AverageFrameSize = ImageSize(s);
        std::memcpy(p->PropertyInfo, &frames, sizeof frames);
        srb->ActualBytesTransferred = sizeof frames;
        return STATUS_SUCCESS;
    }
    return STATUS_NOT_IMPLEMENTED;
}

void RunControl(UsbCamStream* s, PHW_STREAM_REQUEST_BLOCK srb) {
    UsbCamDevice* d = s->device;
    USBCAM_REQUEST_FILTER filter = d->control_filter[s->number];
    if (filter && filter(srb))
        return;
    NTSTATUS status = STATUS_SUCCESS;
    switch (srb->Command) {
    case SRB_GET_STREAM_STATE:
        srb->CommandData.StreamState = s->state;
        srb->ActualBytesTransferred = sizeof(KSSTATE);
        if (s->state == KSSTATE_PAUSE)
            status = STATUS_NO_DATA_DETECTED;
        break;
    case SRB_SET_STREAM_STATE:
        status = SetState(s, srb->CommandData.StreamState);
        break;
    case SRB_GET_STREAM_PROPERTY:
        status = GetProperty(s, srb);
        break;
    case SRB_INDICATE_MASTER_CLOCK:
        if (s->number == 0)
            s->clock = srb->CommandData.MasterClockHandle;
        break;
    default:
        status = STATUS_NOT_IMPLEMENTED;
    }
    CompleteStreamRequest(srb, status);
}

void ReceiveControl(PHW_STREAM_REQUEST_BLOCK srb) {
    UsbCamStream* s = StreamOf(srb);
    srb->NextSRB = nullptr;
    KIRQL irql;
    KeAcquireSpinLock(&s->request_lock, &irql);
    if (s->request_running) {
        if (s->request_tail)
            s->request_tail->NextSRB = srb;
        else
            s->request_head = srb;
        s->request_tail = srb;
        KeReleaseSpinLock(&s->request_lock, irql);
        return;
    }
    s->request_running = TRUE;
    KeReleaseSpinLock(&s->request_lock, irql);
    while (srb) {
        RunControl(s, srb);
        KeAcquireSpinLock(&s->request_lock, &irql);
        srb = s->request_head;
        if (srb) {
            s->request_head = srb->NextSRB;
            if (!s->request_head)
                s->request_tail = nullptr;
        } else {
            s->request_running = FALSE;
        }
        KeReleaseSpinLock(&s->request_lock, irql);
    }
}

NTSTATUS CopyFormat(UsbCamStream* s, const KSDATAFORMAT* format) {
    ULONG size = std::max<ULONG>(format->FormatSize, sizeof(KS_DATAFORMAT_VIDEOINFOHEADER));
    auto* copy =
        static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, size + 48, kUsbCamPoolTag));
    if (!copy)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(copy, 0, size + 48);
    std::memcpy(copy, format, format->FormatSize);
    if (s->format)
        ExFreePool(s->format);
    s->format = copy;
    s->format_size = format->FormatSize;
    return STATUS_SUCCESS;
}

} // namespace

// --- open and close --------------------------------------------------------------------------

NTSTATUS OpenStream(UsbCamDevice* d, PHW_STREAM_REQUEST_BLOCK srb) {
    ULONG n = srb->StreamObject->StreamNumber;
    PKSDATAFORMAT format = srb->CommandData.OpenFormat;
    if (n >= d->streams || n >= kMaxStreams || d->open_count[n] || !format ||
        format->FormatSize < sizeof(KSDATAFORMAT))
        return STATUS_INVALID_PARAMETER;
    if (n == 1 && (d->control_flags & USBCAM_ASSOCIATED_STILL)) {
        UsbCamStream* video = d->slots[0];
        if (!video || video->format_size != format->FormatSize ||
            std::memcmp(video->format, format, format->FormatSize) != 0)
            return STATUS_INVALID_PARAMETER;
    }
    auto* s = static_cast<UsbCamStream*>(srb->StreamObject->HwStreamExtension);
    std::memset(s, 0, sizeof *s);
    s->signature = kStreamSignature;
    s->number = n;
    s->device = d;
    s->object = srb->StreamObject;
    KeInitializeSpinLock(&s->queue_lock);
    KeInitializeSpinLock(&s->spare_lock);
    s->spare_count = 0;
    KeInitializeSpinLock(&s->current_lock);
    KeInitializeSpinLock(&s->count_lock);
    KeInitializeSpinLock(&s->request_lock);
    InitializeListHead(&s->reads);
    KeInitializeEvent(&s->transfers_gone, NotificationEvent, TRUE);
    KeInitializeEvent(&s->restart_idle, NotificationEvent, TRUE);
    s->state = KSSTATE_STOP;
    s->data_pipe = n == 0 ? d->video_pipe : d->still_pipe;
    s->sync_pipe = n == 0 ? d->sync_pipe : -1;
    s->frame_info.ExtendedHeaderSize = sizeof(KS_FRAME_INFO);
    NTSTATUS status = CopyFormat(s, format);
    if (!NT_SUCCESS(status))
        return status;

    status = LockDevice(d);
    if (!NT_SUCCESS(status)) {
        ExFreePool(s->format);
        s->format = nullptr;
        return status;
    }
    ULONG raw = 0;
    if (d->callbacks.AllocateBandwidth)
        status = d->callbacks.AllocateBandwidth(CameraOf(d), &raw, format, n);
    if (NT_SUCCESS(status) && raw == 0)
        status = STATUS_DEVICE_DATA_ERROR;
    bool bandwidth = NT_SUCCESS(status);
    if (NT_SUCCESS(status) && d->callbacks.StartCapture)
        status = d->callbacks.StartCapture(CameraOf(d), n);
    s->raw_size = raw;
    bool shares = n == 1 && d->still_shares_video;
    if (NT_SUCCESS(status) && !shares && s->data_pipe >= 0) {
        const UsbCamPipe& pipe = d->pipes[s->data_pipe];
        s->pipe_kind = pipe.type == UsbdPipeTypeBulk ? kPipeBulk : kPipeIso;
        status = AllocateTransfers(s);
        if (NT_SUCCESS(status))
            status = StartFrameThread(d);
    }
    if (!NT_SUCCESS(status)) {
        FreeTransfers(s);
        if (bandwidth && d->callbacks.FreeBandwidth)
            d->callbacks.FreeBandwidth(CameraOf(d), n);
        UnlockDevice(d);
        ExFreePool(s->format);
        s->format = nullptr;
        s->signature = 0;
        return status;
    }
    UnlockDevice(d);

    KeInitializeTimerEx(&s->timer, NotificationTimer);
    KeInitializeDpc(&s->timer_dpc, StreamTimerDpc, s);
    LONG period = n == 0 ? 250 : 290;
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(period) * 10'000;
    KeSetTimerEx(&s->timer, due, period, &s->timer_dpc);
    srb->StreamObject->ReceiveDataPacket = ReceiveData;
    srb->StreamObject->ReceiveControlPacket = ReceiveControl;
    d->slots[n] = s;
    d->open_count[n] = 1;
    return STATUS_SUCCESS;
}

NTSTATUS CloseStream(UsbCamDevice* d, PHW_STREAM_REQUEST_BLOCK srb) {
    ULONG n = srb->StreamObject->StreamNumber;
    auto* s = static_cast<UsbCamStream*>(srb->StreamObject->HwStreamExtension);
    if (n >= kMaxStreams || d->slots[n] != s)
        return STATUS_INVALID_PARAMETER;
    bool locked = NT_SUCCESS(LockDevice(d));
    StopStreamLocked(s);
    if (d->callbacks.StopCapture)
        d->callbacks.StopCapture(CameraOf(d), n);
    if (d->callbacks.FreeBandwidth)
        d->callbacks.FreeBandwidth(CameraOf(d), n);
    if (locked)
        UnlockDevice(d);
    // Nothing queued for the stream may run once it is gone: its timer's DPC and the last
    // transfer completions (whose DPC may still be on its way out) are let finish here.
    KeCancelTimer(&s->timer);
    KeRemoveQueueDpc(&s->timer_dpc);
    KeFlushQueuedDpcs();
    // The frame thread serves every stream with transfers of its own, and ends with the last.
    UsbCamStream* other = d->slots[1 - n];
    if (s->has_transfers && !(other && other->has_transfers))
        StopFrameThread(d);
    else
        WithdrawFinishedReads(s);
    CancelAllReads(s);
    // A restart the timer or a failed transfer queued uses the transfers: it ends first.
    while (Flag(s->restarts) != 0)
        WaitMs(&s->restart_idle, kRestartWaitMs);
    FreeTransfers(s);
    FreeSpareRaws(s);
    if (s->format)
        ExFreePool(s->format);
    s->format = nullptr;
    s->signature = 0;
    d->slots[n] = nullptr;
    d->open_count[n] = 0;
    return STATUS_SUCCESS;
}

void StopStreamForRemoval(UsbCamStream* s) {
    UsbCamDevice* d = s->device;
    bool locked = NT_SUCCESS(LockDevice(d));
    StopStreamLocked(s);
    if (locked)
        UnlockDevice(d);
    CancelAllReads(s);
}

// --- pipe state, bulk and format for the interface and power changes -----------------------------

NTSTATUS SetIsoPipeState(UsbCamDevice* d, ULONG state) {
    if (state != USBCAM_PIPE_STATE_START && state != USBCAM_PIPE_STATE_STOP)
        return STATUS_INVALID_PARAMETER;
    if (KeGetCurrentIrql() >= DISPATCH_LEVEL) {
        auto* work = static_cast<DeviceWork*>(
            ExAllocatePoolWithTag(NonPagedPool, sizeof(DeviceWork), kUsbCamPoolTag));
        if (!work)
            return STATUS_INSUFFICIENT_RESOURCES;
        work->device = d;
        work->state = state;
        ExInitializeWorkItem(
            &work->item,
            [](PVOID context) {
                auto* w = static_cast<DeviceWork*>(context);
                SetIsoPipeState(w->device, w->state);
                ExFreePool(w);
            },
            work);
        ExQueueWorkItem(&work->item, DelayedWorkQueue);
        return STATUS_PENDING;
    }
    UsbCamStream* s = d->slots[0];
    if (!s || s->pipe_kind != kPipeIso)
        return STATUS_SUCCESS;
    if (state == USBCAM_PIPE_STATE_STOP) {
        InterlockedExchange(&s->stop_requested, 1);
        EndTransfers(s);
        return STATUS_SUCCESS;
    }
    if (s->running && Flag(s->in_flight) > 0 && !Flag(s->stop_requested))
        return STATUS_SUCCESS; // already streaming
    ULONG port = 0;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK io{};
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_GET_PORT_STATUS, d->lower, nullptr,
                                             0, nullptr, 0, TRUE, &done, &io);
    if (irp) {
        IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &port;
        if (IoCallDriver(d->lower, irp) == STATUS_PENDING)
            WaitMs(&done, 1000);
        if (!(port & USBD_PORT_ENABLED)) {
            KeInitializeEvent(&done, NotificationEvent, FALSE);
            irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_RESET_PORT, d->lower, nullptr, 0,
                                                nullptr, 0, TRUE, &done, &io);
            if (irp && IoCallDriver(d->lower, irp) == STATUS_PENDING)
                WaitMs(&done, 1000);
        }
    }
    PipeRequest(d, s->data_pipe, URB_FUNCTION_RESET_PIPE);
    if (s->sync_pipe >= 0)
        PipeRequest(d, s->sync_pipe, URB_FUNCTION_RESET_PIPE);
    if (d->callbacks.StopCapture)
        d->callbacks.StopCapture(CameraOf(d), 0);
    if (d->callbacks.StartCapture)
        d->callbacks.StartCapture(CameraOf(d), 0);
    InterlockedExchange(&s->stop_requested, 0);
    InterlockedExchange(&s->error, 0);
    if (s->running)
        return StartTransfers(s);
    return STATUS_SUCCESS;
}

void CancelBulkTransfers(UsbCamDevice* d) {
    for (UsbCamStream* s : d->slots) {
        if (s && s->pipe_kind == kPipeBulk && s->running) {
            InterlockedExchange(&s->stop_requested, 1);
            EndTransfers(s);
        }
    }
}

void ResendBulkTransfers(UsbCamDevice* d) {
    for (UsbCamStream* s : d->slots) {
        if (s && s->pipe_kind == kPipeBulk && s->running && Flag(s->stop_requested) &&
            Flag(s->in_flight) == 0) {
            InterlockedExchange(&s->stop_requested, 0);
            StartTransfers(s);
        }
    }
}

NTSTATUS SetVideoFormat(UsbCamDevice* d, ULONG stream, PKSDATAFORMAT format) {
    if (stream >= kMaxStreams || !d->slots[stream] || !format ||
        format->Specifier != KSDATAFORMAT_SPECIFIER_VIDEOINFO)
        return STATUS_INVALID_PARAMETER;
    return CopyFormat(d->slots[stream], format);
}

// --- the stream class's cancel and time-out routines ---------------------------------------------

void UsbCamCancelPacket(PHW_STREAM_REQUEST_BLOCK srb) {
    if (!(srb->Flags & SRB_HW_FLAGS_DATA_TRANSFER) || !srb->StreamObject)
        return;
    UsbCamStream* s = StreamOf(srb);
    if (s->signature != kStreamSignature)
        return;
    UsbCamRead* read = ReadOf(srb);
    bool found = false;
    KIRQL irql;
    // The read being filled may sit in the capture stream's transfer even when it is a still.
    for (UsbCamStream* owner : s->device->slots) {
        if (!owner)
            continue;
        KeAcquireSpinLock(&owner->current_lock, &irql);
        if (owner->current && owner->current->srb == srb) {
            owner->current = nullptr;
            found = true;
        }
        KeReleaseSpinLock(&owner->current_lock, irql);
        if (found) {
            if (owner->pipe_kind == kPipeBulk) {
                for (auto& t : owner->transfers)
                    if (t.irp)
                        IoCancelIrp(t.irp);
            }
            break;
        }
    }
    if (!found) {
        KeAcquireSpinLock(&s->queue_lock, &irql);
        for (PLIST_ENTRY e = s->reads.Flink; e != &s->reads; e = e->Flink) {
            if (e == &read->link) {
                RemoveEntryList(e);
                found = true;
                break;
            }
        }
        KeReleaseSpinLock(&s->queue_lock, irql);
    }
    if (!found)
        return;
    PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
    header->DataUsed = 0;
    FreeRaw(read);
    read->signature = 0;
    CompleteStreamRequest(srb, STATUS_CANCELLED);
}

void UsbCamTimeoutHandler(PHW_STREAM_REQUEST_BLOCK srb) {
    // Reads never time out while the device answers: the count starts again.
    srb->TimeoutCounter = srb->TimeoutOriginal;
}
