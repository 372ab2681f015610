#include "platform/kernel/kernel_test_fixture.h"
#include "platform/kernel/usb.h"

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A device with one interface: alternate setting 0 without endpoints, 1 with an isochronous IN
// endpoint 0x81 (max packet 64) and a bulk IN endpoint 0x82.
class FakeDevice : public UsbBackend {
public:
    bool high_speed = false;
    std::vector<UsbSetup> setups;
    std::atomic<int> iso_irql{-1};
    USBD_STATUS control_answer = USBD_STATUS_SUCCESS;
    bool hold_control = false;
    int selected_alternate = -1;
    // When valid, the first packet waits for it (after `entered`), as a slow device would.
    std::shared_future<void> gate;
    std::promise<void> entered;
    std::atomic<bool> gated{false};
    bool hold_iso = false; // the device never answers the packets

    bool HighSpeed() const override { return high_speed; }
    std::vector<uint8_t> DeviceDescriptor() override {
        return {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x34, 0x12, 0x18, 0x05, 0, 1, 0, 0, 0, 1};
    }
    std::vector<uint8_t> ConfigurationDescriptor() override {
        return {9, 2, 41,   0, 1,  1,    0, 0x80, 250, // configuration
                9, 4, 0,    0, 0,  0xFF, 0, 0,    0,   // interface 0, alt 0
                9, 4, 0,    1, 2,  0xFF, 0, 0,    0,   // interface 0, alt 1
                7, 5, 0x81, 1, 64, 0,    1,            // iso IN
                7, 5, 0x82, 2, 64, 0,    0};           // bulk IN
    }
    UsbOutcome SelectConfiguration(uint8_t) override { return {}; }
    UsbOutcome SelectAlternateSetting(uint8_t, uint8_t alternate) override {
        selected_alternate = alternate;
        return {};
    }
    UsbOutcome ControlTransfer(const UsbSetup& setup, uint8_t* data, uint32_t& length) override {
        std::lock_guard<std::mutex> guard(lock);
        setups.push_back(setup);
        if (hold_control)
            return UsbOutcome::Held();
        if (control_answer != USBD_STATUS_SUCCESS)
            return UsbOutcome{control_answer};
        if (setup.request_type & 0x80) {
            for (uint32_t i = 0; i < length; ++i)
                data[i] = static_cast<uint8_t>(setup.request + i);
        }
        return {};
    }
    UsbOutcome BulkTransfer(uint8_t, uint8_t*, uint32_t& length) override {
        length = 0;
        return {};
    }
    UsbOutcome IsoPacket(uint8_t, uint32_t frame, uint8_t* data, uint32_t& length) override {
        iso_irql = KeGetCurrentIrql();
        if (gate.valid() && !gated.exchange(true)) {
            entered.set_value();
            gate.wait();
        }
        if (hold_iso)
            return UsbOutcome::Held();
        std::memcpy(data, &frame, 4);
        length = 4;
        return frame % 7 == 0 ? UsbOutcome{USBD_STATUS_CRC} : UsbOutcome{};
    }
    UsbOutcome ResetPipe(uint8_t) override { return {}; }
    void AbortPipe(uint8_t) override {}
    bool PortEnabled() override { return true; }
    UsbOutcome ResetPort() override { return {}; }
    void Suspend(bool) override {}

    std::mutex lock;
};

// An isochronous IN transfer on the pipe of endpoint 0x81: its URB of `packets` 64-byte packets,
// its buffer, and the event and status its request ends with.
struct IsoTransfer {
    IsoTransfer(ULONG packets, ULONG flags)
        : urb_bytes(GET_ISO_URB_SIZE(packets), 0), buffer(packets * 64, 0) {
        auto& t = iso();
        t.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
        t.Hdr.Length = static_cast<USHORT>(urb_bytes.size());
        t.PipeHandle = reinterpret_cast<PVOID>(0x5081);
        t.TransferFlags = USBD_TRANSFER_DIRECTION_IN | flags;
        t.TransferBuffer = buffer.data();
        t.TransferBufferLength = static_cast<ULONG>(buffer.size());
        t.NumberOfPackets = packets;
        for (ULONG i = 0; i < packets; ++i)
            t.IsoPacket[i].Offset = i * 64;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
    }
    PURB urb() { return reinterpret_cast<PURB>(urb_bytes.data()); }
    _URB_ISOCH_TRANSFER& iso() { return urb()->UrbIsochronousTransfer; }
    // Sends it as a driver does, without waiting.
    NTSTATUS Submit(PDEVICE_OBJECT pdo) {
        irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, pdo, nullptr, 0, nullptr,
                                            0, TRUE, &done, &io);
        IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb();
        return IoCallDriver(pdo, irp);
    }

    std::vector<uint8_t> urb_bytes, buffer;
    KEVENT done;
    IO_STATUS_BLOCK io{};
    PIRP irp = nullptr;
};

class UsbBusTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        device_ = std::make_shared<FakeDevice>();
    }
    void MakeBus() {
        bus_ = std::make_unique<kernel_host::UsbBusDevice>(device_, "SYSTEM\\Class\\0000",
                                                           "SYSTEM\\Enum\\USB\\0000");
    }
    void TearDown() override {
        bus_.reset();
        KernelTest::TearDown();
    }

    // Sends a URB the way a driver does and waits for it (bounded by the test's real time).
    NTSTATUS Send(PURB urb) {
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IO_STATUS_BLOCK io{};
        PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, bus_->Pdo(),
                                                 nullptr, 0, nullptr, 0, TRUE, &done, &io);
        IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
        NTSTATUS status = IoCallDriver(bus_->Pdo(), irp);
        if (status == STATUS_PENDING) {
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
            status = io.Status;
        }
        return status;
    }
    NTSTATUS AbortPipe() {
        URB abort{};
        abort.UrbHeader.Function = URB_FUNCTION_ABORT_PIPE;
        abort.UrbHeader.Length = sizeof(_URB_PIPE_REQUEST);
        abort.UrbPipeRequest.PipeHandle = reinterpret_cast<PVOID>(0x5081);
        return Send(&abort);
    }

    std::shared_ptr<FakeDevice> device_;
    std::unique_ptr<kernel_host::UsbBusDevice> bus_;
};

TEST_F(UsbBusTest, VendorRequestsReachTheDeviceAndStallsFail) {
    MakeBus();
    URB urb{};
    uint8_t reply[3] = {};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE,
                          sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, 0, 0x8C, 1, 0, reply,
                          nullptr, 3, nullptr);
    ASSERT_EQ(STATUS_SUCCESS, Send(&urb));
    EXPECT_EQ(3u, urb.UrbControlVendorClassRequest.TransferBufferLength);
    EXPECT_EQ(0x8C, reply[0]);
    EXPECT_EQ(0x8E, reply[2]);
    ASSERT_EQ(1u, device_->setups.size());
    EXPECT_EQ(0xC0, device_->setups[0].request_type);
    EXPECT_EQ(1, device_->setups[0].value);

    device_->control_answer = USBD_STATUS_STALL_PID;
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE,
                          sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), 0, 0, 0xA0, 23, 0xB016,
                          nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(STATUS_UNSUCCESSFUL, Send(&urb));
    EXPECT_EQ(USBD_STATUS_STALL_PID, urb.UrbHeader.Status);
    EXPECT_EQ(0x40, device_->setups[1].request_type);
}

TEST_F(UsbBusTest, AHeldRequestStaysPendingUntilCancelled) {
    MakeBus();
    device_->hold_control = true;
    URB urb{};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE,
                          sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), 0, 0, 0xA0, 1, 0xB003,
                          nullptr, nullptr, 0, nullptr);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK io{};
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, bus_->Pdo(), nullptr, 0,
                                             nullptr, 0, TRUE, &done, &io);
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &urb;
    ASSERT_EQ(STATUS_PENDING, IoCallDriver(bus_->Pdo(), irp));
    EXPECT_EQ(1, bus_->PendingRequests());
    // The caller's one-second time-out, on the virtual clock.
    LARGE_INTEGER timeout;
    timeout.QuadPart = -10'000'000;
    std::atomic<NTSTATUS> waited{-1};
    std::thread caller(
        [&] { waited = KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout); });
    ASSERT_TRUE(kernel_host::WaitForTimedWaiters(1));
    kernel_host::AdvanceClockMs(1000);
    caller.join();
    EXPECT_EQ(STATUS_TIMEOUT, waited);
    EXPECT_TRUE(IoCancelIrp(irp));
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    EXPECT_EQ(STATUS_CANCELLED, io.Status);
    EXPECT_EQ(USBD_STATUS_CANCELED, urb.UrbHeader.Status);
    EXPECT_EQ(0, bus_->PendingRequests());
}

TEST_F(UsbBusTest, ConfigurationAndAlternateSettingDescribeThePipes) {
    MakeBus();
    std::vector<uint8_t> config(64);
    URB get{};
    UsbBuildGetDescriptorRequest(&get, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST),
                                 USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, config.data(), nullptr,
                                 64, nullptr);
    ASSERT_EQ(STATUS_SUCCESS, Send(&get));
    EXPECT_EQ(41u, get.UrbControlDescriptorRequest.TransferBufferLength);
    auto* cd = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config.data());
    PUSB_INTERFACE_DESCRIPTOR id = USBD_ParseConfigurationDescriptorEx(cd, cd, 0, 1, -1, -1, -1);
    ASSERT_NE(nullptr, id);
    EXPECT_EQ(2, id->bNumEndpoints);

    USBD_INTERFACE_LIST_ENTRY list[2] = {{id, nullptr}, {nullptr, nullptr}};
    PURB select = USBD_CreateConfigurationRequestEx(cd, list);
    ASSERT_NE(nullptr, select);
    ASSERT_EQ(STATUS_SUCCESS, Send(select));
    PUSBD_INTERFACE_INFORMATION info = list[0].Interface;
    ASSERT_EQ(2u, info->NumberOfPipes);
    EXPECT_EQ(UsbdPipeTypeIsochronous, info->Pipes[0].PipeType);
    EXPECT_EQ(0x81, info->Pipes[0].EndpointAddress);
    EXPECT_EQ(64, info->Pipes[0].MaximumPacketSize);
    EXPECT_EQ(UsbdPipeTypeBulk, info->Pipes[1].PipeType);
    EXPECT_EQ(1, device_->selected_alternate);
    ExFreePool(select);
}

TEST_F(UsbBusTest, IsochronousTransfersRunOnConsecutiveFramesOfTheClock) {
    for (bool high_speed : {false, true}) {
        SCOPED_TRACE(high_speed ? "high speed" : "full speed");
        device_->high_speed = high_speed;
        MakeBus();
        const ULONG packets = high_speed ? 256 : 32;
        const int64_t frame = high_speed ? 1250 : 10000; // 100 ns
        IsoTransfer t[2] = {{packets, USBD_START_ISO_TRANSFER_ASAP},
                            {packets, USBD_START_ISO_TRANSFER_ASAP}};
        for (auto& x : t)
            ASSERT_EQ(STATUS_PENDING, x.Submit(bus_->Pdo()));
        ULONG first = t[0].urb()->UrbIsochronousTransfer.StartFrame;
        EXPECT_EQ(bus_->FrameNumber() + 1, first);
        EXPECT_EQ(first + packets, t[1].urb()->UrbIsochronousTransfer.StartFrame);

        // Nothing completes before the first transfer's last frame has passed.
        kernel_host::AdvanceClock(frame * packets);
        kernel_host::WaitUntilIdle();
        EXPECT_EQ(2, bus_->PendingRequests());
        kernel_host::AdvanceClock(frame * 2);
        KeWaitForSingleObject(&t[0].done, Executive, KernelMode, FALSE, nullptr);
        EXPECT_EQ(1, bus_->PendingRequests());
        kernel_host::AdvanceClock(frame * packets);
        KeWaitForSingleObject(&t[1].done, Executive, KernelMode, FALSE, nullptr);
        EXPECT_EQ(DISPATCH_LEVEL, device_->iso_irql);

        for (int k = 0; k < 2; ++k) {
            auto& iso = t[k].urb()->UrbIsochronousTransfer;
            EXPECT_EQ(STATUS_SUCCESS, t[k].io.Status);
            ULONG errors = 0;
            for (ULONG i = 0; i < packets; ++i) {
                ULONG frame_number;
                std::memcpy(&frame_number, t[k].buffer.data() + i * 64, 4);
                ULONG expected_frame = iso.StartFrame + i;
                EXPECT_EQ(expected_frame, frame_number);
                bool bad = expected_frame % 7 == 0;
                EXPECT_EQ(bad ? USBD_STATUS_CRC : USBD_STATUS_SUCCESS, iso.IsoPacket[i].Status);
                EXPECT_EQ(bad ? 0u : 4u, iso.IsoPacket[i].Length);
                errors += bad;
            }
            EXPECT_EQ(errors, iso.ErrorCount);
        }
        bus_.reset();
    }
}

TEST_F(UsbBusTest, AbortingAPipeCancelsItsTransfers) {
    MakeBus();
    IsoTransfer t(32, 0);
    t.iso().StartFrame = bus_->FrameNumber() + 10;
    ASSERT_EQ(STATUS_PENDING, t.Submit(bus_->Pdo()));

    EXPECT_EQ(STATUS_SUCCESS, AbortPipe());
    KeWaitForSingleObject(&t.done, Executive, KernelMode, FALSE, nullptr);
    EXPECT_EQ(STATUS_CANCELLED, t.io.Status);
    kernel_host::AdvanceClockMs(100); // the cancelled timer fires nothing
    EXPECT_EQ(0, bus_->PendingRequests());

    // A start frame in the past is refused.
    t.iso().StartFrame = bus_->FrameNumber() - 1;
    EXPECT_EQ(STATUS_UNSUCCESSFUL, Send(t.urb()));
    EXPECT_EQ(USBD_STATUS_BAD_START_FRAME, t.iso().Hdr.Status);
}

// A cancellation or an abort that comes while a transfer's packets are being filled waits for
// them: the transfer ends once, and its record is freed.
TEST_F(UsbBusTest, ACancellationWhileThePacketsAreFilledEndsTheTransferOnce) {
    struct Case {
        const char* name;
        bool held, abort;
        NTSTATUS expected;
    };
    const Case cases[] = {
        {"cancelled", false, false, STATUS_CANCELLED},
        {"aborted", false, true, STATUS_CANCELLED},
        {"never answered, cancelled", true, false, STATUS_CANCELLED},
        {"never answered, aborted", true, true, STATUS_CANCELLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device_ = std::make_shared<FakeDevice>();
        std::promise<void> release;
        device_->gate = release.get_future().share();
        device_->hold_iso = c.held;
        MakeBus();
        IsoTransfer t(32, USBD_START_ISO_TRANSFER_ASAP);
        ASSERT_EQ(STATUS_PENDING, t.Submit(bus_->Pdo()));

        // The clock moves on another thread: it waits for the transfer's DPC, held at the gate.
        std::thread clock([] { kernel_host::AdvanceClockMs(100); });
        device_->entered.get_future().wait();
        // The abort returns once the transfer has ended: it waits meanwhile.
        std::thread aborter;
        if (c.abort) {
            aborter = std::thread([this] { EXPECT_EQ(STATUS_SUCCESS, AbortPipe()); });
            ASSERT_TRUE(kernel_host::WaitForTimedWaiters(1));
        } else {
            EXPECT_TRUE(IoCancelIrp(t.irp));
        }
        EXPECT_EQ(0, KeReadStateEvent(&t.done)) << "ended while its packets were written";
        release.set_value();
        clock.join();
        if (aborter.joinable())
            aborter.join();
        KeWaitForSingleObject(&t.done, Executive, KernelMode, FALSE, nullptr);
        EXPECT_EQ(c.expected, t.io.Status);
        EXPECT_EQ(0, bus_->PendingRequests());
        bus_.reset();
        kernel_host::WaitUntilIdle();
        EXPECT_TRUE(kernel_host::PoolBlocksSince(pool_mark_).empty())
            << kernel_host::DescribeBlocks(kernel_host::PoolBlocksSince(pool_mark_));
    }
}

TEST(LibusbBackendTest, NoCameraMeansNoDevice) {
    std::string error;
    auto device = OpenLibusbDevice(0x0518, 0xFFF1, &error);
    EXPECT_EQ(nullptr, device);
    EXPECT_FALSE(error.empty());
}

} // namespace
