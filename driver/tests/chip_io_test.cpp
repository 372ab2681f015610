#include "chip/chip_io.h"
#include "framework_fixture.h"
#include "image/image_library.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace framework_test;
using usbkm518_sim::TraceEntry;

class ChipTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // Time-outs and the bus's 40 ms retries pass at once on the test's own waits.
        kernel_host::AdvanceClockOnWaits(true);
    }
    // The requests sent since the last call, as (request, value, index, length, in).
    std::vector<std::tuple<int, int, int, int, bool>> Sent() {
        std::vector<std::tuple<int, int, int, int, bool>> sent;
        for (const TraceEntry& e : sim_->Trace())
            sent.emplace_back(e.request, e.value, e.index, e.length, e.device_to_host);
        sim_->ClearTrace();
        return sent;
    }
    int Count(uint8_t request, int index = -1) {
        int n = 0;
        for (const TraceEntry& e : sim_->Trace())
            n += e.request == request && (index < 0 || e.index == index);
        return n;
    }
    void SelectSensor(uint8_t width) {
        sim_->SetChipRegister(0xB335, usbkm518_sim::SensorKinds()[8].bus_address);
        sim_->SetChipRegister(0xB334, width);
    }
};

using Request = std::tuple<int, int, int, int, bool>;

TEST_F(ChipTest, EveryRequestGoesOutWithItsValueIndexLengthAndDirection) {
    ASSERT_EQ(STATUS_SUCCESS, Start());
    PVOID camera = Camera();
    sim_->ClearTrace();
    UCHAR byte = 0;
    USHORT word = 0;
    UCHAR status[3] = {};
    struct Case {
        const char* what;
        std::function<NTSTATUS()> call;
        std::vector<Request> expected;
    };
    const Case cases[] = {
        {"chip write",
         [&] { return ChipWriteRegister(camera, 0xB016, 23); },
         {{0xA0, 23, 0xB016, 0, false}}},
        {"chip read",
         [&] { return ChipReadRegister(camera, 0xB016, &byte); },
         {{0xA1, 1, 0xB016, 1, true}}},
        {"bank 0x25 write",
         [&] { return ChipWriteBankRegister(camera, 0x25, 5, 0x42); },
         {{0xA5, 0x2542, 5, 0, false}}},
        {"bank 0xA0 write",
         [&] { return ChipWriteBankRegister(camera, 0xA0, 6, 0x43); },
         {{0xA5, 0xA043, 6, 0, false}}},
        {"bank 0x25 read",
         [&] { return ChipReadBankRegister(camera, 0x25, 5, &word); },
         {{0xA5, 0x2500, 5, 1, true}}},
        {"bank 0xA0 read",
         [&] { return ChipReadBankRegister(camera, 0xA0, 6, &word); },
         {{0xA6, 0xA000, 6, 1, true}}},
        {"type 7 write",
         [&] { return ChipWriteType7Register(camera, 0x30, 0x1234); },
         {{0xA9, 0x1234, 0x30, 0, false}}},
        {"type 7 read",
         [&] { return ChipReadType7Register(camera, 0x30, &word); },
         {{0xAA, 1, 0x30, 2, true}}},
        {"start-up words",
         [&] { return ChipReplayStartupWords(camera); },
         {{0x8A, 1, 0, 3, true},
          {0x87, 0x0700, 0x3456, 0, false},
          {0x8B, 1, 0, 3, true},
          {0x88, 0xA400, 0xF9EF, 0, false}}},
        {"bus speed",
         [&] { return ChipIsHighSpeed(camera) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL; },
         {{0xAC, 0, 0, 1, true}}},
        {"legacy notice", [&] { return ChipSendLegacyNotice(camera); }, {{0xAD, 1, 0, 0, false}}},
        {"status read",
         [&] { return ChipReadStatusWord(camera, status); },
         {{0x8C, 1, 0, 3, true}}},
        {"status write, lamp on",
         [&] { return ChipWriteStatusWord(camera, 0x07, 0x12, 0x34, TRUE); },
         {{0x89, 0x0F00, 0x1234, 0, false}}},
        {"status write, lamp off",
         [&] { return ChipWriteStatusWord(camera, 0x0F, 0, 1, FALSE); },
         {{0x89, 0x0700, 0x0001, 0, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(STATUS_SUCCESS, c.call());
        EXPECT_EQ(c.expected, Sent());
    }
    // The values read back: a byte into the 16-bit result, and 16 bits from type 7.
    ASSERT_EQ(STATUS_SUCCESS, ChipReadBankRegister(camera, 0x25, 5, &word));
    EXPECT_EQ(0x42, word);
    ASSERT_EQ(STATUS_SUCCESS, ChipReadType7Register(camera, 0x30, &word));
    EXPECT_EQ(0x1234, word);
    ASSERT_EQ(STATUS_SUCCESS, ChipReadRegister(camera, 0xB016, &byte));
    EXPECT_EQ(23, byte);
    EXPECT_EQ(STATUS_INVALID_PARAMETER, ChipWriteBankRegister(camera, 0x27, 0, 0));
    EXPECT_EQ(STATUS_INVALID_PARAMETER, ChipReadBankRegister(camera, 0x27, 0, &word));
}

TEST_F(ChipTest, FailuresComeBackAsStatusesAndLeaveResultsAlone) {
    ASSERT_EQ(STATUS_SUCCESS, Start());
    PVOID camera = Camera();
    UCHAR byte = 0x55;
    sim_->HoldRequest(0xA1);
    LONGLONG before = static_cast<LONGLONG>(KeQueryInterruptTime());
    EXPECT_EQ(STATUS_IO_TIMEOUT, ChipReadRegister(camera, 0xB016, &byte));
    EXPECT_EQ(10'000'000, static_cast<LONGLONG>(KeQueryInterruptTime()) - before)
        << "one second of the virtual clock";
    EXPECT_EQ(0x55, byte);
    sim_->StallRequest(0xAA);
    USHORT word = 7;
    EXPECT_FALSE(NT_SUCCESS(ChipReadType7Register(camera, 1, &word)));
    EXPECT_EQ(7, word);
    sim_->StallRequest(0xAC);
    EXPECT_TRUE(ChipIsHighSpeed(camera)) << "no answer counts as high speed";

    // A device the framework has not started.
    std::vector<uint64_t> unstarted(8192, 0);
    PVOID nowhere = UsbCamCameraContext(unstarted.data());
    EXPECT_EQ(STATUS_DEVICE_DATA_ERROR, ChipWriteRegister(nowhere, 0xB016, 1));
}

TEST_F(ChipTest, AtDispatchLevelTheRequestIsDeferredWithItsOwnCopy) {
    ASSERT_EQ(STATUS_SUCCESS, Start());
    PVOID camera = Camera();
    sim_->SetChipRegister(0xB613, 0x77);
    struct Answer {
        int calls = 0;
        NTSTATUS status = STATUS_PENDING;
        std::vector<uint8_t> data;
        std::thread::id thread;
    } answer;
    auto done = [](PVOID, PVOID context, NTSTATUS status, PUCHAR data, ULONG length) {
        auto* a = static_cast<Answer*>(context);
        ++a->calls;
        a->status = status;
        a->data.assign(data, data + length);
        a->thread = std::this_thread::get_id();
    };
    UCHAR caller = 0x55;
    ULONG length = 1;
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    NTSTATUS status =
        UsbCamVendorCommand(camera, 0xA1, 1, 0xB613, &caller, &length, TRUE, done, &answer);
    KeLowerIrql(irql);
    EXPECT_EQ(STATUS_PENDING, status);
    kernel_host::WaitUntilIdle();
    ASSERT_EQ(1, answer.calls);
    EXPECT_EQ(STATUS_SUCCESS, answer.status);
    EXPECT_EQ(std::vector<uint8_t>{0x77}, answer.data);
    EXPECT_NE(std::this_thread::get_id(), answer.thread) << "run later by a worker";
    EXPECT_EQ(0x55, caller) << "the caller's buffer is never written afterwards";

    // Below DISPATCH_LEVEL the same call answers at once, into the caller's buffer.
    EXPECT_EQ(STATUS_SUCCESS,
              UsbCamVendorCommand(camera, 0xA1, 1, 0xB613, &caller, &length, TRUE, done, &answer));
    EXPECT_EQ(2, answer.calls);
    EXPECT_EQ(0x77, caller);
    EXPECT_EQ(std::this_thread::get_id(), answer.thread);
}

TEST_F(ChipTest, SensorRegistersTravelOverTheSerialBus) {
    ASSERT_EQ(STATUS_SUCCESS, Start());
    PVOID camera = Camera();
    struct Case {
        uint8_t width;
        USHORT written, stored;
    };
    for (Case c : {Case{2, 0x1234, 0x1234}, Case{1, 0x1234, 0x34}}) {
        SCOPED_TRACE(c.width);
        SelectSensor(c.width);
        sim_->ClearTrace();
        ASSERT_TRUE(SensorWriteRegister(camera, 0x21, c.written));
        EXPECT_EQ(c.stored, sim_->SensorRegister(0x21));
        EXPECT_EQ(c.width == 2 ? 1 : 0, Count(0xA0, 0xB336)) << "the high byte only on 16 bits";
        USHORT value = 0;
        ASSERT_TRUE(SensorReadRegister(camera, 0x21, &value));
        EXPECT_EQ(c.stored, value);
    }
    // 24 bits: high to low, no busy check.
    SelectSensor(3);
    sim_->ClearTrace();
    ASSERT_TRUE(SensorWriteRegister24(camera, 0x22, 0x123456));
    EXPECT_EQ((std::vector<Request>{{0xA1, 1, 0xB33F, 1, true},
                                    {0xA0, 0x22, 0xB33A, 0, false},
                                    {0xA0, 0x12, 0xB336, 0, false},
                                    {0xA0, 0x34, 0xB337, 0, false},
                                    {0xA0, 0x56, 0xB338, 0, false},
                                    {0xA0, 1, 0xB339, 0, false}}),
              Sent());
}

TEST_F(ChipTest, SensorHelpersRetryOnceAfter40Ms) {
    ASSERT_EQ(STATUS_SUCCESS, Start());
    PVOID camera = Camera();
    SelectSensor(2);
    sim_->SetChipRegister(0xB33F, 0); // the bus never gets ready
    struct Case {
        const char* what;
        std::function<BOOLEAN()> call;
    };
    USHORT value = 9;
    const Case cases[] = {
        {"write", [&] { return SensorWriteRegister(camera, 1, 2); }},
        {"write 24", [&] { return SensorWriteRegister24(camera, 1, 2); }},
        {"read", [&] { return SensorReadRegister(camera, 1, &value); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim_->ClearTrace();
        LONGLONG before = static_cast<LONGLONG>(KeQueryInterruptTime());
        EXPECT_FALSE(c.call());
        EXPECT_EQ(400'000, static_cast<LONGLONG>(KeQueryInterruptTime()) - before);
        EXPECT_EQ((std::vector<Request>{{0xA1, 1, 0xB33F, 1, true}, {0xA1, 1, 0xB33F, 1, true}}),
                  Sent());
    }
    // Ready, but nobody answers on the bus: the read looks at busy twice.
    sim_->SetChipRegister(0xB33F, 2);
    sim_->SetChipRegister(0xB335, 0);
    sim_->ClearTrace();
    LONGLONG before = static_cast<LONGLONG>(KeQueryInterruptTime());
    EXPECT_FALSE(SensorReadRegister(camera, 1, &value));
    EXPECT_EQ(400'000, static_cast<LONGLONG>(KeQueryInterruptTime()) - before);
    EXPECT_EQ(2, Count(0xA1, 0xB33B));
    EXPECT_EQ(9, value);
    EXPECT_FALSE(SensorWriteRegister(camera, 1, 2)) << "busy after the write";
}

TEST_F(ChipTest, StartHandshakeTriesUntilTheChipAnswers) {
    Config config;
    config.handshake_failures = 2;
    ASSERT_EQ(STATUS_SUCCESS, Start(config));
    sim_->ClearTrace();
    LONGLONG before = static_cast<LONGLONG>(KeQueryInterruptTime());
    EXPECT_TRUE(ChipStartHandshake(Camera()));
    EXPECT_EQ(3, Count(0xA0, 0xB003));
    EXPECT_EQ(3'000'000, static_cast<LONGLONG>(KeQueryInterruptTime()) - before);
    auto trace = sim_->Trace();
    EXPECT_EQ(0xB349, trace.back().index);
    EXPECT_EQ(0, trace.back().value);

    config.handshake_failures = 25;
    pins_.clear();
    adapter_->Remove();
    adapter_.reset();
    ASSERT_EQ(STATUS_SUCCESS, Start(config));
    sim_->ClearTrace();
    EXPECT_FALSE(ChipStartHandshake(Camera()));
    EXPECT_EQ(20, Count(0xA0, 0xB003));
}

class PollingTest : public ChipTest {
protected:
    void SetUp() override {
        ChipTest::SetUp();
        ASSERT_EQ(STATUS_SUCCESS, Start());
        // Only the test moves the clock here: stopping a thread waits for it in real time.
        kernel_host::AdvanceClockOnWaits(false);
        InitializeChipPolling(&polling_);
        sim_->ClearTrace();
    }
    void TearDown() override {
        StopLedThread(&polling_);
        StopStatusPollThread(&polling_);
        ChipTest::TearDown();
    }
    // One poll of the threads: they wait, the clock passes 500 ms, each reads the status.
    void Poll(int expected_reads) {
        ASSERT_TRUE(kernel_host::WaitForTimedWaiters(1));
        kernel_host::AdvanceClockMs(500);
        ASSERT_TRUE(WaitFor([&] { return Count(0x8C) >= expected_reads; }));
        ASSERT_TRUE(kernel_host::WaitForTimedWaiters(1));
    }
    ChipPolling polling_{};
};

TEST_F(PollingTest, BlinkingLampIsSetSixPollsAndClearedTheSeventh) {
    polling_.LEDVersion = 1;
    polling_.Led = 1;
    ASSERT_EQ(STATUS_SUCCESS, StartLedThread(Camera(), &polling_));
    std::vector<bool> lamp;
    for (int i = 1; i <= 14; ++i) {
        Poll(i);
        ASSERT_TRUE(WaitFor([&] { return Count(0x89) >= i; }));
        lamp.push_back(sim_->LedOn());
    }
    EXPECT_EQ((std::vector<bool>{false, true, true, true, true, true, true, false, true, true, true,
                                 true, true, true}),
              lamp);
    EXPECT_TRUE(StopLedThread(&polling_));
    int reads = Count(0x8C);
    kernel_host::AdvanceClockMs(3000);
    EXPECT_EQ(reads, Count(0x8C)) << "a stopped thread polls no more";
    EXPECT_TRUE(StopLedThread(&polling_)) << "stopping twice is harmless";
}

TEST_F(PollingTest, LampOffSetsItAgainWhenTheThreadEnds) {
    polling_.LEDVersion = 1;
    polling_.Led = 2;
    ASSERT_EQ(STATUS_SUCCESS, StartLedThread(Camera(), &polling_));
    Poll(1);
    ASSERT_TRUE(WaitFor([&] { return Count(0x89) >= 1; }));
    EXPECT_FALSE(sim_->LedOn());
    // A poll whose read fails writes nothing (not a status word made of zeros).
    sim_->StallRequest(0x8C);
    Poll(2);
    EXPECT_EQ(1, Count(0x89));
    Poll(3);
    ASSERT_TRUE(WaitFor([&] { return Count(0x89) >= 2; }));
    EXPECT_TRUE(StopLedThread(&polling_));
    EXPECT_TRUE(sim_->LedOn());
    // Without the setting no thread starts.
    ChipPolling none{};
    InitializeChipPolling(&none);
    EXPECT_EQ(STATUS_SUCCESS, StartLedThread(Camera(), &none));
    EXPECT_EQ(nullptr, none.LampThread);
}

TEST_F(PollingTest, StatusPollFollowsTheSwitchesAndIgnoresFailedReads) {
    polling_.FlipVersion = 1;
    polling_.EnableOption = 1;
    ASSERT_EQ(STATUS_SUCCESS, StartStatusPollThread(Camera(), &polling_));
    Poll(1);
    EXPECT_EQ(0, polling_.FlipSwitchState);
    EXPECT_EQ(0, polling_.Freeze);
    sim_->SetFlipSwitch(true);
    sim_->SetOptionButton(true);
    Poll(2);
    EXPECT_EQ(1, polling_.FlipSwitchState);
    EXPECT_EQ(1, polling_.Freeze);
    sim_->SetFlipSwitch(false);
    sim_->SetOptionButton(false);
    Poll(3);
    EXPECT_EQ(0, polling_.FlipSwitchState);
    EXPECT_EQ(0, polling_.Freeze);
    // A failed read would have read as all buttons pressed: it changes nothing.
    sim_->StallRequest(0x8C);
    Poll(4);
    EXPECT_EQ(0, polling_.FlipSwitchState);
    EXPECT_EQ(0, polling_.Freeze);
    EXPECT_TRUE(StopStatusPollThread(&polling_));
}

class TestPictureTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        std::filesystem::create_directories(SystemRootFolder() + "/System32");
        std::filesystem::create_directories(SystemRootFolder() + "/Temp");
        raw_.assign(kTestPictureBytes, 0);
        work_.assign(640 * 480 * 2, 0xEE);
    }
    void WriteFile(const std::vector<uint8_t>& bytes) {
        std::ofstream(SystemRootFolder() + "/System32/VGA.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> raw_, work_;
};

TEST_F(TestPictureTest, TheFileIsTurnedUprightIntoRgbAndThenYuy2) {
    std::mt19937 random(7);
    std::vector<uint8_t> file(54 + kTestPictureBytes);
    for (auto& b : file)
        b = static_cast<uint8_t>(random());
    WriteFile(file);
    ASSERT_TRUE(LoadTestPicture(raw_.data(), work_.data()));
    // The file's rows are bottom-up and blue-green-red.
    std::vector<uint8_t> rgb(kTestPictureBytes);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(y * 640 + x) * 3 + c] = file[54 + ((479 - y) * 640 + x) * 3 + (2 - c)];
    EXPECT_EQ(rgb, raw_);
    std::vector<uint8_t> expected(640 * 480 * 2);
    ASSERT_EQ(ippStsNoErr,
              ippiRGBToYUV422_8u_C3C2R(rgb.data(), 1920, expected.data(), 1280, {640, 480}));
    EXPECT_EQ(expected, work_);
}

TEST_F(TestPictureTest, WithoutAWholeFileTheFrameIsBlankAndTheResultSaysSo) {
    for (size_t size : {size_t{0}, size_t{54 + 1000}}) {
        SCOPED_TRACE(size);
        if (size)
            WriteFile(std::vector<uint8_t>(size, 0x80));
        std::fill(work_.begin(), work_.end(), 0xEE);
        EXPECT_FALSE(LoadTestPicture(raw_.data(), work_.data()));
        EXPECT_EQ(std::vector<uint8_t>(kTestPictureBytes, 0), raw_) << "a short file is not used";
        for (size_t i = 0; i < work_.size(); i += 4)
            ASSERT_EQ((std::vector<uint8_t>{0, 128, 0, 128}),
                      std::vector<uint8_t>(work_.begin() + i, work_.begin() + i + 4))
                << i;
    }
}

TEST_F(TestPictureTest, DumpsAreNamedByRequestOrTagAndReadBack) {
    const uint8_t rgb[4 * 2 * 3] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                    13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    std::vector<uint8_t> record(kDumpHeaderBytes + sizeof rgb);
    BuildDumpRecord(record.data(), 4, 2, 0x00ABCDEF, rgb);
    struct Case {
        FrameDumpTarget target;
        ULONG tag;
        const char* name;
    };
    const Case cases[] = {
        {{TRUE, 4}, 0x00ABCDEF, "kmimg.raw"},
        {{FALSE, 4}, 0x00ABCDEF, "00ABCDEF.jpg"},
        {{FALSE, 5}, 0xFEDCBA98, "FEDCBA98.dat"},
        {{FALSE, 0}, 7, "00000007.raw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(STATUS_SUCCESS, DumpFrameToFile(&c.target, record.data(),
                                                  static_cast<ULONG>(record.size()), c.tag));
        std::ifstream in(SystemRootFolder() + "/Temp/" + c.name, std::ios::binary);
        std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        EXPECT_EQ(record, back);
    }
    // The record: tag words, two zeros, width and height (little-endian), then the pixels.
    auto word = [&](int i) {
        return uint32_t(record[4 * i]) | uint32_t(record[4 * i + 1]) << 8 |
               uint32_t(record[4 * i + 2]) << 16 | uint32_t(record[4 * i + 3]) << 24;
    };
    EXPECT_EQ(kDumpMagic, word(0));
    EXPECT_EQ(0x00ABCDEFu, word(1));
    EXPECT_EQ(0u, word(2));
    EXPECT_EQ(0u, word(3));
    EXPECT_EQ(4u, word(4));
    EXPECT_EQ(2u, word(5));
    EXPECT_EQ(24, record.back());

    // Overwritten, not appended.
    FrameDumpTarget requested{TRUE, 0};
    ASSERT_EQ(STATUS_SUCCESS, DumpFrameToFile(&requested, rgb, 3, 0));
    EXPECT_EQ(3u, std::filesystem::file_size(SystemRootFolder() + "/Temp/kmimg.raw"));
    std::filesystem::remove_all(SystemRootFolder() + "/Temp");
    EXPECT_FALSE(NT_SUCCESS(DumpFrameToFile(&requested, rgb, 3, 0)));
}

} // namespace
