#include "camera/frame_path.h"

#include "camera/sensor_setup.h"
#include "camera_fixture.h"
#include "image/image_library.h"
#include "jpeg/jpeg_decoder.h"

#include <cstring>
#include <filesystem>

namespace {

using namespace camera_test;

class FramePathTest : public CameraTest {
protected:
    CameraContext* StartPath(usbkm518_sim::Config config = usbkm518_sim::Config()) {
        CameraContext* c = StartCamera(config);
        EXPECT_EQ(STATUS_SUCCESS, InitializeCamera(c));
        c->FrameWidth = c->Path.VideoWidth = 160;
        c->FrameHeight = c->Path.VideoHeight = 120;
        Ops();
        return c;
    }
    // Uncompressed YUY2 output at the given size, frames with 16-byte headers, exposure by hand.
    static void Uncompressed(CameraContext* c, ULONG width, ULONG height) {
        c->CompressedMode = 0;
        c->FrameHeaderLength = 16;
        c->FrameWidth = c->Path.VideoWidth = width;
        c->FrameHeight = c->Path.VideoHeight = height;
        c->FormatSubtype = kSubtypeYUY2;
        c->Settings.AutoExposure = 0;
    }
    void TearDown() override {
        if (camera_)
            ReleaseCamera(camera_);
        CameraTest::TearDown();
    }
    struct Result {
        ULONG valid;
        BOOLEAN complete;
        ULONG flag;
    };
    Result Packet(std::vector<UCHAR> data, USBD_STATUS status = USBD_STATUS_SUCCESS) {
        USBD_ISO_PACKET_DESCRIPTOR packet{};
        packet.Length = static_cast<ULONG>(data.size());
        packet.Status = status;
        ULONG offset = 7, flag = 0;
        BOOLEAN complete = FALSE;
        // The driver hands the packet path its view of the mode when the camera lock goes; the
        // test sets the context directly, and hands it over here.
        PublishPacketView(camera_);
        ULONG valid =
            CameraProcessUsbPacket(camera_, &packet, data.data(), &offset, &complete, &flag);
        EXPECT_EQ(0u, offset);
        return {valid, complete, flag};
    }
    // Drops the three start-up frames.
    void PastStartup() {
        std::vector<UCHAR> out(64);
        ULONG bytes = 0;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(STATUS_CANCELLED,
                      CameraProcessRawVideoFrameEx(camera_, out.data(), 0, out.data(), 64, &bytes));
    }
};

TEST_F(FramePathTest, JpegPacketsMakeFramesAndBadOnesAreDropped) {
    CameraContext* c = StartPath();
    c->CompressedMode = 4;
    Result r = Packet({0xFF, 0xD8, 1, 2});
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(0u, r.flag) << "the first frame";
    EXPECT_EQ(4u, r.valid);
    r = Packet({3, 4, 0xFF, 0xD9});
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(4u, r.valid);
    // After the end marker only the packet count comes: 3, then a stray.
    EXPECT_EQ(0u, Packet({3, 0}).valid);
    EXPECT_EQ(0u, c->Path.StrayPackets);
    EXPECT_EQ(0u, Packet({9, 9}).valid);
    EXPECT_EQ(1u, c->Path.StrayPackets);
    r = Packet({0xFF, 0xD8});
    EXPECT_EQ(0u, r.flag) << "ended properly";
    EXPECT_EQ(8u, c->Path.LastFrameBytes);

    Packet({5, 6, 7}); // no end marker
    r = Packet({0xFF, 0xD8});
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(static_cast<ULONG>(USBCAM_PACKET_DROP), r.flag) << "the frame had no end";

    // More bytes than the sensor's frame can hold.
    Packet(std::vector<UCHAR>(160 * 120, 1));
    Packet({0xFF, 0xD9});
    r = Packet({0xFF, 0xD8});
    EXPECT_EQ(static_cast<ULONG>(USBCAM_PACKET_DROP), r.flag);

    EXPECT_EQ(0u, Packet({1, 2}, USBD_STATUS_CRC).valid);
    EXPECT_EQ(0u, Packet({}).valid);
    EXPECT_EQ(2u, c->Path.ErrorPackets);
}

TEST_F(FramePathTest, UncompressedSequenceAndTestPicturePackets) {
    CameraContext* c = StartPath();
    c->CompressedMode = 0;
    c->FrameHeaderLength = 16;
    Packet({0xFF, 0xD8});
    Packet(std::vector<UCHAR>(16 + 160 * 120 * 2 - 2, 0));
    EXPECT_EQ(0u, Packet({0xFF, 0xD8}).flag) << "header and YUY2 exactly";
    Packet(std::vector<UCHAR>(100, 0));
    EXPECT_EQ(static_cast<ULONG>(USBCAM_PACKET_DROP), Packet({0xFF, 0xD8}).flag);

    c->CompressedMode = 5;
    EXPECT_TRUE(Packet({0, 0, 1, 0xB3, 9}).complete);
    EXPECT_FALSE(Packet({0xFF, 0xD8}).complete);
    c->CompressedMode = 2;
    EXPECT_FALSE(Packet({0xFF, 0xD8}).complete);
    EXPECT_EQ(2u, Packet({0xFF, 0xD8}).valid);

    c->BandwidthTooLow = 1;
    int frames = 0;
    for (int i = 0; i < 1000; ++i)
        frames += Packet({0xFF, 0xD8}).complete;
    EXPECT_EQ(2, frames) << "one test-picture frame every 500 packets";
}

TEST_F(FramePathTest, StillRuleFlagsAtFrameStarts) {
    CameraContext* c = StartPath();
    c->CompressedMode = 4;
    Packet({0xFF, 0xD8});
    Packet({0xFF, 0xD9});
    c->StillPending = TRUE;
    EXPECT_EQ(static_cast<ULONG>(USBCAM_PACKET_DROP | USBCAM_PACKET_STILL),
              Packet({0xFF, 0xD8, 0xFF, 0xD9}).flag);
    EXPECT_EQ(static_cast<ULONG>(USBCAM_PACKET_STILL), Packet({0xFF, 0xD8, 0xFF, 0xD9}).flag);
    c->StillPending = FALSE;
    EXPECT_EQ(static_cast<ULONG>(USBCAM_PACKET_DROP), Packet({0xFF, 0xD8, 0xFF, 0xD9}).flag);
    EXPECT_EQ(0u, Packet({0xFF, 0xD8, 0xFF, 0xD9}).flag);
    c->FrameWidth = 640; // not back from the still size yet
    EXPECT_EQ(static_cast<ULONG>(USBCAM_PACKET_DROP), Packet({0xFF, 0xD8, 0xFF, 0xD9}).flag);
}

TEST_F(FramePathTest, UncompressedFramesAreCheckedScaledAndConverted) {
    CameraContext* c = StartPath();
    Uncompressed(c, 176, 144);
    // A 160 x 120 sensor frame: a ramp, so scaling shows.
    std::vector<UCHAR> raw(16 + 160 * 120 * 2 + 2048, 0);
    for (ULONG i = 0; i < 160 * 120 * 2; ++i)
        raw[16 + i] = static_cast<UCHAR>(i % 2 ? 128 : (i / 2) % 160);
    // The stream's frame length is set up for the asked size.
    const ULONG asked = 16 + 176 * 144 * 2 + 2048;
    c->Path.RawFrameSize = asked;
    std::vector<UCHAR> out(176 * 144 * 2);
    ULONG bytes = 0;
    PastStartup();
    ASSERT_EQ(STATUS_SUCCESS, CameraProcessRawVideoFrameEx(c, raw.data(), 16 + 160 * 120 * 2,
                                                           out.data(), 176 * 144 * 2, &bytes));
    EXPECT_EQ(176u * 144 * 2, bytes);
    std::vector<UCHAR> expected(176 * 144 * 2);
    ASSERT_EQ(ippStsNoErr,
              ippiResize_8u_C4R(raw.data() + 16, {80, 120}, 320, {0, 0, 80, 120}, expected.data(),
                                352, {88, 144}, 88.0 / 80, 144.0 / 120, IPPI_INTER_LINEAR));
    EXPECT_EQ(expected, out) << "scaled, not cropped";
    EXPECT_EQ(159, out[(176 * 143 + 175) * 2]) << "the last column is the source's last";

    // The wrong raw size for the mode, or the wrong output size: dropped.
    c->Path.RawFrameSize = 1000;
    EXPECT_EQ(STATUS_CANCELLED, CameraProcessRawVideoFrameEx(c, raw.data(), 16 + 38400, out.data(),
                                                             176 * 144 * 2, &bytes));
    c->Path.RawFrameSize = asked;
    EXPECT_EQ(STATUS_CANCELLED,
              CameraProcessRawVideoFrameEx(c, raw.data(), 16 + 38400, out.data(), 100, &bytes));
    EXPECT_EQ(STATUS_CANCELLED, CameraProcessRawVideoFrameEx(c, raw.data(), 16 + 38399, out.data(),
                                                             176 * 144 * 2, &bytes))
        << "short of the sensor's frame";

    // Mode 2 weaves its two fields.
    c->CompressedMode = 2;
    c->FrameWidth = c->Path.VideoWidth = 160;
    c->FrameHeight = c->Path.VideoHeight = 120;
    c->Path.RawFrameSize = static_cast<ULONG>(raw.size());
    std::vector<UCHAR> woven(160 * 120 * 2);
    ASSERT_EQ(STATUS_SUCCESS, CameraProcessRawVideoFrameEx(c, raw.data(), 16 + 38400, woven.data(),
                                                           160 * 120 * 2, &bytes));
    EXPECT_EQ(0, std::memcmp(&woven[1 * 320], &raw[16 + 0 * 320], 320)) << "row 1: first field";
    EXPECT_EQ(0, std::memcmp(&woven[0], &raw[16 + 60 * 320], 320)) << "row 0: second field";
}

TEST_F(FramePathTest, ATwoMegapixelSensorsFullFrameIsNotScaled) {
    usbkm518_sim::Config config;
    config.sensor = 22; // a sensor of class 4 sends 1600 x 1200 itself
    CameraContext* c = StartPath(config);
    ASSERT_EQ(4u, c->SensorClass);
    Uncompressed(c, 1600, 1200);
    const ULONG pixels = 1600 * 1200 * 2;
    std::vector<UCHAR> raw(16 + pixels + 2048, 0);
    for (ULONG i = 0; i < pixels; ++i)
        raw[16 + i] = static_cast<UCHAR>(i * 7 / 3);
    c->Path.RawFrameSize = static_cast<ULONG>(raw.size());
    std::vector<UCHAR> out(pixels);
    ULONG bytes = 0;
    PastStartup();
    ASSERT_EQ(STATUS_SUCCESS,
              CameraProcessRawVideoFrameEx(c, raw.data(), 16 + pixels, out.data(), pixels, &bytes));
    EXPECT_EQ(pixels, bytes);
    EXPECT_EQ(0, std::memcmp(out.data(), raw.data() + 16, pixels)) << "passed as it came";
}

TEST_F(FramePathTest, TestPictureAndSequenceFramesNeedNoDecoding) {
    CameraContext* c = StartPath();
    ASSERT_TRUE(LoadTestPicture(c->TestPictureRaw, c->TestPictureWork));
    c->BandwidthTooLow = 1;
    struct Case {
        ULONG subtype, bytes;
    };
    for (Case k : {Case{kSubtypeI420, 160 * 120 * 3 / 2}, Case{kSubtypeRGB24, 160 * 120 * 3},
                   Case{kSubtypeYUY2, 160 * 120 * 2}}) {
        SCOPED_TRACE(k.subtype);
        c->FormatSubtype = k.subtype;
        std::vector<UCHAR> out(k.bytes, 0);
        ULONG bytes = 0;
        ASSERT_EQ(STATUS_SUCCESS,
                  CameraProcessRawVideoFrameEx(c, nullptr, 0, out.data(), k.bytes, &bytes));
        EXPECT_EQ(k.bytes, bytes);
        EXPECT_NE(std::vector<UCHAR>(k.bytes, 0), out) << "the test picture, scaled down";
    }
    c->FormatSubtype = kSubtypeRGB565;
    std::vector<UCHAR> out(160 * 120 * 2);
    ULONG bytes = 0;
    EXPECT_EQ(STATUS_CANCELLED,
              CameraProcessRawVideoFrameEx(c, nullptr, 0, out.data(), 38400, &bytes));

    // Sequence frames go out as they came, once the start-up frames are past.
    c->BandwidthTooLow = 0;
    c->CompressedMode = 5;
    PastStartup();
    std::vector<UCHAR> raw = {0, 0, 1, 0xB3, 1, 2, 3};
    ASSERT_EQ(STATUS_SUCCESS,
              CameraProcessRawVideoFrameEx(c, raw.data(), 7, out.data(), 38400, &bytes));
    EXPECT_EQ(7u, bytes);
    EXPECT_EQ(0, std::memcmp(raw.data(), out.data(), 7));
}

TEST_F(FramePathTest, JpegFramesAreDecodedIntoTheRequestedLayout) {
    CameraContext* c = StartPath();
    c->CompressedMode = 4;
    c->FormatSubtype = kSubtypeRGB24;
    c->Settings.AutoExposure = 0;
    usbkm518_sim::Picture red;
    red.width = 160;
    red.height = 120;
    red.rgb.resize(160 * 120 * 3);
    for (size_t i = 0; i < red.rgb.size(); i += 3) {
        red.rgb[i] = 200;
        red.rgb[i + 1] = 30;
        red.rgb[i + 2] = 30;
        if (i / 3 >= 160 * 60) // the lower half busy, so the frame has some size
            red.rgb[i + 1] = static_cast<uint8_t>((i * 7919) % 251);
    }
    std::vector<UCHAR> frame = usbkm518_sim::EncodeJpeg422(red, 90);
    ASSERT_GT(frame.size(), 1024u);
    std::vector<UCHAR> out(160 * 120 * 3);
    ULONG bytes = 0;
    PastStartup();
    ASSERT_EQ(STATUS_SUCCESS,
              CameraProcessRawVideoFrameEx(c, frame.data(), static_cast<ULONG>(frame.size()),
                                           out.data(), 160 * 120 * 3, &bytes));
    EXPECT_EQ(160u * 120 * 3, bytes);
    EXPECT_NEAR(200, out[2], 6) << "R";
    EXPECT_NEAR(30, out[1], 6) << "G";
    EXPECT_NEAR(30, out[0], 6) << "B";

    c->FormatSubtype = kSubtypeMJPG;
    ASSERT_EQ(STATUS_SUCCESS,
              CameraProcessRawVideoFrameEx(c, frame.data(), static_cast<ULONG>(frame.size()),
                                           out.data(), 160 * 120 * 3, &bytes));
    EXPECT_EQ(frame.size(), bytes);
    EXPECT_EQ(0, std::memcmp(out.data(), frame.data(), frame.size()));

    // Too short for a picture, or not a picture at all: dropped.
    EXPECT_EQ(STATUS_CANCELLED,
              CameraProcessRawVideoFrameEx(c, frame.data(), 500, out.data(), 57600, &bytes));
    c->FormatSubtype = kSubtypeYUY2;
    std::vector<UCHAR> junk(4096, 0x11);
    EXPECT_EQ(STATUS_CANCELLED, CameraProcessRawVideoFrameEx(c, junk.data(), 4096, out.data(),
                                                             160 * 120 * 2, &bytes));

    // A dump takes the frame: written as a record, the frame itself dropped.
    c->FormatSubtype = kSubtypeRGB24;
    c->DumpNextFrame = 1;
    std::filesystem::create_directories(SystemRootFolder() + "/Temp");
    EXPECT_EQ(STATUS_CANCELLED,
              CameraProcessRawVideoFrameEx(c, frame.data(), static_cast<ULONG>(frame.size()),
                                           out.data(), 160 * 120 * 3, &bytes));
    EXPECT_EQ(0, c->DumpNextFrame);
    std::error_code ec;
    EXPECT_EQ(24u + 160 * 120 * 3,
              std::filesystem::file_size(SystemRootFolder() + "/Temp/kmimg.raw", ec));
}

TEST_F(FramePathTest, OverflowRaisesTheCompressionAndCalmFramesLowerIt) {
    CameraContext* c = StartPath();
    c->CompressedMode = 4;
    c->FormatSubtype = 0x12345678; // decoded nothing: the adaptation is what is watched
    c->LargeFrameSupport = 1;
    c->Settings.AutoExposure = 0;
    sim_->SetChipRegister(0xB613, 81);
    std::vector<UCHAR> raw(2048, 0), out(16);
    ULONG bytes = 0;
    PastStartup();
    CameraProcessRawVideoFrameEx(c, raw.data(), 2048, out.data(), 16, &bytes); // arms the check
    sim_->SetChipRegister(0xBFD4, 1);
    CameraProcessRawVideoFrameEx(c, raw.data(), 2048, out.data(), 16, &bytes);
    EXPECT_EQ(89, sim_->ChipRegister(0xB613)) << "raised by 8";
    EXPECT_EQ(1u, c->Path.OverflowSkip) << "this frame and the next are skipped";
    // Every 10th frame lowers it, not below the floor for the width (41 under 640).
    for (int i = 0; i < 30; ++i)
        CameraProcessRawVideoFrameEx(c, raw.data(), 2048, out.data(), 16, &bytes);
    EXPECT_EQ(65, sim_->ChipRegister(0xB613)) << "three steps of 8";
    for (int i = 0; i < 100; ++i)
        CameraProcessRawVideoFrameEx(c, raw.data(), 2048, out.data(), 16, &bytes);
    EXPECT_EQ(41, sim_->ChipRegister(0xB613)) << "the floor";
}

TEST_F(FramePathTest, StillCycleAndFailedStills) {
    CameraContext* c = StartPath();
    c->CompressedMode = 0;
    c->FrameHeaderLength = 16;
    c->Settings.AutoExposure = 0;
    c->Path.StillWidth = 160;
    c->Path.StillHeight = 120;
    StillButtonPressed(c);
    EXPECT_TRUE(c->StillPending);
    EXPECT_EQ(8u, c->Path.StillSkip);
    std::vector<UCHAR> raw(16 + 160 * 120 * 2, 90), out(160 * 120 * 3);
    ULONG bytes = 0;
    EXPECT_EQ(STATUS_CANCELLED, CameraProcessRawVideoFrameEx(c, raw.data(), raw.size(), out.data(),
                                                             out.size(), &bytes))
        << "video frames wait while a still is pending";
    int skipped = 0;
    while (ProcessStillFrame(c, raw.data(), raw.size(), out.data(), out.size(), &bytes) ==
           STATUS_CANCELLED)
        ASSERT_LT(++skipped, 20);
    EXPECT_EQ(8, skipped);
    EXPECT_EQ(out.size(), bytes);
    EXPECT_FALSE(c->StillPending) << "back to video";
    EXPECT_TRUE(c->Path.StillAllowed);

    // A still pending whose frames never fit gives up after 17.
    StillButtonPressed(c);
    int failed = 0;
    while (c->StillPending && failed < 30) {
        ProcessStillFrame(c, raw.data(), raw.size(), out.data(), 100, &bytes);
        ++failed;
    }
    EXPECT_EQ(17, failed);
}

TEST_F(FramePathTest, BandwidthStepsDownFromTheTopWhenAutomatic) {
    usbkm518_sim::Config config;
    config.failing_alternates = (1u << 7) | (1u << 6);
    CameraContext* c = StartPath(config);
    ProbeSensor(c);
    c->LargeFrameSupport = 1;
    c->Settings.BandWidth = 0;
    KS_VIDEOINFOHEADER format{};
    format.bmiHeader.biWidth = 320;
    format.bmiHeader.biHeight = 240;
    format.bmiHeader.biBitCount = 16;
    format.bmiHeader.biCompression = kSubtypeYUY2;
    format.AvgTimePerFrame = 333333;
    ULONG raw = 0;
    ASSERT_EQ(STATUS_SUCCESS, AllocateBandwidthEx(c, &format, &raw));
    EXPECT_EQ(5u, c->AlternateSetting);
    EXPECT_EQ(5, sim_->AlternateSetting());
    EXPECT_EQ(16u + 2048 + 2 * 320 * 240, raw) << "uncompressed QVGA";

    struct Case {
        ULONG bandwidth, compression;
        ULONG expected_alternate;
    };
    for (Case k : {Case{9, kSubtypeMJPG, 0}, Case{3, kSubtypeMJPG, 3}}) {
        c->Settings.BandWidth = k.bandwidth;
        format.bmiHeader.biCompression = k.compression;
        NTSTATUS status = AllocateBandwidthEx(c, &format, &raw);
        if (k.expected_alternate == 0) {
            EXPECT_EQ(STATUS_INSUFFICIENT_RESOURCES, status) << "capped at 7, which fails";
        } else {
            ASSERT_EQ(STATUS_SUCCESS, status);
            EXPECT_EQ(16u + 2048 + 320 * 240, raw) << "compressed";
        }
    }
    c->Settings.Testmode = 1;
    c->Settings.BandWidth = 5;
    ASSERT_EQ(STATUS_SUCCESS, AllocateBandwidthEx(c, &format, &raw));
    EXPECT_EQ(16u + 5'762'048, raw);
}

} // namespace
