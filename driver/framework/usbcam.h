// The generic USB camera layer between the stream class and a camera: it configures the device,
// opens the capture and still streams, keeps their read requests, runs the isochronous or bulk
// transfers, cuts the packets into frames through the camera's callbacks and completes the reads.
// It knows nothing of any particular chip; everything camera-specific comes through the callback
// table.
#pragma once

#include "platform/kernel/io.h"
#include "platform/kernel/ks.h"
#include "platform/kernel/stream.h"
#include "platform/kernel/usb.h"
#include "platform/kernel/wdm.h"

constexpr ULONG kUsbCamPoolTag = 0x206D6457; // "Wdm "

// Packet flags a camera's ProcessPacket answers at a frame start.
constexpr ULONG USBCAM_PACKET_DROP = 2;          // drop the finished frame
constexpr ULONG USBCAM_PACKET_STILL = 4;         // the next frame is a still
constexpr ULONG USBCAM_PACKET_STILL_PENDING = 8; // a still is on its way

// Control flags of the extended registration.
constexpr ULONG USBCAM_RAW_CAPTURE_IN_READER = 1; // capture frames fill the reader's buffer
constexpr ULONG USBCAM_RAW_STILL_IN_READER = 2;   // still frames fill the reader's buffer
constexpr ULONG USBCAM_ASSOCIATED_STILL = 4;      // the still pin shares the capture format
constexpr ULONG USBCAM_DEVICE_EVENTS = 8;         // the still button is a device event

// Pipe configuration pairs a camera's Configure fills, one per pipe.
constexpr UCHAR USBCAM_STREAM_CAPTURE = 1;
constexpr UCHAR USBCAM_STREAM_STILL = 2;
constexpr UCHAR USBCAM_PIPE_DATA = 1;        // data pipe of one stream
constexpr UCHAR USBCAM_PIPE_SHARED_DATA = 2; // data pipe of both streams
constexpr UCHAR USBCAM_PIPE_SYNC = 4;
constexpr UCHAR USBCAM_PIPE_IGNORE = 8;

struct USBCAM_PIPE_CONFIG {
    UCHAR StreamAssociation;
    UCHAR PipeFlags;
};

// The camera callback table: a signature, a reserved word, then the twelve operations. Every
// operation that concerns a stream gets the stream number (0 capture, 1 still).
typedef NTSTATUS (*USBCAM_INITIALIZE)(PVOID camera);
typedef NTSTATUS (*USBCAM_UNINITIALIZE)(PVOID camera);
typedef ULONG (*USBCAM_PROCESS_PACKET)(PVOID camera, PVOID frame_context,
                                       PUSBD_ISO_PACKET_DESCRIPTOR packet, PVOID data,
                                       PULONG data_offset, BOOLEAN* frame_complete,
                                       PULONG packet_flag, ULONG stream);
typedef void (*USBCAM_NEW_FRAME)(PVOID camera, PVOID frame_context, ULONG stream);
typedef NTSTATUS (*USBCAM_PROCESS_RAW_FRAME)(PVOID camera, PVOID frame_context, PVOID raw,
                                             ULONG raw_size, PVOID output, ULONG output_size,
                                             ULONG packets, ULONG flags, ULONG stream,
                                             PULONG bytes);
typedef NTSTATUS (*USBCAM_STREAM_CALL)(PVOID camera, ULONG stream);
typedef NTSTATUS (*USBCAM_CONFIGURE)(PVOID camera, PUSBD_INTERFACE_INFORMATION interface_info,
                                     USBCAM_PIPE_CONFIG* pipes);
typedef NTSTATUS (*USBCAM_STATE_CALL)(PVOID camera);
typedef NTSTATUS (*USBCAM_ALLOCATE_BANDWIDTH)(PVOID camera, PULONG raw_size, PVOID format,
                                              ULONG stream);

struct USBCAM_CALLBACKS {
    ULONG Signature;
    ULONG Reserved;
    USBCAM_INITIALIZE Initialize;
    USBCAM_UNINITIALIZE UnInitialize;
    USBCAM_PROCESS_PACKET ProcessPacket;
    USBCAM_NEW_FRAME NewFrame;
    USBCAM_PROCESS_RAW_FRAME ProcessRawFrame;
    USBCAM_STREAM_CALL StartCapture;
    USBCAM_STREAM_CALL StopCapture;
    USBCAM_CONFIGURE Configure;
    USBCAM_STATE_CALL SaveState;
    USBCAM_STATE_CALL RestoreState;
    USBCAM_ALLOCATE_BANDWIDTH AllocateBandwidth;
    USBCAM_STREAM_CALL FreeBandwidth;
};

// A camera's pre-filter of a stream's requests: TRUE when it handled (and completed) the request.
typedef BOOLEAN (*USBCAM_REQUEST_FILTER)(PHW_STREAM_REQUEST_BLOCK srb);

// The interface the framework offers other drivers (and the camera itself).
inline constexpr GUID GUID_USBCAM_INTERFACE = {
    0x2BCB75C0, 0xB27F, 0x11D1, {0xBA, 0x41, 0x00, 0xA0, 0xC9, 0x0D, 0x2B, 0x05}};
inline constexpr GUID GUID_USBCAM_DEVICE_CLASS = {
    0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};
constexpr USHORT USBCAM_INTERFACE_SIZE = 36; // as the 32-bit system lays it out
constexpr USHORT USBCAM_INTERFACE_VERSION = 0x200;

constexpr ULONG USBCAM_PIPE_STATE_START = 0;
constexpr ULONG USBCAM_PIPE_STATE_STOP = 1;

struct USBCAM_INTERFACE {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
    // One report read from the interrupt pipe; `length` is the room (in) and the bytes read
    // (out). A device with nothing to report within the URB time-out gives STATUS_IO_TIMEOUT.
    NTSTATUS (*WaitOnDeviceEvent)(PVOID device_context, PVOID buffer, PULONG length);
    // Reads from a bulk IN pipe or writes to a bulk OUT pipe (`pipe` indexes the pipe table) in
    // chunks until `length` bytes have moved or the device sends a short packet; `length`
    // becomes the bytes moved, also when a chunk fails.
    NTSTATUS (*BulkReadWrite)(PVOID device_context, ULONG pipe, PVOID buffer, PULONG length);
    NTSTATUS (*SetVideoFormat)(PVOID device_context, ULONG stream, PKSDATAFORMAT format);
    NTSTATUS (*SetIsoPipeState)(PVOID device_context, ULONG state);
    NTSTATUS (*CancelBulkTransfer)(PVOID device_context, ULONG pipe);
};

// --- entry points ----------------------------------------------------------------------------

// Registers the driver with the stream class: the device extension holds the framework's state
// followed by `camera_context_size` bytes of the camera's; each request extension holds the
// framework's read record followed by `frame_context_size` bytes.
NTSTATUS UsbCamDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path,
                           ULONG camera_context_size, ULONG frame_context_size,
                           PHW_RECEIVE_DEVICE_SRB receive);

// The camera context of the request's device. With `complete` the framework also carries out the
// adapter command and completes the request. `lower` receives the lower device object.
PVOID FrameworkAdapterRequest(PHW_STREAM_REQUEST_BLOCK srb, const USBCAM_CALLBACKS* plain,
                              PDEVICE_OBJECT* lower, BOOLEAN complete);

// The camera's extended table, interface version (0x200) and control flags; called while the
// device initialises, before the framework starts it.
void UsbCamRegisterCallbacks(PVOID device_extension, const USBCAM_CALLBACKS* callbacks,
                             ULONG version, ULONG control_flags);

// The camera's pre-filters for the requests of one stream.
void UsbCamSetStreamFilters(PVOID device_extension, ULONG stream, USBCAM_REQUEST_FILTER control,
                            USBCAM_REQUEST_FILTER data);

// The camera context of a device extension, and the device extension of a camera context.
PVOID UsbCamCameraContext(PVOID device_extension);
PVOID UsbCamDeviceExtension(PVOID camera_context);

// Selects an alternate setting of the camera's interface (the interface request holds the
// setting, the pipe count and optional maximum transfer sizes).
NTSTATUS UsbCamSelectAlternateSetting(PVOID camera_context,
                                      PUSBD_INTERFACE_INFORMATION interface_request);

// Sends one URB down and waits for it, at most one second.
NTSTATUS UsbCamSubmitUrb(PVOID camera_context, PURB urb);

// The framework's stream-class routines (registered by UsbCamDriverEntry).
void UsbCamCancelPacket(PHW_STREAM_REQUEST_BLOCK srb);
void UsbCamTimeoutHandler(PHW_STREAM_REQUEST_BLOCK srb);

// Adapter instances registered and not yet released.
LONG UsbCamAdapterCount();

// --- vendor requests ----------------------------------------------------------------------------

// Called when a vendor request has finished, with its status and, for a request from the device,
// the bytes it answered (the caller's buffer on the synchronous path, the request's own copy on
// the deferred one).
typedef void (*USBCAM_VENDOR_COMPLETION)(PVOID camera, PVOID completion_context, NTSTATUS status,
                                         PUCHAR data, ULONG length);

// Sends a vendor request on the default pipe. Below DISPATCH_LEVEL it is sent at once: the
// reply is copied into `buffer`, `length` becomes the bytes moved, the completion routine (if any)
// runs and the status is returned. At DISPATCH_LEVEL or above the request is copied (data
// included) into a work item and STATUS_PENDING returned; the reply then reaches the caller only
// through the completion routine, and `buffer` and `length` are not touched afterwards.
NTSTATUS UsbCamVendorCommand(PVOID camera, UCHAR request, USHORT value, USHORT index, PVOID buffer,
                             PULONG length, BOOLEAN device_to_host,
                             USBCAM_VENDOR_COMPLETION completion, PVOID completion_context);
