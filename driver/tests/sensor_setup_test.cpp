#include "camera/device_registry.h"
#include "camera/sensor_setup.h"
#include "camera_fixture.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace camera_test;

bool Has(const std::vector<std::string>& ops, const std::string& op) {
    return std::find(ops.begin(), ops.end(), op) != ops.end();
}

bool Touches(const std::vector<std::string>& ops, const std::string& prefix) {
    return std::any_of(ops.begin(), ops.end(),
                       [&](const std::string& op) { return op.rfind(prefix, 0) == 0; });
}

class SensorTest : public CameraTest {};

TEST_F(SensorTest, ProbeFindsEachSensorAtItsIndex) {
    struct Case {
        int sensor;
        bool alternate_id;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 24; ++i)
        cases.push_back({i, false});
    cases.push_back({4, true}); // the MI360's second identity
    bool first = true;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.sensor << (k.alternate_id ? " (0x8221)" : ""));
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        usbkm518_sim::Config config;
        config.sensor = k.sensor;
        config.alternate_id = k.alternate_id;
        CameraContext* c = StartCamera(config, false);
        ASSERT_EQ(STATUS_SUCCESS, ProbeSensor(c));
        EXPECT_EQ(k.sensor, c->SensorIndex);
        EXPECT_EQ(static_cast<ULONG>(usbkm518_sim::SensorKinds()[k.sensor].sensor_class),
                  c->SensorClass);
        EXPECT_EQ(16u, c->FrameHeaderLength);
    }
}

TEST_F(SensorTest, ProbeWithoutAnswerAssumesTheTwoMegapixelSensor) {
    usbkm518_sim::Config config;
    config.no_sensor = true;
    config.frame_header_length = 24;
    CameraContext* c = StartCamera(config, false);
    ASSERT_EQ(STATUS_SUCCESS, ProbeSensor(c));
    EXPECT_EQ(kSensorMI2010SOC, c->SensorIndex);
    EXPECT_EQ(0u, c->SensorClass);
    EXPECT_EQ(24u, c->FrameHeaderLength);
    std::vector<std::string> ops = Ops();
    EXPECT_EQ("C B016=3", ops.front()) << "audio enabled";
    // Each entry's set-up, in table order; the ICM108T narrows the bus to 8 bits.
    EXPECT_TRUE(Has(ops, "C B335=160"));
    EXPECT_TRUE(Has(ops, "C B334=1"));
    EXPECT_TRUE(Logged("no sensor answered"));
}

TEST_F(SensorTest, TestModeProbesNothingAndReportsSensor8) {
    usbkm518_sim::Config config;
    config.sensor = 3;
    CameraContext* c = StartCamera(config, false);
    c->Settings.Testmode = 1;
    c->Settings.AudioEnable = 0;
    ASSERT_EQ(STATUS_SUCCESS, ProbeSensor(c));
    EXPECT_EQ(kTestModeSensor, c->SensorIndex);
    std::vector<std::string> ops = Ops(true);
    EXPECT_EQ("C B016=11", ops.front());
    EXPECT_TRUE(Has(ops, "R BFCF")) << "the header length is still read";
    EXPECT_FALSE(Touches(ops, "C B335")) << "no sensor traffic";
    EXPECT_FALSE(Touches(ops, "S "));
}

// Scripts that each leave their own mark in chip register 0xB700.
const char* const kScripts[] = {
    "InitQQVGA",         "InitQQVGA_JPG", "InitQVGA",         "InitQVGA_JPG", "InitVGA",
    "InitVGA_JPG",       "InitVGA_SLOW",  "InitVGA_JPG_SLOW", "InitSVGA",     "InitSVGA_JPG",
    "InitSVGA_JPG_SLOW", "InitSXGA",      "InitSXGA_JPG",     "InitUXGA"};

class ModeTest : public SensorTest {
protected:
    CameraContext* StartMarked(usbkm518_sim::Config config = usbkm518_sim::Config()) {
        CameraContext* c = StartCamera(config);
        TestKey key(SensorKey(config.sensor));
        for (int i = 0; i < 14; ++i)
            key.Binary(kScripts[i], {0xB7, 0x00, static_cast<uint8_t>(i + 1), 0xCC});
        EXPECT_EQ(STATUS_SUCCESS, ProbeSensor(c));
        Ops();
        return c;
    }
    // The names of the scripts run since the last call, in order.
    std::vector<std::string> ScriptsRun(const std::vector<std::string>& ops) {
        std::vector<std::string> names;
        for (const std::string& op : ops)
            if (op.rfind("C B700=", 0) == 0)
                names.push_back(kScripts[std::stoi(op.substr(7)) - 1]);
        return names;
    }
};

TEST_F(ModeTest, ScriptAndCompressionFollowSizeBandwidthAndClass) {
    CameraContext* c = StartMarked();
    struct Case {
        ULONG width, alternate, sensor_class, large;
        VideoFormat format;
        ULONG compressed, too_low;
        std::vector<std::string> scripts;
        bool uncompressed_bit;
    };
    const VideoFormat yuy2 = VideoFormat::YUY2, mjpg = VideoFormat::MJPG;
    const Case cases[] = {
        {1280, 6, 0, 0, yuy2, 4, 0, {"InitVGA_JPG_SLOW"}, false},
        {160, 1, 0, 1, yuy2, 4, 0, {"InitQQVGA_JPG"}, false},
        {160, 7, 0, 1, yuy2, 0, 0, {"InitQQVGA"}, true},
        {320, 1, 0, 1, yuy2, 4, 1, {}, false},
        {320, 2, 0, 1, yuy2, 4, 0, {"InitQVGA_JPG"}, false},
        {640, 7, 0, 1, yuy2, 0, 0, {"InitVGA"}, true},
        {640, 5, 0, 1, yuy2, 4, 0, {"InitVGA_JPG"}, false},
        {640, 7, 0, 1, mjpg, 4, 0, {"InitVGA_JPG"}, false},
        {640, 2, 0, 0, yuy2, 4, 1, {}, false},
        {800, 7, 1, 1, yuy2, 0, 0, {"InitVGA"}, true},
        {1280, 7, 1, 1, yuy2, 4, 0, {"InitSXGA_JPG"}, false},
        {1280, 5, 1, 1, yuy2, 4, 1, {}, false},
        {1600, 7, 1, 1, yuy2, 0, 0, {"InitSXGA"}, false},
        {800, 7, 4, 1, yuy2, 4, 0, {"InitSVGA_JPG"}, false},
        {1280, 7, 4, 1, yuy2, 0, 0, {"InitSVGA"}, false},
        {640, 2, 4, 0, yuy2, 4, 1, {}, false},
        {640, 3, 4, 0, yuy2, 4, 0, {"InitVGA_JPG"}, false},
        {1280, 5, 4, 0, yuy2, 4, 0, {"InitSVGA_JPG_SLOW"}, false},
        {1280, 4, 4, 0, yuy2, 4, 1, {}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.width << " alt " << k.alternate << " class "
                                        << k.sensor_class << " large " << k.large);
        c->FrameWidth = k.width;
        c->AlternateSetting = k.alternate;
        c->SensorClass = k.sensor_class;
        c->LargeFrameSupport = k.large;
        c->Format = k.format;
        c->FrameDelivered = 1;
        sim_->SetChipRegister(0xB016, 0);
        ASSERT_EQ(STATUS_SUCCESS, ConfigureSensorForMode(c));
        std::vector<std::string> ops = Ops();
        EXPECT_EQ(k.compressed, c->CompressedMode);
        EXPECT_EQ(k.too_low, c->BandwidthTooLow);
        EXPECT_EQ(k.scripts, ScriptsRun(ops));
        EXPECT_EQ(k.uncompressed_bit, (sim_->ChipRegister(0xB016) & 1) != 0);
        EXPECT_EQ(0, c->FrameDelivered);
        EXPECT_EQ(16u, c->FrameRateMaskIndex);
        EXPECT_EQ(k.sensor_class < 2 ? "C B016=0" : "C B016=2", ops.front());
        EXPECT_EQ(!k.too_low, Has(ops, "C BFEF=255"));
        EXPECT_EQ(!k.too_low && k.compressed, Has(ops, "C B612=248"));
        if (!k.too_low) {
            EXPECT_EQ(k.compressed ? (k.width < 640 ? "C B613=81" : "C B613=129") : "",
                      k.compressed ? *std::find_if(ops.begin(), ops.end(),
                                                   [](const std::string& o) {
                                                       return o.rfind("C B613=", 0) == 0;
                                                   })
                                   : std::string());
            EXPECT_EQ("C B301=69", ops.back());
        }
    }
}

TEST_F(ModeTest, TooLittleBandwidthLoadsTheTestPictureInstead) {
    CameraContext* c = StartMarked();
    std::vector<UCHAR> raw(640 * 480 * 3, 0), work(640 * 480 * 2, 0);
    c->TestPictureRaw = raw.data();
    c->TestPictureWork = work.data();
    c->FrameWidth = 320;
    c->AlternateSetting = 1;
    ASSERT_EQ(STATUS_SUCCESS, ConfigureSensorForMode(c));
    EXPECT_EQ(1u, c->BandwidthTooLow);
    EXPECT_TRUE(ScriptsRun(Ops()).empty());
    EXPECT_NE(std::vector<UCHAR>(work.size(), 0), work) << "the picture file was converted";
}

TEST_F(ModeTest, TestModeUsesBuiltInTablesAndTouchesNoSensor) {
    CameraContext* c = StartMarked();
    c->Settings.Testmode = 1;
    c->Format = VideoFormat::MJPG;
    ASSERT_EQ(STATUS_SUCCESS, ConfigureSensorForMode(c));
    EXPECT_EQ(4u, c->CompressedMode);
    std::vector<std::string> ops = Ops();
    EXPECT_EQ("C B016=0", ops.front());
    EXPECT_EQ("C BFFF=0", ops.back());
    EXPECT_FALSE(Touches(ops, "S "));
    EXPECT_EQ(19, c->GammaT[1]);
    EXPECT_EQ(248, c->MatrixT[1]);
    EXPECT_EQ(19 * 1 / 16, c->GammaLut[1]);
    c->Format = VideoFormat::YUY2;
    ASSERT_EQ(STATUS_SUCCESS, ConfigureSensorForMode(c));
    EXPECT_EQ(0u, c->CompressedMode);
}

TEST_F(ModeTest, UxgaWaitsForTheSequencerButNotForever) {
    for (int polls : {2, 1000}) {
        SCOPED_TRACE(polls);
        if (polls != 2) {
            TearDown();
            SetUp();
        }
        usbkm518_sim::Config config;
        config.sensor = kSensorMI2010SOC;
        config.uxga_polls = polls;
        CameraContext* c = StartMarked(config);
        c->LargeFrameSupport = 1;
        c->FrameWidth = 1600;
        c->AlternateSetting = 7;
        ULONGLONG before = KeQueryInterruptTime();
        NTSTATUS status = ConfigureSensorForMode(c);
        LONGLONG waited_ms = static_cast<LONGLONG>(KeQueryInterruptTime() - before) / 10'000;
        std::vector<std::string> ops = Ops();
        if (polls == 2) {
            EXPECT_EQ((std::vector<std::string>{"InitSVGA", "InitUXGA"}), ScriptsRun(ops));
            EXPECT_EQ(STATUS_SUCCESS, status);
            EXPECT_TRUE(c->SensorConfigured);
        } else {
            EXPECT_EQ(std::vector<std::string>{"InitSVGA"}, ScriptsRun(ops));
            EXPECT_EQ(STATUS_IO_TIMEOUT, status);
            EXPECT_FALSE(c->SensorConfigured);
            EXPECT_GE(waited_ms, 2000);
            EXPECT_LT(waited_ms, 4000);
            EXPECT_TRUE(Logged("state 3"));
        }
    }
}

TEST_F(ModeTest, ExposureBlockAndTablesComeFromTheSensorsKeys) {
    CameraContext* c = StartMarked();
    TestKey sensor(SensorKey(8));
    TestKey tables(SensorKey(8) + "\\Settings");
    std::vector<uint8_t> block(24, 0);
    block[0] = 120;
    block[6] = 70;
    block[21] = 2;
    block[22] = 9;
    sensor.Binary("InitQVGA_AE", block);
    sensor.Binary("InitVGA_AE", std::vector<uint8_t>(20, 9)); // short: not used
    tables.Binary("RJMatrixT", {64, 0, 0, 0, 64, 0, 0, 0, 64});
    tables.Binary("MatrixT", {1, 2, 3}); // short: kept
    tables.Remove("GammaT");             // missing: kept
    tables.Dword("Gamma", 40);           // clamped
    std::memset(c->MatrixT, 5, 9);
    std::memset(c->GammaT, 6, 17);
    c->FrameWidth = 320;
    c->AlternateSetting = 7;
    ASSERT_EQ(STATUS_SUCCESS, ConfigureSensorForMode(c));
    EXPECT_EQ(120, c->ExposureBlock[0]);
    EXPECT_EQ(70, sim_->ChipRegister(0xB826)) << "the exposure controller wrote the base gain";
    EXPECT_EQ(64, c->RJMatrixT[0]);
    EXPECT_EQ(16u, c->Settings.Gamma);
    EXPECT_TRUE(Logged("MatrixT"));
    // MatrixT was recomputed from the base by the settings (neutral: the base itself).
    EXPECT_EQ((std::vector<UCHAR>{64, 0, 0, 0, 64, 0, 0, 0, 64}),
              std::vector<UCHAR>(c->MatrixT, c->MatrixT + 9));

    c->FrameWidth = 640;
    tables.Remove("Gamma");
    std::memset(c->ExposureBlock, 0, 24);
    ASSERT_EQ(STATUS_SUCCESS, ConfigureSensorForMode(c));
    EXPECT_EQ(0, c->ExposureBlock[0]) << "a block under 24 bytes is not used";
    EXPECT_EQ(10u, c->Settings.Gamma);
    EXPECT_TRUE(Logged("shorter than 24"));
}

TEST_F(ModeTest, NoMemoryForThePathProgramsNothing) {
    CameraContext* c = StartMarked();
    kernel_host::FailPoolAllocation(1, kUsbCamPoolTag);
    EXPECT_EQ(STATUS_INSUFFICIENT_RESOURCES, ConfigureSensorForMode(c));
    EXPECT_TRUE(Ops().empty());
}

TEST_F(SensorTest, ScriptsRunTheirActionsAndRefuseWhatDoesNotFit) {
    CameraContext* c = StartCamera();
    ASSERT_EQ(STATUS_SUCCESS, ProbeSensor(c));
    Ops();
    const UCHAR script[] = {
        0x00, 0x21, 0x34, 0xAA, // sensor 0x21 <- 0x34
        0x22, 0x12, 0x34, 0xBB, // sensor 0x22 <- 0x1234
        0xB3, 0x01, 0x45, 0xCC, // chip 0xB301 <- 0x45, kept as the bus value
        0x00, 0x01, 0x02, 0xDD, // wait 258 ms
        0x01, 0x02, 0x03, 0x99, // unknown: skipped, logged
        0xB6, 0x13, 0x07, 0xCC, // chip 0xB613 <- 7
    };
    ULONGLONG before = KeQueryInterruptTime();
    EXPECT_EQ(STATUS_SUCCESS, RunRegisterScript(c, 6, script));
    EXPECT_EQ(258, static_cast<LONGLONG>(KeQueryInterruptTime() - before) / 10'000);
    EXPECT_EQ((std::vector<std::string>{"S 33=52", "S 34=4660", "C B301=69", "C B613=7"}), [&] {
        std::vector<std::string> out;
        for (const std::string& op : Ops())
            if (op.rfind("S ", 0) == 0 || op == "C B301=69" || op == "C B613=7")
                out.push_back(op);
        return out;
    }());
    EXPECT_EQ(0x45u, c->SensorBusValue);
    EXPECT_TRUE(Logged("unknown action 0x99"));
    SensorEnable(c, FALSE);
    SensorEnable(c, TRUE);
    SensorStandby(c);
    EXPECT_EQ((std::vector<std::string>{"C B301=1", "C B301=69", "C B003=25", "C B300=8"}), Ops());

    // A value longer than the script buffer is refused whole.
    TestKey key(SensorKey(8));
    key.Binary("InitVGA", std::vector<uint8_t>(3076, 0xAA));
    EXPECT_FALSE(NT_SUCCESS(ReadRegistryBinary(c, "ChipConfig\\SupportSensor\\OV7660\\InitVGA")));
    EXPECT_EQ(0u, c->Script.Count);
    EXPECT_TRUE(Logged("3076 bytes"));
    key.Binary("InitVGA", std::vector<uint8_t>(3072, 0));
    EXPECT_EQ(STATUS_SUCCESS, ReadRegistryBinary(c, "ChipConfig\\SupportSensor\\OV7660\\InitVGA"));
    EXPECT_EQ(768u, c->Script.Count);
    key.Dword("InitQVGA", 5);
    EXPECT_FALSE(NT_SUCCESS(ReadRegistryBinary(c, "ChipConfig\\SupportSensor\\OV7660\\InitQVGA")));
    EXPECT_TRUE(Logged("not binary"));
}

TEST_F(SensorTest, OutputWindowByWidthClass) {
    CameraContext* c = StartCamera();
    sim_->SetChipRegister(0xBC00, 0x35);
    struct Case {
        ULONG width, compressed;
        std::vector<std::string> ops;
    };
    const Case cases[] = {
        {160,
         0,
         {"C BC00=245", "C BC02=8", "C BC03=32", "C BC04=48", "C BC05=32", "C BC06=8", "C BC08=20",
          "C BC09=40", "C BC0A=24", "C BC0B=40", "C BC0C=4"}},
        {320,
         4,
         {"C BC00=213", "C BC02=8", "C BC03=112", "C BC04=8", "C BC05=0", "C BC06=0", "C BC08=60",
          "C BC09=64", "C BC0A=4", "C BC0B=0", "C BC0C=0", "C B603=1", "C B602=64", "C B605=0",
          "C B604=240", "C B618=0", "C B617=150", "C B616=0", "C B613=61"}},
        {1280,
         4,
         {"C BC00=117", "C BC02=8", "C BC03=32", "C BC04=48", "C BC05=32", "C BC06=8", "C BC08=20",
          "C BC09=40", "C BC0A=24", "C BC0B=40", "C BC0C=4", "C B603=2", "C B602=128", "C B605=1",
          "C B604=224", "C B618=2", "C B617=88", "C B616=0", "C B613=101"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.width);
        c->CompressedMode = k.compressed;
        SetChipOutputSize(c, k.width);
        EXPECT_EQ(k.ops, Ops());
        sim_->SetChipRegister(0xBC00, 0x35);
    }
    c->Settings.Testmode = 1;
    SetChipOutputSize(c, 640);
    EXPECT_TRUE(Ops().empty());
}

TEST_F(SensorTest, ModeChangeNeededBetweenWidths) {
    CameraContext* c = StartCamera();
    struct Case {
        ULONG sensor_class, from, to;
        bool change;
    };
    const Case cases[] = {
        {1, 160, 176, false},  {1, 160, 320, true},    {1, 320, 352, false},
        {1, 352, 320, false},  {1, 320, 640, true},    {1, 640, 800, false},
        {1, 640, 1024, false}, {1, 800, 1280, true},   {1, 1280, 1280, false},
        {1, 1280, 1600, true}, {1, 1600, 1600, false}, {1, 1600, 640, true},
        {0, 640, 1280, false}, {0, 1280, 1600, false}, {0, 320, 1280, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.sensor_class << " " << k.from << " -> " << k.to);
        c->SensorClass = k.sensor_class;
        EXPECT_EQ(k.change, NeedsModeChange(c, k.from, k.to) != 0);
    }
}

} // namespace
