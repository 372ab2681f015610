#include "camera/exposure.h"
#include "camera/sensor_setup.h"
#include "camera_fixture.h"

#include <cstdlib>

namespace {

using namespace camera_test;

// T 128, inner 8, outer 16 (plus 4 and 8 without anti-flicker), base gain 64 up to 160, hold-off
// 2, ranges 8..26, starting at step 3 of 10.
const std::vector<uint8_t> kBlock = {128, 8,  16, 0,  4,  8,  64, 0,  160, 2, 2,  8,
                                     10,  12, 14, 16, 18, 20, 22, 24, 26,  3, 10, 0};

usbkm518_sim::Picture Grey(int level) {
    usbkm518_sim::Picture p;
    p.width = 32;
    p.height = 24;
    p.rgb.assign(static_cast<size_t>(p.width) * p.height * 3, static_cast<uint8_t>(level));
    return p;
}

class ExposureTest : public CameraTest {
protected:
    // The OV7660 of the simulated chip, its exposure block loaded and the controller started.
    CameraContext* StartExposure(ULONG antiflicker) {
        CameraContext* c = StartCamera();
        EXPECT_EQ(STATUS_SUCCESS, ProbeSensor(c));
        Prepare(c, antiflicker);
        return c;
    }
    void Prepare(CameraContext* c, ULONG antiflicker) {
        c->FrameWidth = 160;
        c->Settings.Antiflicker = antiflicker;
        std::copy(kBlock.begin(), kBlock.end(), c->ExposureBlock);
        InitExposure(c);
    }
    // Runs frames until the controller rests in its band; the frames it took, or -1.
    int Settle(usbkm518_sim::SimulatedCamera& sim, CameraContext* c, int limit) {
        for (int frame = 0; frame < limit; ++frame) {
            sim.ExposeFrame();
            RunExposure(c);
            sim.ClearTrace();
            if (c->Exposure.InBand)
                return frame;
        }
        return -1;
    }
};

TEST_F(ExposureTest, SettlesInItsBandFromDarkAndBrightForEachAntiflicker) {
    bool first = true;
    for (ULONG af : {0u, 1u, 2u}) {
        for (int level : {30, 120}) {
            SCOPED_TRACE(testing::Message() << "antiflicker " << af << " level " << level);
            if (!first) {
                TearDown();
                SetUp();
            }
            first = false;
            CameraContext* c = StartExposure(af);
            sim_->SetExposureReference(252);
            sim_->SetPicture(Grey(level));
            int frames = Settle(*sim_, c, 120);
            EXPECT_GE(frames, 0) << "never settled";
            const int o = 16 + (af == 0 ? 8 : 0);
            EXPECT_LT(std::abs(sim_->ChipRegister(0xB895) - 128), o);
            EXPECT_LE(c->ExposureBlock[21], 10);
            EXPECT_GE(c->ExposureBlock[21], 1);
        }
    }
}

TEST_F(ExposureTest, FineModeBelowOneStepAndBackAfterDarkFrames) {
    CameraContext* c = StartExposure(0);
    sim_->SetExposureReference(20);
    c->ExposureBlock[21] = 1;
    ProgramExposure(c, 1);
    c->Exposure.GainHoldOff = 0;
    sim_->SetPicture(Grey(250)); // too bright even at step 1
    sim_->ExposeFrame();
    RunExposure(c);
    ASSERT_TRUE(c->Exposure.FineMode) << "entered at step 1 with anti-flicker off";
    EXPECT_EQ(56, sim_->ChipRegister(0xB826)) << "gain to the step's low end";
    for (int i = 0; i < 60; ++i) {
        sim_->ExposeFrame();
        RunExposure(c);
    }
    EXPECT_EQ(4, c->Exposure.FineCount) << "fine steps go down to 4";
    EXPECT_EQ(1, c->Exposure.FineMode);

    sim_->SetPicture(Grey(1)); // dark
    int dark = 0;
    while (c->Exposure.FineMode && dark < 60) {
        sim_->ExposeFrame();
        RunExposure(c);
        ++dark;
    }
    EXPECT_FALSE(c->Exposure.FineMode);
    EXPECT_LE(dark, 50);
    EXPECT_EQ(1, c->ExposureBlock[21]);

    // With anti-flicker on, step 1 stays the floor.
    InitExposure(c);
    c->Settings.Antiflicker = 2;
    c->ExposureBlock[21] = 1;
    sim_->SetPicture(Grey(250));
    for (int i = 0; i < 5; ++i) {
        sim_->ExposeFrame();
        RunExposure(c);
    }
    EXPECT_FALSE(c->Exposure.FineMode);
}

TEST_F(ExposureTest, GainIsHeldForTheHoldOffAfterAStepChange) {
    CameraContext* c = StartExposure(2);
    EXPECT_EQ(2u, c->Exposure.GainHoldOff) << "the start's own gain is held too";
    c->Exposure.GainHoldOff = 0;
    Ops();
    WriteGain(c, 80, 2);
    EXPECT_EQ((std::vector<std::string>{"C B827=0", "C B826=80", "C B826=80"}), Ops());
    WriteGain(c, 90, 0);
    WriteGain(c, 91, 0);
    EXPECT_TRUE(Ops().empty()) << "two frames held";
    WriteGain(c, 92, 0);
    EXPECT_EQ(92, sim_->ChipRegister(0xB826));

    // Through the controller: a step change writes its gain with hold-off R[0] (byte 10).
    c->Exposure.GainHoldOff = 0;
    c->ExposureBlock[21] = 3;
    sim_->SetChipRegister(0xB826, 76);
    sim_->SetChipRegister(0xB895, 10); // far too dark, gain at the step's high end
    c->Exposure.InBand = FALSE;
    RunExposure(c);
    EXPECT_EQ(4, c->ExposureBlock[21]) << "stepped up";
    EXPECT_EQ(64 - 14, sim_->ChipRegister(0xB826)) << "the new step's low gain";
    EXPECT_EQ(2u, c->Exposure.GainHoldOff);
    EXPECT_EQ(4, c->Exposure.SavedStep);
}

TEST_F(ExposureTest, ExposureValueReachesEachSensorsRegisters) {
    CameraContext* c = StartCamera();
    struct Case {
        USHORT sensor;
        ULONG width;
        UCHAR step;
        ULONG antiflicker;
        std::vector<std::string> ops;
    };
    const Case cases[] = {
        {0, 640, 3, 2, {"S 45=250", "S 46=0", "S 4=1", "S 16=125"}},
        {0, 700, 3, 2, {"S 45=300", "S 46=1", "S 4=0", "S 16=0"}},
        {2, 640, 1, 2, {"S 27=208", "S 26=1"}},
        {3, 640, 1, 2, {"S 9=246"}},
        {3, 640, 1, 1, {"S 9=296"}},
        {3, 640, 1, 0, {"S 9=246"}},
        {5, 640, 1, 2, {"C B334=3", "S 37=200000", "C B334=1"}},
        {6, 320, 5, 2, {"S 30=9", "S 22=2355", "S 16=65", "S 118=1"}},
        {7, 640, 2, 2, {"S 4=7", "S 5=35", "S 14=1", "S 15=40", "S 17=1"}},
        {8, 640, 3, 2, {"S 45=255", "S 46=0", "S 4=1", "S 16=127"}},
        {14, 640, 2, 2, {"S 3=0", "S 26=4", "S 27=1221"}},
        {20,
         1280,
         3,
         2,
         {"C B334=1", "S 254=2", "C B334=2", "S 128=0", "S 132=0", "C B334=1", "S 254=16", "S 40=0",
          "S 38=210"}},
        {23, 640, 1, 2, {"S 4=447", "S 3=1"}},
        {1, 640, 1, 2, {}},
        {13, 640, 1, 2, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "sensor " << k.sensor << " width " << k.width << " step "
                                        << int(k.step) << " af " << k.antiflicker);
        sim_->SetChipRegister(0xB334, 2);
        c->SensorIndex = k.sensor;
        c->FrameWidth = k.width;
        c->Settings.Antiflicker = k.antiflicker;
        c->Settings.AutoExposure = 1;
        c->Exposure.SensorClockKHz = 12000;
        c->Exposure.LastExposureValue = 0;
        c->ExposureFrameCounter = 0;
        Ops();
        ProgramExposure(c, k.step);
        std::vector<std::string> ops = Ops();
        EXPECT_EQ(k.ops, ops);
        EXPECT_EQ(k.step * 100u, c->Settings.Shutter);
        EXPECT_EQ(k.step * 100u < 500 ? 2u : 0u, c->ExposureFrameCounter);
        EXPECT_EQ(k.step * 100u, c->Exposure.LastExposureValue);
    }
    // Fine steps: a fraction of one half-period.
    c->SensorIndex = 3;
    c->Exposure.FineMode = TRUE;
    c->Exposure.FineCount = 25;
    ProgramExposure(c, 1);
    EXPECT_EQ(std::vector<std::string>{"S 9=74"}, Ops());
    // The two-megapixel sensor exposes by itself under automatic exposure.
    c->Exposure.FineMode = FALSE;
    c->SensorIndex = kSensorMI2010SOC;
    ProgramExposure(c, 2);
    EXPECT_TRUE(Ops().empty());
    c->Settings.AutoExposure = 0;
    c->Exposure.LastExposureValue = 0;
    ProgramExposure(c, 2);
    EXPECT_EQ((std::vector<std::string>{"S 240=0", "S 9=158"}), Ops());
    ProgramExposure(c, 2);
    EXPECT_TRUE(Ops().empty()) << "the same value again";
}

TEST_F(ExposureTest, OrientationPerSensor) {
    CameraContext* c = StartCamera();
    ASSERT_EQ(STATUS_SUCCESS, ProbeSensor(c));
    // The simulated OV7660 turns its picture as its registers say.
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        SetOrientation(c, k >> 1, k & 1);
        EXPECT_EQ((k & 2) != 0, sim_->Flipped());
        EXPECT_EQ((k & 1) != 0, sim_->Mirrored());
        EXPECT_EQ(3u, c->OrientationFrameCounter);
    }
    struct Case {
        USHORT sensor;
        ULONG width;
        std::vector<std::vector<std::string>> ops; // (0,0), (0,1), (1,0), (1,1)
    };
    const Case cases[] = {
        {4,
         640,
         {{"S 32=4096", "C B800=19"},
          {"S 32=20480", "C B800=3"},
          {"S 32=36864", "C B800=19"},
          {"S 32=53248", "C B800=3"}}},
        {8,
         640,
         {{"S 30=49", "C B800=19"},
          {"S 30=17", "C B800=19"},
          {"S 30=33", "C B800=35"},
          {"S 30=1", "C B800=35"}}},
        {11, 1280, {{"S 32=3"}, {"S 32=1"}, {"S 32=2"}, {"S 32=0"}}},
        {12,
         320,
         {{"S 30=48", "C B800=51"},
          {"S 30=16", "C B800=51"},
          {"S 30=32", "C B800=3"},
          {"S 30=0", "C B800=3"}}},
        {14,
         640,
         {{"S 3=0", "S 30=6"}, {"S 3=0", "S 30=134"}, {"S 3=0", "S 30=70"}, {"S 3=0", "S 30=198"}}},
        {23,
         640,
         {{"S 36=16", "C B800=35"},
          {"S 36=48", "C B800=51"},
          {"S 36=0", "C B800=19"},
          {"S 36=32", "C B800=3"}}},
        {6, 640, {{}, {}, {}, {}}},
    };
    for (const Case& k : cases) {
        c->SensorIndex = k.sensor;
        c->FrameWidth = k.width;
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "sensor " << k.sensor << " case " << i);
            Ops();
            SetOrientation(c, i >> 1, i & 1);
            EXPECT_EQ(k.ops[i], Ops());
        }
    }
    // Reading sensors keep their other bits.
    c->SensorIndex = 22;
    sim_->SetChipRegister(0xB334, 2);
    Ops();
    SetOrientation(c, 0, 0);
    std::vector<std::string> ops = OpsStarting("S ");
    EXPECT_EQ("S 32=3", ops.back());
    EXPECT_EQ(3u, c->OrientationFrameCounter);
    c->SensorIndex = 9;
    SetOrientation(c, 0, 0);
    EXPECT_EQ(8u, c->OrientationFrameCounter);

    // RGB24 from JPEG frames comes out upside down: the flip is inverted.
    c->SensorIndex = 8;
    c->Format = VideoFormat::RGB24;
    c->CompressedMode = 4;
    SetOrientation(c, 0, 0);
    EXPECT_TRUE(c->Flip);
    EXPECT_TRUE(sim_->Flipped());
}

TEST_F(ExposureTest, FrameMaskPassesOnlyTheFramesTheRateNeeds) {
    CameraContext* c = StartCamera();
    struct Case {
        LONGLONG interval;
        ULONG delivered, index_before;
        std::vector<std::string> ops;
        ULONG index_after;
    };
    const Case cases[] = {
        {666666, 30, 16, {"C BFEC=213", "C BFED=170", "C BFEE=213", "C BFEF=170"}, 8},
        {666666, 15, 8, {}, 8},   // already right
        {333333, 30, 16, {}, 16}, // 30 a second: nothing to mask
        {1000000, 11, 0, {}, 0},  // the sensor is no faster than asked
        {2000000, 30, 16, {"C BFEC=4", "C BFED=33", "C BFEE=4", "C BFEF=33"}, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.interval);
        c->FrameInterval = k.interval;
        c->DeliveredRate = k.delivered;
        c->FrameRateMaskIndex = k.index_before;
        Ops();
        FrameRateMask(c);
        EXPECT_EQ(k.ops, Ops());
        EXPECT_EQ(k.index_after, c->FrameRateMaskIndex);
    }
    c->FrameInterval = 666666;
    c->DeliveredRate = 30;
    c->FrameRateMaskIndex = 16;
    c->FrameWidth = 1600;
    FrameRateMask(c);
    EXPECT_TRUE(Ops().empty());
}

TEST_F(ExposureTest, TwoCamerasKeepTheirOwnControllers) {
    CameraContext* a = StartExposure(2);
    sim_->SetExposureReference(252);
    // A second camera on its own bus, under the same driver.
    auto sim_b = std::make_shared<usbkm518_sim::SimulatedCamera>();
    sim_b->SetChipRegister(0xB602, 160);
    sim_b->SetChipRegister(0xB604, 120);
    sim_b->SetExposureReference(252);
    TestKey("SYSTEM\\Class\\0001\\Settings").Dword("Testmode", 0);
    auto bus_b = std::make_unique<kernel_host::UsbBusDevice>(sim_b, "SYSTEM\\Class\\0001",
                                                             "SYSTEM\\Enum\\USB\\0001");
    auto adapter_b = std::make_unique<kernel_host::StreamAdapter>(*driver_, bus_b->Pdo());
    ASSERT_EQ(STATUS_SUCCESS, adapter_b->Start());
    auto* b = static_cast<CameraContext*>(UsbCamCameraContext(adapter_b->DeviceExtension()));
    InitializeCameraContext(b, bus_b->Pdo());
    ASSERT_EQ(STATUS_SUCCESS, ProbeSensor(b));
    Prepare(b, 2);

    // A's gain is held; B's writes go through at once.
    a->Exposure.GainHoldOff = 0;
    b->Exposure.GainHoldOff = 0;
    WriteGain(a, 70, 5);
    WriteGain(b, 90, 0);
    EXPECT_EQ(90, sim_b->ChipRegister(0xB826));
    EXPECT_EQ(5u, a->Exposure.GainHoldOff);

    // Interleaved, each settles on its own picture.
    sim_->SetPicture(Grey(30));
    sim_b->SetPicture(Grey(120));
    bool a_in = false, b_in = false;
    for (int frame = 0; frame < 150 && !(a_in && b_in); ++frame) {
        sim_->ExposeFrame();
        sim_b->ExposeFrame();
        RunExposure(a);
        RunExposure(b);
        a_in = a_in || a->Exposure.InBand;
        b_in = b_in || b->Exposure.InBand;
        sim_->ClearTrace();
        sim_b->ClearTrace();
    }
    EXPECT_TRUE(a_in);
    EXPECT_TRUE(b_in);
    EXPECT_NE(a->ExposureBlock[21], b->ExposureBlock[21]) << "different pictures, different steps";
    adapter_b->Remove();
}

} // namespace
