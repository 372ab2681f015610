// The framework under the stream class host, with the test camera and the simulated chip behind
// a recording USB bus; the clock is virtual and only the test moves it.
#pragma once

#include "fake_camera.h"
#include "framework/usbcam_internal.h"

#include "platform/registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <list>
#include <thread>

namespace framework_test {

using kernel_host::ReadResult;
using usbkm518_sim::Config;
using usbkm518_sim::PipeLayout;

constexpr ULONG kFrameBytes = 16 + 160 * 120 * 2; // header and YUY2 pixels

inline bool WaitFor(const std::function<bool()>& done, int real_ms = 5000) {
    for (int i = 0; i < real_ms; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Reads a test queues, with their buffers and results in queue order.
struct Reads {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<ReadResult> results;
    std::vector<bool> done;
    std::vector<int> ids;
    std::vector<int> order;

    int Queue(kernel_host::StreamPin& pin, ULONG size) {
        int index;
        {
            std::lock_guard<std::mutex> guard(lock);
            index = static_cast<int>(buffers.size());
            buffers.emplace_back(size, 0);
            results.emplace_back();
            done.push_back(false);
            ids.push_back(0);
        }
        uint8_t* data = buffers[index].data();
        int id = pin.QueueRead(data, size, [this, index](const ReadResult& r) {
            std::lock_guard<std::mutex> guard(lock);
            results[index] = r;
            done[index] = true;
            order.push_back(index);
        });
        std::lock_guard<std::mutex> guard(lock);
        ids[index] = id;
        return index;
    }
    int Done() {
        std::lock_guard<std::mutex> guard(lock);
        int n = 0;
        for (bool d : done)
            n += d;
        return n;
    }
    ReadResult Result(int i) {
        std::lock_guard<std::mutex> guard(lock);
        return results[i];
    }
    // The reads in the order they completed: the completions add to it on the driver's threads.
    int Order(size_t k) {
        std::lock_guard<std::mutex> guard(lock);
        return order[k];
    }
    size_t Finished() {
        std::lock_guard<std::mutex> guard(lock);
        return order.size();
    }
};

class FrameworkTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        test_camera::Current() = test_camera::Settings();
        test_camera::ClearLog();
    }
    void TearDown() override {
        pins_.clear();
        if (adapter_)
            adapter_->Remove();
        reads_.clear();
        if (adapter_)
            adapter_->Remove();
        adapter_.reset();
        driver_.reset();
        bus_.reset();
        recorder_.reset();
        sim_.reset();
        kernel_host::AdvanceClockOnWaits(false);
        KernelTest::TearDown();
    }

    NTSTATUS Start(Config config = Config()) {
        sim_ = std::make_shared<usbkm518_sim::SimulatedCamera>(config);
        sim_->SetPicture(usbkm518_sim::TestPattern(160, 120));
        // Uncompressed 160 x 120 frames: 16 header bytes and YUY2, each beginning FF D8.
        sim_->SetChipRegister(0xB016, 1);
        sim_->SetChipRegister(0xB602, 160);
        sim_->SetChipRegister(0xB603, 0);
        sim_->SetChipRegister(0xB604, 120);
        sim_->SetChipRegister(0xB605, 0);
        recorder_ = std::make_shared<test_camera::RecordingBackend>(sim_);
        bus_ = std::make_unique<kernel_host::UsbBusDevice>(recorder_, "SYSTEM\\Class\\0000",
                                                           "SYSTEM\\Enum\\USB\\0000");
        std::string error;
        driver_ = kernel_host::KernelDriver::FromEntry(entry_, &error);
        EXPECT_NE(nullptr, driver_) << error;
        adapter_ = std::make_unique<kernel_host::StreamAdapter>(*driver_, bus_->Pdo());
        return adapter_->Start();
    }

    kernel_host::StreamPin* Open(ULONG pin, bool clock = true,
                                 KS_DATAFORMAT_VIDEOINFOHEADER format = test_camera::Format()) {
        NTSTATUS status;
        auto p = adapter_->OpenPin(pin, &format, sizeof format, clock, &status);
        EXPECT_EQ(STATUS_SUCCESS, status);
        if (!p)
            return nullptr;
        pins_.push_back(std::move(p));
        return pins_.back().get();
    }

    // Moves the virtual clock in 1 ms steps, so transfers complete and resubmit in their order.
    void Run(int ms) {
        for (int i = 0; i < ms; ++i)
            kernel_host::AdvanceClockMs(1);
    }

    // Moves the clock until `done` holds. The frame thread works in real time: the clock waits
    // while it has frames it was handed and not yet finished, so that a slow machine (a
    // sanitizer's) sees the same frames in the same virtual time as a fast one. The wait is
    // short, as the thread may itself be waiting on the clock (a sensor's settling time).
    bool RunUntil(const std::function<bool()>& done, int virtual_ms = 2000) {
        for (int i = 0; i < virtual_ms; ++i) {
            if (done())
                return true;
            kernel_host::AdvanceClockMs(1);
            if (!WaitFor([&] { return FramesQueued() == 0; }, 20))
                continue;
            if (i % 8 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return WaitFor(done, 1000);
    }

    // Finished frames waiting for the framework's frame thread.
    int FramesQueued() {
        if (!adapter_ || !adapter_->DeviceExtension())
            return 0;
        UsbCamDevice* d = DeviceOf(adapter_->DeviceExtension());
        if (d->signature != kDeviceSignature)
            return 0;
        int n = 0;
        KIRQL irql;
        KeAcquireSpinLock(&d->frame_lock, &irql);
        for (PLIST_ENTRY e = d->frame_queue.Flink; e && e != &d->frame_queue; e = e->Flink)
            ++n;
        KeReleaseSpinLock(&d->frame_lock, irql);
        return n;
    }

    // The framework's interface, asked for as another driver asks: a PnP query-interface sent
    // to the top of the device's stack.
    NTSTATUS QueryInterface(const GUID& type, USHORT size, USHORT version,
                            USBCAM_INTERFACE* answer) {
        PDEVICE_OBJECT top = IoGetAttachedDeviceReference(bus_->Pdo());
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IO_STATUS_BLOCK io{};
        PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, top, nullptr, 0, nullptr, &done, &io);
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MinorFunction = IRP_MN_QUERY_INTERFACE;
        next->Parameters.QueryInterface.InterfaceType = &type;
        next->Parameters.QueryInterface.Size = size;
        next->Parameters.QueryInterface.Version = version;
        next->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(answer);
        if (IoCallDriver(top, irp) == STATUS_PENDING)
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        ObDereferenceObject(top);
        return io.Status;
    }

    // The camera context the framework hands its camera.
    PVOID Camera() { return UsbCamCameraContext(adapter_->DeviceExtension()); }

    // The driver under test: the framework's small test camera unless a test says otherwise.
    NTSTATUS (*entry_)(PDRIVER_OBJECT, PUNICODE_STRING) = test_camera::DriverEntry;
    std::shared_ptr<usbkm518_sim::SimulatedCamera> sim_;
    std::shared_ptr<test_camera::RecordingBackend> recorder_;
    std::unique_ptr<kernel_host::UsbBusDevice> bus_;
    std::unique_ptr<kernel_host::KernelDriver> driver_;
    std::unique_ptr<kernel_host::StreamAdapter> adapter_;
    std::vector<std::unique_ptr<kernel_host::StreamPin>> pins_;
    // Kept until the pins are closed, which completes what is still queued.
    std::list<Reads> reads_;
    Reads& MakeReads() { return reads_.emplace_back(); }
};

} // namespace framework_test
