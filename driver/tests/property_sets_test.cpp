#include "camera/camera_driver.h"
#include "camera/control_commands.h"
#include "camera/property_sets.h"
#include "camera/sensor_setup.h"
#include "camera/tone_color.h"
#include "camera_fixture.h"

#include <cstring>

namespace {

using namespace camera_test;

class PropertyTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        entry_ = Usbkm518DriverEntry;
    }
    CameraContext* StartDriver(int sensor = 8) {
        usbkm518_sim::Config config;
        config.sensor = sensor;
        EXPECT_TRUE(usbkm518_sim::InstallDeviceData(kDriverKey, SystemRootFolder(), {}, sensor));
        EXPECT_EQ(STATUS_SUCCESS, Start(config));
        camera_ = static_cast<CameraContext*>(Camera());
        Ops();
        return camera_;
    }

    NTSTATUS ProcAmp(bool set, ULONG id, int32_t* value, ULONG* returned = nullptr) {
        KSPROPERTY_VIDEOPROCAMP_S p{};
        p.Property = {PROPSETID_VIDCAP_VIDEOPROCAMP, id,
                      set ? uint32_t{KSPROPERTY_TYPE_SET} : uint32_t{KSPROPERTY_TYPE_GET}};
        p.Value = *value;
        KSPROPERTY_VIDEOPROCAMP_S data = p;
        ULONG n = 0;
        NTSTATUS status = adapter_->DeviceProperty(set, PROPSETID_VIDCAP_VIDEOPROCAMP, id, &p,
                                                   sizeof p, &data, sizeof data, &n);
        if (!set && NT_SUCCESS(status)) {
            *value = data.Value;
            EXPECT_EQ(2u, data.Flags);
            EXPECT_EQ(2u, data.Capabilities);
        }
        if (returned)
            *returned = n;
        return status;
    }

    // A record of the custom set, sent as property and data by an application (the driver
    // serves its own process); the answer comes back in `r`.
    NTSTATUS Custom(bool set, KMCustomProperty& r, ULONG* returned = nullptr) {
        r.Set = PROPSETID_KM_CUSTOM;
        r.Flags = set ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET;
        KMCustomProperty property = r;
        ULONG n = 0;
        NTSTATUS status = adapter_->DeviceProperty(set, PROPSETID_KM_CUSTOM, r.Id, &property,
                                                   sizeof property, &r, sizeof r, &n, &memory_);
        if (returned)
            *returned = n;
        return status;
    }
    NTSTATUS SelectRegister(ULONG type, ULONG address) {
        KMCustomProperty r{};
        r.Id = kCustomRegister;
        r.Mode = 0;
        r.Value = address;
        r.RegisterType = type;
        return Custom(true, r);
    }

    CallerMemory memory_;
};

TEST_F(PropertyTest, ProcAmpGetsSetsAndRefusesOutOfRange) {
    CameraContext* c = StartDriver();
    struct Case {
        ULONG id;
        ULONG DeviceSettings::*field;
        int32_t max;
    };
    const Case cases[] = {{0, &DeviceSettings::Brightness, 40},
                          {1, &DeviceSettings::Contrast, 40},
                          {3, &DeviceSettings::Saturation, 100},
                          {4, &DeviceSettings::Sharpness, 16}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        int32_t v = k.max;
        ULONG returned = 0;
        EXPECT_EQ(STATUS_SUCCESS, ProcAmp(true, k.id, &v, &returned));
        EXPECT_EQ(40u, returned);
        int32_t got = -1;
        EXPECT_EQ(STATUS_SUCCESS, ProcAmp(false, k.id, &got));
        EXPECT_EQ(k.max, got);
        v = 0;
        EXPECT_EQ(STATUS_SUCCESS, ProcAmp(true, k.id, &v));
        EXPECT_EQ(0u, c->Settings.*k.field);
        Ops();
        for (int32_t bad : {-1, k.max + 1}) {
            v = bad;
            EXPECT_EQ(STATUS_INVALID_PARAMETER, ProcAmp(true, k.id, &v, &returned));
            EXPECT_EQ(0u, returned);
            EXPECT_EQ(0u, c->Settings.*k.field) << "nothing changed";
            EXPECT_TRUE(Ops().empty()) << "nothing written";
        }
    }
    // White balance answers a get but is no proc-amp item to set; the stream class does not
    // know it, the driver refuses the set itself.
    c->Settings.WhiteBalance = 1;
    KSPROPERTY_VIDEOPROCAMP_S p{};
    p.Property = {PROPSETID_VIDCAP_VIDEOPROCAMP, 7, KSPROPERTY_TYPE_GET};
    KSPROPERTY_VIDEOPROCAMP_S data = p;
    STREAM_PROPERTY_DESCRIPTOR request{&p.Property, 0, &data, sizeof p, sizeof data, nullptr};
    ULONG returned = 0;
    EXPECT_EQ(STATUS_SUCCESS, CameraPropertyRequest(c, false, &request, &returned));
    EXPECT_EQ(1, data.Value);
    EXPECT_EQ(40u, returned);
    EXPECT_EQ(STATUS_NOT_SUPPORTED, CameraPropertyRequest(c, true, &request, &returned));
    EXPECT_EQ(0u, returned);
    KSPROPERTY other{PROPSETID_VIDCAP_DROPPEDFRAMES, 0, KSPROPERTY_TYPE_GET};
    request.Property = &other;
    EXPECT_EQ(STATUS_NOT_SUPPORTED, CameraPropertyRequest(c, false, &request, &returned));
}

TEST_F(PropertyTest, ToneCurveAndColourMatrixFollowTheProcAmp) {
    CameraContext* c = StartDriver(kSensorPO1200);
    int32_t v = 20;
    ProcAmp(true, 1, &v); // contrast
    Ops();
    v = 30;
    ASSERT_EQ(STATUS_SUCCESS, ProcAmp(true, 0, &v));
    uint8_t curve[17];
    BuildGammaTable(20 + 236, 30 - 20, 90 + 10 * std::max<ULONG>(c->Settings.Gamma, 1), curve);
    EXPECT_EQ(0, std::memcmp(curve, c->GammaT, 17));
    std::vector<std::string> ops = Ops();
    for (USHORT base : {0xB84A, 0xB85B, 0xB86C}) {
        char first[32];
        std::snprintf(first, sizeof first, "C %04X=%d", base, curve[0]);
        EXPECT_NE(ops.end(), std::find(ops.begin(), ops.end(), first)) << first;
    }
    EXPECT_NE(ops.end(), std::find(ops.begin(), ops.end(), "S 174=152")) << "2 x 30 + 92";
    EXPECT_EQ(30u, c->Settings.Brightness);
    EXPECT_EQ(152, sim_->SensorRegister(0xAE));

    // Saturation factors: 0 -> 0, 50 -> 1.0, 100 -> 1.25.
    struct Case {
        int32_t saturation;
        double factor;
        int sensor;
    };
    for (const Case& k : {Case{0, 0.0, 0}, Case{50, 1.0, 55}, Case{100, 1.25, 110}}) {
        SCOPED_TRACE(k.saturation);
        v = k.saturation;
        ASSERT_EQ(STATUS_SUCCESS, ProcAmp(true, 3, &v));
        uint8_t matrix[9];
        BuildColorMatrix(c->Settings.Hue * 5.0 - 90.0, k.factor, 0, matrix, c->RJMatrixT);
        EXPECT_EQ(0, std::memcmp(matrix, c->MatrixT, 9));
        EXPECT_EQ(k.sensor, sim_->SensorRegister(0x91));
        EXPECT_EQ(k.sensor, sim_->SensorRegister(0x92));
    }
}

TEST_F(PropertyTest, VideoControlItems) {
    CameraContext* c = StartDriver();
    ULONG returned = 0;
    // Caps only on the still pin.
    for (ULONG stream : {0u, 1u}) {
        KSPROPERTY_VIDEOCONTROL_CAPS_S p{
            {PROPSETID_VIDCAP_VIDEOCONTROL, 0, KSPROPERTY_TYPE_GET}, stream, 0};
        KSPROPERTY_VIDEOCONTROL_CAPS_S data{};
        NTSTATUS status = adapter_->DeviceProperty(false, PROPSETID_VIDCAP_VIDEOCONTROL, 0, &p,
                                                   sizeof p, &data, sizeof data, &returned);
        EXPECT_EQ(stream == 1 ? STATUS_SUCCESS : STATUS_NOT_SUPPORTED, status);
        EXPECT_EQ(stream == 1 ? 12u : 0u, data.VideoControlCaps);
    }
    // Actual rates.
    c->FrameInterval = 500000;
    for (ULONG width : {640u, 1280u, 1600u}) {
        c->Path.VideoWidth = width;
        for (ULONG stream : {0u, 1u}) {
            KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S p{};
            p.Property = {PROPSETID_VIDCAP_VIDEOCONTROL, 1, KSPROPERTY_TYPE_GET};
            p.StreamIndex = stream;
            KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S data;
            std::memset(&data, 0xCC, sizeof data);
            ASSERT_EQ(STATUS_SUCCESS,
                      adapter_->DeviceProperty(false, PROPSETID_VIDCAP_VIDEOCONTROL, 1, &p,
                                               sizeof p, &data, sizeof data, &returned));
            EXPECT_EQ(56u, returned);
            EXPECT_EQ(0u, data.StreamIndex) << "cleared";
            const int64_t max = width > 1280 ? 1666666 : width == 1280 ? 666666 : 333333;
            EXPECT_EQ(stream ? 10'000'000 : 500000, data.CurrentActualFrameRate);
            EXPECT_EQ(stream ? 10'000'000 : max, data.CurrentMaxAvailableFrameRate);
        }
    }
    // Frame-rate lists by the width asked.
    struct Rates {
        int32_t width;
        std::vector<int64_t> rates;
    };
    const Rates lists[] = {{1600, {1666666}},
                           {1280, {1666666, 1000000, 666666}},
                           {320, {333333, 400000, 500000, 666666, 1000000, 1666666}}};
    for (const Rates& k : lists) {
        SCOPED_TRACE(k.width);
        KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S p{};
        p.Property = {PROPSETID_VIDCAP_VIDEOCONTROL, 2, KSPROPERTY_TYPE_GET};
        p.Dimensions = {k.width, 480};
        const ULONG needed = 8 + 8 * static_cast<ULONG>(k.rates.size());
        std::vector<uint8_t> data(64);
        EXPECT_EQ(STATUS_BUFFER_OVERFLOW,
                  adapter_->DeviceProperty(false, PROPSETID_VIDCAP_VIDEOCONTROL, 2, &p, sizeof p,
                                           data.data(), 0, &returned));
        EXPECT_EQ(needed, returned);
        EXPECT_EQ(STATUS_BUFFER_TOO_SMALL,
                  adapter_->DeviceProperty(false, PROPSETID_VIDCAP_VIDEOCONTROL, 2, &p, sizeof p,
                                           data.data(), needed - 1, &returned));
        ASSERT_EQ(STATUS_SUCCESS,
                  adapter_->DeviceProperty(false, PROPSETID_VIDCAP_VIDEOCONTROL, 2, &p, sizeof p,
                                           data.data(), 64, &returned));
        EXPECT_EQ(needed, returned);
        KSMULTIPLE_ITEM header;
        std::memcpy(&header, data.data(), 8);
        EXPECT_EQ(8 * k.rates.size(), header.Size);
        EXPECT_EQ(k.rates.size(), header.Count);
        std::vector<int64_t> got(k.rates.size());
        std::memcpy(got.data(), data.data() + 8, 8 * got.size());
        EXPECT_EQ(k.rates, got);
    }
    // Mode: read as 12; setting a trigger on the still pin takes a still like the button.
    KSPROPERTY_VIDEOCONTROL_MODE_S mode{
        {PROPSETID_VIDCAP_VIDEOCONTROL, 3, KSPROPERTY_TYPE_GET}, 1, 0};
    KSPROPERTY_VIDEOCONTROL_MODE_S answer{};
    ASSERT_EQ(STATUS_SUCCESS,
              adapter_->DeviceProperty(false, PROPSETID_VIDCAP_VIDEOCONTROL, 3, &mode, sizeof mode,
                                       &answer, sizeof answer, &returned));
    EXPECT_EQ(12, answer.Mode);
    struct Trigger {
        ULONG stream;
        int32_t mode;
        bool still;
    };
    for (const Trigger& t :
         {Trigger{0, 4, false}, Trigger{1, 1, false}, Trigger{1, 4, true}, Trigger{1, 8, true}}) {
        SCOPED_TRACE(t.mode);
        c->StillPending = FALSE;
        c->Path.StillAllowed = TRUE;
        mode.StreamIndex = t.stream;
        mode.Mode = t.mode;
        answer = mode;
        EXPECT_EQ(STATUS_SUCCESS,
                  adapter_->DeviceProperty(true, PROPSETID_VIDCAP_VIDEOCONTROL, 3, &mode,
                                           sizeof mode, &answer, sizeof answer, &returned));
        EXPECT_EQ(t.still, c->StillPending != FALSE);
    }
    // No second still while one is pending.
    c->Path.StillSkip = 0;
    EXPECT_EQ(STATUS_SUCCESS,
              adapter_->DeviceProperty(true, PROPSETID_VIDCAP_VIDEOCONTROL, 3, &mode, sizeof mode,
                                       &answer, sizeof answer, &returned));
    EXPECT_EQ(0u, c->Path.StillSkip);
    // Short buffers are refused before the driver sees them.
    EXPECT_EQ(STATUS_BUFFER_TOO_SMALL,
              adapter_->DeviceProperty(false, PROPSETID_VIDCAP_VIDEOCONTROL, 3, &mode, 24, &answer,
                                       sizeof answer, &returned));
}

TEST_F(PropertyTest, RegisterItemReachesEveryRegisterType) {
    CameraContext* c = StartDriver();
    sim_->SetChipRegister(0x1234, 0x5A);
    struct Case {
        ULONG type;
        uint8_t write_request;
        uint16_t write_value, write_index;
        uint8_t read_request;
        uint16_t read_value;
    };
    const Case cases[] = {
        {0, 0xA0, 0x77, 0x1234, 0xA1, 1},        {2, 0xA5, 0xA077, 0x1234, 0xA6, 0xA000},
        {4, 0xA5, 0x4A77, 0x1234, 0xA6, 0x4A00}, {5, 0xA5, 0x2577, 0x1234, 0xA5, 0x2500},
        {6, 0xA5, 0x2677, 0x1234, 0xA5, 0x2600}, {7, 0xA9, 0x0177, 0x1234, 0xAA, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        ASSERT_EQ(STATUS_SUCCESS, SelectRegister(k.type, 0x1234));
        sim_->ClearTrace();
        KMCustomProperty r{};
        r.Id = kCustomRegister;
        r.Mode = 1;
        r.Value = 0x177;
        r.RegisterType = 99;
        ULONG returned = 0;
        ASSERT_EQ(STATUS_SUCCESS, Custom(true, r, &returned));
        EXPECT_EQ(96u, returned);
        EXPECT_EQ(0x177u, r.Value);
        EXPECT_EQ(1u, r.Mode);
        EXPECT_EQ(99u, r.RegisterType) << "words written back as sent";
        auto trace = sim_->Trace();
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(k.write_request, trace.back().request);
        EXPECT_EQ(k.write_value, trace.back().value);
        EXPECT_EQ(k.write_index, trace.back().index);
        EXPECT_FALSE(trace.back().device_to_host);
        sim_->ClearTrace();
        r = KMCustomProperty{};
        r.Id = kCustomRegister;
        ASSERT_EQ(STATUS_SUCCESS, Custom(false, r, &returned));
        trace = sim_->Trace();
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(k.read_request, trace.back().request);
        EXPECT_EQ(k.read_value, trace.back().value);
        EXPECT_EQ(0x1234, trace.back().index);
        EXPECT_TRUE(trace.back().device_to_host);
        EXPECT_EQ(k.type == 7 ? 2 : 1, trace.back().length);
    }
    // Through the chip register: the value read back is the chip's.
    sim_->SetChipRegister(0x1234, 0x5A);
    ASSERT_EQ(STATUS_SUCCESS, SelectRegister(0, 0x1234));
    KMCustomProperty r{};
    r.Id = kCustomRegister;
    ASSERT_EQ(STATUS_SUCCESS, Custom(false, r));
    EXPECT_EQ(0x5Au, r.Value);
    // The sensor's registers go over its serial bus.
    ASSERT_EQ(STATUS_SUCCESS, SelectRegister(1, 0x30));
    Ops();
    r = KMCustomProperty{};
    r.Id = kCustomRegister;
    r.Mode = 1;
    r.Value = 0x49;
    ASSERT_EQ(STATUS_SUCCESS, Custom(true, r));
    EXPECT_EQ(std::vector<std::string>{"S 48=73"}, OpsStarting("S "));
    EXPECT_EQ(0x49, sim_->SensorRegister(0x30));
    r.Mode = 0;
    r.Value = 0;
    ASSERT_EQ(STATUS_SUCCESS, SelectRegister(1, 0x30));
    r = KMCustomProperty{};
    r.Id = kCustomRegister;
    ASSERT_EQ(STATUS_SUCCESS, Custom(false, r));
    EXPECT_EQ(0x49u, r.Value);
    EXPECT_EQ(1u, c->SelectedRegisterType);
}

TEST_F(PropertyTest, PseudoRegistersSwitchTestModeAndSaveSettings) {
    CameraContext* c = StartDriver();
    // Selected with Mode 0 (address 61441, type 3), then written with Mode 1.
    KMCustomProperty r{};
    r.Id = kCustomRegister;
    r.Mode = 0;
    r.Value = 61441;
    r.RegisterType = 3;
    ULONG returned = 0;
    ASSERT_EQ(STATUS_SUCCESS, Custom(true, r, &returned));
    EXPECT_EQ(96u, returned);
    EXPECT_EQ(0u, c->Settings.Testmode) << "selecting writes nothing";
    r.Mode = 1;
    r.Value = 1;
    returned = 0;
    EXPECT_EQ(STATUS_SUCCESS, Custom(true, r, &returned));
    EXPECT_EQ(96u, returned);
    EXPECT_EQ(1u, c->Settings.Testmode);
    // In test mode the chip is left alone.
    ASSERT_EQ(STATUS_SUCCESS, SelectRegister(0, 0xB016));
    sim_->ClearTrace();
    r.Value = 9;
    EXPECT_EQ(STATUS_SUCCESS, Custom(true, r));
    EXPECT_TRUE(sim_->Trace().empty());
    // Reading a pseudo-register gives the value back as sent.
    ASSERT_EQ(STATUS_SUCCESS, SelectRegister(kRegisterTypePseudo, kPseudoTestmode));
    r = KMCustomProperty{};
    r.Id = kCustomRegister;
    r.Value = 1234;
    EXPECT_EQ(STATUS_SUCCESS, Custom(false, r));
    EXPECT_EQ(1234u, r.Value);
    r.Mode = 1;
    r.Value = 0;
    EXPECT_EQ(STATUS_SUCCESS, Custom(true, r));
    EXPECT_EQ(0u, c->Settings.Testmode);

    c->Settings.Brightness = 33;
    ASSERT_EQ(STATUS_SUCCESS, SelectRegister(kRegisterTypePseudo, kPseudoSaveSettings));
    r.Mode = 1;
    EXPECT_EQ(STATUS_SUCCESS, Custom(true, r, nullptr));
    TestKey key(std::string(kDriverKey) + "\\Settings");
    EXPECT_EQ(33u, key.ReadDword("Brightness"));
}

TEST_F(PropertyTest, EventWordDumpAndItemsWithoutGet) {
    CameraContext* c = StartDriver();
    KMCustomProperty r{};
    r.Id = kCustomEvent;
    c->CameraEvent = 2;
    c->CaptureOpen = 1;
    ULONG returned = 0;
    ASSERT_EQ(STATUS_SUCCESS, Custom(false, r, &returned));
    EXPECT_EQ(96u, returned);
    EXPECT_EQ(2u, r.Value);
    EXPECT_EQ(2u, r.Mode);
    c->CaptureOpen = 0;
    ASSERT_EQ(STATUS_SUCCESS, Custom(false, r, &returned));
    EXPECT_EQ(0xFFFFFFFFu, r.Value) << "read once";
    EXPECT_EQ(1u, r.Mode);
    ASSERT_EQ(STATUS_SUCCESS, Custom(true, r, &returned));
    EXPECT_EQ(1, c->DumpNextFrame);

    r = KMCustomProperty{};
    r.Id = kCustomClear;
    std::memset(&r.Set, 0x11, sizeof r.Set);
    ASSERT_EQ(STATUS_SUCCESS, Custom(false, r));
    uint32_t first;
    std::memcpy(&first, &r, 4);
    EXPECT_EQ(0u, first);

    for (ULONG id : {1u, 4u, 5u, 6u, 7u}) {
        SCOPED_TRACE(id);
        r = KMCustomProperty{};
        r.Id = id;
        r.Value = 5;
        r.Mode = 6;
        r.RegisterType = 7;
        returned = 1;
        EXPECT_EQ(STATUS_NOT_SUPPORTED, Custom(false, r, &returned));
        EXPECT_EQ(0u, returned);
        EXPECT_EQ(5u, r.Value);
        EXPECT_EQ(6u, r.Mode);
        EXPECT_EQ(7u, r.RegisterType);
    }
    for (ULONG id : {3u, 5u, 6u}) {
        r = KMCustomProperty{};
        r.Id = id;
        EXPECT_EQ(STATUS_NOT_SUPPORTED, Custom(true, r));
    }
    // Short buffers never reach the driver.
    KMCustomProperty p{};
    p.Set = PROPSETID_KM_CUSTOM;
    p.Id = 8;
    EXPECT_EQ(STATUS_BUFFER_TOO_SMALL, adapter_->DeviceProperty(false, PROPSETID_KM_CUSTOM, 8, &p,
                                                                sizeof p, &r, 95, &returned));
}

TEST_F(PropertyTest, VendorBlockGoesThroughTheCallersTable) {
    StartDriver();
    sim_->SetChipRegister(0x2222, 0x3C);
    KMVendorBlock block{};
    block.Request = 0xA1;
    block.Value = 1;
    block.Index = 0x2222;
    block.Direction = 1;
    block.Length = 1;
    KMCustomProperty r{};
    r.Id = kCustomVendorBlock;
    r.RecordRef = memory_.Register(&block, sizeof block, CallerAccess::ReadWrite);
    ULONG returned = 0;
    ASSERT_EQ(STATUS_SUCCESS, Custom(true, r, &returned));
    EXPECT_EQ(96u, returned);
    EXPECT_EQ(0x3C, block.Data[0]);
    EXPECT_EQ(1u, block.Length);

    block.Length = 65; // past its 64 data bytes
    sim_->ClearTrace();
    EXPECT_EQ(STATUS_INVALID_PARAMETER, Custom(true, r, &returned));
    EXPECT_TRUE(sim_->Trace().empty());
    block.Length = 1;

    struct Bad {
        uint32_t ref;
        NTSTATUS status;
    };
    uint8_t small[40] = {};
    KMVendorBlock read_only{};
    const uint32_t small_ref = memory_.Register(small, sizeof small, CallerAccess::ReadWrite);
    const uint32_t read_only_ref =
        memory_.Register(&read_only, sizeof read_only, CallerAccess::Read);
    for (const Bad& b :
         {Bad{0, STATUS_NOT_SUPPORTED}, Bad{0x7777000, STATUS_INVALID_PARAMETER},
          Bad{small_ref, STATUS_INVALID_PARAMETER}, Bad{read_only_ref, STATUS_INVALID_PARAMETER},
          Bad{r.RecordRef + 1, STATUS_INVALID_PARAMETER}}) {
        SCOPED_TRACE(b.ref);
        r.RecordRef = b.ref;
        EXPECT_EQ(b.status, Custom(true, r, &returned));
        EXPECT_EQ(0u, returned);
    }
}

TEST_F(PropertyTest, PassThroughTable) {
    StartDriver();
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint16_t value = 0x4321;
    uint8_t in_byte = 0;
    const uint32_t data_ref = memory_.Register(data, sizeof data, CallerAccess::ReadWrite);
    const uint32_t value_ref = memory_.Register(&value, sizeof value, CallerAccess::Read);
    ASSERT_LT(value_ref, 0x10000u) << "a 16-bit address";
    const uint32_t in_ref = memory_.Register(&in_byte, 1, CallerAccess::ReadWrite);
    struct Case {
        uint16_t mode, code;
        uint32_t pass_data, length;
        NTSTATUS status;
        int sent_request; // -1: nothing sent
        uint16_t sent_value, sent_index, sent_length;
        bool in;
    };
    const Case cases[] = {
        {0, 1, data_ref, 8, STATUS_SUCCESS, 1, 0x4321, 0x55, 8, false},
        {0, 2, data_ref, 0, STATUS_SUCCESS, 2, 0, 0, 0, false},
        {0, 3, in_ref, 0, STATUS_SUCCESS, 3, 0, 0, 1, true},
        {0, 0x87, in_ref, 0, STATUS_SUCCESS, 0x87, 0, 0, 1, true},
        {0, 9, 0, 0, STATUS_SUCCESS, -1, 0, 0, 0, false},
        {1, 0xA8, 0, 0, STATUS_SUCCESS, 0xA8, 0, 0, 0, false},
        {1, 0x80, data_ref, 0, STATUS_SUCCESS, 0x80, 1, 0, 0, false},
        {1, 0x87, in_ref, 0, STATUS_SUCCESS, 0x87, 0, 1, 1, true},
        {1, 9, 0, 0, STATUS_NOT_SUPPORTED, -1, 0, 0, 0, false},
        {2, 1, 0, 0, STATUS_NOT_SUPPORTED, -1, 0, 0, 0, false},
        // PassLength past the region of PassData, and data that is not in the table.
        {0, 1, data_ref, 9, STATUS_INVALID_PARAMETER, -1, 0, 0, 0, false},
        {0, 1, data_ref + 4, 5, STATUS_INVALID_PARAMETER, -1, 0, 0, 0, false},
        {0, 3, 0x9999000, 0, STATUS_INVALID_PARAMETER, -1, 0, 0, 0, false},
        {1, 0x80, 0, 0, STATUS_INVALID_PARAMETER, -1, 0, 0, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.mode << "/" << k.code);
        KMCustomProperty r{};
        r.Id = kCustomPassThrough;
        r.PassMode = k.mode;
        r.PassRequest = k.code;
        r.PassData = k.pass_data;
        r.PassLength = k.length;
        r.PassValueRef = static_cast<uint16_t>(value_ref);
        r.PassIndex = 0x55;
        sim_->ClearTrace();
        ULONG returned = 0;
        const NTSTATUS status = Custom(true, r, &returned);
        EXPECT_EQ(NT_SUCCESS(status) ? 96u : 0u, returned);
        auto trace = sim_->Trace();
        if (k.sent_request < 0) {
            EXPECT_EQ(k.status, status);
            EXPECT_TRUE(trace.empty());
            continue;
        }
        ASSERT_EQ(1u, trace.size());
        // The chip's answer is the item's status (it refuses most of these codes).
        EXPECT_EQ(trace[0].status == USBD_STATUS_SUCCESS, NT_SUCCESS(status));
        EXPECT_EQ(k.sent_request, trace[0].request);
        EXPECT_EQ(k.sent_value, trace[0].value);
        EXPECT_EQ(k.sent_index, trace[0].index);
        EXPECT_EQ(k.sent_length, trace[0].length);
        EXPECT_EQ(k.in, trace[0].device_to_host);
        if (k.code == 1) {
            EXPECT_EQ(std::vector<uint8_t>(data, data + 8), trace[0].data);
        }
    }
}

TEST_F(PropertyTest, ControlCommandRecordIsCopiedThroughTheTable) {
    CameraContext* c = StartDriver();
    c->FrameWidth = 640;
    KMControlCommand command{};
    command.Operation = kKMControlGet;
    command.PropertyId = KMPROP_FRAME_WIDTH;
    command.Status = 77;
    KMCustomProperty r{};
    r.Id = kCustomControlCommand;
    r.RecordRef = memory_.Register(&command, sizeof command, CallerAccess::ReadWrite);
    ULONG returned = 0;
    ASSERT_EQ(STATUS_SUCCESS, Custom(true, r, &returned));
    EXPECT_EQ(96u, returned);
    EXPECT_EQ(640, command.Value);
    EXPECT_EQ(77, command.Status) << "the driver leaves Status alone";

    command = KMControlCommand{kKMControlSet, KMPROP_BRIGHTNESS, 30, 0, 0, {}};
    ASSERT_EQ(STATUS_SUCCESS, Custom(true, r));
    EXPECT_EQ(30u, c->Settings.Brightness);

    uint8_t short_record[48] = {};
    KMControlCommand read_only{};
    for (uint32_t bad :
         {memory_.Register(short_record, sizeof short_record, CallerAccess::ReadWrite),
          memory_.Register(&read_only, sizeof read_only, CallerAccess::Read), 0x5555000u}) {
        r.RecordRef = bad;
        EXPECT_EQ(STATUS_INVALID_PARAMETER, Custom(true, r, &returned));
        EXPECT_EQ(0u, returned);
    }
}

} // namespace
