#include "camera/device_settings.h"
#include "camera/sensor_setup.h"
#include "camera_fixture.h"

#include <atomic>
#include <cstring>

namespace {

using namespace camera_test;

class SettingsTest : public CameraTest {
protected:
    std::string SettingsKey() { return std::string(kDriverKey) + "\\Settings"; }
};

TEST_F(SettingsTest, SavedSettingsComeBackAndLandWhereTheRegistrySaysTheyBelong) {
    CameraContext* c = StartCamera();
    c->SensorIndex = 8;
    DeviceSettings& s = c->Settings;
    s.Brightness = 31;
    s.Contrast = 12;
    s.Hue = 20;
    s.Saturation = 70;
    s.Sharpness = 3;
    s.Gamma = 7;
    s.WhiteBalance = 0;
    s.Mirror = 1;
    s.Antiflicker = 1;
    s.Rgain = 51;
    s.Shutter = 300;
    s.AutoFocus = 1;
    s.AutoRGBGain = 1;
    s.LowLight = 1;
    s.FeatureVersion = 1;
    s.Zoom = 2;
    s.Zoom_Level = 5;
    s.ImageFeature = 119;
    s.ImageParaIndex = 1;
    for (int i = 0; i < 32; ++i)
        s.ImagePara[i] = static_cast<UCHAR>(i + 1);
    c->Polling.Led = 2;
    std::memset(c->GammaT, 0x21, sizeof c->GammaT);
    std::memset(c->MatrixT, 0x42, sizeof c->MatrixT);
    ASSERT_EQ(STATUS_SUCCESS, SaveSettings(c, "Settings"));

    TestKey settings(SettingsKey());
    EXPECT_EQ(31u, settings.ReadDword("Brightness"));
    EXPECT_EQ(1u, settings.ReadDword("AutoRGBGain"));
    EXPECT_EQ(2u, settings.ReadDword("Led"));
    EXPECT_EQ(std::vector<uint8_t>(s.ImagePara, s.ImagePara + 32),
              settings.ReadBinary("ImagePara"));
    EXPECT_FALSE(settings.Has("Gamma")) << "Gamma belongs to the sensor";
    TestKey sensor(SensorKey(8) + "\\Settings");
    EXPECT_EQ(7u, sensor.ReadDword("Gamma"));
    EXPECT_EQ(std::vector<uint8_t>(17, 0x21), sensor.ReadBinary("GammaT"));
    EXPECT_EQ(std::vector<uint8_t>(9, 0x42), sensor.ReadBinary("MatrixT"));

    // Read back into a fresh context (Gamma and the tables come with the mode set-up).
    settings.Dword("FeatureVersion", 1); // the device's, never saved
    InitializeCameraContext(c, bus_->Pdo());
    ASSERT_EQ(STATUS_SUCCESS, LoadSettings(c, "Settings"));
    EXPECT_EQ(31u, c->Settings.Brightness);
    EXPECT_EQ(12u, c->Settings.Contrast);
    EXPECT_EQ(20u, c->Settings.Hue);
    EXPECT_EQ(70u, c->Settings.Saturation);
    EXPECT_EQ(3u, c->Settings.Sharpness);
    EXPECT_EQ(0u, c->Settings.WhiteBalance);
    EXPECT_EQ(1u, c->Settings.Mirror);
    EXPECT_EQ(1u, c->Settings.Antiflicker);
    EXPECT_EQ(51u, c->Settings.Rgain);
    EXPECT_EQ(300u, c->Settings.Shutter);
    EXPECT_EQ(1u, c->Settings.AutoFocus);
    EXPECT_EQ(1u, c->Settings.LowLight);
    EXPECT_EQ(2u, c->Polling.Led);
    EXPECT_EQ(1u, c->Polling.LEDVersion) << "the installation's value";
    EXPECT_EQ(2u, c->Settings.Zoom);
    EXPECT_EQ(5u, c->Settings.Zoom_Level);
    EXPECT_EQ(119u, c->Settings.ImageFeature);
    EXPECT_EQ(0, std::memcmp(s.ImagePara, c->Settings.ImagePara, 32));
    EXPECT_EQ(0u, c->Settings.DeviceModel) << "the driver's own chip is none of the known models";
    EXPECT_EQ(0u, c->Settings.DeviceNumber);
}

TEST_F(SettingsTest, MissingOrMistypedValuesTakeTheirDefaults) {
    CameraContext* c = StartCamera();
    TestKey settings(SettingsKey());
    settings.Text("Brightness", "31");
    settings.Binary("Contrast", {1, 0, 0, 0, 0, 0, 0, 0});
    settings.Remove("Hue");
    settings.Remove("FocusLength");
    settings.Dword("Saturation", 77);
    c->Settings.Brightness = c->Settings.Contrast = c->Settings.Hue = 99;
    ASSERT_EQ(STATUS_SUCCESS, LoadSettings(c, "Settings"));
    EXPECT_EQ(20u, c->Settings.Brightness);
    EXPECT_EQ(20u, c->Settings.Contrast);
    EXPECT_EQ(18u, c->Settings.Hue);
    EXPECT_EQ(128u, c->Settings.FocusLength);
    EXPECT_EQ(77u, c->Settings.Saturation);
    EXPECT_TRUE(Logged("Brightness is not a 4-byte number"));
    EXPECT_FALSE(Logged("Hue")) << "a missing value is no fault";

    // A subkey that does not exist reads as all defaults; the load never fails.
    c->Settings.Brightness = 99;
    EXPECT_EQ(STATUS_SUCCESS, LoadSettings(c, "NoSuchKey"));
    EXPECT_EQ(20u, c->Settings.Brightness);
}

TEST_F(SettingsTest, TestModeLoadsOnlyTheDeviceValuesAndSavesOnlyItself) {
    CameraContext* c = StartCamera();
    TestKey settings(SettingsKey());
    settings.Dword("Testmode", 1);
    settings.Dword("FlipVersion", 5);
    settings.Dword("AudioEnable", 0);
    settings.Dword("Brightness", 33);
    c->Settings.Brightness = 44;
    ASSERT_EQ(STATUS_SUCCESS, LoadSettings(c, "Settings"));
    EXPECT_EQ(1u, c->Settings.Testmode);
    EXPECT_EQ(1u, c->Polling.FlipVersion) << "kept as 0 or 1";
    EXPECT_EQ(0u, c->Settings.AudioEnable);
    EXPECT_EQ(44u, c->Settings.Brightness) << "not read in test mode";

    settings.Remove("Brightness");
    c->Settings.Brightness = 55;
    ASSERT_EQ(STATUS_SUCCESS, SaveSettings(c, "Settings"));
    EXPECT_FALSE(settings.Has("Brightness"));
    EXPECT_EQ(1u, settings.ReadDword("Testmode"));
}

TEST_F(SettingsTest, FeatureValuesNeedFeatureVersion) {
    CameraContext* c = StartCamera();
    TestKey settings(SettingsKey());
    settings.Dword("Zoom", 3);
    settings.Dword("ImageFeature", 4);
    settings.Dword("FeatureVersion", 0);
    c->Settings.Zoom = 9;
    c->Settings.ImageFeature = 8;
    ASSERT_EQ(STATUS_SUCCESS, LoadSettings(c, "Settings"));
    EXPECT_EQ(9u, c->Settings.Zoom);
    EXPECT_EQ(8u, c->Settings.ImageFeature);
    settings.Remove("Zoom");
    ASSERT_EQ(STATUS_SUCCESS, SaveSettings(c, "Settings"));
    EXPECT_FALSE(settings.Has("Zoom"));
    EXPECT_EQ(4u, settings.ReadDword("ImageFeature")) << "left alone";

    // A short ImagePara leaves the block as it was.
    settings.Dword("FeatureVersion", 1);
    settings.Dword("Zoom", 3);
    settings.Dword("ImageParaIndex", 1);
    settings.Binary("ImagePara", std::vector<uint8_t>(20, 7));
    std::memset(c->Settings.ImagePara, 3, 32);
    ASSERT_EQ(STATUS_SUCCESS, LoadSettings(c, "Settings"));
    EXPECT_EQ(3u, c->Settings.Zoom);
    EXPECT_EQ(std::vector<UCHAR>(32, 3),
              std::vector<UCHAR>(c->Settings.ImagePara, c->Settings.ImagePara + 32));
    EXPECT_TRUE(Logged("ImagePara"));
}

TEST_F(SettingsTest, AntiflickerDefaultFollowsTheLocale) {
    CameraContext* c = StartCamera();
    TestKey(SettingsKey()).Remove("Antiflicker");
    struct Case {
        const char* user;    // .DEFAULT's Locale, or null for no key
        const char* machine; // the Nls key's default value, or null for no key
        ULONG expected;
    };
    const Case cases[] = {
        {"00000407", nullptr, 1}, {"00000409", nullptr, 2}, {"0809", "0409", 1},
        {nullptr, "0000040C", 1}, {nullptr, "00000411", 2}, {nullptr, nullptr, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << (k.user ? k.user : "-") << " " << (k.machine ? k.machine : "-"));
        RegDeleteTreeA(HKEY_USERS, ".DEFAULT");
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Nls");
        if (k.user) {
            HKEY key;
            RegCreateKeyExA(HKEY_USERS, ".DEFAULT\\Control Panel\\International", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr);
            RegSetValueExA(key, "Locale", 0, REG_SZ, reinterpret_cast<const BYTE*>(k.user),
                           static_cast<DWORD>(std::strlen(k.user) + 1));
            RegCloseKey(key);
        }
        if (k.machine)
            TestKey("System\\CurrentControlSet\\Control\\Nls\\Locale").Text("", k.machine);
        c->Settings.Antiflicker = 7;
        ASSERT_EQ(STATUS_SUCCESS, LoadSettings(c, "Settings"));
        EXPECT_EQ(k.expected, c->Settings.Antiflicker);
    }
}

TEST_F(SettingsTest, DeviceNumberAndModelComeFromTheKeyNameAndHardwareId) {
    CameraContext* c = StartCamera();
    DEVICE_OBJECT other = *bus_->Pdo();
    other.DriverKeyPath = "SYSTEM\\Class\\0003";
    c->Pdo = &other;
    TestKey settings("SYSTEM\\Class\\0003\\Settings");
    struct Case {
        const char* id;
        ULONG before, expected;
    };
    const Case cases[] = {
        {"USB\\VID_0518&PID_4518", 0, 0x4518},
        {"USB\\VID_0518&PID_9999", 7, 0},
        {"USB\\VID_1234&PID_4518", 7, 7},
        {"USB\\VID_0518", 7, 0}, // too short to hold a product id
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        settings.Text("MatchingDeviceId", k.id);
        c->Settings.DeviceModel = k.before;
        ASSERT_EQ(STATUS_SUCCESS, LoadSettings(c, "Settings"));
        EXPECT_EQ(k.expected, c->Settings.DeviceModel);
        EXPECT_EQ(3u, c->Settings.DeviceNumber);
    }
    settings.Dword("MatchingDeviceId", 1);
    c->Settings.DeviceModel = 7;
    ASSERT_EQ(STATUS_SUCCESS, LoadSettings(c, "Settings"));
    EXPECT_EQ(0u, c->Settings.DeviceModel) << "unreadable as text";
}

// --- the settings thread --------------------------------------------------------------------

TEST_F(SettingsTest, StillButtonGivesTheEventWordByPinState) {
    CameraContext* c = StartCamera();
    struct Case {
        LONG capture, still;
        LONG event, dump;
    };
    for (Case k : {Case{1, 1, 0, 0}, Case{1, 0, 2, 1}, Case{0, 0, 1, 7}}) {
        SCOPED_TRACE(testing::Message() << k.capture << k.still);
        c->CaptureOpen = k.capture;
        c->StillOpen = k.still;
        c->DumpNextFrame = 7;
        c->CameraEvent = -1;
        sim_->PressStillButton();
        SettingsThreadPass(c);
        EXPECT_EQ(k.event, c->CameraEvent);
        EXPECT_EQ(k.dump, c->DumpNextFrame);
        EXPECT_EQ(1, c->StillStatus);
        EXPECT_EQ(0, sim_->ChipRegister(0xBFFF)) << "the latch is cleared";
    }
    // Nothing pressed: nothing happens.
    c->CameraEvent = -1;
    SettingsThreadPass(c);
    EXPECT_EQ(-1, c->CameraEvent);

    // An armed still event with the still pin open is handed to its work item, once.
    static std::atomic<int> still_events{0};
    still_events = 0;
    c->StillWorkItem = IoAllocateWorkItem(bus_->Pdo());
    c->StillWorkRoutine = [](PDEVICE_OBJECT, PVOID) { ++still_events; };
    c->StillEventArmed = 1;
    c->StillOpen = 1;
    sim_->PressStillButton();
    SettingsThreadPass(c);
    sim_->PressStillButton();
    SettingsThreadPass(c);
    kernel_host::WaitUntilIdle();
    EXPECT_EQ(1, still_events.load());
    EXPECT_EQ(0, c->StillEventArmed);
    IoFreeWorkItem(c->StillWorkItem);
}

TEST_F(SettingsTest, StopWaitsForAThreadInTheMiddleOfAPass) {
    CameraContext* c = StartCamera();
    c->CaptureOpen = 0;
    // The latch read never answers: each pass waits a second of the clock for its time-out, and
    // the context must outlive the thread however long that takes.
    sim_->HoldRequest(0xA1);
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(STATUS_SUCCESS, StartSettingsThread(c));
        kernel_host::AdvanceClockMs(round % 3 * 400);
        ASSERT_TRUE(StopSettingsThread(c)) << "round " << round;
        ASSERT_EQ(nullptr, c->Thread);
        const size_t requests = sim_->Trace().size();
        kernel_host::AdvanceClockMs(3000);
        ASSERT_EQ(requests, sim_->Trace().size()) << "a stopped thread asks nothing more";
    }
}

TEST_F(SettingsTest, ThreadOutlivesAFailedReadAndEndsOnStop) {
    CameraContext* c = StartCamera();
    c->CaptureOpen = 0;
    sim_->StallRequest(0xA1, 3); // the first reads of the latch fail
    sim_->PressStillButton();
    ASSERT_EQ(STATUS_SUCCESS, StartSettingsThread(c));
    EXPECT_TRUE(RunUntil([&] { return c->CameraEvent == 1; }, 4000))
        << "the thread still polls after failed reads";
    EXPECT_TRUE(StopSettingsThread(c));

    // Selective suspend keeps the thread from starting.
    c->Settings.SSEnable = 1;
    EXPECT_EQ(STATUS_SUCCESS, StartSettingsThread(c));
    EXPECT_EQ(nullptr, c->Thread);
}

TEST_F(SettingsTest, FocusScriptRunsOnceAfterTheFirstFrameOnlyFor2MegapixelSensor) {
    usbkm518_sim::Config config;
    config.sensor = kSensorMI2010SOC;
    CameraContext* c = StartCamera(config);
    ASSERT_EQ(STATUS_SUCCESS, ProbeSensor(c));
    ASSERT_EQ(kSensorMI2010SOC, c->SensorIndex);
    Ops();
    SettingsThreadPass(c);
    EXPECT_TRUE(OpsStarting("S ").empty()) << "no frame yet";
    c->FrameDelivered = 1;
    SettingsThreadPass(c);
    // InitAF's one entry (sensor register 240 <- 1), then auto focus starts.
    EXPECT_EQ((std::vector<std::string>{"S 240=1", "S 240=1", "S 198=42244", "S 200=1"}),
              OpsStarting("S "));
    EXPECT_EQ(1, c->FocusScriptLoaded);
    SettingsThreadPass(c);
    EXPECT_TRUE(OpsStarting("S ").empty()) << "once per mode set-up";

    // Another sensor, or test mode: marked loaded, nothing sent.
    c->FocusScriptLoaded = 0;
    c->Settings.Testmode = 1;
    SettingsThreadPass(c);
    EXPECT_TRUE(OpsStarting("S ").empty());
    EXPECT_EQ(1, c->FocusScriptLoaded);
}

} // namespace
