#include <platform/km_control.h>
#include <platform/sim_km_control.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> payload_of(const char* text) {
    uint8_t payload[kKMPayloadSize];
    std::memset(payload, 0xCC, sizeof payload);
    FillKMPayload(text, payload);
    return {payload, payload + kKMPayloadSize};
}

std::vector<uint8_t> bytes(std::vector<uint8_t> head) {
    head.resize(kKMPayloadSize, 0);
    return head;
}

KMControlCommand command(uint32_t op, uint32_t id, int32_t value = 0, int32_t param = 0) {
    KMControlCommand c{};
    c.Operation = op;
    c.PropertyId = id;
    c.Value = value;
    c.Param = param;
    return c;
}

} // namespace

TEST(KMControlCommandTest, PacksFieldByFieldLittleEndian) {
    KMControlCommand c = command(1, 26, 200, 1);
    FillKMPayload("1,2,300;", c.Payload);
    uint8_t wire[kKMControlCommandSize];
    PackKMControlCommand(c, wire);
    const uint8_t expected_head[20] = {1, 0, 0, 0, 26, 0, 0, 0, 200, 0,
                                       0, 0, 1, 0, 0,  0, 0, 0, 0,   0};
    EXPECT_EQ(0, std::memcmp(wire, expected_head, sizeof expected_head));
    const std::vector<uint8_t> payload(wire + 20, wire + 52);
    EXPECT_EQ(payload, bytes({1, 2, 44}));

    // Negative words go out as their two's complement and come back unchanged.
    c.Value = -2;
    c.Status = int32_t(0x80000001u);
    PackKMControlCommand(c, wire);
    EXPECT_EQ(wire[8], 0xFE);
    EXPECT_EQ(wire[11], 0xFF);
    EXPECT_EQ(wire[16], 0x01);
    EXPECT_EQ(wire[19], 0x80);
    const KMControlCommand back = UnpackKMControlCommand(wire);
    EXPECT_EQ(0, std::memcmp(&back, &c, sizeof c));
}

TEST(KMControlCommandTest, PayloadFromFrameParameters) {
    std::vector<uint8_t> thirty_two(32);
    std::string thirty_three;
    for (int i = 0; i < 33; ++i) {
        thirty_three += std::to_string(i + 1) + ",";
        if (i < 32)
            thirty_two[size_t(i)] = uint8_t(i + 1);
    }
    struct Case {
        const char* text;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"1,2,3", bytes({1, 2})}, // a number no separator ends is not taken
        {"300,", bytes({44})},
        {"1.2:3;4,", bytes({1, 2, 3, 4})},
        {"123456789012,7,", bytes({7})},      // 12 characters: skipped
        {"99999999999,", bytes({0xFF})},      // 11 characters: saturated, low 8 bits
        {"-9999999999,5,", bytes({0x00, 5})}, // saturated at the low end
        {"-1,", bytes({0xFF})},
        {" 12,", bytes({12})},
        {"", bytes({})},
        {nullptr, bytes({})},
        {thirty_three.c_str(), thirty_two}, // the 33rd value is dropped
    };
    for (const Case& c : cases)
        EXPECT_EQ(payload_of(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST(SimKMControlTest, AnswersGetsSetsAndRestoresEveryDefault) {
    ComPtr<SimKMControl> sim(new SimKMControl);
    KMControlCommand c = command(kKMControlGet, KMPROP_BRIGHTNESS);
    ASSERT_EQ(sim->SendCommand(52, &c), S_OK);
    const int32_t brightness = c.Value;

    c = command(kKMControlSet, KMPROP_BRIGHTNESS, 33);
    sim->SendCommand(52, &c);
    EXPECT_EQ(c.Status, 1);
    c = command(kKMControlSet, KMPROP_EFFECT, 0x10106045, 0);
    sim->SendCommand(52, &c);
    c = command(kKMControlSet, KMPROP_EFFECT, 3, 3);
    sim->SendCommand(52, &c);
    EXPECT_EQ(sim->value(KMPROP_BRIGHTNESS), 33);
    EXPECT_EQ(sim->value(KMPROP_EFFECT, 0), 0x10106045);
    EXPECT_EQ(sim->value(KMPROP_EFFECT, 3), 3);

    // The property id of a restore does not matter.
    c = command(kKMControlRestoreDefaults, KMPROP_ZOOM_LEVEL);
    sim->SendCommand(52, &c);
    c = command(kKMControlGet, KMPROP_BRIGHTNESS);
    sim->SendCommand(52, &c);
    EXPECT_EQ(c.Value, brightness);
    EXPECT_EQ(sim->value(KMPROP_EFFECT, 0), 0x10100000);
    EXPECT_EQ(sim->value(KMPROP_EFFECT, 3), 0);
    EXPECT_EQ(sim->log().size(), 6u);
}

TEST(SimKMControlTest, CapabilityBitsStatusAnswersAndPayload) {
    ComPtr<SimKMControl> sim(new SimKMControl);
    sim->set_capability_bits(0x31);
    KMControlCommand c = command(kKMControlGet, KMPROP_EFFECT, 0, 0);
    sim->SendCommand(52, &c);
    EXPECT_EQ(c.Status, 0x31);
    EXPECT_EQ(c.Value, 0x10100000);

    sim->set_status_answer(KMPROP_ZOOM_LEVEL, 0);
    c = command(kKMControlSet, KMPROP_ZOOM_LEVEL, 3);
    sim->SendCommand(52, &c);
    EXPECT_EQ(c.Status, 0);
    EXPECT_EQ(sim->value(KMPROP_ZOOM_LEVEL), 0) << "a refused set changes nothing";

    c = command(kKMControlSet, KMPROP_EFFECT, 109, 1);
    FillKMPayload("9,8,", c.Payload);
    sim->SendCommand(52, &c);
    EXPECT_EQ(sim->payload(), bytes({9, 8}));
    EXPECT_EQ(sim->value(KMPROP_EFFECT), 109);

    c = command(kKMControlSet, KMPROP_FRAME_WIDTH, 320);
    sim->SendCommand(52, &c);
    EXPECT_EQ(c.Status, 0);
    EXPECT_EQ(sim->value(KMPROP_FRAME_WIDTH), 640);
}

TEST(SimKMControlTest, WrongSizeOrNullRecordTouchesNothing) {
    ComPtr<SimKMControl> sim(new SimKMControl);
    for (ULONG size : {0u, 51u, 53u, 96u}) {
        KMControlCommand c = command(kKMControlSet, KMPROP_BRIGHTNESS, 7);
        c.Status = 55;
        EXPECT_EQ(sim->SendCommand(size, &c), E_INVALIDARG) << size;
        EXPECT_EQ(c.Status, 55);
    }
    EXPECT_EQ(sim->SendCommand(52, nullptr), E_POINTER);
    EXPECT_TRUE(sim->log().empty());
    EXPECT_EQ(sim->value(KMPROP_BRIGHTNESS), 20);
}

TEST(SimKMControlTest, AnswersOnlyItsInterfaces) {
    ComPtr<SimKMControl> sim(new SimKMControl);
    ComPtr<IKMControl> control;
    EXPECT_EQ(sim->QueryInterface(IID_IKMControl, control.put_void()), S_OK);
    ComPtr<IUnknown> other;
    EXPECT_EQ(sim->QueryInterface(IID_IClassFactory, other.put_void()), E_NOINTERFACE);
    int channel = 0;
    control->SetDeviceChannel(&channel);
    EXPECT_EQ(sim->device_channel(), &channel);
}

// The table order is what every implementation and caller agrees on: SetDeviceChannel is the
// fourth entry (after IUnknown's three) and SendCommand the sixth.
TEST(KMControlInterfaceTest, TableOrderIsFixed) {
    ComPtr<SimKMControl> sim(new SimKMControl);
    IKMControl* control = sim.get();
    void** table = *reinterpret_cast<void***>(control);
    using SetChannel = HRESULT (*)(IKMControl*, void*);
    using Send = HRESULT (*)(IKMControl*, ULONG, KMControlCommand*);
    int channel = 0;
    EXPECT_EQ(reinterpret_cast<SetChannel>(table[3])(control, &channel), S_OK);
    EXPECT_EQ(sim->device_channel(), &channel);
    KMControlCommand c = command(kKMControlGet, KMPROP_FRAME_WIDTH);
    EXPECT_EQ(reinterpret_cast<Send>(table[5])(control, 52, &c), S_OK);
    EXPECT_EQ(c.Value, 640);
    EXPECT_EQ(sim->log().size(), 1u);
}
