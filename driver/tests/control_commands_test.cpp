#include "camera/control_commands.h"
#include "camera/sensor_setup.h"
#include "camera/tone_color.h"
#include "camera_fixture.h"

#include <cstring>

namespace {

using namespace camera_test;

class CommandTest : public CameraTest {
protected:
    CameraContext* StartCommands(int sensor = 8) {
        usbkm518_sim::Config config;
        config.sensor = sensor;
        CameraContext* c = StartCamera(config);
        EXPECT_EQ(STATUS_SUCCESS, ProbeSensor(c));
        const UCHAR base[9] = {80, 248, 248, 248, 80, 248, 248, 248, 80};
        std::memcpy(c->RJMatrixT, base, 9);
        Ops();
        return c;
    }
    KMControlCommand Run(ULONG operation, ULONG id, int32_t value = 0, int32_t param = 0) {
        KMControlCommand c{};
        c.Operation = operation;
        c.PropertyId = id;
        c.Value = value;
        c.Param = param;
        EXPECT_EQ(STATUS_SUCCESS, RunControlCommand(camera_, &c));
        return c;
    }
    int32_t Get(ULONG id) { return Run(0, id).Value; }
    void Set(ULONG id, int32_t value, int32_t param = 0) { Run(1, id, value, param); }
};

std::vector<std::string> Block(USHORT first, const UCHAR* bytes, int n) {
    std::vector<std::string> ops;
    char text[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(text, sizeof text, "C %04X=%d", first + i, bytes[i]);
        ops.emplace_back(text);
    }
    return ops;
}

TEST_F(CommandTest, SetValuesReadBackThroughGet) {
    CameraContext* c = StartCommands();
    struct Case {
        ULONG id;
        int32_t value;
    };
    const Case cases[] = {{1, 5},  {2, 20},  {3, 60},  {4, 2},   {5, 25},  {6, 28},
                          {7, 1},  {9, 400}, {10, 33}, {11, 66}, {12, 44}, {13, 0},
                          {14, 0}, {15, 1},  {16, 1},  {18, 5},  {19, 2},  {27, 1},
                          {28, 1}, {40, 3},  {41, 7},  {42, 120}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        Set(k.id, k.value);
        EXPECT_EQ(k.value, Get(k.id));
    }
    Set(26, 77, 1);
    KMControlCommand focus = Run(0, 26);
    EXPECT_EQ(77, focus.Value);
    EXPECT_EQ(1, focus.Param);
    // Values the camera reports about itself.
    c->FrameWidth = 320;
    c->Polling.FlipSwitchState = 1;
    c->Settings.FeatureVersion = 1;
    c->Settings.DeviceNumber = 3;
    c->Settings.DeviceModel = 0x3518;
    EXPECT_EQ(320, Get(17));
    EXPECT_EQ(1, Get(24));
    EXPECT_EQ(1, Get(43));
    EXPECT_EQ(3, Get(51));
    EXPECT_EQ(0x3518, Get(53));
    c->CaptureOpen = 0;
    c->FormatSubtype = 0x32595559;
    EXPECT_EQ(0, Get(54));
    EXPECT_EQ(0, Get(55)) << "no format while capture is closed";
    c->CaptureOpen = 1;
    EXPECT_EQ(0x32595559, Get(55));
    KMControlCommand sensor = Run(0, 50);
    EXPECT_EQ(8, sensor.Value);
    EXPECT_EQ(6, sensor.Param);
    EXPECT_STREQ("OV7660", reinterpret_cast<const char*>(sensor.Payload));
    // The colour gains are read from the chip.
    sim_->SetChipRegister(0xB822, 99);
    EXPECT_EQ(99, Get(10));
    EXPECT_EQ(99u, c->Settings.Rgain);
    // Unknown ids leave the value alone and succeed.
    EXPECT_EQ(1234, Run(0, 77, 1234).Value);
    EXPECT_EQ(STATUS_NOT_SUPPORTED, RunControlCommand(c, nullptr));
}

TEST_F(CommandTest, ToneAndColourSettingsRecomputeAndWriteTheChipTables) {
    CameraContext* c = StartCommands();
    Set(6, 20);
    const UCHAR expected[17] = {16,  50,  83,  115, 140, 161, 180, 196, 209,
                                220, 229, 237, 243, 248, 252, 255, 255};
    EXPECT_EQ(0, std::memcmp(expected, c->GammaT, 17));
    std::vector<std::string> want = Block(0xB84A, expected, 17);
    for (USHORT at : {0xB85B, 0xB86C}) {
        auto more = Block(at, expected, 17);
        want.insert(want.end(), more.begin(), more.end());
    }
    EXPECT_EQ(want, Ops());

    std::memset(c->GammaLut, 0, 256);
    Set(1, 1);
    EXPECT_EQ(1, c->GammaT[0]);
    EXPECT_EQ(11, c->GammaT[1]);
    EXPECT_EQ(1 + ((11 - 1) * 8 >> 4), c->GammaLut[8]) << "Gamma also rebuilds the lookup table";
    Set(1, 40);
    EXPECT_EQ(16, Get(1)) << "Gamma kept within 1..16";

    Ops();
    Set(2, 18);
    Set(3, 50);
    EXPECT_EQ(0, std::memcmp(c->RJMatrixT, c->MatrixT, 9)) << "neutral hue and saturation";
    std::vector<std::string> ops = Ops();
    EXPECT_EQ(Block(0xB82C, c->MatrixT, 9), std::vector<std::string>(ops.end() - 9, ops.end()));

    // Without the floating-point state the tables stay, and are still written.
    kernel_host::FailFloatingPointSave(true);
    UCHAR before[17];
    std::memcpy(before, c->GammaT, 17);
    Set(6, 40);
    EXPECT_EQ(0, std::memcmp(before, c->GammaT, 17));
    EXPECT_EQ(51u, Ops().size());
    kernel_host::FailFloatingPointSave(false);
}

TEST_F(CommandTest, ChipSettingsAndEffects) {
    CameraContext* c = StartCommands();
    struct Case {
        ULONG id;
        int32_t value, param;
        std::vector<std::string> ops;
    };
    sim_->SetChipRegister(0xB80C, 10);
    sim_->SetChipRegister(0xB80D, 30);
    const Case cases[] = {
        // k = 48; y k / (y - x) = 30 * 48 / 20 = 72
        {4, 3, 0, {"C B80A=48", "C B80B=72", "C B80E=0", "C B80F=255"}},
        {4, 20, 0, {"C B80A=255", "C B80B=255", "C B80E=0", "C B80F=255"}},
        {11, 70, 0, {"C B824=70", "C B822=40", "C B823=40"}},
        {12, 50, 0, {"C B823=50", "C B822=40", "C B824=70"}},
        {13, 1, 0, {"C B822=64", "C B823=64", "C B824=64", "C B881=9"}},
        {13, 0, 0, {"C B881=8"}},
        {8, 9, 0, {}},
        {42, 3, 3, {"C BC38=96", "C BC39=144", "C BC30=1"}},
        {42, 119, 3, {"C BC3E=20", "C BC30=19"}},
        {42, 124, 3, {"C BC32=20", "C BC30=11"}},
        {42, 301, 3, {"C BC3B=128", "C BC30=7"}},
        {42, 0, 3, {"C BC30=0"}},
        {42, 55, 3, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.id << " " << k.value);
        Ops();
        Set(k.id, k.value, k.param);
        EXPECT_EQ(k.ops, Ops());
    }
    EXPECT_EQ(1, Get(8)) << "Gain set changes nothing";

    Set(41, 6);
    Set(40, 0);
    EXPECT_EQ(0, Get(41)) << "Zoom 0 clears the level";

    KMControlCommand frame{};
    frame.Operation = 1;
    frame.PropertyId = 42;
    frame.Value = 200;
    frame.Param = 1;
    for (int i = 0; i < 32; ++i)
        frame.Payload[i] = static_cast<uint8_t>(100 + i);
    ASSERT_EQ(STATUS_SUCCESS, RunControlCommand(c, &frame));
    KMControlCommand got = Run(0, 42);
    EXPECT_EQ(200, got.Value);
    EXPECT_EQ(0, std::memcmp(frame.Payload, got.Payload, 32));

    Set(52, 0);
    EXPECT_EQ(1, c->DumpNextFrame);
    Set(7, 1);
    EXPECT_EQ(1, c->Exposure.SettingsChanged);

    Set(18, 4);
    EXPECT_EQ(4u, TestKey(std::string(kDriverKey) + "\\Settings").ReadDword("BandWidth"));
}

TEST_F(CommandTest, FlipSwitchInvertsMirrorAndVertical) {
    CameraContext* c = StartCommands();
    struct Case {
        LONG flip_switch;
        int32_t mirror, vertical;
        bool flipped, mirrored;
    };
    for (Case k : {Case{0, 0, 0, false, false}, Case{0, 1, 0, false, true},
                   Case{1, 0, 0, true, true}, Case{1, 1, 0, true, false}}) {
        SCOPED_TRACE(testing::Message() << k.flip_switch << k.mirror << k.vertical);
        c->Polling.FlipSwitchState = k.flip_switch;
        Set(15, k.mirror);
        Set(16, k.vertical);
        EXPECT_EQ(k.flipped, sim_->Flipped());
        EXPECT_EQ(k.mirrored, sim_->Mirrored());
    }
}

TEST_F(CommandTest, RestoreDefaultsLoadsAppliesThenSets) {
    CameraContext* c = StartCommands();
    c->Settings.Brightness = 35;
    c->Settings.Contrast = 9;
    c->Polling.LEDVersion = 1;
    TestKey(SensorKey(8) + "\\DefaultSet").Dword("Contrast", 22);
    KMControlCommand restore = Run(2, 6, 30);
    (void)restore;
    EXPECT_EQ(30, Get(6)) << "the record is carried out after the defaults";
    EXPECT_EQ(22, Get(5));
    EXPECT_EQ(1u, c->Polling.LEDVersion) << "the device's own features stay";
    uint8_t expected[17];
    BuildGammaTable(ToneContrast(22), ToneBrightness(30), ToneGamma(10), expected);
    EXPECT_EQ(0, std::memcmp(expected, c->GammaT, 17));
}

TEST_F(CommandTest, ApplyAllSettingsInOrderAndNothingInTestMode) {
    CameraContext* c = StartCommands(kSensorPO1200);
    c->Settings.WhiteBalance = 0;
    c->Settings.AutoExposure = 0;
    c->Settings.FeatureVersion = 1;
    c->Settings.ImageFeature = 2;
    ApplyAllSettings(c);
    std::vector<std::string> order;
    for (const std::string& op : Ops()) {
        if (op.rfind("S 3=", 0) == 0)
            continue; // page selects
        if (op.rfind("S ", 0) == 0 || op == "C BC30=9" || op == "C B80A=16")
            order.push_back(op.substr(0, op.find('=')));
    }
    EXPECT_EQ((std::vector<std::string>{"S 174", "S 150", "S 145", "S 146", "S 149", "S 97", "S 77",
                                        "S 70", "S 22", "S 23", "S 25", "S 24", "S 70", "S 30",
                                        "S 30", "S 168", "S 180", "S 182", "C BC30"}),
              order);

    c->Settings.Testmode = 1;
    ApplyAllSettings(c);
    Set(6, 30);
    Set(42, 3, 3);
    Set(15, 1);
    EXPECT_TRUE(Ops().empty());
    EXPECT_EQ(30, Get(6)) << "stored all the same";
}

TEST_F(CommandTest, PO1200RegistersBesideTheChip) {
    CameraContext* c = StartCommands(kSensorPO1200);
    struct Case {
        ULONG id;
        int32_t value, param;
        std::vector<std::string> sensor_ops;
    };
    sim_->SetChipRegister(0xB334, 1);
    const Case cases[] = {
        {1, 4, 0, {"S 3=0", "S 149=12"}},
        {3, 50, 0, {"S 3=0", "S 145=55", "S 3=0", "S 146=55"}},
        {4, 9, 0, {"S 3=0", "S 97=111"}},
        {5, 20, 0, {"S 3=0", "S 150=150"}},
        {6, 20, 0, {"S 3=0", "S 174=132"}},
        {7, 0, 0, {"S 3=0", "S 77=128"}},
        {10, 50, 0, {"S 3=0", "S 22=50"}},
        {11, 60, 0, {"S 3=0", "S 23=60", "S 25=60"}},
        {13, 0, 0, {"S 3=1", "S 70=0"}},
        {26, 0, 1, {"S 3=0", "S 168=159"}},
        {27, 1, 0, {"S 3=0", "S 180=22", "S 3=0", "S 182=38"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        Ops();
        Set(k.id, k.value, k.param);
        EXPECT_EQ(k.sensor_ops, OpsStarting("S "));
    }
    Ops();
    Set(4, 2);
    EXPECT_TRUE(OpsStarting("C B80").empty()) << "PO1200 sharpness replaces the chip's";
    c->FrameWidth = 1600;
    Set(3, 50);
    EXPECT_EQ(37, sim_->SensorRegister(145));
}

TEST_F(CommandTest, TwoMegapixelSensorVariables) {
    CameraContext* c = StartCommands(kSensorMI2010SOC);
    Set(3, 40);
    EXPECT_EQ(135, sim_->SensorVariable(0xA352));
    Set(6, 10);
    EXPECT_EQ(40, sim_->SensorVariable(0xA206));
    Set(10, 90);
    EXPECT_EQ(90, sim_->SensorVariable(0xA34C));
    Set(13, 1);
    EXPECT_EQ(137, sim_->SensorVariable(0xA34C));
    EXPECT_EQ(125, sim_->SensorVariable(0xA34E));
    EXPECT_EQ(4, sim_->SensorVariable(0xA102) & 4);
    Set(14, 1);
    EXPECT_EQ(0x1F, sim_->SensorVariable(0xA102) & 0x1F);
    Set(14, 0);
    EXPECT_EQ(0, sim_->SensorVariable(0xA102) & 0x1F);
    Set(7, 1);
    EXPECT_EQ(192, sim_->SensorVariable(0xA404));
    Set(7, 0);
    EXPECT_EQ(160, sim_->SensorVariable(0xA404));
    Set(26, 90, 0);
    EXPECT_EQ(90, sim_->SensorVariable(0xA511));
    EXPECT_EQ(128, sim_->SensorVariable(0xA504));
    Set(26, 0, 1);
    EXPECT_EQ(1, sim_->SensorVariable(0xA504));

    Ops();
    Set(4, 3);
    EXPECT_EQ(7176, sim_->SensorRegister(54));
    sim_->SetChipRegister(0xB334, 2);
    Ops();
    Set(4, 5);
    for (const std::string& op : OpsStarting("S "))
        EXPECT_NE(0u, op.rfind("S 54=", 0)) << "no curve outside 1-4";

    // Curves: gamma picks the low nibble, contrast the high one; A102 comes back as it was.
    c->SensorIndex = kSensorMI2010SOC;
    Set(14, 1);
    const int a102 = sim_->SensorVariable(0xA102);
    struct Case {
        ULONG id;
        int32_t value;
        int a743;
    };
    for (Case k : {Case{1, 3, 0x02}, Case{1, 8, 0x01}, Case{1, 16, 0x00}, Case{5, 25, 0x20},
                   Case{5, 35, 0x30}, Case{5, 41, 0x30}}) {
        SCOPED_TRACE(testing::Message() << k.id << " " << k.value);
        ULONGLONG before = KeQueryInterruptTime();
        Set(k.id, k.value);
        EXPECT_EQ(k.a743, sim_->SensorVariable(0xA743));
        EXPECT_EQ(k.a743, sim_->SensorVariable(0xA744));
        EXPECT_EQ(a102, sim_->SensorVariable(0xA102));
        EXPECT_GE(static_cast<LONGLONG>(KeQueryInterruptTime() - before), 50 * 10'000);
    }
}

} // namespace
