#include "camera/camera_driver.h"
#include "camera/stream_formats.h"
#include "camera/tone_color.h"
#include "camera_fixture.h"
#include "client/driver_km_control.h"

namespace {

using namespace camera_test;

class KMControlTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        entry_ = Usbkm518DriverEntry;
    }
    void TearDown() override {
        if (control_)
            control_->Release();
        shared_.reset();
        CameraTest::TearDown();
    }
    void StartDriver() {
        usbkm518_sim::Config config;
        ASSERT_TRUE(
            usbkm518_sim::InstallDeviceData(kDriverKey, SystemRootFolder(), {}, config.sensor));
        ASSERT_EQ(STATUS_SUCCESS, Start(config));
        camera_ = static_cast<CameraContext*>(Camera());
        // The test owns the adapter; the control object only ever holds a weak reference.
        shared_ = std::shared_ptr<kernel_host::StreamAdapter>(adapter_.get(), [](auto*) {});
        auto* object = new DriverKMControl(shared_);
        ASSERT_EQ(S_OK,
                  object->QueryInterface(IID_IKMControl, reinterpret_cast<void**>(&control_)));
        object->Release();
    }
    // A page's command: fields filled, Status cleared, the record sent and read back.
    KMControlCommand Send(uint32_t operation, uint32_t id, int32_t value = 0, int32_t param = 0) {
        KMControlCommand c{};
        c.Operation = operation;
        c.PropertyId = id;
        c.Value = value;
        c.Param = param;
        EXPECT_EQ(S_OK, control_->SendCommand(52, &c));
        return c;
    }

    std::shared_ptr<kernel_host::StreamAdapter> shared_;
    IKMControl* control_ = nullptr;
};

TEST_F(KMControlTest, PageCommandsReachTheChip) {
    StartDriver();
    const KS_DATARANGE_VIDEO& row = FormatRow(12); // RGB24 640 x 480
    KS_DATAFORMAT_VIDEOINFOHEADER format{};
    format.DataFormat = row.DataRange;
    format.DataFormat.FormatSize = sizeof format;
    format.VideoInfoHeader = row.VideoInfoHeader;
    ASSERT_NE(nullptr, Open(0, true, format));

    EXPECT_EQ(kKMStatusDone, Send(kKMControlSet, KMPROP_BRIGHTNESS, 30).Status);
    EXPECT_EQ(30, Send(kKMControlGet, KMPROP_BRIGHTNESS).Value);
    uint8_t curve[17];
    const DeviceSettings& s = camera_->Settings;
    BuildGammaTable(ToneContrast(static_cast<int>(s.Contrast)), ToneBrightness(30),
                    ToneGamma(static_cast<int>(s.Gamma)), curve);
    for (USHORT base : {0xB84A, 0xB85B, 0xB86C})
        for (int i = 0; i < 17; ++i)
            EXPECT_EQ(curve[i], sim_->ChipRegister(static_cast<uint16_t>(base + i))) << base + i;

    EXPECT_FALSE(sim_->Mirrored());
    Send(kKMControlSet, KMPROP_MIRROR_HORIZONTAL, 1);
    EXPECT_TRUE(sim_->Mirrored()) << "the sensor now sends the picture mirrored";
    EXPECT_EQ(1, Send(kKMControlGet, KMPROP_MIRROR_HORIZONTAL).Value);

    // Restore: every picture setting back to the sensor's defaults.
    KMControlCommand restore = Send(kKMControlRestoreDefaults, KMPROP_MIRROR_HORIZONTAL);
    EXPECT_EQ(kKMStatusDone, restore.Status);
    EXPECT_NE(30, Send(kKMControlGet, KMPROP_BRIGHTNESS).Value);

    KMControlCommand effect = Send(kKMControlGet, KMPROP_EFFECT, 0, 0);
    EXPECT_EQ(kDriverCameraCapabilities, effect.Status);
    EXPECT_NE(0, effect.Status & 0x03) << "no photo frames";
    EXPECT_NE(0, effect.Status & 0x30) << "no face functions";
    EXPECT_EQ(640, Send(kKMControlGet, KMPROP_FRAME_WIDTH).Value);
    EXPECT_EQ(kKMStatusDone, Send(kKMControlSet, KMPROP_ZOOM_LEVEL, 2).Status);
    KMControlCommand get{};
    get.PropertyId = KMPROP_ZOOM_LEVEL;
    get.Status = 55;
    ASSERT_EQ(S_OK, control_->SendCommand(52, &get));
    EXPECT_EQ(2, get.Value);
    EXPECT_EQ(55, get.Status) << "plain gets leave Status to the caller";
}

TEST_F(KMControlTest, BadRecordsAndAGoneDevice) {
    StartDriver();
    KMControlCommand c{};
    c.Operation = kKMControlSet;
    c.PropertyId = KMPROP_BRIGHTNESS;
    c.Value = 33;
    c.Status = 9;
    EXPECT_EQ(E_INVALIDARG, control_->SendCommand(51, &c));
    EXPECT_EQ(E_POINTER, control_->SendCommand(52, nullptr));
    EXPECT_EQ(9, c.Status);
    EXPECT_NE(33u, camera_->Settings.Brightness);
    IUnknown* other = nullptr;
    EXPECT_EQ(E_NOINTERFACE,
              control_->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&other)));

    shared_.reset(); // the camera went away
    EXPECT_EQ(E_FAIL, control_->SendCommand(52, &c));
    EXPECT_EQ(kKMStatusFailed, c.Status);
}

} // namespace
