// The chip register commands against a fake of the chip maker's objects: which call each mode
// makes, the nine-byte command block, how texts are read, and what happens without the camera.
#include "camera/chip_register_control.h"
#include "camera/debug_trace.h"

#include "fake_chip_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

class ChipControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        SetDebugTraceListener([this](const std::string& text) { traces.push_back(text); });
    }
    void TearDown() override {
        control.reset();
        SetDebugTraceListener({});
        CoUninitialize();
    }
    // The control as the graph manager makes it, with the camera listed or not; the opening
    // calls are taken off the log.
    CChipRegisterControl& Make(bool camera = true) {
        if (camera)
            server.AddCamera();
        server.state.devices.emplace_back(u"Other device vid_1234&pid_0001", u"/dev/other");
        control = std::make_unique<CChipRegisterControl>();
        control->SetSleepFunction(
            [this](unsigned ms) { server.state.log.push_back("sleep " + std::to_string(ms)); });
        opening = server.state.log;
        server.state.log.clear();
        return *control;
    }
    void Texts(const char* device, const char* addressWidth, const char* dataWidth,
               const char* address, const char* value = "") {
        control->SetDeviceAddress(device);
        control->SetAddressWidth(addressWidth);
        control->SetDataWidth(dataWidth);
        control->SetRegisterAddress(address);
        control->SetValue(value);
    }

    test_support::FakeChipServer server;
    std::unique_ptr<CChipRegisterControl> control;
    Log opening;
    Log traces;
};

TEST_F(ChipControlTest, TheCameraIsOpenedAndItsHandlesHandedToBothObjects) {
    Make();
    EXPECT_TRUE(control->IsDevicePresent());
    // Name "USB Camera vid_0518&pid_3518" (28) and path "/dev/cam0" (9).
    EXPECT_EQ((Log{"open 28 9", "handles 0x11 0x22", "second 0x11"}), opening);
}

TEST_F(ChipControlTest, EachModeWritesThroughItsOwnCall) {
    struct Case {
        int mode;
        BOOL sensorAccess;
        const char *device, *addressWidth, *dataWidth, *onOff;
        int result;
        Log calls;
    };
    const Case cases[] = {
        {0, FALSE, "", "", "", "", 0, {"chip 0025=1234"}},
        // Sensor calls by widths when the register object serves them.
        {1, TRUE, "7A", "1", "2", "", 0, {"a8d16 7a 25=1234"}},
        {1, TRUE, "7A", "2", "1", "", 0, {"a16d8 7a 0025=34"}},
        {1, TRUE, "7A", "3", "2", "", 0, {"sensor 7a 25 00 00=34 12"}},
        {1, TRUE, "7A", "6", "2", "", 1, {}},
        // Else a command block: device + 1, widths with the switch above the data width, the
        // address and the value low byte first; 9 into 0x8102 first.
        {1, FALSE, "7A", "2", "2", "1", 0, {"chip 8102=0009", "block 7b 02 12 25 00 00 34 12 00"}},
        {1, FALSE, "78", "1", "1", "0", 0, {"chip 8102=0009", "block 79 01 01 25 00 00 34 00 00"}},
        {1, FALSE, "7A", "3", "3", "", 0, {"chip 8102=0009", "block 7b 03 03 25 00 00 34 12 00"}},
        {1, FALSE, "7A", "4", "2", "", 1, {}},
        {1, FALSE, "7A", "", "2", "", 1, {}},
        {2, FALSE, "A0", "1", "2", "", 0, {"device a0 0025=1234"}},
        {2, FALSE, "", "1", "2", "", 1, {}},
        {3, FALSE, "76", "2", "2", "", 0, {"sensor 76 25 00=34 12"}},
        {4, FALSE, "76", "2", "2", "", 1, {}},
    };
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " widths " << c.addressWidth << ","
                                        << c.dataWidth << " direct " << c.sensorAccess);
        server.state.log.clear();
        server.state.sensorAccess = c.sensorAccess;
        control->SetMode(c.mode);
        control->SetSwitch(c.onOff);
        Texts(c.device, c.addressWidth, c.dataWidth, "0025", "1234");
        EXPECT_EQ(c.result, control->RunRegisterCommand(TRUE));
        EXPECT_EQ(c.calls, server.state.log);
    }
    EXPECT_NE(std::find(traces.begin(), traces.end(), "Write Chip Reg 0025 Value=1234"),
              traces.end());
    EXPECT_NE(std::find(traces.begin(), traces.end(),
                        "CMD[0] =123,CMD[1] = 2,CMD[2] = 18,CMD[3] = 37,CMD[4] = 0,CMD[5]=0,"
                        "CMD[6]=52,CMD[7]=18,CMD[8]=0"),
              traces.end());
}

TEST_F(ChipControlTest, ReadsGiveTheValueAndItsHexadecimalTextOrNothingOnFailure) {
    struct Case {
        int mode;
        BOOL sensorAccess;
        const char *addressWidth, *dataWidth;
        const char* call;
        WORD value;
    };
    const Case cases[] = {
        {0, FALSE, "", "", "chip 0025?", 0xBEEF},
        {1, TRUE, "1", "2", "a8d16 a0 25?", 0xBEEF},
        {1, TRUE, "2", "1", "a16d8 a0 0025?", 0xEF},
        {1, TRUE, "3", "2", "sensor a0 25 00 00?", 0xBEEF},
        {1, FALSE, "2", "2", "read block a1 02 02 25 00 00 00 00 00", 0xBEEF},
        {2, FALSE, "1", "2", "device a0 0025?", 0xBEEF},
        {3, FALSE, "", "", "direct 0025?", 0xBEEF},
        {4, FALSE, "2", "2", "sensor a0 25 00?", 0xBEEF},
    };
    Make();
    server.state.registers[0x25] = 0xBEEF;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " direct " << c.sensorAccess);
        server.state.log.clear();
        server.state.sensorAccess = c.sensorAccess;
        control->SetMode(c.mode);
        Texts("A0", c.addressWidth, c.dataWidth, "0025");
        WORD value = 0;
        EXPECT_EQ(0, control->RunRegisterCommand(FALSE, &value));
        EXPECT_EQ(c.value, value);
        char text[8];
        std::snprintf(text, sizeof text, "%x", c.value);
        EXPECT_EQ(text, control->GetReadResult());
        EXPECT_EQ(Log{c.call}, server.state.log);
    }
    EXPECT_NE(std::find(traces.begin(), traces.end(), "Read Chip Reg 0025 = beef"), traces.end());

    // A failed read leaves no value text behind, and the device check gives −1.
    server.state.failWith = E_FAIL;
    control->SetMode(0);
    EXPECT_EQ(E_FAIL, control->RunRegisterCommand(FALSE));
    EXPECT_EQ("", control->GetReadResult());
    EXPECT_EQ(-1, control->ReadDeviceValue("0025"));
}

TEST_F(ChipControlTest, TextsAreReadInTheirBaseAndAnythingElseCallsNothing) {
    struct Case {
        int base;
        const char* address;
        const char* value;
        int result;
        const char* call; // null: nothing called
    };
    const Case cases[] = {
        {0, "0025", "1010", 0, "device a0 0025=1010"},
        {1, "0025", "1010", 0, "device a0 0025=03f2"},
        {2, "0025", "1010", 0, "device a0 0025=000a"},
        {0, "ffff", "FFFF", 0, "device a0 ffff=ffff"},
        // An empty address or value: 1 and no call.
        {0, "", "1010", 1, nullptr},
        {0, "0025", "", 1, nullptr},
        // Not a number of its base, or wider than 16 bits: refused, not cut to a prefix.
        {2, "0025", "102", 1, nullptr},
        {1, "0025", "12a", 1, nullptr},
        {0, "0025", "12 ", 1, nullptr},
        {0, "0025", "10000", 1, nullptr},
        {0, "25x", "1", 1, nullptr},
        {0, "-25", "1", 1, nullptr},
    };
    Make();
    control->SetMode(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "base " << c.base << " '" << c.address << "' = '" << c.value << "'");
        server.state.log.clear();
        control->SetNumberBase(c.base);
        Texts("A0", "1", "2", c.address, c.value);
        EXPECT_EQ(c.result, control->RunRegisterCommand(TRUE));
        EXPECT_EQ(c.call ? Log{c.call} : Log{}, server.state.log);
    }
}

TEST_F(ChipControlTest, TheFocusScriptWritesTwoRegistersWithAPauseAndClearsTheSwitch) {
    Make();
    control->SetNumberBase(2); // the script's values stay hexadecimal
    EXPECT_TRUE(control->TriggerFocusScript());
    EXPECT_EQ((Log{"chip 8102=0009", "block 7b 02 12 8e 09 00 06 b0 00", "sleep 50",
                   "chip 8102=0009", "block 7b 02 12 06 b0 00 00 01 00"}),
              server.state.log);
    // The switch is "0" again for the next command, and the base the user chose is back.
    server.state.log.clear();
    Texts("7A", "2", "2", "0001", "11");
    EXPECT_EQ(0, control->RunRegisterCommand(TRUE));
    EXPECT_EQ((Log{"chip 8102=0009", "block 7b 02 02 01 00 00 03 00 00"}), server.state.log);

    // Served sensor access: the general write, same texts.
    server.state.log.clear();
    server.state.sensorAccess = TRUE;
    EXPECT_TRUE(control->TriggerFocusScript());
    EXPECT_EQ((Log{"sensor 7a 8e 09=06 b0", "sleep 50", "sensor 7a 06 b0=00 01"}),
              server.state.log);

    // The last write decides; a failing chip stops before the block.
    server.state.log.clear();
    server.state.sensorAccess = FALSE;
    server.state.failWith = E_FAIL;
    EXPECT_FALSE(control->TriggerFocusScript());
    EXPECT_EQ((Log{"chip 8102=0009", "sleep 50", "chip 8102=0009"}), server.state.log);
}

TEST_F(ChipControlTest, DeviceCheckReadsRegisterThroughBusDeviceA0) {
    Make();
    server.state.registers[0x99] = 2;
    EXPECT_EQ(2, control->ReadDeviceValue("0099"));
    EXPECT_EQ(Log{"device a0 0099?"}, server.state.log);
}

TEST_F(ChipControlTest, WithoutTheCameraNothingIsCalled) {
    Make(false);
    EXPECT_FALSE(control->IsDevicePresent());
    EXPECT_EQ(Log{}, opening);
    EXPECT_EQ(-1, control->ReadDeviceValue("0025"));
    EXPECT_FALSE(control->TriggerFocusScript());
    EXPECT_EQ(Log{}, server.state.log);
}

TEST(ChipControlWithoutServer, WithoutTheMakersObjectsTheChecksFailQuietly) {
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
        CChipRegisterControl control;
        EXPECT_EQ(E_NOTIMPL, control.CreateControlObjects());
        EXPECT_FALSE(control.IsDevicePresent());
        EXPECT_EQ(-1, control.ReadDeviceValue("0025"));
        EXPECT_FALSE(control.TriggerFocusScript());
        control.SetRegisterAddress("0025");
        control.SetValue("1");
        EXPECT_EQ(1, control.RunRegisterCommand(TRUE));
    }
    CoUninitialize();
}

} // namespace
