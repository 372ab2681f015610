// The framework's own records: the device state in front of the camera context, the stream
// state in each stream extension, the read record in each request extension, and the transfer
// records of a stream.
#pragma once

#include "framework/usbcam.h"

constexpr ULONG kDeviceSignature = 0x45564544;   // "DEVE"
constexpr ULONG kStreamSignature = 0x4E414843;   // "NAHC"
constexpr ULONG kTransferSignature = 0x5452414E; // "NART"
constexpr ULONG kReadSignature = 0x45425253;     // "SRBE"

constexpr ULONG kMaxStreams = 2;
constexpr ULONG kDefaultMaximumTransferSize = 0x18000;
constexpr LONGLONG kUrbTimeout = -10'000'000; // 1 s
constexpr LONGLONG kMinFrameInterval = 100'000;
constexpr LONGLONG kMaxFrameInterval = 10'000'000;

enum PipeKind : ULONG { kPipeNone = 0, kPipeIso = 1, kPipeBulk = 2 };

struct UsbCamPipe {
    USBD_PIPE_TYPE type;
    BOOLEAN in;
    USHORT max_packet;
    UCHAR endpoint;
    USBD_PIPE_HANDLE handle;
    USBCAM_PIPE_CONFIG camera; // the camera's pair for this pipe
};

struct UsbCamDevice;
struct UsbCamStream;

struct UsbCamRead {
    ULONG signature;
    LIST_ENTRY link;
    PHW_STREAM_REQUEST_BLOCK srb;
    UsbCamStream* stream;
    PUCHAR raw;
    ULONG raw_size;
    ULONG received;
    ULONG packets;
    BOOLEAN drop;
    BOOLEAN still;
    BOOLEAN own_buffer; // the raw buffer is the reader's
    LONGLONG frame_number;
    LONGLONG frame_count;
};
// The camera's frame context follows the record, on an 8-byte boundary.
constexpr ULONG kReadRecordSize = (sizeof(UsbCamRead) + 7) & ~7u;

struct UsbCamTransfer {
    ULONG signature;
    UsbCamStream* stream;
    UsbCamDevice* device;
    ULONG pipe;
    PIRP irp;
    PURB urb;
    PUCHAR buffer;
    ULONG buffer_size;
    ULONG packets;
    ULONG bulk_received; // of the bulk transfer now running
    // The sync pipe's request of the same frames, when the stream has a sync pipe.
    PIRP sync_irp;
    PURB sync_urb;
    PUCHAR sync_buffer;
    volatile LONG parts;  // requests of this record still at the bus
    volatile LONG failed; // one of them failed
    KTIMER timer;         // the 2 ms resubmit
    KDPC dpc;
};

struct UsbCamStream {
    ULONG signature;
    ULONG number;
    UsbCamDevice* device;
    PHW_STREAM_OBJECT object;
    KSPIN_LOCK queue_lock;
    LIST_ENTRY reads;
    KSPIN_LOCK current_lock;
    UsbCamRead* current;
    ULONG raw_size;
    // Raw frame buffers of ended reads, kept for the next ones: a frame's worth of pool per read
    // would otherwise be taken and given back for every frame.
    KSPIN_LOCK spare_lock;
    PUCHAR spare_raw[2];
    ULONG spare_count;
    PipeKind pipe_kind;
    LONG data_pipe;
    LONG sync_pipe;
    BOOLEAN has_transfers;
    UsbCamTransfer transfers[2];
    KSSTATE state;
    volatile LONG running;
    volatile LONG stop_requested;
    volatile LONG error;
    volatile LONG still_pending; // the camera said a still is on its way
    volatile LONG in_flight;
    KEVENT transfers_gone;
    HANDLE clock;
    LONGLONG frames;
    // The presentation count: stamped by whichever thread completes a read (the frame thread,
    // or a stop cancelling reads) and read by the dropped-frames property.
    KSPIN_LOCK count_lock;
    LONGLONG last_time;
    LONGLONG picture_number;
    LONGLONG drop_count;
    PUCHAR format; // the opening KS_DATAFORMAT_VIDEOINFOHEADER, with 48 bytes kept after it
    ULONG format_size;
    KS_FRAME_INFO frame_info; // under count_lock
    KTIMER timer;
    KDPC timer_dpc;
    volatile LONG restarts; // restart work items queued or running
    KEVENT restart_idle;
    // Requests of the stream run one at a time; later ones wait here.
    KSPIN_LOCK request_lock;
    BOOLEAN request_running;
    PHW_STREAM_REQUEST_BLOCK request_head;
    PHW_STREAM_REQUEST_BLOCK request_tail;
};

struct UsbCamDevice {
    ULONG signature;
    PDEVICE_OBJECT class_device;
    PDEVICE_OBJECT pdo;
    PDEVICE_OBJECT lower;
    ULONG version;
    ULONG control_flags;
    USBCAM_CALLBACKS callbacks;
    BOOLEAN have_callbacks;
    USB_DEVICE_DESCRIPTOR device_descriptor;
    PUSB_CONFIGURATION_DESCRIPTOR configuration;
    USBD_CONFIGURATION_HANDLE configuration_handle;
    PUSBD_INTERFACE_INFORMATION interface_info;
    UsbCamPipe* pipes;
    ULONG pipe_count;
    LONG video_pipe;
    LONG still_pipe;
    LONG event_pipe;
    LONG sync_pipe;
    BOOLEAN still_shares_video;
    ULONG streams;
    LONG open_count[kMaxStreams];
    UCHAR high_bandwidth;
    BOOLEAN started;
    BOOLEAN removed;
    BOOLEAN usb_ready; // the lower device is known
    BOOLEAN released;
    KSEMAPHORE call_lock;
    KSEMAPHORE urb_lock;
    // The frame thread and its queue of finished reads.
    LIST_ENTRY frame_queue;
    KSPIN_LOCK frame_lock;
    KSEMAPHORE frame_semaphore;
    volatile LONG frame_stop;
    PVOID frame_thread;
    UsbCamStream* frame_busy_stream; // whose read the thread is finishing now
    KEVENT frame_done;               // set when it has finished one
    UNICODE_STRING link;
    UsbCamStream* slots[kMaxStreams];
    USBCAM_REQUEST_FILTER control_filter[kMaxStreams];
    USBCAM_REQUEST_FILTER data_filter[kMaxStreams];
    DEVICE_POWER_STATE power;
};
constexpr ULONG kDeviceRecordSize = (sizeof(UsbCamDevice) + 15) & ~15u;

// Shared between the device and stream halves.
extern ULONG g_frame_context_size;

UsbCamDevice* DeviceOf(PVOID device_extension);
PVOID CameraOf(UsbCamDevice* device);
PVOID FrameContextOf(UsbCamRead* read);
UsbCamRead* ReadOf(PHW_STREAM_REQUEST_BLOCK srb);

NTSTATUS SendUrb(UsbCamDevice* device, PURB urb);
NTSTATUS PipeRequest(UsbCamDevice* device, LONG pipe, USHORT function);
NTSTATUS LockDevice(UsbCamDevice* device);
void UnlockDevice(UsbCamDevice* device);
// Waits on a dispatcher object for at most `ms` milliseconds.
NTSTATUS WaitMs(PVOID object, LONGLONG ms);

// Stream half
NTSTATUS OpenStream(UsbCamDevice* device, PHW_STREAM_REQUEST_BLOCK srb);
NTSTATUS CloseStream(UsbCamDevice* device, PHW_STREAM_REQUEST_BLOCK srb);
void StopStreamForRemoval(UsbCamStream* stream);
NTSTATUS SetIsoPipeState(UsbCamDevice* device, ULONG state);
void CancelBulkTransfers(UsbCamDevice* device);
void ResendBulkTransfers(UsbCamDevice* device);
NTSTATUS SetVideoFormat(UsbCamDevice* device, ULONG stream, PKSDATAFORMAT format);
