#include "platform/kernel/kernel_test_fixture.h"
#include "platform/kernel/stream.h"
#include "platform/kernel/usb.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

// A small minidriver: one capture pin, one proc-amp property (40/40 bytes), a dropped-frames
// stream property (48/48), a still event; reads wait until the test delivers frames.
namespace fake {

constexpr ULONG kTag = 0x656B6146; // "Fake"

struct Device {
    PHW_STREAM_OBJECT stream;
    HANDLE clock;
    KSSTATE state;
    std::mutex* lock;
    std::deque<PHW_STREAM_REQUEST_BLOCK>* reads;
    void* kept_block;
};

std::mutex g_lock;
std::vector<int> g_commands;
std::deque<PHW_STREAM_REQUEST_BLOCK> g_reads;
std::atomic<int> g_timeouts{0};
std::atomic<int> g_property_calls{0};
std::atomic<int> g_events_enabled{0};
std::atomic<int> g_cancel_irql{-1};
bool g_leak_block = false;
Device* g_device = nullptr;

const KSPROPERTY_ITEM kProcAmp[] = {{0, reinterpret_cast<PVOID>(1), 40, 40,
                                     reinterpret_cast<PVOID>(1), nullptr, 0, nullptr, nullptr, 0}};
const KSPROPERTY_SET kDeviceSets[] = {{&PROPSETID_VIDCAP_VIDEOPROCAMP, 1, kProcAmp, 0, nullptr}};
const KSPROPERTY_ITEM kDropped[] = {
    {0, reinterpret_cast<PVOID>(1), 48, 48, nullptr, nullptr, 0, nullptr, nullptr, 0}};
const KSPROPERTY_SET kStreamSets[] = {{&PROPSETID_VIDCAP_DROPPEDFRAMES, 1, kDropped, 0, nullptr}};
const KSEVENT_ITEM kStill[] = {{0, 0, 0, nullptr, nullptr, nullptr}};
const KSEVENT_SET kEvents[] = {{&KSEVENTSETID_VIDCAPTOSTI, 1, kStill}};

void Log(int command) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_commands.push_back(command);
}

void CompleteStream(PHW_STREAM_REQUEST_BLOCK srb) {
    StreamClassStreamNotification(StreamRequestComplete, srb->StreamObject, srb);
}

void ReceiveData(PHW_STREAM_REQUEST_BLOCK srb) {
    Log(srb->Command);
    srb->TimeoutCounter = srb->TimeoutOriginal = 2;
    std::lock_guard<std::mutex> guard(g_lock);
    g_reads.push_back(srb);
}

void ReceiveControl(PHW_STREAM_REQUEST_BLOCK srb) {
    Log(srb->Command);
    auto* device = static_cast<Device*>(srb->HwDeviceExtension);
    srb->Status = STATUS_SUCCESS;
    switch (srb->Command) {
    case SRB_SET_STREAM_STATE:
        device->state = srb->CommandData.StreamState;
        break;
    case SRB_GET_STREAM_STATE:
        srb->CommandData.StreamState = device->state;
        break;
    case SRB_INDICATE_MASTER_CLOCK:
        device->clock = srb->CommandData.MasterClockHandle;
        break;
    case SRB_GET_STREAM_PROPERTY: {
        ++g_property_calls;
        auto* d = srb->CommandData.PropertyInfo;
        std::memset(d->PropertyInfo, 0, 48);
        reinterpret_cast<KSPROPERTY_DROPPEDFRAMES_CURRENT_S*>(d->PropertyInfo)->DropCount = 7;
        srb->ActualBytesTransferred = 48;
        break;
    }
    default:
        srb->Status = STATUS_NOT_IMPLEMENTED;
    }
    CompleteStream(srb);
}

NTSTATUS EventRoutine(PHW_EVENT_DESCRIPTOR d) {
    g_events_enabled += d->Enable ? 1 : -1;
    return STATUS_SUCCESS;
}

void ReceivePacket(PHW_STREAM_REQUEST_BLOCK srb) {
    Log(srb->Command);
    auto* device = static_cast<Device*>(srb->HwDeviceExtension);
    srb->Status = STATUS_SUCCESS;
    switch (srb->Command) {
    case SRB_INITIALIZE_DEVICE:
        g_device = device;
        srb->CommandData.ConfigInfo->StreamDescriptorSize =
            sizeof(HW_STREAM_HEADER) + sizeof(HW_STREAM_INFORMATION);
        if (g_leak_block)
            device->kept_block = ExAllocatePoolWithTag(NonPagedPool, 37, kTag);
        break;
    case SRB_GET_STREAM_INFO: {
        PHW_STREAM_DESCRIPTOR d = srb->CommandData.StreamBuffer;
        d->StreamHeader.NumberOfStreams = 1;
        d->StreamHeader.SizeOfHwStreamInformation = sizeof(HW_STREAM_INFORMATION);
        d->StreamHeader.NumDevPropArrayEntries = 1;
        d->StreamHeader.DevicePropertiesArray = kDeviceSets;
        d->StreamHeader.NumDevEventArrayEntries = 1;
        d->StreamHeader.DeviceEventsArray = kEvents;
        d->StreamHeader.DeviceEventRoutine = EventRoutine;
        d->StreamInfo[0].NumberOfPossibleInstances = 1;
        d->StreamInfo[0].DataFlow = KSPIN_DATAFLOW_OUT;
        d->StreamInfo[0].NumStreamPropArrayEntries = 1;
        d->StreamInfo[0].StreamPropertiesArray = kStreamSets;
        d->StreamInfo[0].Category = &PINNAME_VIDEO_CAPTURE;
        break;
    }
    case SRB_OPEN_STREAM:
        if (srb->CommandData.OpenFormat->FormatSize < sizeof(KSDATAFORMAT)) {
            srb->Status = STATUS_INVALID_PARAMETER;
            break;
        }
        srb->StreamObject->ReceiveDataPacket = ReceiveData;
        srb->StreamObject->ReceiveControlPacket = ReceiveControl;
        device->stream = srb->StreamObject;
        break;
    case SRB_CLOSE_STREAM: {
        std::deque<PHW_STREAM_REQUEST_BLOCK> left;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            left.swap(g_reads);
        }
        for (auto* read : left) {
            read->Status = STATUS_CANCELLED;
            CompleteStream(read);
        }
        break;
    }
    case SRB_GET_DEVICE_PROPERTY: {
        ++g_property_calls;
        auto* d = srb->CommandData.PropertyInfo;
        auto* value = static_cast<KSPROPERTY_VIDEOPROCAMP_S*>(d->PropertyInfo);
        *value = *reinterpret_cast<KSPROPERTY_VIDEOPROCAMP_S*>(d->Property);
        value->Value = 20;
        srb->ActualBytesTransferred = 40;
        break;
    }
    case SRB_UNKNOWN_DEVICE_COMMAND: {
        // Answers a query for the interface it knows; anything else goes on down the stack.
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(srb->Irp);
        if (stack->MajorFunction == IRP_MJ_PNP && stack->MinorFunction == IRP_MN_QUERY_INTERFACE &&
            *stack->Parameters.QueryInterface.InterfaceType == KSEVENTSETID_VIDCAPTOSTI) {
            stack->Parameters.QueryInterface.Interface->Version = 0x200;
        } else {
            srb->Status = STATUS_NOT_SUPPORTED;
        }
        break;
    }
    case SRB_CHANGE_POWER_STATE:
    case SRB_INITIALIZATION_COMPLETE:
    case SRB_UNINITIALIZE_DEVICE:
        break;
    default:
        srb->Status = STATUS_NOT_IMPLEMENTED;
    }
    StreamClassDeviceNotification(DeviceRequestComplete, srb->HwDeviceExtension, srb);
}

void Cancel(PHW_STREAM_REQUEST_BLOCK srb) {
    g_cancel_irql = KeGetCurrentIrql();
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = std::find(g_reads.begin(), g_reads.end(), srb);
        if (it == g_reads.end())
            return;
        g_reads.erase(it);
    }
    srb->Status = STATUS_CANCELLED;
    CompleteStream(srb);
}

void Timeout(PHW_STREAM_REQUEST_BLOCK srb) {
    // Reads never time out while the device answers: start the count again.
    ++g_timeouts;
    srb->TimeoutCounter = srb->TimeoutOriginal;
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path) {
    HW_INITIALIZATION_DATA init{};
    init.HwInitializationDataSize = 0x3C;
    init.HwReceivePacket = ReceivePacket;
    init.HwCancelPacket = Cancel;
    init.HwRequestTimeoutHandler = Timeout;
    init.DeviceExtensionSize = sizeof(Device);
    init.PerRequestExtensionSize = 8;
    init.PerStreamExtensionSize = 16;
    init.TurnOffSynchronization = TRUE;
    return StreamClassRegisterAdapter(driver, path, &init);
}

// Completes the oldest read with `bytes` of data stamped with the master clock.
bool Deliver(ULONG bytes) {
    PHW_STREAM_REQUEST_BLOCK srb;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_reads.empty())
            return false;
        srb = g_reads.front();
        g_reads.pop_front();
    }
    PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
    std::memset(header->Data, 0xAB, bytes);
    header->DataUsed = bytes;
    HW_TIME_CONTEXT time{};
    StreamClassQueryMasterClockSync(g_device->clock, &time);
    header->PresentationTime.Time = static_cast<LONGLONG>(time.Time);
    header->OptionsFlags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
    auto* info = reinterpret_cast<KS_FRAME_INFO*>(header + 1);
    info->PictureNumber = 5;
    srb->Status = STATUS_SUCCESS;
    CompleteStream(srb);
    return true;
}

} // namespace fake

class StreamClassTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        fake::g_commands.clear();
        fake::g_reads.clear();
        fake::g_timeouts = 0;
        fake::g_property_calls = 0;
        fake::g_leak_block = false;
        std::string error;
        driver_ = kernel_host::KernelDriver::FromEntry(fake::DriverEntry, &error);
        ASSERT_NE(nullptr, driver_) << error;
        pdo_.StackSize = 1;
        pdo_.DriverObject = &bus_driver_;
    }
    void TearDown() override {
        adapter_.reset();
        driver_.reset();
        KernelTest::TearDown();
    }
    std::vector<int> Commands() {
        std::lock_guard<std::mutex> guard(fake::g_lock);
        return fake::g_commands;
    }
    void StartAdapter() {
        adapter_ = std::make_unique<kernel_host::StreamAdapter>(*driver_, &pdo_);
        ASSERT_EQ(STATUS_SUCCESS, adapter_->Start());
    }
    std::unique_ptr<kernel_host::StreamPin> OpenCapture(NTSTATUS* status) {
        KSDATAFORMAT format{};
        format.FormatSize = sizeof format;
        format.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
        return adapter_->OpenPin(0, &format, sizeof format, true, status);
    }

    DRIVER_OBJECT bus_driver_{};
    DEVICE_OBJECT pdo_{};
    std::unique_ptr<kernel_host::KernelDriver> driver_;
    std::unique_ptr<kernel_host::StreamAdapter> adapter_;
};

TEST_F(StreamClassTest, RequestsReachTheMinidriverInOrder) {
    ASSERT_NE(nullptr, driver_->Registration());
    StartAdapter();
    ASSERT_NE(nullptr, adapter_->StreamHeader());
    EXPECT_EQ(1u, adapter_->StreamHeader()->NumberOfStreams);
    EXPECT_EQ(&PINNAME_VIDEO_CAPTURE, adapter_->StreamInfo(0)->Category);
    EXPECT_EQ(adapter_->Fdo(), pdo_.AttachedDevice);

    NTSTATUS status;
    auto pin = OpenCapture(&status);
    ASSERT_EQ(STATUS_SUCCESS, status);
    EXPECT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
    KSSTATE state = KSSTATE_STOP;
    EXPECT_EQ(STATUS_SUCCESS, pin->GetState(&state));
    EXPECT_EQ(KSSTATE_RUN, state);
    EXPECT_EQ(STATUS_NOT_IMPLEMENTED, pin->SetFormat("x", 1));
    EXPECT_EQ(STATUS_SUCCESS, adapter_->SetPowerState(PowerDeviceD3));
    EXPECT_EQ(STATUS_SUCCESS, pin->Close());
    EXPECT_EQ(STATUS_SUCCESS, adapter_->Remove());
    EXPECT_EQ(
        (std::vector<int>{SRB_INITIALIZE_DEVICE, SRB_GET_STREAM_INFO, SRB_INITIALIZATION_COMPLETE,
                          SRB_OPEN_STREAM, SRB_INDICATE_MASTER_CLOCK, SRB_SET_STREAM_STATE,
                          SRB_GET_STREAM_STATE, SRB_SET_DATA_FORMAT, SRB_CHANGE_POWER_STATE,
                          SRB_CLOSE_STREAM, SRB_UNINITIALIZE_DEVICE}),
        Commands());

    // A format the minidriver refuses leaves no pin.
    StartAdapter();
    uint32_t tiny = 4;
    EXPECT_EQ(nullptr, adapter_->OpenPin(0, &tiny, sizeof tiny, false, &status));
    EXPECT_EQ(STATUS_INVALID_PARAMETER, status);
}

TEST_F(StreamClassTest, ReadsCompleteInOrderWithClockTimesAndFrameInfo) {
    StartAdapter();
    NTSTATUS status;
    auto pin = OpenCapture(&status);
    ASSERT_NE(nullptr, pin);
    std::mutex lock;
    std::vector<std::pair<int, kernel_host::ReadResult>> done;
    std::vector<uint8_t> buffers[3];
    int ids[3];
    for (int i = 0; i < 3; ++i) {
        buffers[i].assign(100, 0);
        ids[i] = pin->QueueRead(buffers[i].data(), 100, [&, i](const kernel_host::ReadResult& r) {
            std::lock_guard<std::mutex> guard(lock);
            done.emplace_back(i, r);
        });
    }
    EXPECT_EQ(3, pin->PendingReads());
    kernel_host::AdvanceClockMs(1); // under the minidriver's 2 s time-out
    ASSERT_TRUE(fake::Deliver(10));
    kernel_host::AdvanceClockMs(33);
    ASSERT_TRUE(fake::Deliver(20));
    ASSERT_EQ(2u, done.size());
    EXPECT_EQ(0, done[0].first);
    EXPECT_EQ(1, done[1].first);
    EXPECT_EQ(10u, done[0].second.data_used);
    EXPECT_EQ(10'000, done[0].second.presentation_time);
    EXPECT_EQ(340'000, done[1].second.presentation_time);
    EXPECT_EQ(5, done[1].second.frame_info.PictureNumber);
    EXPECT_EQ(sizeof(KS_FRAME_INFO), done[1].second.frame_info.ExtendedHeaderSize);
    EXPECT_EQ(0xAB, buffers[1][19]);

    // Cancel reaches the minidriver at DISPATCH_LEVEL; the read ends cancelled.
    EXPECT_TRUE(pin->CancelRead(ids[2]));
    EXPECT_EQ(DISPATCH_LEVEL, fake::g_cancel_irql);
    ASSERT_EQ(3u, done.size());
    EXPECT_EQ(STATUS_CANCELLED, done[2].second.status);
    EXPECT_FALSE(pin->CancelRead(ids[2]));
    EXPECT_EQ(0, pin->PendingReads());
}

TEST_F(StreamClassTest, RemovalClosesPinsTheClientLeftOpen) {
    StartAdapter();
    NTSTATUS status;
    auto pin = OpenCapture(&status);
    std::vector<uint8_t> buffer(16);
    NTSTATUS read_status = STATUS_PENDING;
    pin->QueueRead(buffer.data(), 16,
                   [&](const kernel_host::ReadResult& r) { read_status = r.status; });
    adapter_->Remove();
    EXPECT_EQ(STATUS_CANCELLED, read_status);
    auto commands = Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(SRB_CLOSE_STREAM, commands[commands.size() - 2]);
    EXPECT_EQ(SRB_UNINITIALIZE_DEVICE, commands.back());
    adapter_.reset();
    EXPECT_EQ(STATUS_DEVICE_NOT_CONNECTED, pin->SetState(KSSTATE_RUN));
    EXPECT_EQ(STATUS_SUCCESS, pin->Close());
}

TEST_F(StreamClassTest, TimeoutHandlerRunsWhenARequestsCountRunsOut) {
    StartAdapter();
    NTSTATUS status;
    auto pin = OpenCapture(&status);
    std::vector<uint8_t> buffer(16);
    pin->QueueRead(buffer.data(), 16, nullptr);
    kernel_host::AdvanceClockMs(1999);
    EXPECT_EQ(0, fake::g_timeouts);
    kernel_host::AdvanceClockMs(1);
    EXPECT_EQ(1, fake::g_timeouts);
    kernel_host::AdvanceClockMs(2000); // the handler started the count again
    EXPECT_EQ(2, fake::g_timeouts);
    EXPECT_EQ(1, pin->PendingReads()) << "the read is still the minidriver's";
    pin->Close();
}

TEST_F(StreamClassTest, PropertyBuffersBelowTheItemsMinimumAreRefusedFirst) {
    StartAdapter();
    KSPROPERTY_VIDEOPROCAMP_S request{};
    request.Property.Set = PROPSETID_VIDCAP_VIDEOPROCAMP;
    request.Property.Id = 0;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    KSPROPERTY_VIDEOPROCAMP_S answer{};
    ULONG returned = 0;
    struct Case {
        const char* why;
        GUID set;
        ULONG id, property_size, data_size;
        NTSTATUS expected;
    };
    const Case cases[] = {
        {"fits", PROPSETID_VIDCAP_VIDEOPROCAMP, 0, 40, 40, STATUS_SUCCESS},
        {"short data", PROPSETID_VIDCAP_VIDEOPROCAMP, 0, 40, 39, STATUS_BUFFER_TOO_SMALL},
        {"short property", PROPSETID_VIDCAP_VIDEOPROCAMP, 0, 36, 40, STATUS_BUFFER_TOO_SMALL},
        {"unknown item", PROPSETID_VIDCAP_VIDEOPROCAMP, 9, 40, 40, STATUS_NOT_FOUND},
        {"unknown set", PROPSETID_VIDCAP_VIDEOCONTROL, 0, 40, 40, STATUS_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        int before = fake::g_property_calls;
        request.Property.Set = c.set;
        request.Property.Id = c.id;
        NTSTATUS status = adapter_->DeviceProperty(false, c.set, c.id, &request, c.property_size,
                                                   &answer, c.data_size, &returned);
        EXPECT_EQ(c.expected, status);
        EXPECT_EQ(before + (c.expected == STATUS_SUCCESS ? 1 : 0), fake::g_property_calls);
        EXPECT_EQ(c.expected == STATUS_SUCCESS ? 40u : 0u, returned);
    }
    EXPECT_EQ(20, answer.Value);

    NTSTATUS status;
    auto pin = OpenCapture(&status);
    KSPROPERTY dropped{PROPSETID_VIDCAP_DROPPEDFRAMES, 0, KSPROPERTY_TYPE_GET};
    KSPROPERTY_DROPPEDFRAMES_CURRENT_S frames{};
    EXPECT_EQ(STATUS_BUFFER_TOO_SMALL, pin->Property(false, PROPSETID_VIDCAP_DROPPEDFRAMES, 0,
                                                     &dropped, 48, &frames, 47, &returned));
    EXPECT_EQ(STATUS_NOT_SUPPORTED, pin->Property(true, PROPSETID_VIDCAP_DROPPEDFRAMES, 0, &dropped,
                                                  48, &frames, 48, &returned))
        << "an item without a set handler";
    ASSERT_EQ(STATUS_SUCCESS, pin->Property(false, PROPSETID_VIDCAP_DROPPEDFRAMES, 0, &dropped, 48,
                                            &frames, 48, &returned));
    EXPECT_EQ(7, frames.DropCount);
}

TEST_F(StreamClassTest, InterfaceQueriesGoToTheTopOfTheStack) {
    StartAdapter();
    auto query = [&](const GUID& type, INTERFACE* answer) {
        PDEVICE_OBJECT top = IoGetAttachedDeviceReference(&pdo_);
        EXPECT_EQ(adapter_->Fdo(), top);
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IO_STATUS_BLOCK io{};
        PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, top, nullptr, 0, nullptr, &done, &io);
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MinorFunction = IRP_MN_QUERY_INTERFACE;
        next->Parameters.QueryInterface.InterfaceType = &type;
        next->Parameters.QueryInterface.Size = 36;
        next->Parameters.QueryInterface.Version = 0x200;
        next->Parameters.QueryInterface.Interface = answer;
        if (IoCallDriver(top, irp) == STATUS_PENDING)
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        ObDereferenceObject(top);
        return io.Status;
    };
    INTERFACE answer{};
    EXPECT_EQ(STATUS_SUCCESS, query(KSEVENTSETID_VIDCAPTOSTI, &answer));
    EXPECT_EQ(0x200, answer.Version);
    EXPECT_EQ(STATUS_NOT_SUPPORTED, query(PINNAME_VIDEO_STILL, &answer))
        << "passed down to a bus that does not know it either";
    EXPECT_EQ(0, adapter_->Fdo()->References);
}

TEST_F(StreamClassTest, DeviceEventsReachTheirClient) {
    StartAdapter();
    std::atomic<int> stills{0};
    ASSERT_EQ(STATUS_SUCCESS,
              adapter_->EnableDeviceEvent(KSEVENTSETID_VIDCAPTOSTI, 0, [&] { ++stills; }));
    EXPECT_EQ(1, fake::g_events_enabled);
    EXPECT_EQ(STATUS_NOT_FOUND, adapter_->EnableDeviceEvent(KSEVENTSETID_VIDCAPTOSTI, 1, [] {}));
    StreamClassDeviceNotification(SignalMultipleDeviceEvents, adapter_->DeviceExtension(),
                                  &KSEVENTSETID_VIDCAPTOSTI, ULONG{0});
    StreamClassDeviceNotification(SignalMultipleDeviceEvents, adapter_->DeviceExtension(),
                                  &KSEVENTSETID_VIDCAPTOSTI, ULONG{1});
    EXPECT_EQ(1, stills);
    adapter_->Remove();
    EXPECT_EQ(0, fake::g_events_enabled) << "removal disables the events";
}

TEST_F(StreamClassTest, PoolLeftAtRemovalIsReportedWithTagAndSize) {
    fake::g_leak_block = true;
    StartAdapter();
    std::vector<kernel_host::PoolBlock> reported;
    kernel_host::SetPoolLeakHandler([&](const auto& blocks) { reported = blocks; });
    adapter_->Remove();
    ASSERT_EQ(1u, reported.size());
    EXPECT_EQ("pool block left: tag 'Fake' 37 bytes\n", kernel_host::DescribeBlocks(reported));
    ExFreePool(fake::g_device->kept_block);
}

TEST(KernelDriverTest, ADriverIsLoadedByItsEntryPoint) {
    std::string error;
    auto driver =
        kernel_host::KernelDriver::Load(QK_TEST_BINARY_DIR "/libstream_test_driver.so", &error);
    ASSERT_NE(nullptr, driver) << error;
    ASSERT_NE(nullptr, driver->Registration());
    EXPECT_EQ(0x3Cu, driver->Registration()->HwInitializationDataSize);
    EXPECT_EQ(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\stream_test_driver",
              driver->RegistryPath());
    EXPECT_EQ(nullptr, kernel_host::KernelDriver::Load("/nonexistent/driver.so", &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
