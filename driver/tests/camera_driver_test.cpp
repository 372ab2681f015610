#include "camera/camera_driver.h"

#include "camera/device_settings.h"
#include "camera/frame_path.h"
#include "camera/idle.h"
#include "camera/power.h"
#include "camera/stream_formats.h"
#include "camera_fixture.h"

#include <cstring>

namespace {

using namespace camera_test;
using framework_test::Reads;
using kernel_host::ReadResult;

KS_DATAFORMAT_VIDEOINFOHEADER FormatOf(ULONG row, int64_t interval = 333333) {
    const KS_DATARANGE_VIDEO& r = FormatRow(row);
    KS_DATAFORMAT_VIDEOINFOHEADER f{};
    f.DataFormat = r.DataRange;
    f.DataFormat.FormatSize = sizeof f;
    f.DataFormat.SampleSize = r.VideoInfoHeader.bmiHeader.biSizeImage;
    f.VideoInfoHeader = r.VideoInfoHeader;
    f.VideoInfoHeader.AvgTimePerFrame = interval;
    return f;
}

TEST(StreamFormats, RowsCarryTheirSizesIntervalsAndRates) {
    struct Case {
        ULONG row;
        int32_t width, height;
        uint16_t bits;
        uint32_t compression, sample, image;
        int64_t interval, min, max;
        int32_t min_bps, max_bps;
        int32_t fixed;
    };
    const Case cases[] = {
        {0, 160, 120, 16, 0x32595559, 38400, 38400, 333333, 100000, 10000000, 307200, 30720000, 1},
        {12, 640, 480, 24, 0, 921600, 921600, 333333, 100000, 10000000, 7372800, 737280000, 1},
        {38, 1600, 1200, 24, 0, 5760000, 5760000, 333333, 100000, 1000000, 46080000, 460800000, 1},
        {39, 640, 480, 24, 0x47504A4D, 2457600, 921600, 1111111, 666667, 3333333, 2764800, 13824000,
         1},
        {41, 320, 240, 24, 0x47504A4D, 0, 230400, 400000, 333333, 3333333, 691200, 6912000, 0},
        {52, 640, 480, 12, 0x31313459, 460800, 460800, 333333, 100000, 10000000, 3686400, 368640000,
         1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.row);
        const KS_DATARANGE_VIDEO& r = FormatRow(k.row);
        EXPECT_EQ(0x128u, r.DataRange.FormatSize);
        EXPECT_EQ(k.sample, r.DataRange.SampleSize);
        EXPECT_EQ(k.fixed, r.bFixedSizeSamples);
        EXPECT_EQ(1, r.bTemporalCompression);
        EXPECT_EQ(k.width, r.VideoInfoHeader.bmiHeader.biWidth);
        EXPECT_EQ(k.height, r.VideoInfoHeader.bmiHeader.biHeight);
        EXPECT_EQ(k.bits, r.VideoInfoHeader.bmiHeader.biBitCount);
        EXPECT_EQ(k.compression, r.VideoInfoHeader.bmiHeader.biCompression);
        EXPECT_EQ(k.image, r.VideoInfoHeader.bmiHeader.biSizeImage);
        EXPECT_EQ(k.interval, r.VideoInfoHeader.AvgTimePerFrame);
        EXPECT_EQ(k.min, r.ConfigCaps.MinFrameInterval);
        EXPECT_EQ(k.max, r.ConfigCaps.MaxFrameInterval);
        EXPECT_EQ(k.min_bps, r.ConfigCaps.MinBitsPerSecond);
        EXPECT_EQ(k.max_bps, r.ConfigCaps.MaxBitsPerSecond);
        EXPECT_EQ(k.width, r.ConfigCaps.MaxOutputSize.cx);
    }
    EXPECT_EQ(0xE436EB7Du, FormatRow(12).DataRange.SubFormat.Data1);
    EXPECT_EQ(0xE436EB7Bu, FormatRow(47).DataRange.SubFormat.Data1);
}

class DriverTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        entry_ = Usbkm518DriverEntry;
    }
    NTSTATUS StartDriver(usbkm518_sim::Config config = usbkm518_sim::Config()) {
        EXPECT_TRUE(
            usbkm518_sim::InstallDeviceData(kDriverKey, SystemRootFolder(), {}, config.sensor));
        NTSTATUS status = Start(config);
        camera_ = static_cast<CameraContext*>(Camera());
        return status;
    }
};

TEST_F(DriverTest, TableChoiceFollowsTestModeModelSpeedSensorAndFormatSetting) {
    ASSERT_EQ(STATUS_SUCCESS, StartDriver());
    CameraContext* c = camera_;
    struct Case {
        ULONG testmode, model, large, video_fmt;
        USHORT sensor;
        StreamTable table;
        ULONG first_capture, first_still;
    };
    const Case cases[] = {
        {1, 0, 0, 1, 14, StreamTable::Test, 2, 33},
        {1, 0x3518, 1, 0, 22, StreamTable::Test, 2, 33},
        {0, 0, 1, 0, 8, StreamTable::Default, 12, 33},
        {0, 0, 1, 0, 12, StreamTable::HighSpeed, 12, 33},
        {0, 0, 1, 1, 12, StreamTable::HighSpeedSmall, 19, 33},
        {0, 0, 1, 0, 22, StreamTable::Large, 22, 34},
        {0, 0x4518, 1, 0, 22, StreamTable::Large, 22, 34},
        {0, 0, 0, 0, 22, StreamTable::FullSpeed, 12, 33},
        {0, 0, 0, 1, 8, StreamTable::FullSpeedSmall, 19, 33},
        // The Motion-JPEG camera, whatever its sensor and bus.
        {0, 0x3518, 1, 0, 22, StreamTable::MotionJpeg, 39, 33},
        {0, 0x3518, 0, 1, 8, StreamTable::MotionJpeg, 39, 33},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.table));
        c->Settings.Testmode = k.testmode;
        c->Settings.DeviceModel = k.model;
        c->LargeFrameSupport = k.large;
        c->Settings.VideoFMT = k.video_fmt;
        c->SensorIndex = k.sensor;
        EXPECT_EQ(k.table, ChooseStreamTable(c));
        const ULONG* rows = nullptr;
        EXPECT_LT(0u, StreamRows(0, &rows));
        EXPECT_EQ(k.first_capture, rows[0]);
        StreamRows(1, &rows);
        EXPECT_EQ(k.first_still, rows[0]);
    }
    c->Settings.Testmode = 1;
    ChooseStreamTable(c);
    const ULONG* rows = nullptr;
    EXPECT_EQ(28u, StreamRows(0, &rows));
    c->Settings.Testmode = 0;
    c->Settings.DeviceModel = 0x3518;
    ChooseStreamTable(c);
    ASSERT_EQ(3u, StreamRows(0, &rows));
    for (ULONG i = 0; i < 3; ++i) {
        const KS_DATARANGE_VIDEO& r = FormatRow(rows[i]);
        EXPECT_EQ(KsFourcc('M', 'J', 'P', 'G'), r.DataRange.SubFormat.Data1) << rows[i];
        EXPECT_GE(640, r.VideoInfoHeader.bmiHeader.biWidth) << "beyond the chip's JPEG window";
    }
    c->Settings.DeviceModel = 0;
    c->LargeFrameSupport = 1;
    c->SensorIndex = 8;
    ChooseStreamTable(c);
}

TEST_F(DriverTest, FormatsAreCheckedAgainstThePinsList) {
    ASSERT_EQ(STATUS_SUCCESS, StartDriver());
    ASSERT_EQ(StreamTable::Default, CurrentStreamTable());
    KS_DATAFORMAT_VIDEOINFOHEADER f = FormatOf(0);
    EXPECT_EQ(0, CameraCheckFormat(0, &f, sizeof f));
    EXPECT_EQ(-1, CameraCheckFormat(1, &f, sizeof f)) << "not a still format";
    EXPECT_EQ(-1, CameraCheckFormat(2, &f, sizeof f));
    EXPECT_EQ(-1, CameraCheckFormat(0, &f, sizeof f - 1)) << "shorter than it says";
    auto bad = f;
    bad.VideoInfoHeader.bmiHeader.biSizeImage = 1;
    EXPECT_EQ(-1, CameraCheckFormat(0, &bad, sizeof bad));
    bad = f;
    bad.DataFormat.SampleSize = 100;
    EXPECT_EQ(-1, CameraCheckFormat(0, &bad, sizeof bad));
    bad = f;
    bad.VideoInfoHeader.bmiHeader.biSize = 0xFFFFFFF0u;
    EXPECT_EQ(-1, CameraCheckFormat(0, &bad, sizeof bad));
    bad = f;
    bad.VideoInfoHeader.bmiHeader.biWidth = 161;
    EXPECT_EQ(-1, CameraCheckFormat(0, &bad, sizeof bad));
}

TEST_F(DriverTest, IntersectionFillsTheFormatFromTheCallersRange) {
    ASSERT_EQ(STATUS_SUCCESS, StartDriver());
    KS_DATARANGE_VIDEO range = FormatRow(12);
    std::vector<uint8_t> out(400, 0xEE);
    ULONG returned = 0;
    EXPECT_EQ(STATUS_BUFFER_OVERFLOW,
              adapter_->DataIntersection(0, &range, out.data(), 0, &returned));
    EXPECT_EQ(40u + 112, returned);
    EXPECT_EQ(STATUS_BUFFER_TOO_SMALL,
              adapter_->DataIntersection(0, &range, out.data(), 100, &returned));
    range.VideoInfoHeader.AvgTimePerFrame = 50'000'000;
    ASSERT_EQ(STATUS_SUCCESS, adapter_->DataIntersection(0, &range, out.data(), 152, &returned));
    auto* f = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(out.data());
    EXPECT_EQ(152u, f->DataFormat.FormatSize);
    EXPECT_EQ(10'000'000, f->VideoInfoHeader.AvgTimePerFrame);
    EXPECT_EQ(7372800u, f->VideoInfoHeader.dwBitRate);
    EXPECT_EQ(921600u, f->DataFormat.SampleSize);
    range.VideoInfoHeader.AvgTimePerFrame = 10;
    ASSERT_EQ(STATUS_SUCCESS, adapter_->DataIntersection(0, &range, out.data(), 152, &returned));
    EXPECT_EQ(100'000, f->VideoInfoHeader.AvgTimePerFrame);
    EXPECT_EQ(737280000u, f->VideoInfoHeader.dwBitRate);
    EXPECT_EQ(STATUS_INVALID_PARAMETER,
              adapter_->DataIntersection(2, &range, out.data(), 152, &returned));
    KS_DATARANGE_VIDEO other = FormatRow(41); // MJPG: not in this table
    EXPECT_EQ(STATUS_NOT_FOUND, adapter_->DataIntersection(0, &other, out.data(), 152, &returned));

    // The MJPG row 41 is not fixed-size; its sample size still comes from the DIB rule.
    camera_->Settings.Testmode = 1;
    ChooseStreamTable(camera_);
    ASSERT_EQ(STATUS_SUCCESS, adapter_->DataIntersection(0, &other, out.data(), 152, &returned));
    EXPECT_EQ(((320u * 24 + 31) / 32) * 4 * 240, f->DataFormat.SampleSize);
    camera_->Settings.Testmode = 0;
    ChooseStreamTable(camera_);
}

TEST_F(DriverTest, PinsOpenInOrderWithIntervalsClamped) {
    ASSERT_EQ(STATUS_SUCCESS, StartDriver());
    KS_DATAFORMAT_VIDEOINFOHEADER still = FormatOf(31);
    NTSTATUS status;
    EXPECT_EQ(nullptr, adapter_->OpenPin(1, &still, sizeof still, false, &status));
    EXPECT_EQ(STATUS_INVALID_PARAMETER, status) << "the still pin needs the capture pin";
    KS_DATAFORMAT_VIDEOINFOHEADER wrong = FormatOf(41);
    EXPECT_EQ(nullptr, adapter_->OpenPin(0, &wrong, sizeof wrong, false, &status));
    EXPECT_EQ(STATUS_INVALID_PARAMETER, status);

    for (int64_t asked : {50'000, 20'000'000}) {
        SCOPED_TRACE(asked);
        KS_DATAFORMAT_VIDEOINFOHEADER capture = FormatOf(0, asked);
        auto pin = adapter_->OpenPin(0, &capture, sizeof capture, false, &status);
        ASSERT_EQ(STATUS_SUCCESS, status);
        EXPECT_EQ(asked < 100'000 ? 100'000 : 10'000'000, camera_->FrameInterval);
        EXPECT_EQ(1, camera_->CaptureOpen);
        KS_DATAFORMAT_VIDEOINFOHEADER proposal = FormatOf(1);
        EXPECT_EQ(STATUS_SUCCESS, pin->ProposeFormat(&proposal, sizeof proposal));
        proposal = FormatOf(39);
        EXPECT_EQ(STATUS_NO_MATCH, pin->ProposeFormat(&proposal, sizeof proposal));
        if (asked == 50'000) {
            auto still_pin = adapter_->OpenPin(1, &still, sizeof still, false, &status);
            EXPECT_EQ(STATUS_SUCCESS, status);
            EXPECT_EQ(1, camera_->StillOpen);
            EXPECT_EQ(160u, camera_->Path.StillWidth);
            still_pin.reset();
            EXPECT_EQ(0, camera_->StillOpen);
        }
        pin.reset();
        EXPECT_EQ(0, camera_->CaptureOpen);
    }
}

TEST_F(DriverTest, FormatChangesGoThroughTheFrameworkInterface) {
    ASSERT_EQ(STATUS_SUCCESS, StartDriver());
    EXPECT_EQ(USBCAM_INTERFACE_VERSION, camera_->Framework.Version) << "asked for at start-up";
    EXPECT_NE(nullptr, camera_->Framework.SetVideoFormat);
    KS_DATAFORMAT_VIDEOINFOHEADER f = FormatOf(0);
    kernel_host::StreamPin* pin = Open(0, true, f);
    ASSERT_NE(nullptr, pin);
    KS_DATAFORMAT_VIDEOINFOHEADER other = FormatOf(1); // YUY2 320 x 240
    EXPECT_EQ(STATUS_SUCCESS, pin->SetFormat(&other, sizeof other));
    EXPECT_EQ(320u, camera_->FrameWidth);
    EXPECT_EQ(240u, camera_->Path.VideoHeight);
    KS_DATAFORMAT_VIDEOINFOHEADER foreign = FormatOf(39);
    EXPECT_FALSE(NT_SUCCESS(pin->SetFormat(&foreign, sizeof foreign)));
    EXPECT_EQ(320u, camera_->FrameWidth);
}

TEST_F(DriverTest, VideoFlowsFromTheSimulatedChip) {
    ASSERT_EQ(STATUS_SUCCESS, StartDriver());
    EXPECT_EQ(8, camera_->SensorIndex) << "probed at start";
    EXPECT_EQ(1u, camera_->LargeFrameSupport);
    KS_DATAFORMAT_VIDEOINFOHEADER f = FormatOf(0);
    kernel_host::StreamPin* pin = Open(0, true, f);
    ASSERT_NE(nullptr, pin);
    sim_->SetPicture(usbkm518_sim::TestPattern(160, 120));
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_ACQUIRE));
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
    EXPECT_EQ(0u, camera_->CompressedMode) << "uncompressed at this size and bandwidth";
    Reads& reads = MakeReads();
    for (int i = 0; i < 5; ++i)
        reads.Queue(*pin, 38400);
    ASSERT_TRUE(RunUntil([&] { return reads.Done() >= 4; }, 4000));
    // The first three frames never reach the reader; the fourth does.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(STATUS_CANCELLED, reads.Result(reads.Order(i)).status) << i;
        EXPECT_EQ(0u, reads.Result(reads.Order(i)).data_used);
    }
    ReadResult r = reads.Result(reads.Order(3));
    EXPECT_EQ(STATUS_SUCCESS, r.status);
    EXPECT_EQ(38400u, r.data_used);
    // Read as the driver reads it: the frame thread may be setting it again for a later frame.
    EXPECT_EQ(1, InterlockedCompareExchange(&camera_->FrameDelivered, 0, 0))
        << "the focus script may follow";
    EXPECT_NE(nullptr, camera_->Polling.LampThread) << "the installed device has a lamp";
    // The pattern's corner mark sits top left: the picture is the right way up.
    usbkm518_sim::Picture expected = sim_->CurrentPicture();
    const auto& buffer = reads.buffers[reads.Order(3)];
    const int luma =
        (19595 * expected.rgb[0] + 38470 * expected.rgb[1] + 7471 * expected.rgb[2]) >> 16;
    EXPECT_NEAR(luma, buffer[0], 3);
    pin->SetState(KSSTATE_STOP);
}

TEST_F(DriverTest, StartUpCompletesInOrderAndDecidesSelectiveSuspend) {
    ASSERT_EQ(STATUS_SUCCESS, StartDriver());
    CameraContext* c = camera_;
    StopSettingsThread(c); // started by the completion; the test repeats the completion
    struct Case {
        int wdm_minor;
        const char* service_pack; // null: no value
        int stored;               // the value already there, 0 for none
        ULONG level, written;
    };
    const Case cases[] = {
        {0x20, "Service Pack 2", 0, 0, 1}, {0x20, "Service Pack 3", 0, 0, 1},
        {0x20, "Service Pack 1", 0, 1, 2}, {0x20, nullptr, 0, 1, 2},
        {0x10, "Service Pack 2", 0, 2, 2}, {0x05, nullptr, 1, 0, 1},
        {0x00, nullptr, 2, 4, 2},
    };
    TestKey settings(std::string(kDriverKey) + "\\Settings");
    TestKey version("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << k.wdm_minor << " " << (k.service_pack ? k.service_pack : "-"));
        kernel_host::SetWdmVersion(1, k.wdm_minor);
        if (k.service_pack)
            version.Text("CSDVersion", k.service_pack);
        else
            version.Remove("CSDVersion");
        if (k.stored)
            settings.Dword("IsWinXpSp2", static_cast<DWORD>(k.stored));
        else
            settings.Remove("IsWinXpSp2");
        c->Settings.SSEnable = 1;
        sim_->ClearTrace();
        ASSERT_EQ(STATUS_SUCCESS, CameraInitializationComplete(c));
        StopSettingsThread(c);
        EXPECT_EQ(k.level, c->SystemLevel);
        EXPECT_EQ(k.written, settings.ReadDword("IsWinXpSp2"));
        EXPECT_EQ(k.level == 0, c->SelectiveSuspend != 0);
        // The start-up pairs, the notice for older systems, then the chip's idle mode.
        std::vector<int> requests;
        for (const usbkm518_sim::TraceEntry& e : sim_->Trace())
            if (e.request != 0xA1 && !(e.request == 0xA0 && e.index == 0xBFFF))
                requests.push_back(e.request == 0xA0 ? e.index : e.request);
        std::vector<int> expected = {0x8A, 0x87, 0x8B, 0x88};
        if (k.level != 0)
            expected.push_back(0xAD);
        expected.push_back(0xB016);
        EXPECT_EQ(expected, requests);
        EXPECT_EQ(23, sim_->ChipRegister(0xB016));
    }
    kernel_host::SetWdmVersion(1, 0x20);
}

TEST_F(DriverTest, PowerDownSavesAndPowerUpRestores) {
    ASSERT_EQ(STATUS_SUCCESS, StartDriver());
    CameraContext* c = camera_;
    c->SensorBusValue = 0x45;
    sim_->ClearTrace();
    ASSERT_EQ(STATUS_SUCCESS, adapter_->SetPowerState(PowerDeviceD3));
    EXPECT_EQ(PowerDeviceD3, c->PowerState);
    EXPECT_EQ(1, sim_->ChipRegister(0xB301)) << "the sensor's bus switched off";
    EXPECT_EQ(nullptr, c->Thread);
    sim_->ClearTrace();
    ASSERT_EQ(STATUS_SUCCESS, adapter_->SetPowerState(PowerDeviceD0));
    EXPECT_EQ(PowerDeviceD0, c->PowerState);
    EXPECT_EQ(PowerDeviceD3, c->PreviousPowerState);
    EXPECT_NE(nullptr, c->Thread) << "the settings thread runs again";
    std::vector<usbkm518_sim::TraceEntry> trace = sim_->Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(0x8A, trace[0].request) << "the start-up words replayed";
}

TEST_F(DriverTest, StillButtonSwitchesToTheStillAndBack) {
    ASSERT_EQ(STATUS_SUCCESS, StartDriver());
    CameraContext* c = camera_;
    KS_DATAFORMAT_VIDEOINFOHEADER video = FormatOf(0);
    kernel_host::StreamPin* capture = Open(0, true, video);
    ASSERT_NE(nullptr, capture);
    KS_DATAFORMAT_VIDEOINFOHEADER still = FormatOf(33); // RGB24 640 x 480
    kernel_host::StreamPin* still_pin = Open(1, false, still);
    ASSERT_NE(nullptr, still_pin);
    EXPECT_EQ(1, c->StillEventArmed);
    sim_->PressStillButton();
    SettingsThreadPass(c);
    kernel_host::WaitUntilIdle();
    EXPECT_TRUE(c->StillPending) << "the button reached the frame path";
    EXPECT_EQ(640u, c->FrameWidth) << "the sensor at the still size";
    EXPECT_EQ(0, c->CameraEvent) << "both pins open";
    RestoreVideoSize(c);
    EXPECT_EQ(160u, c->FrameWidth);
    EXPECT_EQ(1, c->StillEventArmed);
}

TEST_F(DriverTest, PipesBeyondTheThirdAreIgnored) {
    ASSERT_EQ(STATUS_SUCCESS, StartDriver());
    std::vector<uint8_t> info_bytes(GET_USBD_INTERFACE_SIZE(4), 0);
    auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(info_bytes.data());
    info->NumberOfPipes = 4;
    USBCAM_PIPE_CONFIG pipes[4] = {};
    ASSERT_EQ(STATUS_SUCCESS, CameraCallbacks()->Configure(camera_, info, pipes));
    EXPECT_EQ(USBCAM_PIPE_IGNORE, pipes[0].PipeFlags);
    EXPECT_EQ(USBCAM_PIPE_SHARED_DATA, pipes[1].PipeFlags);
    EXPECT_EQ(3, pipes[1].StreamAssociation);
    EXPECT_EQ(USBCAM_PIPE_SYNC, pipes[2].PipeFlags);
    EXPECT_EQ(USBCAM_PIPE_IGNORE, pipes[3].PipeFlags) << "no third stream";
    EXPECT_EQ(0, pipes[3].StreamAssociation);
}

TEST_F(DriverTest, IdleCycleThroughTheHub) {
    ASSERT_TRUE(usbkm518_sim::InstallDeviceData(kDriverKey, SystemRootFolder(), {}, 8));
    TestKey settings(std::string(kDriverKey) + "\\Settings");
    settings.Dword("SSEnable", 1);
    settings.Dword("IsWinXpSp2", 1);
    ASSERT_EQ(STATUS_SUCCESS, Start());
    camera_ = static_cast<CameraContext*>(Camera());
    CameraContext* c = camera_;
    ASSERT_TRUE(c->SelectiveSuspend);
    ASSERT_NE(nullptr, c->Idle);
    EXPECT_EQ(nullptr, c->Thread) << "no settings thread with selective suspend";

    ASSERT_EQ(STATUS_SUCCESS, adapter_->NotifyIdle(true));
    kernel_host::AdvanceClockMs(19'000);
    kernel_host::WaitUntilIdle();
    EXPECT_EQ(PowerDeviceD0, c->PowerState) << "not before 20 s";
    kernel_host::AdvanceClockMs(1'000);
    ASSERT_TRUE(framework_test::WaitFor([&] {
        kernel_host::WaitUntilIdle();
        return c->PowerState == PowerDeviceD2;
    }));
    EXPECT_TRUE(sim_->Suspended());
    EXPECT_EQ(1, c->Idle->CallbackRan);
    // A second callback while in D2 asks nothing.
    CameraPowerIdleCallback(c);
    EXPECT_EQ(PowerDeviceD2, c->PowerState);

    // Activity: the request is cancelled and the device comes back to D0.
    ASSERT_EQ(STATUS_SUCCESS, adapter_->NotifyIdle(false));
    ASSERT_TRUE(framework_test::WaitFor([&] {
        kernel_host::WaitUntilIdle();
        return c->PowerState == PowerDeviceD0;
    }));
    EXPECT_FALSE(sim_->Suspended());
    EXPECT_EQ(nullptr, c->Idle->Irp);
    // Idle notification FALSE with nothing outstanding returns at once.
    ASSERT_EQ(STATUS_SUCCESS, adapter_->NotifyIdle(false));
    EXPECT_EQ(PowerDeviceD0, c->PowerState);

    // No memory for the request: it is not sent and the device stays in D0.
    kernel_host::FailPoolAllocation(1, kUsbCamPoolTag);
    EXPECT_EQ(STATUS_INSUFFICIENT_RESOURCES, SubmitIdleRequest(c));
    kernel_host::FailPoolAllocation(0);
    EXPECT_EQ(nullptr, c->Idle->Irp);
    EXPECT_EQ(PowerDeviceD0, c->PowerState);
    EXPECT_FALSE(sim_->Suspended());
}

TEST_F(DriverTest, JpegRgb24ArrivesRightWayUp) {
    usbkm518_sim::Config config;
    ASSERT_TRUE(usbkm518_sim::InstallDeviceData(kDriverKey, SystemRootFolder(), {}, 8));
    TestKey(std::string(kDriverKey) + "\\Settings").Dword("BandWidth", 5); // JPEG at VGA
    ASSERT_EQ(STATUS_SUCCESS, Start(config));
    camera_ = static_cast<CameraContext*>(Camera());
    sim_->SetPicture(usbkm518_sim::TestPattern(640, 480));
    KS_DATAFORMAT_VIDEOINFOHEADER f = FormatOf(12); // RGB24 640 x 480
    kernel_host::StreamPin* pin = Open(0, true, f);
    ASSERT_NE(nullptr, pin);
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_ACQUIRE));
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
    EXPECT_EQ(4u, camera_->CompressedMode);
    EXPECT_TRUE(sim_->Flipped()) << "the sensor turned over for the bottom-up picture";
    Reads& reads = MakeReads();
    for (int i = 0; i < 5; ++i)
        reads.Queue(*pin, 921600);
    ASSERT_TRUE(RunUntil([&] { return reads.Done() >= 4; }, 6000));
    ReadResult r = reads.Result(reads.Order(3));
    ASSERT_EQ(STATUS_SUCCESS, r.status);
    ASSERT_EQ(921600u, r.data_used);
    const auto& dib = reads.buffers[reads.Order(3)];
    // Bottom-up: the last row in memory is the top of the picture, where the bars are.
    const uint8_t* top = &dib[479 * 640 * 3 + 160 * 3];
    const uint8_t* bottom = &dib[0 * 640 * 3 + 160 * 3];
    EXPECT_NEAR(235, top[0], 12) << "B of the cyan bar";
    EXPECT_NEAR(16, top[2], 12) << "R of the cyan bar";
    EXPECT_NEAR(bottom[0], bottom[2], 12) << "the grey ramp below";
    const uint8_t* corner = &dib[479 * 640 * 3 + 8 * 3];
    EXPECT_NEAR(40, corner[1], 12) << "the dark mark top left";
    pin->SetState(KSSTATE_STOP);
}

} // namespace
