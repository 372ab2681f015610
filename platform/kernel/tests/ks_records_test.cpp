#include "platform/kernel/ks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(KsRecordsTest, RecordSizesAreThoseOfThe32BitSystem) {
    struct Case {
        const char* name;
        size_t size, expected;
    };
    const Case cases[] = {
        {"KS_DATARANGE_VIDEO", sizeof(KS_DATARANGE_VIDEO), 0x128},
        {"KS_DATAFORMAT_VIDEOINFOHEADER", sizeof(KS_DATAFORMAT_VIDEOINFOHEADER), 152},
        {"KMCustomProperty", sizeof(KMCustomProperty), 96},
        {"KMControlCommand", sizeof(KMControlCommand), 52},
        {"KSPROPERTY_VIDEOPROCAMP_S", sizeof(KSPROPERTY_VIDEOPROCAMP_S), 40},
        {"KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S", sizeof(KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S),
         40},
        {"KSPROPERTY_VIDEOCONTROL_CAPS_S", sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S), 32},
        {"KSPROPERTY_VIDEOCONTROL_MODE_S", sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S), 32},
        {"KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S",
         sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S), 56},
        {"KS_FRAME_INFO", sizeof(KS_FRAME_INFO), 64},
        {"KSDATAFORMAT", sizeof(KSDATAFORMAT), 64},
        {"KSPROPERTY_DROPPEDFRAMES_CURRENT_S", sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S), 48},
        {"KSALLOCATOR_FRAMING", sizeof(KSALLOCATOR_FRAMING), 24},
        {"KSPROPERTY", sizeof(KSPROPERTY), 24},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, c.size) << c.name;
}

TEST(KsRecordsTest, ARangeReadsBackFromItsBytes) {
    // Bytes as the 32-bit system lays them out: the config caps' intervals after 4 bytes of
    // padding, the video-info header's bitmap width at byte 208 + 48 + 4.
    uint8_t bytes[0x128] = {};
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(bytes + at, &v, 4); };
    auto put64 = [&](size_t at, int64_t v) { std::memcpy(bytes + at, &v, 8); };
    put32(0, 0x128);
    put64(80 + 104, 100000);
    put64(80 + 112, 10000000);
    put32(80 + 120, 4915200);
    put64(208 + 40, 333333);
    put32(208 + 48 + 4, 640);
    put32(208 + 48 + 8, 480);
    KS_DATARANGE_VIDEO range;
    std::memcpy(&range, bytes, sizeof range);
    EXPECT_EQ(0x128u, range.DataRange.FormatSize);
    EXPECT_EQ(100000, range.ConfigCaps.MinFrameInterval);
    EXPECT_EQ(10000000, range.ConfigCaps.MaxFrameInterval);
    EXPECT_EQ(4915200, range.ConfigCaps.MinBitsPerSecond);
    EXPECT_EQ(333333, range.VideoInfoHeader.AvgTimePerFrame);
    EXPECT_EQ(640, range.VideoInfoHeader.bmiHeader.biWidth);
    EXPECT_EQ(480, range.VideoInfoHeader.bmiHeader.biHeight);
}

TEST(CallerMemoryTest, AddressesResolveOnlyInsideTheirRegionAndAccess) {
    CallerMemory memory;
    KMControlCommand command{};
    uint8_t data[64] = {};
    uint16_t value = 0x1234;
    uint32_t command_at = memory.Register(&command, sizeof command, CallerAccess::ReadWrite);
    uint32_t data_at = memory.Register(data, sizeof data, CallerAccess::Read);
    uint32_t value_at = memory.Register(&value, sizeof value, CallerAccess::Read);
    EXPECT_LT(value_at, 0x10000u) << "early regions have 16-bit addresses";

    void* span = nullptr;
    ASSERT_EQ(STATUS_SUCCESS, ProbeForWrite(&memory, command_at, 52, &span));
    EXPECT_EQ(static_cast<void*>(&command), span);
    const void* read = nullptr;
    ASSERT_EQ(STATUS_SUCCESS, ProbeForRead(&memory, data_at + 60, 4, &read));
    EXPECT_EQ(static_cast<const void*>(data + 60), read);

    struct Bad {
        const char* why;
        uint32_t address, length;
        bool write;
    };
    const Bad bad[] = {
        {"null", 0, 4, false},
        {"longer than the region", command_at, 53, false},
        {"runs past the end", data_at + 61, 4, false},
        {"between regions", command_at + 52 + 8, 1, false},
        {"read-only region written", data_at, 4, true},
        {"length wraps", data_at + 1, 0xFFFFFFFFu, false},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.why);
        if (b.write) {
            void* out = nullptr;
            EXPECT_EQ(STATUS_ACCESS_VIOLATION, ProbeForWrite(&memory, b.address, b.length, &out));
            EXPECT_EQ(nullptr, out);
        } else {
            const void* out = nullptr;
            EXPECT_EQ(STATUS_ACCESS_VIOLATION, ProbeForRead(&memory, b.address, b.length, &out));
            EXPECT_EQ(nullptr, out);
        }
    }
    const void* out = nullptr;
    EXPECT_EQ(STATUS_ACCESS_VIOLATION, ProbeForRead(nullptr, command_at, 4, &out));
}

} // namespace
