#include "framework_fixture.h"

#include <atomic>
#include <memory>
#include <thread>

namespace {

using namespace framework_test;
using kernel_host::ReadResult;
using usbkm518_sim::Config;
using usbkm518_sim::PipeLayout;

TEST_F(FrameworkTest, PipesAreChosenFromTheCamerasPairs) {
    struct Case {
        const char* why;
        PipeLayout layout;
        std::vector<USBCAM_PIPE_CONFIG> pipes;
        NTSTATUS status;
        ULONG streams;
    };
    const Case cases[] = {
        {"a shared pipe counts two streams",
         PipeLayout::Isochronous,
         {{0, 8}, {3, 2}, {0, 4}},
         STATUS_SUCCESS,
         2},
        {"a pipe of one stream",
         PipeLayout::Isochronous,
         {{0, 8}, {1, 1}, {0, 4}},
         STATUS_SUCCESS,
         1},
        {"bulk data pipe", PipeLayout::Bulk, {{0, 8}, {3, 2}, {0, 4}}, STATUS_SUCCESS, 2},
        {"flag 8 is skipped",
         PipeLayout::Isochronous,
         {{0, 8}, {3, 2 | 8}, {0, 4}},
         STATUS_INVALID_PARAMETER,
         0},
        {"no data pipe",
         PipeLayout::Isochronous,
         {{0, 8}, {0, 4}, {0, 4}},
         STATUS_INVALID_PARAMETER,
         0},
        {"over two streams",
         PipeLayout::FourPipes,
         {{0, 8}, {3, 2}, {0, 4}, {3, 2}},
         STATUS_INVALID_PARAMETER,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test_camera::ClearLog();
        test_camera::Current().pipes = c.pipes;
        Config config;
        config.pipes = c.layout;
        NTSTATUS status = Start(config);
        EXPECT_EQ(c.status, status);
        auto log = test_camera::Log();
        if (NT_SUCCESS(status)) {
            EXPECT_EQ(c.streams, adapter_->StreamHeader()->NumberOfStreams);
            EXPECT_EQ(std::vector<std::string>(
                          {"Configure " + std::to_string(c.pipes.size()), "Initialize"}),
                      log);
            // The bus-speed question follows Configure.
            auto trace = sim_->Trace();
            ASSERT_FALSE(trace.empty());
            EXPECT_EQ(0xAC, trace[0].request);
            EXPECT_TRUE(trace[0].device_to_host);
            // The device interface's link is kept in the device's key.
            HANDLE key = nullptr;
            ASSERT_EQ(STATUS_SUCCESS,
                      IoOpenDeviceRegistryKey(bus_->Pdo(), PLUGPLAY_REGKEY_DEVICE, KEY_READ, &key));
            UNICODE_STRING name;
            RtlInitUnicodeString(&name, u"CreateFileName");
            ULONG needed = 0;
            alignas(8) uint8_t info[512];
            EXPECT_EQ(STATUS_SUCCESS, ZwQueryValueKey(key, &name, KeyValuePartialInformation, info,
                                                      sizeof info, &needed));
            EXPECT_EQ(ULONG{REG_SZ}, reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(info)->Type);
            ZwClose(key);
        } else {
            ASSERT_FALSE(log.empty());
            EXPECT_EQ("Configure none", log.back()) << "the camera frees its copy";
        }
        adapter_->Remove();
        adapter_.reset();
        // Every block of a failed start is given back.
        EXPECT_TRUE(kernel_host::PoolBlocksSince(pool_mark_).empty())
            << kernel_host::DescribeBlocks(kernel_host::PoolBlocksSince(pool_mark_));
    }
}

TEST_F(FrameworkTest, ReadsAreAnsweredByStateAndBufferSize) {
    ASSERT_EQ(STATUS_SUCCESS, Start());
    kernel_host::StreamPin* pin = Open(0);
    ASSERT_NE(nullptr, pin);
    Reads& reads = MakeReads();
    reads.Queue(*pin, kFrameBytes);
    ASSERT_EQ(1, reads.Done()) << "a stopped stream answers at once";
    EXPECT_EQ(STATUS_SUCCESS, reads.Result(0).status);
    EXPECT_EQ(0u, reads.Result(0).data_used);

    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_PAUSE));
    KSSTATE state;
    EXPECT_EQ(STATUS_NO_DATA_DETECTED, pin->GetState(&state));
    EXPECT_EQ(KSSTATE_PAUSE, state);
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
    EXPECT_EQ(STATUS_SUCCESS, pin->GetState(&state));
    reads.Queue(*pin, 160 * 120 * 2 - 1);
    ASSERT_EQ(2, reads.Done());
    EXPECT_EQ(STATUS_INSUFFICIENT_RESOURCES, reads.Result(1).status);

    // A read that waits long without a frame is never timed out while the device answers.
    sim_->HoldIsochronous(true);
    reads.Queue(*pin, kFrameBytes);
    EXPECT_EQ(9u, pin->ReadTimeout(reads.ids[2]));
    kernel_host::AdvanceClockMs(30'000);
    EXPECT_EQ(2, reads.Done());
    EXPECT_EQ(1, pin->PendingReads());
    sim_->HoldIsochronous(false);
    EXPECT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_STOP));
    ASSERT_TRUE(WaitFor([&] { return reads.Done() == 3; }));
    EXPECT_EQ(STATUS_CANCELLED, reads.Result(2).status) << "stopping ends the queued reads";
}

TEST_F(FrameworkTest, FramesFillTheReadsInOrderWithStampsAndCounts) {
    ASSERT_EQ(STATUS_SUCCESS, Start());
    kernel_host::StreamPin* pin = Open(0);
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_PAUSE));
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
    Reads& reads = MakeReads();
    for (int i = 0; i < 4; ++i)
        reads.Queue(*pin, kFrameBytes + 100);
    ASSERT_TRUE(RunUntil([&] { return reads.Done() == 4; }));
    LONGLONG previous = -1;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ReadResult r = reads.Result(i);
        EXPECT_EQ(i, reads.Order(i));
        EXPECT_EQ(STATUS_SUCCESS, r.status);
        EXPECT_EQ(kFrameBytes, r.data_used);
        EXPECT_EQ(0xFF, reads.buffers[i][0]);
        EXPECT_EQ(0xD8, reads.buffers[i][1]);
        EXPECT_EQ(333333, r.duration);
        EXPECT_EQ(0x110u, r.options & 0x110u) << "times valid with a clock";
        EXPECT_GT(r.presentation_time, previous) << "never backwards, never repeated";
        previous = r.presentation_time;
        EXPECT_GE(r.frame_info.PictureNumber, i + 1);
        EXPECT_GE(r.frame_info.DropCount, 0);
        // Frames the camera sent without a read waiting count as well, so the picture number
        // is at least the clock's frame number.
        EXPECT_GE(r.frame_info.PictureNumber, r.presentation_time / 333333);
    }
    // The dropped-frames property reports the same counts.
    KSPROPERTY_DROPPEDFRAMES_CURRENT_S property{};
    property.Property = {PROPSETID_VIDCAP_DROPPEDFRAMES, 0, KSPROPERTY_TYPE_GET};
    KSPROPERTY_DROPPEDFRAMES_CURRENT_S frames{};
    ULONG returned = 0;
    ASSERT_EQ(STATUS_SUCCESS, pin->Property(false, PROPSETID_VIDCAP_DROPPEDFRAMES, 0, &property,
                                            sizeof property, &frames, sizeof frames, &returned));
    EXPECT_EQ(48u, returned);
    EXPECT_EQ(reads.Result(3).frame_info.PictureNumber, frames.PictureNumber);
    EXPECT_EQ(160u * 120u * 2u, frames.AverageFrameSize);
    KSPROPERTY framing_property{KSPROPSETID_Connection, 1, KSPROPERTY_TYPE_GET};
    KSALLOCATOR_FRAMING framing{};
    ASSERT_EQ(STATUS_SUCCESS,
              pin->Property(false, KSPROPSETID_Connection, 1, &framing_property,
                            sizeof framing_property, &framing, sizeof framing, &returned));
    EXPECT_EQ(0x80000003u, framing.OptionsFlags);
    EXPECT_EQ(5u, framing.Frames);
    EXPECT_EQ(160u * 120u * 2u, framing.FrameSize);
}

TEST_F(FrameworkTest, RawFramesCanFillTheReadersOwnBuffer) {
    test_camera::Current().control_flags |= USBCAM_RAW_CAPTURE_IN_READER;
    test_camera::Current().raw_size = 40'000;
    ASSERT_EQ(STATUS_SUCCESS, Start());
    kernel_host::StreamPin* pin = Open(0);
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
    Reads& reads = MakeReads();
    reads.Queue(*pin, kFrameBytes); // holds the image, not the raw frame
    ASSERT_EQ(1, reads.Done());
    EXPECT_EQ(STATUS_INSUFFICIENT_RESOURCES, reads.Result(0).status);
    reads.Queue(*pin, 40'000);
    ASSERT_TRUE(RunUntil([&] { return reads.Done() == 2; }));
    EXPECT_EQ(kFrameBytes, reads.Result(1).data_used);
    EXPECT_EQ(0xFF, reads.buffers[1][0]);
    EXPECT_EQ(0xD8, reads.buffers[1][1]);
}

TEST_F(FrameworkTest, TheCamerasPreFilterSeesStreamRequestsFirst) {
    for (bool filter : {false, true}) {
        SCOPED_TRACE(filter);
        test_camera::Current().filter_proposals = filter;
        ASSERT_EQ(STATUS_SUCCESS, Start());
        kernel_host::StreamPin* pin = Open(0);
        KS_DATAFORMAT_VIDEOINFOHEADER format = test_camera::Format();
        EXPECT_EQ(filter ? STATUS_NO_MATCH : STATUS_NOT_IMPLEMENTED,
                  pin->ProposeFormat(&format, sizeof format));
        // What the filter leaves goes on to the framework.
        EXPECT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_PAUSE));
        pins_.clear();
        adapter_->Remove();
        adapter_.reset();
    }
}

TEST_F(FrameworkTest, AClockGoingBackwardsGivesThePreviousTimePlusAFrame) {
    ASSERT_EQ(STATUS_SUCCESS, Start());
    kernel_host::StreamPin* pin = Open(0);
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
    Reads& reads = MakeReads();
    reads.Queue(*pin, kFrameBytes);
    ASSERT_TRUE(RunUntil([&] { return reads.Done() == 1; }));
    const LONGLONG first = reads.Result(0).presentation_time;
    ASSERT_GT(first, 0);
    pin->MoveClock(-10'000'000);
    reads.Queue(*pin, kFrameBytes);
    ASSERT_TRUE(RunUntil([&] { return reads.Done() == 2; }));
    ReadResult second = reads.Result(1);
    EXPECT_EQ(first + 333333, second.presentation_time);
    // The picture number follows the stamped time when frames were missed, else the count.
    EXPECT_GE(second.frame_info.PictureNumber, second.presentation_time / 333333);
    EXPECT_GE(second.frame_info.DropCount, 0);
}

TEST_F(FrameworkTest, WithoutAClockTimesAreZeroAndNotValid) {
    ASSERT_EQ(STATUS_SUCCESS, Start());
    // A format without a frame interval must not break the picture count either.
    kernel_host::StreamPin* pin = Open(0, false, test_camera::Format(0));
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
    Reads& reads = MakeReads();
    reads.Queue(*pin, kFrameBytes);
    ASSERT_TRUE(RunUntil([&] { return reads.Done() == 1; }));
    EXPECT_EQ(0, reads.Result(0).presentation_time);
    EXPECT_EQ(0u, reads.Result(0).options & 0x110u);
    pins_.clear();

    kernel_host::StreamPin* clocked = Open(0, true, test_camera::Format(0));
    ASSERT_EQ(STATUS_SUCCESS, clocked->SetState(KSSTATE_RUN));
    Reads& more = MakeReads();
    more.Queue(*clocked, kFrameBytes);
    more.Queue(*clocked, kFrameBytes);
    ASSERT_TRUE(RunUntil([&] { return more.Done() == 2; }));
    EXPECT_GT(more.Result(1).presentation_time, more.Result(0).presentation_time);
}

TEST_F(FrameworkTest, CancelReachesTheReadBeingFilledAndQueuedOnes) {
    ASSERT_EQ(STATUS_SUCCESS, Start());
    kernel_host::StreamPin* pin = Open(0);
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
    Reads& reads = MakeReads();
    reads.Queue(*pin, kFrameBytes);
    reads.Queue(*pin, kFrameBytes);
    // One transfer: the first frame has begun in the first read, the next not yet.
    Run(36);
    ASSERT_EQ(1, test_camera::FramesStarted());
    EXPECT_EQ(0, reads.Done());
    EXPECT_TRUE(pin->CancelRead(reads.ids[0]));
    EXPECT_TRUE(pin->CancelRead(reads.ids[1]));
    ASSERT_EQ(2, reads.Done());
    EXPECT_EQ(STATUS_CANCELLED, reads.Result(0).status);
    EXPECT_EQ(STATUS_CANCELLED, reads.Result(1).status);
    EXPECT_EQ(0u, reads.Result(0).data_used);
    // The stream goes on with the next read.
    reads.Queue(*pin, kFrameBytes);
    ASSERT_TRUE(RunUntil([&] { return reads.Done() == 3; }));
    EXPECT_EQ(STATUS_SUCCESS, reads.Result(2).status);
}

TEST_F(FrameworkTest, AfterSurpriseRemovalReadsAreCancelled) {
    ASSERT_EQ(STATUS_SUCCESS, Start());
    kernel_host::StreamPin* pin = Open(0);
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
    Reads& reads = MakeReads();
    reads.Queue(*pin, kFrameBytes);
    ASSERT_EQ(STATUS_SUCCESS, adapter_->SendCommand(SRB_SURPRISE_REMOVAL));
    ASSERT_TRUE(WaitFor([&] { return reads.Done() == 1; }));
    EXPECT_EQ(STATUS_CANCELLED, reads.Result(0).status);
    reads.Queue(*pin, kFrameBytes);
    ASSERT_EQ(2, reads.Done());
    EXPECT_EQ(STATUS_CANCELLED, reads.Result(1).status);
    // The device is gone: nothing more goes to it, and removal releases the camera.
    sim_->ClearTrace();
    pins_.clear();
    adapter_->Remove();
    auto log = test_camera::Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("UnInitialize", log.back());
    EXPECT_TRUE(sim_->Trace().empty());
}

TEST_F(FrameworkTest, AnOpenThePoolRefusesFailsWithEverythingGivenBack) {
    ASSERT_EQ(STATUS_SUCCESS, Start());
    KS_DATAFORMAT_VIDEOINFOHEADER format = test_camera::Format();
    int failures = 0;
    for (int nth = 1; nth <= 8; ++nth) {
        SCOPED_TRACE(nth);
        test_camera::ClearLog();
        kernel_host::FailPoolAllocation(nth, kUsbCamPoolTag);
        NTSTATUS status;
        auto pin = adapter_->OpenPin(0, &format, sizeof format, true, &status);
        kernel_host::FailPoolAllocation(0);
        if (!pin) {
            ++failures;
            EXPECT_EQ(STATUS_INSUFFICIENT_RESOURCES, status);
            auto log = test_camera::Log();
            // Bandwidth the camera had allocated is given back.
            if (std::find(log.begin(), log.end(), "StartCapture 0") != log.end()) {
                EXPECT_EQ("FreeBandwidth 0", log.back());
            }
        }
    }
    EXPECT_GE(failures, 4) << "the format copy, two transfer records' URBs and buffers";
    // Afterwards the pin opens and streams.
    kernel_host::StreamPin* pin = Open(0);
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
    Reads& reads = MakeReads();
    reads.Queue(*pin, kFrameBytes);
    ASSERT_TRUE(RunUntil([&] { return reads.Done() == 1; }));
    EXPECT_EQ(kFrameBytes, reads.Result(0).data_used);
}

TEST_F(FrameworkTest, IsochronousTransfersStartAheadAndFollowEachOther) {
    struct Case {
        bool high_speed;
        ULONG packets;
    };
    for (Case c : {Case{true, 256}, Case{false, 32}}) {
        SCOPED_TRACE(c.packets);
        Config config;
        config.high_speed = c.high_speed;
        ASSERT_EQ(STATUS_SUCCESS, Start(config));
        kernel_host::StreamPin* pin = Open(0);
        ULONG now = bus_->FrameNumber();
        ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
        // Two transfers in flight, each a data and a sync request.
        EXPECT_EQ(4, bus_->PendingRequests());
        // The first transfer completes; its resubmission waits 2 ms.
        int steps = 0;
        while (bus_->PendingRequests() == 4 && steps++ < 100'000)
            kernel_host::AdvanceClock(1000); // 0.1 ms
        EXPECT_EQ(2, bus_->PendingRequests());
        kernel_host::AdvanceClock(19'000);
        EXPECT_EQ(2, bus_->PendingRequests()) << "1.9 ms later";
        kernel_host::AdvanceClock(1000);
        EXPECT_EQ(4, bus_->PendingRequests()) << "2 ms later";
        ULONG per_ms = c.high_speed ? 8 : 1;
        Run(static_cast<int>(3 * c.packets / per_ms + 10));
        auto frames = recorder_->IsoFrames();
        ASSERT_GE(frames.size(), 3 * c.packets);
        EXPECT_EQ(now + 10, frames[0]);
        EXPECT_EQ(now + 10 + c.packets, frames[c.packets]) << "the second transfer follows";
        // Resubmitted as soon as possible: the third follows the second without a gap.
        EXPECT_EQ(now + 10 + 2 * c.packets, frames[2 * c.packets]);
        for (size_t i = 1; i < frames.size(); ++i)
            ASSERT_EQ(frames[i - 1] + 1, frames[i]) << i;
        // The sync pipe runs over the same frames.
        auto sync = recorder_->SyncFrames();
        ASSERT_GE(sync.size(), 2 * c.packets);
        EXPECT_EQ(now + 10, sync[0]);
        EXPECT_EQ(now + 10 + c.packets, sync[c.packets]);
        pins_.clear();
        adapter_->Remove();
        adapter_.reset();
    }
}

TEST_F(FrameworkTest, ATransferErrorRestartsThePipesWithoutFailingReads) {
    ASSERT_EQ(STATUS_SUCCESS, Start());
    kernel_host::StreamPin* pin = Open(0);
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
    Reads& reads = MakeReads();
    for (int i = 0; i < 3; ++i)
        reads.Queue(*pin, kFrameBytes);
    Run(10);
    test_camera::ClearLog();
    recorder_->ClearRecords();
    sim_->FailNextPackets(2 * 256); // every packet of the next transfer, data and sync
    auto has = [](const std::vector<std::string>& list, const std::string& text) {
        return std::find(list.begin(), list.end(), text) != list.end();
    };
    ASSERT_TRUE(RunUntil([&] { return has(test_camera::Log(), "StartCapture 0"); }));
    auto pipes = recorder_->PipeRequests();
    auto abort = std::find(pipes.begin(), pipes.end(), "abort 129");
    ASSERT_NE(pipes.end(), abort);
    EXPECT_NE(pipes.end(), std::find(abort, pipes.end(), "reset 129")) << "reset after abort";
    auto log = test_camera::Log();
    auto stop = std::find(log.begin(), log.end(), "StopCapture 0");
    ASSERT_NE(log.end(), stop);
    ASSERT_NE(log.end(), stop + 1);
    EXPECT_EQ("StartCapture 0", *(stop + 1));
    ASSERT_TRUE(RunUntil([&] { return reads.Done() == 3; }));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(STATUS_SUCCESS, reads.Result(i).status) << i;
}

TEST_F(FrameworkTest, PowerDownAndUpResumesARunningStream) {
    for (PipeLayout layout : {PipeLayout::Isochronous, PipeLayout::Bulk}) {
        SCOPED_TRACE(layout == PipeLayout::Bulk ? "bulk" : "isochronous");
        Config config;
        config.pipes = layout;
        ASSERT_EQ(STATUS_SUCCESS, Start(config));
        kernel_host::StreamPin* pin = Open(0);
        ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
        Reads& reads = MakeReads();
        reads.Queue(*pin, kFrameBytes);
        ASSERT_TRUE(RunUntil([&] { return reads.Done() == 1; }));
        EXPECT_EQ(STATUS_SUCCESS, reads.Result(0).status);
        EXPECT_EQ(kFrameBytes, reads.Result(0).data_used);

        ASSERT_EQ(STATUS_SUCCESS, adapter_->SetPowerState(PowerDeviceD3));
        int sent = sim_->FramesSent();
        reads.Queue(*pin, kFrameBytes);
        Run(200);
        EXPECT_EQ(sent, sim_->FramesSent()) << "nothing moves while powered down";
        EXPECT_EQ(1, reads.Done());
        ASSERT_EQ(STATUS_SUCCESS, adapter_->SetPowerState(PowerDeviceD0));
        ASSERT_TRUE(RunUntil([&] { return reads.Done() == 2; }));
        EXPECT_EQ(STATUS_SUCCESS, reads.Result(1).status);
        EXPECT_EQ(kFrameBytes, reads.Result(1).data_used);
        EXPECT_EQ(STATUS_INVALID_PARAMETER, adapter_->SetPowerState(PowerDeviceMaximum));
        pins_.clear();
        adapter_->Remove();
        adapter_.reset();
    }
}

TEST_F(FrameworkTest, OversizedPacketsAndShortRawBuffersAreNotCopied) {
    test_camera::Current().raw_size = 1000; // below one packet
    ASSERT_EQ(STATUS_SUCCESS, Start());
    kernel_host::StreamPin* pin = Open(0);
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
    recorder_->InflateNextPacket();
    Reads& reads = MakeReads();
    reads.Queue(*pin, kFrameBytes);
    ASSERT_TRUE(RunUntil([&] { return reads.Done() == 1; }));
    EXPECT_EQ(1, test_camera::ErrorPackets()) << "a packet longer than the pipe's maximum";
    EXPECT_EQ(STATUS_SUCCESS, reads.Result(0).status);
    EXPECT_EQ(0u, reads.Result(0).data_used) << "no packet fitted the raw buffer";
}

TEST_F(FrameworkTest, StillFramesGoToTheStillPinsReads) {
    ASSERT_EQ(STATUS_SUCCESS, Start());
    kernel_host::StreamPin* capture = Open(0);
    kernel_host::StreamPin* still = Open(1, false);
    ASSERT_NE(nullptr, still);
    ASSERT_EQ(STATUS_SUCCESS, capture->SetState(KSSTATE_RUN));
    ASSERT_EQ(STATUS_SUCCESS, still->SetState(KSSTATE_RUN));
    int stills = 0;
    ASSERT_EQ(STATUS_SUCCESS,
              adapter_->EnableDeviceEvent(KSEVENTSETID_VIDCAPTOSTI, 0, [&] { ++stills; }));
    Reads& video = MakeReads();
    Reads& pictures = MakeReads();
    video.Queue(*capture, kFrameBytes);
    pictures.Queue(*still, kFrameBytes);
    EXPECT_EQ(4100u, still->ReadTimeout(pictures.ids[0]));
    // The first frame start fills the capture read, the second asks for a still next.
    test_camera::Current().next_flags = {0, USBCAM_PACKET_STILL};
    ASSERT_TRUE(RunUntil([&] { return video.Done() == 1 && pictures.Done() == 1; }));
    EXPECT_EQ(kFrameBytes, pictures.Result(0).data_used);
    EXPECT_EQ(0, pictures.Result(0).presentation_time) << "still reads get no clock time";
    EXPECT_EQ(1, stills);
    auto log = test_camera::Log();
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(),
                                   "ProcessRawFrame 1 " + std::to_string(kFrameBytes) + " still"));
}

TEST_F(FrameworkTest, ClosingTheStillPinEndsItsReadInTheCaptureTransfer) {
    ASSERT_EQ(STATUS_SUCCESS, Start());
    kernel_host::StreamPin* capture = Open(0);
    kernel_host::StreamPin* still = Open(1, false);
    ASSERT_EQ(STATUS_SUCCESS, capture->SetState(KSSTATE_RUN));
    ASSERT_EQ(STATUS_SUCCESS, still->SetState(KSSTATE_RUN));
    Reads& pictures = MakeReads();
    pictures.Queue(*still, kFrameBytes);
    // The first frame start takes the still read into the capture pin's transfer.
    test_camera::Current().next_flags = {USBCAM_PACKET_STILL};
    Run(36);
    ASSERT_EQ(1, test_camera::FramesStarted());
    ASSERT_EQ(0, pictures.Done());
    ASSERT_EQ(STATUS_SUCCESS, still->Close());
    ASSERT_EQ(1, pictures.Done());
    EXPECT_EQ(STATUS_CANCELLED, pictures.Result(0).status);
    // The capture pin streams on.
    Reads& video = MakeReads();
    video.Queue(*capture, kFrameBytes);
    ASSERT_TRUE(RunUntil([&] { return video.Done() == 1; }));
    EXPECT_EQ(kFrameBytes, video.Result(0).data_used);
}

// The stream's timer fires while the DPC queue is held up, so its DPC waits behind another;
// the pin is closed and its memory given back meanwhile. Nothing of the stream may run after the
// close returned (under AddressSanitizer a DPC that did would read freed memory).
TEST_F(FrameworkTest, AClosedStreamRunsNoneOfItsQueuedDpcs) {
    ASSERT_EQ(STATUS_SUCCESS, Start());
    ASSERT_NE(nullptr, Open(0));
    std::unique_ptr<kernel_host::StreamPin> pin = std::move(pins_.back());
    pins_.pop_back();

    struct Blocker {
        KDPC dpc;
        std::atomic<bool> running{false};
        std::atomic<bool> release{false};
    } blocker;
    KeInitializeDpc(
        &blocker.dpc,
        [](PKDPC, PVOID context, PVOID, PVOID) {
            auto* b = static_cast<Blocker*>(context);
            b->running = true;
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!b->release && std::chrono::steady_clock::now() < give_up)
                std::this_thread::yield();
        },
        &blocker);
    KeInsertQueueDpc(&blocker.dpc, nullptr, nullptr);
    ASSERT_TRUE(WaitFor([&] { return blocker.running.load(); }));

    // The stream's timer (every 250 ms) fires on a clock thread; its DPC queues behind.
    const ULONGLONG opened = KeQueryInterruptTime();
    std::thread clock([] { kernel_host::AdvanceClockMs(300); });
    ASSERT_TRUE(WaitFor([&] { return KeQueryInterruptTime() >= opened + 2'500'000; }));

    std::atomic<bool> closed{false};
    NTSTATUS status = STATUS_PENDING;
    std::thread closer([&] {
        status = pin->Close();
        pin.reset(); // the stream's memory goes with the pin
        closed = true;
    });
    // A close that waits for the stream's DPCs waits for the blocker: it is let go either way.
    WaitFor([&] { return closed.load(); }, 300);
    blocker.release = true;
    closer.join();
    clock.join();
    kernel_host::WaitUntilIdle();
    EXPECT_EQ(STATUS_SUCCESS, status);
}

TEST_F(FrameworkTest, AStillPinSharingTheCapturePipeNeedsTheCapturePin) {
    test_camera::Current().control_flags = USBCAM_DEVICE_EVENTS | USBCAM_ASSOCIATED_STILL;
    ASSERT_EQ(STATUS_SUCCESS, Start());
    KS_DATAFORMAT_VIDEOINFOHEADER format = test_camera::Format();
    NTSTATUS status;
    EXPECT_EQ(nullptr, adapter_->OpenPin(1, &format, sizeof format, false, &status));
    EXPECT_EQ(STATUS_INVALID_PARAMETER, status) << "no capture pin yet";
    ASSERT_NE(nullptr, Open(0));
    KS_DATAFORMAT_VIDEOINFOHEADER other = test_camera::Format(666666);
    EXPECT_EQ(nullptr, adapter_->OpenPin(1, &other, sizeof other, false, &status));
    EXPECT_EQ(STATUS_INVALID_PARAMETER, status) << "another format";
    kernel_host::StreamPin* still = Open(1, false);
    ASSERT_NE(nullptr, still);
    EXPECT_EQ(nullptr, adapter_->OpenPin(1, &format, sizeof format, false, &status));
    EXPECT_EQ(STATUS_INVALID_PARAMETER, status) << "one instance";
    // Without the capture pin the still pin cannot change state.
    pins_.front()->Close();
    EXPECT_EQ(STATUS_INVALID_PARAMETER, still->SetState(KSSTATE_RUN));
}

TEST_F(FrameworkTest, TheInterfaceAnswersOnlyItsOwnQuery) {
    ASSERT_EQ(STATUS_SUCCESS, Start());
    kernel_host::StreamPin* pin = Open(0);
    auto query = [&](const GUID& type, USHORT size, USHORT version, USBCAM_INTERFACE* answer) {
        return QueryInterface(type, size, version, answer);
    };
    USBCAM_INTERFACE answer{};
    EXPECT_EQ(STATUS_NOT_SUPPORTED, query(PINNAME_VIDEO_STILL, 36, 0x200, &answer));
    EXPECT_EQ(STATUS_NOT_SUPPORTED, query(GUID_USBCAM_INTERFACE, 40, 0x200, &answer));
    EXPECT_EQ(STATUS_NOT_SUPPORTED, query(GUID_USBCAM_INTERFACE, 36, 0x100, &answer));
    EXPECT_EQ(nullptr, answer.SetVideoFormat);
    ASSERT_EQ(STATUS_SUCCESS, query(GUID_USBCAM_INTERFACE, 36, 0x200, &answer));
    EXPECT_EQ(36, answer.Size);
    EXPECT_EQ(0x200, answer.Version);
    ASSERT_NE(nullptr, answer.SetVideoFormat);

    // The pipe state: stopped, then started again from DISPATCH_LEVEL through a work item.
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
    ASSERT_EQ(STATUS_SUCCESS, answer.SetIsoPipeState(answer.Context, USBCAM_PIPE_STATE_STOP));
    Reads& waiting = MakeReads();
    waiting.Queue(*pin, kFrameBytes);
    int sent = sim_->FramesSent();
    Run(200);
    EXPECT_EQ(sent, sim_->FramesSent());
    EXPECT_EQ(0, waiting.Done());
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    NTSTATUS started = answer.SetIsoPipeState(answer.Context, USBCAM_PIPE_STATE_START);
    KeLowerIrql(irql);
    EXPECT_EQ(STATUS_PENDING, started);
    kernel_host::WaitUntilIdle();
    ASSERT_TRUE(RunUntil([&] { return waiting.Done() == 1; }));
    EXPECT_EQ(kFrameBytes, waiting.Result(0).data_used);
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_STOP));

    KS_DATAFORMAT_VIDEOINFOHEADER bigger = test_camera::Format(333333, 100);
    bigger.DataFormat.Specifier = KSMEDIUMSETID_Standard;
    EXPECT_EQ(STATUS_INVALID_PARAMETER,
              answer.SetVideoFormat(answer.Context, 0, &bigger.DataFormat));
    bigger.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    ASSERT_EQ(STATUS_SUCCESS, answer.SetVideoFormat(answer.Context, 0, &bigger.DataFormat));
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
    Reads& reads = MakeReads();
    reads.Queue(*pin, 100);
    EXPECT_EQ(0, reads.Done()) << "the new image size decides what fits";
}

// The interface's interrupt and bulk operations, on a chip whose pipes are: 0 bulk OUT, 1 bulk
// IN (the data pipe), 2 isochronous, 3 interrupt IN.
TEST_F(FrameworkTest, TheInterfaceReadsDeviceEventsAndMovesBulkData) {
    test_camera::Current().pipes = {{0, 8}, {3, 2}, {0, 4}, {0, 0}};
    Config config;
    config.pipes = PipeLayout::Bulk;
    config.interrupt_pipe = true;
    ASSERT_EQ(STATUS_SUCCESS, Start(config));
    USBCAM_INTERFACE api{};
    ASSERT_EQ(STATUS_SUCCESS, QueryInterface(GUID_USBCAM_INTERFACE, USBCAM_INTERFACE_SIZE,
                                             USBCAM_INTERFACE_VERSION, &api));

    // Device events: the reports in the order the buttons moved.
    sim_->PressStillButton();
    sim_->SetFlipSwitch(true);
    uint8_t report[8] = {};
    ULONG length = sizeof report;
    ASSERT_EQ(STATUS_SUCCESS, api.WaitOnDeviceEvent(api.Context, report, &length));
    ASSERT_EQ(2u, length);
    EXPECT_EQ(usbkm518_sim::kReportStillButton, report[0]);
    EXPECT_EQ(0x07, report[1]);
    length = sizeof report;
    ASSERT_EQ(STATUS_SUCCESS, api.WaitOnDeviceEvent(api.Context, report, &length));
    ASSERT_EQ(2u, length);
    EXPECT_EQ(usbkm518_sim::kReportFlipSwitch, report[0]);
    EXPECT_EQ(0x05, report[1]) << "the switch bit is 0 when flipped";
    // A report larger than the buffer is not cut.
    sim_->PressStillButton();
    length = 1;
    EXPECT_EQ(STATUS_BUFFER_OVERFLOW, api.WaitOnDeviceEvent(api.Context, report, &length));
    EXPECT_EQ(0u, length);
    // Nothing to report: the read ends with the request's time-out.
    kernel_host::AdvanceClockOnWaits(true);
    length = sizeof report;
    EXPECT_EQ(STATUS_IO_TIMEOUT, api.WaitOnDeviceEvent(api.Context, report, &length));
    EXPECT_EQ(0u, length);
    kernel_host::AdvanceClockOnWaits(false);

    // A write larger than one request, ending in a piece under a packet, arrives whole, in order.
    std::vector<uint8_t> out(2 * 0x18000 + 700);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(i * 7 + i / 251);
    length = static_cast<ULONG>(out.size());
    ASSERT_EQ(STATUS_SUCCESS, api.BulkReadWrite(api.Context, 0, out.data(), &length));
    EXPECT_EQ(out.size(), length);
    EXPECT_EQ(out, sim_->BulkReceived());

    // Reads from the data pipe: a 160 x 120 frame is 16 header bytes and YUY2, sent in 512-byte
    // packets; its short last packet ends a larger read, and a read of exactly its size takes
    // the tail through a packet of its own.
    const ULONG frame = 16 + 160 * 120 * 2;
    std::vector<uint8_t> in(frame + 4096, 0xEE);
    for (ULONG room : {static_cast<ULONG>(in.size()), frame}) {
        SCOPED_TRACE(room);
        length = room;
        ASSERT_EQ(STATUS_SUCCESS, api.BulkReadWrite(api.Context, 1, in.data(), &length));
        EXPECT_EQ(frame, length);
        EXPECT_EQ(0xFF, in[0]);
        EXPECT_EQ(0xD8, in[1]);
        EXPECT_EQ(0xEE, in[frame]) << "nothing written past what was read";
    }
    // Room for less than a packet: what fits is given, and the loss is reported.
    length = 100;
    EXPECT_EQ(STATUS_BUFFER_OVERFLOW, api.BulkReadWrite(api.Context, 1, in.data(), &length));
    EXPECT_EQ(100u, length);

    struct Bad {
        const char* why;
        ULONG pipe;
        void* buffer;
    };
    const Bad bad[] = {{"isochronous pipe", 2, in.data()},
                       {"interrupt pipe", 3, in.data()},
                       {"no such pipe", 4, in.data()},
                       {"no buffer", 1, nullptr}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.why);
        length = 64;
        EXPECT_EQ(STATUS_INVALID_PARAMETER,
                  api.BulkReadWrite(api.Context, b.pipe, b.buffer, &length));
    }
    // Both operations wait for the device, which DISPATCH_LEVEL cannot.
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    length = 64;
    const NTSTATUS raised = api.BulkReadWrite(api.Context, 1, in.data(), &length);
    KeLowerIrql(irql);
    EXPECT_EQ(STATUS_INVALID_PARAMETER, raised);

    // A device gone: the write fails and says nothing moved.
    sim_->Unplug();
    length = 1000;
    EXPECT_FALSE(NT_SUCCESS(api.BulkReadWrite(api.Context, 0, out.data(), &length)));
    EXPECT_EQ(0u, length);
}

TEST_F(FrameworkTest, WithoutAnInterruptPipeThereAreNoDeviceEvents) {
    ASSERT_EQ(STATUS_SUCCESS, Start());
    USBCAM_INTERFACE api{};
    ASSERT_EQ(STATUS_SUCCESS, QueryInterface(GUID_USBCAM_INTERFACE, USBCAM_INTERFACE_SIZE,
                                             USBCAM_INTERFACE_VERSION, &api));
    uint8_t report[8];
    ULONG length = sizeof report;
    EXPECT_EQ(STATUS_NOT_SUPPORTED, api.WaitOnDeviceEvent(api.Context, report, &length));
}

} // namespace
