// The stream class as its minidrivers see it (registration, stream request blocks, stream and
// device notifications, master clock, device events), and the host side that runs a minidriver:
// it starts the adapter, opens pins with a format, sets their state, queues reads, passes
// property requests (refusing buffers below an item's minimum sizes before the minidriver sees
// them), times out and cancels requests, and reports the pool a removed adapter left behind.
#pragma once

#include "platform/kernel/io.h"
#include "platform/kernel/ks.h"
#include "platform/kernel/wdm.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Kernel-streaming pieces the stream class passes by pointer
typedef enum { KSSTATE_STOP, KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN } KSSTATE, *PKSSTATE;
typedef enum { KSPIN_DATAFLOW_IN = 1, KSPIN_DATAFLOW_OUT } KSPIN_DATAFLOW;

typedef struct {
    LONGLONG Time;
    ULONG Numerator;
    ULONG Denominator;
} KSTIME;

#define KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT 0x00000001
#define KSSTREAM_HEADER_OPTIONSF_PREROLL 0x00000002
#define KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY 0x00000004
#define KSSTREAM_HEADER_OPTIONSF_TIMEVALID 0x00000010
#define KSSTREAM_HEADER_OPTIONSF_DURATIONVALID 0x00000100
#define KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM 0x00000200

typedef struct {
    ULONG Size; // this header and the extended header after it
    ULONG TypeSpecificFlags;
    KSTIME PresentationTime;
    LONGLONG Duration;
    ULONG FrameExtent;
    ULONG DataUsed;
    PVOID Data;
    ULONG OptionsFlags;
} KSSTREAM_HEADER, *PKSSTREAM_HEADER;

typedef struct {
    GUID Set;
    ULONG Id;
    ULONG Flags;
} KSIDENTIFIER, KSPIN_MEDIUM, KSEVENT, *PKSEVENT;

typedef struct {
    ULONG CategoriesCount;
    const GUID* Categories;
    ULONG TopologyNodesCount;
    const GUID* TopologyNodes;
    ULONG TopologyConnectionsCount;
    const void* TopologyConnections;
    const GUID* TopologyNodesNames;
    ULONG Reserved;
} KSTOPOLOGY, *PKSTOPOLOGY;

typedef struct {
    ULONG PropertyId;
    PVOID GetPropertyHandler;
    ULONG MinProperty;
    ULONG MinData;
    PVOID SetPropertyHandler;
    const void* Values;
    ULONG RelationsCount;
    const void* Relations;
    PVOID SupportHandler;
    ULONG SerializedSize;
} KSPROPERTY_ITEM, *PKSPROPERTY_ITEM;

typedef struct {
    const GUID* Set;
    ULONG PropertiesCount;
    const KSPROPERTY_ITEM* PropertyItem;
    ULONG FastIoCount;
    const void* FastIoTable;
} KSPROPERTY_SET, *PKSPROPERTY_SET;

typedef struct {
    ULONG EventId;
    ULONG DataInput;
    ULONG ExtraEntryData;
    PVOID AddHandler;
    PVOID RemoveHandler;
    PVOID SupportHandler;
} KSEVENT_ITEM, *PKSEVENT_ITEM;

typedef struct {
    const GUID* Set;
    ULONG EventsCount;
    const KSEVENT_ITEM* EventItem;
} KSEVENT_SET, *PKSEVENT_SET;

typedef struct _KSEVENT_ENTRY {
    LIST_ENTRY ListEntry;
    PVOID Object;
    PVOID EventData;
    ULONG NotificationType;
    const KSEVENT_SET* EventSet;
    const KSEVENT_ITEM* EventItem;
    PVOID FileObject;
    ULONG SemaphoreAdjustment;
    ULONG Reserved;
    ULONG Flags;
} KSEVENT_ENTRY, *PKSEVENT_ENTRY;

// ---------------------------------------------------------------------------------------------
// Stream request blocks
typedef enum _SRB_COMMAND {
    SRB_READ_DATA = 0x00,
    SRB_WRITE_DATA = 0x01,
    SRB_GET_STREAM_STATE = 0x02,
    SRB_SET_STREAM_STATE = 0x03,
    SRB_SET_STREAM_PROPERTY = 0x04,
    SRB_GET_STREAM_PROPERTY = 0x05,
    SRB_OPEN_MASTER_CLOCK = 0x06,
    SRB_INDICATE_MASTER_CLOCK = 0x07,
    SRB_UNKNOWN_STREAM_COMMAND = 0x08,
    SRB_SET_STREAM_RATE = 0x09,
    SRB_PROPOSE_DATA_FORMAT = 0x0A,
    SRB_CLOSE_MASTER_CLOCK = 0x0B,
    SRB_PROPOSE_STREAM_RATE = 0x0C,
    SRB_SET_DATA_FORMAT = 0x0D,
    SRB_GET_DATA_FORMAT = 0x0E,
    SRB_BEGIN_FLUSH = 0x0F,
    SRB_END_FLUSH = 0x10,
    SRB_GET_STREAM_INFO = 0x100,
    SRB_OPEN_STREAM = 0x101,
    SRB_CLOSE_STREAM = 0x102,
    SRB_OPEN_DEVICE_INSTANCE = 0x103,
    SRB_CLOSE_DEVICE_INSTANCE = 0x104,
    SRB_GET_DEVICE_PROPERTY = 0x105,
    SRB_SET_DEVICE_PROPERTY = 0x106,
    SRB_INITIALIZE_DEVICE = 0x107,
    SRB_CHANGE_POWER_STATE = 0x108,
    SRB_UNINITIALIZE_DEVICE = 0x109,
    SRB_UNKNOWN_DEVICE_COMMAND = 0x10A,
    SRB_PAGING_OUT_DRIVER = 0x10B,
    SRB_GET_DATA_INTERSECTION = 0x10C,
    SRB_INITIALIZATION_COMPLETE = 0x10D,
    SRB_SURPRISE_REMOVAL = 0x10E,
    SRB_DEVICE_METHOD = 0x10F,
    SRB_STREAM_METHOD = 0x110,
    SRB_NOTIFY_IDLE_STATE = 0x111,
} SRB_COMMAND;

struct _HW_STREAM_REQUEST_BLOCK;
struct _HW_STREAM_OBJECT;
typedef void (*PHW_RECEIVE_DEVICE_SRB)(struct _HW_STREAM_REQUEST_BLOCK* srb);
typedef void (*PHW_CANCEL_SRB)(struct _HW_STREAM_REQUEST_BLOCK* srb);
typedef void (*PHW_REQUEST_TIMEOUT_HANDLER)(struct _HW_STREAM_REQUEST_BLOCK* srb);
typedef BOOLEAN (*PHW_INTERRUPT)(PVOID device_extension);

typedef struct _HW_TIME_CONTEXT {
    PVOID HwDeviceExtension;
    struct _HW_STREAM_OBJECT* HwStreamObject;
    ULONG Function; // TIME_GET_STREAM_TIME etc.
    ULONGLONG Time;
    ULONGLONG SystemTime;
} HW_TIME_CONTEXT, *PHW_TIME_CONTEXT;

#define TIME_GET_STREAM_TIME 0
#define TIME_READ_ONBOARD_CLOCK 1
#define TIME_SET_ONBOARD_CLOCK 2

typedef void (*PHW_CLOCK_FUNCTION)(PHW_TIME_CONTEXT context);

typedef struct {
    PHW_CLOCK_FUNCTION HwClockFunction;
    ULONG ClockSupportFlags;
    ULONG_PTR Reserved[2];
} HW_CLOCK_OBJECT;

typedef struct _HW_EVENT_DESCRIPTOR {
    BOOLEAN Enable;
    PKSEVENT_ENTRY EventEntry;
    PVOID EventData; // KSEVENTDATA
    union {
        struct _HW_STREAM_OBJECT* StreamObject;
        PVOID DeviceExtension;
    };
    ULONG EnableEventSetIndex;
    PVOID HwInstanceExtension;
    ULONG Reserved;
} HW_EVENT_DESCRIPTOR, *PHW_EVENT_DESCRIPTOR;

typedef NTSTATUS (*PHW_EVENT_ROUTINE)(PHW_EVENT_DESCRIPTOR descriptor);

typedef struct _HW_STREAM_OBJECT {
    ULONG SizeOfThisPacket;
    ULONG StreamNumber;
    PVOID HwStreamExtension;
    PHW_RECEIVE_DEVICE_SRB ReceiveDataPacket;
    PHW_RECEIVE_DEVICE_SRB ReceiveControlPacket;
    HW_CLOCK_OBJECT HwClockObject;
    BOOLEAN Dma;
    BOOLEAN Pio;
    PVOID HwDeviceExtension;
    ULONG StreamHeaderMediaSpecific;
    ULONG StreamHeaderWorkspace;
    BOOLEAN Allocator;
    PHW_EVENT_ROUTINE HwEventRoutine;
    ULONG Reserved[2];
} HW_STREAM_OBJECT, *PHW_STREAM_OBJECT;

typedef struct _HW_STREAM_INFORMATION {
    ULONG NumberOfPossibleInstances;
    KSPIN_DATAFLOW DataFlow;
    BOOLEAN DataAccessible;
    ULONG NumberOfFormatArrayEntries;
    const KSDATAFORMAT* const* StreamFormatsArray;
    PVOID ClassReserved[4];
    ULONG NumStreamPropArrayEntries;
    const KSPROPERTY_SET* StreamPropertiesArray;
    ULONG NumStreamEventArrayEntries;
    const KSEVENT_SET* StreamEventsArray;
    const GUID* Category;
    const GUID* Name;
    ULONG MediumsCount;
    const KSPIN_MEDIUM* Mediums;
    BOOLEAN BridgeStream;
    ULONG Reserved[2];
} HW_STREAM_INFORMATION, *PHW_STREAM_INFORMATION;

typedef struct _HW_STREAM_HEADER {
    ULONG NumberOfStreams;
    ULONG SizeOfHwStreamInformation;
    ULONG NumDevPropArrayEntries;
    const KSPROPERTY_SET* DevicePropertiesArray;
    ULONG NumDevEventArrayEntries;
    const KSEVENT_SET* DeviceEventsArray;
    const KSTOPOLOGY* Topology;
    PHW_EVENT_ROUTINE DeviceEventRoutine;
    LONG NumDevMethodArrayEntries;
    const void* DeviceMethodsArray;
} HW_STREAM_HEADER, *PHW_STREAM_HEADER;

typedef struct _HW_STREAM_DESCRIPTOR {
    HW_STREAM_HEADER StreamHeader;
    HW_STREAM_INFORMATION StreamInfo[1]; // one per stream
} HW_STREAM_DESCRIPTOR, *PHW_STREAM_DESCRIPTOR;

typedef struct _PORT_CONFIGURATION_INFORMATION {
    ULONG SizeOfThisPacket;
    PVOID HwDeviceExtension;
    PDEVICE_OBJECT ClassDeviceObject;
    PDEVICE_OBJECT PhysicalDeviceObject; // the device below the class device
    ULONG SystemIoBusNumber;
    ULONG AdapterInterfaceType;
    ULONG BusInterruptLevel;
    ULONG BusInterruptVector;
    ULONG InterruptMode;
    ULONG DmaChannel;
    ULONG NumberOfAccessRanges;
    PVOID AccessRanges;
    ULONG StreamDescriptorSize; // set by the minidriver at initialisation
    PIRP Irp;
    BOOLEAN DisableInterrupts;
    PDEVICE_OBJECT RealPhysicalDeviceObject;
} PORT_CONFIGURATION_INFORMATION, *PPORT_CONFIGURATION_INFORMATION;

// A property request. The caller-memory table and the client's access ride with it.
typedef struct _STREAM_PROPERTY_DESCRIPTOR {
    PKSPROPERTY Property;
    ULONG PropertySetID; // index into the property set array
    PVOID PropertyInfo;  // the data buffer
    ULONG PropertyInputSize;
    ULONG PropertyOutputSize;
    const CallerMemory* Memory;
} STREAM_PROPERTY_DESCRIPTOR, *PSTREAM_PROPERTY_DESCRIPTOR;

typedef struct _STREAM_DATA_INTERSECT_INFO {
    ULONG StreamNumber;
    PKSDATARANGE DataRange;
    PVOID DataFormatBuffer;
    ULONG SizeOfDataFormatBuffer;
} STREAM_DATA_INTERSECT_INFO, *PSTREAM_DATA_INTERSECT_INFO;

typedef struct _HW_STREAM_REQUEST_BLOCK {
    ULONG SizeOfThisPacket;
    SRB_COMMAND Command;
    NTSTATUS Status;
    PHW_STREAM_OBJECT StreamObject;
    PVOID HwDeviceExtension;
    PVOID SRBExtension;
    union {
        PKSSTREAM_HEADER DataBufferArray;
        PHW_STREAM_DESCRIPTOR StreamBuffer;
        KSSTATE StreamState;
        PSTREAM_PROPERTY_DESCRIPTOR PropertyInfo;
        PKSDATAFORMAT OpenFormat;
        PPORT_CONFIGURATION_INFORMATION ConfigInfo;
        HANDLE MasterClockHandle;
        DEVICE_POWER_STATE DeviceState;
        PSTREAM_DATA_INTERSECT_INFO IntersectInfo;
        BOOLEAN IdleState;
        PVOID MethodInfo;
    } CommandData;
    ULONG NumberOfBuffers;
    ULONG TimeoutCounter; // seconds left; 0 means no time-out
    ULONG TimeoutOriginal;
    struct _HW_STREAM_REQUEST_BLOCK* NextSRB;
    PIRP Irp;
    ULONG Flags;
    PVOID HwInstanceExtension;
    ULONG NumberOfBytesToTransfer;
    ULONG ActualBytesTransferred;
    PVOID ScatterGatherBuffer;
    ULONG NumberOfPhysicalPages;
    ULONG Reserved[2];
} HW_STREAM_REQUEST_BLOCK, *PHW_STREAM_REQUEST_BLOCK;

#define SRB_HW_FLAGS_DATA_TRANSFER 0x00000001
#define SRB_HW_FLAGS_STREAM_REQUEST 0x00000002

typedef struct _HW_INITIALIZATION_DATA {
    ULONG HwInitializationDataSize;
    PHW_INTERRUPT HwInterrupt;
    PHW_RECEIVE_DEVICE_SRB HwReceivePacket;
    PHW_CANCEL_SRB HwCancelPacket;
    PHW_REQUEST_TIMEOUT_HANDLER HwRequestTimeoutHandler;
    ULONG DeviceExtensionSize;
    ULONG PerRequestExtensionSize;
    ULONG PerStreamExtensionSize;
    ULONG FilterInstanceExtensionSize;
    BOOLEAN BusMasterDMA;
    BOOLEAN Dma24BitAddresses;
    ULONG BufferAlignment;
    BOOLEAN TurnOffSynchronization;
    ULONG DmaBufferSize;
    ULONG NumNameExtensions;
    const void* NameExtensionArray;
} HW_INITIALIZATION_DATA, *PHW_INITIALIZATION_DATA;

typedef enum {
    ReadyForNextStreamDataRequest,
    ReadyForNextStreamControlRequest,
    HardwareStarved,
    StreamRequestComplete,
    SignalMultipleStreamEvents,
    SignalStreamEvent,
    DeleteStreamEvent,
    StreamNotificationMaximum
} STREAM_MINIDRIVER_STREAM_NOTIFICATION_TYPE;

typedef enum {
    ReadyForNextDeviceRequest,
    DeviceRequestComplete,
    SignalMultipleDeviceEvents,
    SignalDeviceEvent,
    DeleteDeviceEvent,
    SignalMultipleDeviceInstanceEvents,
    DeviceNotificationMaximum
} STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE;

typedef NTSTATUS (*PDRIVER_INITIALIZE)(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);

extern "C" {
PLATFORM_KERNEL_API NTSTATUS StreamClassRegisterAdapter(PVOID driver_object, PVOID registry_path,
                                                        PHW_INITIALIZATION_DATA data);
// DeviceRequestComplete: (PHW_STREAM_REQUEST_BLOCK); SignalMultipleDeviceEvents: (const GUID*,
// ULONG event id); SignalDeviceEvent: (PKSEVENT_ENTRY).
PLATFORM_KERNEL_API void
StreamClassDeviceNotification(STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE type,
                              PVOID device_extension, ...);
// StreamRequestComplete: (PHW_STREAM_REQUEST_BLOCK); SignalMultipleStreamEvents: (const GUID*,
// ULONG event id).
PLATFORM_KERNEL_API void
StreamClassStreamNotification(STREAM_MINIDRIVER_STREAM_NOTIFICATION_TYPE type,
                              PHW_STREAM_OBJECT stream, ...);
PLATFORM_KERNEL_API void StreamClassQueryMasterClockSync(HANDLE clock, PHW_TIME_CONTEXT context);
}

// ---------------------------------------------------------------------------------------------
// Host side

namespace kernel_host {

// A kernel driver: loaded from a shared object by its DriverEntry, or given its entry directly.
class PLATFORM_KERNEL_API KernelDriver {
public:
    // The service name (the driver's key under ...\Services) is the file's name without "lib"
    // and extension.
    static std::unique_ptr<KernelDriver> Load(const std::string& path, std::string* error);
    static std::unique_ptr<KernelDriver> FromEntry(PDRIVER_INITIALIZE entry, std::string* error,
                                                   const std::string& service = "usbkm518");
    // \Registry\Machine\System\CurrentControlSet\Services\<service>
    std::u16string RegistryPath() const;
    ~KernelDriver();

    PDRIVER_OBJECT Object();
    // The registration the driver made with the stream class (null when it made none).
    const HW_INITIALIZATION_DATA* Registration() const;

    struct Impl;

private:
    explicit KernelDriver(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

struct ReadResult {
    NTSTATUS status = STATUS_PENDING;
    ULONG data_used = 0;
    LONGLONG presentation_time = 0;
    LONGLONG duration = 0;
    ULONG options = 0;
    KS_FRAME_INFO frame_info{};
};

class StreamAdapter;

// One open pin of an adapter.
class PLATFORM_KERNEL_API StreamPin {
public:
    ~StreamPin();
    NTSTATUS SetState(KSSTATE state);
    NTSTATUS GetState(KSSTATE* state);
    NTSTATUS ProposeFormat(const void* format, ULONG size);
    NTSTATUS SetFormat(const void* format, ULONG size);
    NTSTATUS Property(bool set, const GUID& property_set, ULONG id, void* property,
                      ULONG property_size, void* data, ULONG data_size, ULONG* returned,
                      const CallerMemory* memory = nullptr);
    // Queues a read into `buffer`; `done` runs when the minidriver completes it. Returns an id.
    int QueueRead(void* buffer, ULONG size, std::function<void(const ReadResult&)> done);
    // Asks the minidriver to cancel a read still pending; false when it is not pending.
    bool CancelRead(int id);
    int PendingReads() const;
    // The time-out in seconds the minidriver set on a read still pending; 0 when none is.
    ULONG ReadTimeout(int id) const;
    // Moves the pin's master clock by `delta` (100 ns; below zero it goes back), as a clock
    // that is adjusted does.
    void MoveClock(LONGLONG delta);
    NTSTATUS Close();
    PHW_STREAM_OBJECT Object();

    struct Impl;

private:
    friend class StreamAdapter;
    explicit StreamPin(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// One device run by a stream-class minidriver, above the physical device object `pdo`.
class PLATFORM_KERNEL_API StreamAdapter {
public:
    StreamAdapter(KernelDriver& driver, PDEVICE_OBJECT pdo);
    ~StreamAdapter();
    StreamAdapter(const StreamAdapter&) = delete;
    StreamAdapter& operator=(const StreamAdapter&) = delete;

    // Initialise the device, fetch its stream information, complete its initialisation.
    NTSTATUS Start();
    // Uninitialise (after a surprise removal when asked); the pool the device left since Start
    // is reported to the pool leak handler.
    NTSTATUS Remove(bool surprise = false);

    const HW_STREAM_HEADER* StreamHeader() const;
    const HW_STREAM_INFORMATION* StreamInfo(ULONG pin) const;
    PDEVICE_OBJECT Fdo();
    PVOID DeviceExtension();

    NTSTATUS DeviceProperty(bool set, const GUID& property_set, ULONG id, void* property,
                            ULONG property_size, void* data, ULONG data_size, ULONG* returned,
                            const CallerMemory* memory = nullptr);
    NTSTATUS DataIntersection(ULONG pin, const void* range, void* buffer, ULONG size,
                              ULONG* returned);
    // Enables a device event; `signalled` runs each time the minidriver signals it.
    NTSTATUS EnableDeviceEvent(const GUID& event_set, ULONG id, std::function<void()> signalled);
    NTSTATUS SetPowerState(DEVICE_POWER_STATE state);
    NTSTATUS NotifyIdle(bool idle);
    // Sends an adapter command with no data of its own.
    NTSTATUS SendCommand(SRB_COMMAND command);

    // `format` is the KSDATAFORMAT (with what follows it) the pin opens with; with a master
    // clock the pin's stream times come from the host clock, counted from the open.
    std::unique_ptr<StreamPin> OpenPin(ULONG pin, const void* format, ULONG size, bool master_clock,
                                       NTSTATUS* status);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace kernel_host
