#include "usb_client.h"
#include "usbkm518/simulated_camera.h"

#include "platform/kernel/kernel_test_fixture.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <jpeglib.h>
#include <png.h>

namespace {

using namespace usbkm518_sim;

// A JPEG decoded by libjpeg-turbo, with the sampling it declares.
struct Decoded {
    Picture picture;
    int h0 = 0, v0 = 0, h1 = 0, v1 = 0;
    bool ok = false;
};

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

Decoded Decode(const std::vector<uint8_t>& jpeg) {
    Decoded d;
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
    };
    error.manager.output_message = [](j_common_ptr) {};
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return Decoded{};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), jpeg.size());
    jpeg_read_header(&info, TRUE);
    d.h0 = info.comp_info[0].h_samp_factor;
    d.v0 = info.comp_info[0].v_samp_factor;
    d.h1 = info.comp_info[1].h_samp_factor;
    d.v1 = info.comp_info[1].v_samp_factor;
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    d.picture.width = static_cast<int>(info.output_width);
    d.picture.height = static_cast<int>(info.output_height);
    d.picture.rgb.resize(static_cast<size_t>(d.picture.width) * d.picture.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            d.picture.rgb.data() + static_cast<size_t>(info.output_scanline) * d.picture.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    d.ok = true;
    return d;
}

const uint8_t kSos[] = {0xFF, 0xDA};

double Psnr(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        double e = double(a.rgb[i]) - double(b.rgb[i]);
        sum += e * e;
    }
    double mse = sum / double(a.rgb.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

Picture Flip(const Picture& p) {
    Picture out = p;
    size_t row = static_cast<size_t>(p.width) * 3;
    for (int y = 0; y < p.height; ++y)
        std::memcpy(&out.rgb[y * row], &p.rgb[(p.height - 1 - y) * row], row);
    return out;
}

class SimulatedCameraTest : public KernelTest {
protected:
    void Start(Config config = Config()) {
        camera_ = std::make_shared<SimulatedCamera>(config);
        bus_ = std::make_unique<kernel_host::UsbBusDevice>(camera_, "SYSTEM\\Class\\0000",
                                                           "SYSTEM\\Enum\\USB\\0000");
        client_ = std::make_unique<UsbClient>(bus_->Pdo());
        frame_time_ = config.high_speed ? 1250 : 10000;
    }
    void TearDown() override {
        client_.reset();
        bus_.reset();
        camera_.reset();
        KernelTest::TearDown();
    }

    // Frames cut from the packet stream: a frame starts at a packet beginning FF D8 (or
    // 00 00 01 B3); a JPEG frame ends with the packet ending FF D9, and each packet after it
    // must carry the frame's packet count.
    std::vector<std::vector<uint8_t>> Frames(const USBD_PIPE_INFORMATION& pipe, size_t count,
                                             ULONG packets, bool jpeg = true,
                                             int* stray = nullptr) {
        std::vector<std::vector<uint8_t>> frames;
        std::vector<uint8_t> current;
        bool in_frame = false, ended = false;
        int packet_count = 0;
        for (int transfer = 0; transfer < 200 && frames.size() < count; ++transfer) {
            auto r = client_->Iso(pipe, packets, frame_time_);
            EXPECT_EQ(STATUS_SUCCESS, r.status);
            for (const auto& p : r.packets) {
                bool start =
                    p.size() >= 2 &&
                    ((p[0] == 0xFF && p[1] == 0xD8) ||
                     (p.size() >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xB3));
                if (start) {
                    if (in_frame)
                        frames.push_back(current);
                    current.assign(p.begin(), p.end());
                    in_frame = true;
                    ended = false;
                    packet_count = 1;
                    continue;
                }
                if (!in_frame || p.empty())
                    continue;
                ++packet_count;
                if (jpeg && ended) {
                    if (p.size() < 2 || (p[0] | p[1] << 8) != packet_count) {
                        if (stray)
                            ++*stray;
                    }
                    continue;
                }
                current.insert(current.end(), p.begin(), p.end());
                if (jpeg && p.size() >= 2 && p[p.size() - 2] == 0xFF && p.back() == 0xD9)
                    ended = true;
            }
        }
        return frames;
    }

    USBD_PIPE_INFORMATION Alternate(uint8_t alternate) {
        std::vector<uint8_t> storage;
        USBD_PIPE_INFORMATION pipe{};
        EXPECT_EQ(STATUS_SUCCESS, client_->SelectAlternate(alternate, &storage, &pipe));
        return pipe;
    }

    std::shared_ptr<SimulatedCamera> camera_;
    std::unique_ptr<kernel_host::UsbBusDevice> bus_;
    std::unique_ptr<UsbClient> client_;
    int64_t frame_time_ = 1250;
};

TEST_F(SimulatedCameraTest, VendorRequestsAreAnsweredAsTheChipDoes) {
    Start();
    struct Step {
        const char* what;
        uint8_t request;
        uint16_t value, index;
        std::vector<uint8_t> out; // bytes sent
        ULONG length;             // room for the answer (device to host when non-zero)
        std::vector<uint8_t> answer;
    };
    const Step steps[] = {
        {"write chip register", 0xA0, 77, 0xB613, {}, 0, {}},
        {"read chip register", 0xA1, 1, 0xB613, {}, 1, {77}},
        {"write bank 0x25", 0xA5, 0x2500 + 0x3C, 0x10, {}, 0, {}},
        {"read bank 0x25", 0xA5, 0x2500, 0x10, {}, 1, {0x3C}},
        {"bank 0x26 is its own", 0xA5, 0x2600, 0x10, {}, 1, {0}},
        {"write bank 0xA0", 0xA5, 0xA000 + 0x11, 0x20, {}, 0, {}},
        {"read bank 0xA0", 0xA6, 0xA000, 0x20, {}, 1, {0x11}},
        {"write bank 0x4A", 0xA5, 0x4A00 + 0x22, 0x20, {}, 0, {}},
        {"read bank 0x4A", 0xA6, 0x4A00, 0x20, {}, 1, {0x22}},
        {"write type 7", 0xA9, 0x1234, 0x0007, {}, 0, {}},
        {"read type 7, low byte first", 0xAA, 1, 0x0007, {}, 2, {0x34, 0x12}},
        {"start-up word A", 0x8A, 1, 0, {}, 3, {0x12, 0x34, 0x56}},
        {"write word A", 0x87, 0x0700, 0x3456, {}, 0, {}},
        {"start-up word B", 0x8B, 1, 0, {}, 3, {0xA5, 0xFF, 0xFF}},
        {"write word B", 0x88, ((0xA5 & 0xF0) | 4) << 8, 0xFFFF & 0xF9EF, {}, 0, {}},
        {"word B as written", 0x8B, 1, 0, {}, 3, {0xA4, 0xF9, 0xEF}},
        {"bus speed: high", 0xAC, 0, 0, {}, 1, {0}},
        {"legacy notice", 0xAD, 1, 0, {}, 0, {}},
        {"status word", 0x8C, 1, 0, {}, 3, {0x07, 0, 0}},
        {"lamp on", 0x89, 0x0700 | 0x0800, 0x0102, {}, 0, {}},
        {"status word with the lamp", 0x8C, 1, 0, {}, 3, {0x0F, 0x01, 0x02}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        std::vector<uint8_t> buffer(std::max<ULONG>(s.length, 1));
        UrbResult r =
            client_->Vendor(s.request, s.value, s.index, buffer.data(), s.length, s.length != 0);
        ASSERT_EQ(STATUS_SUCCESS, r.status);
        EXPECT_EQ(s.answer.size(), r.length);
        buffer.resize(r.length);
        EXPECT_EQ(s.answer, buffer);
    }
    EXPECT_EQ(1, camera_->NoticesReceived());
    EXPECT_TRUE(camera_->LedOn());

    auto trace = camera_->Trace();
    ASSERT_EQ(std::size(steps), trace.size());
    EXPECT_EQ(0xA0, trace[0].request);
    EXPECT_EQ(77, trace[0].value);
    EXPECT_EQ(0xB613, trace[0].index);
    EXPECT_FALSE(trace[0].device_to_host);
    EXPECT_TRUE(trace[1].device_to_host);
    EXPECT_EQ(std::vector<uint8_t>{77}, trace[1].data);

    // Requests of the wrong form stall.
    struct Bad {
        const char* why;
        uint8_t request;
        uint16_t value;
        ULONG length;
        bool in;
    };
    const Bad bad[] = {{"read sent as a write", 0xA1, 1, 0, false},
                       {"status word without room", 0x8C, 1, 2, true},
                       {"bank read of another bank", 0xA5, 0xA000, 1, true},
                       {"unknown request", 0x42, 0, 0, false}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.why);
        uint8_t buffer[4] = {};
        UrbResult r = client_->Vendor(b.request, b.value, 0, buffer, b.length, b.in);
        EXPECT_EQ(STATUS_UNSUCCESSFUL, r.status);
        EXPECT_EQ(USBD_STATUS_STALL_PID, r.usbd);
    }

    Config full;
    full.high_speed = false;
    Start(full);
    uint8_t speed = 0xEE;
    EXPECT_EQ(STATUS_SUCCESS, client_->Vendor(0xAC, 0, 0, &speed, 1, true).status);
    EXPECT_EQ(1, speed);
}

// A camera left running answers requests for hours: its trace keeps the latest ones, in order,
// and not all of them.
TEST(SimulatedCameraTrace, KeepsTheLatestRequestsOfALongRun) {
    SimulatedCamera camera;
    constexpr int kSent = 60000;
    for (int i = 0; i < kSent; ++i) {
        const UsbSetup write{0x40, 0xA0, static_cast<uint16_t>(i), 0xB613, 0};
        uint32_t length = 0;
        camera.ControlTransfer(write, nullptr, length);
    }
    const std::vector<TraceEntry> trace = camera.Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_LT(trace.size(), 20000u);
    EXPECT_EQ(kSent - 1, trace.back().value);
    for (size_t k = 0; k < trace.size(); ++k)
        ASSERT_EQ(kSent - trace.size() + k, trace[k].value) << "entry " << k;
    camera.ClearTrace();
    EXPECT_TRUE(camera.Trace().empty());
}

TEST_F(SimulatedCameraTest, EachSensorAnswersItsIdentityOnTheSerialBus) {
    for (int index : {0, 4, 8, 14, 22, 23}) {
        SCOPED_TRACE(SensorKinds()[index].name);
        Config config;
        config.sensor = index;
        Start(config);
        const SensorKind& kind = SensorKinds()[index];
        client_->WriteChip(0xB334, 2);
        client_->WriteChip(0xB335, static_cast<uint8_t>(kind.bus_address ^ 0x02));
        EXPECT_EQ(-1, client_->ReadSensor(kind.id_register)) << "nobody at another address";
        client_->WriteChip(0xB335, kind.bus_address);
        EXPECT_EQ(kind.id, client_->ReadSensor(kind.id_register));
    }

    // Index 1 answers in two 8-bit reads; index 4 can carry the alternate identity.
    Config two_part;
    two_part.sensor = 1;
    Start(two_part);
    client_->WriteChip(0xB334, 1);
    client_->WriteChip(0xB335, 0xA0);
    int first = client_->ReadSensor(0x82), second = client_->ReadSensor(0x83);
    EXPECT_EQ(0x80D0, (((first & 0xFFF0) << 8) + second) & 0xFFFF);

    Config alternate;
    alternate.sensor = 4;
    alternate.alternate_id = true;
    Start(alternate);
    client_->WriteChip(0xB334, 2);
    client_->WriteChip(0xB335, 0xDD);
    EXPECT_EQ(0x8221, client_->ReadSensor(0));
}

TEST_F(SimulatedCameraTest, VariableInterfaceAndSequencerPoll) {
    Config config;
    config.sensor = 22;
    config.uxga_polls = 2;
    Start(config);
    client_->WriteChip(0xB334, 2);
    client_->WriteChip(0xB335, 0xDD);
    ASSERT_TRUE(client_->WriteSensor(240, 1));
    ASSERT_TRUE(client_->WriteSensor(198, 0xA352));
    ASSERT_TRUE(client_->WriteSensor(200, 155));
    EXPECT_EQ(155, camera_->SensorVariable(0xA352));
    EXPECT_EQ(155, client_->ReadSensor(200));
    ASSERT_TRUE(client_->WriteSensor(198, 0xA104));
    std::vector<int> states;
    for (int i = 0; i < 3; ++i)
        states.push_back(client_->ReadSensor(200) & 0x0F);
    EXPECT_EQ((std::vector<int>{1, 1, 3}), states);
}

TEST_F(SimulatedCameraTest, StartHandshakeSucceedsAfterTheConfiguredFailures) {
    Config config;
    config.handshake_failures = 2;
    Start(config);
    int attempts = 0;
    bool done = false;
    while (!done && attempts < 20) {
        ++attempts;
        client_->WriteChip(0xB003, 25);
        client_->WriteChip(0xB349, 17);
        done = client_->ReadChip(0xB349) == 17;
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(3, attempts);
}

TEST_F(SimulatedCameraTest, JpegFramesDecodeToTheSourcePicture) {
    for (bool high_speed : {true, false}) {
        SCOPED_TRACE(high_speed ? "high speed" : "full speed");
        Config config;
        config.high_speed = high_speed;
        Start(config);
        camera_->SetPicture(TestPattern(800, 600));
        client_->WriteChip(0xB613, 20); // light compression
        USBD_PIPE_INFORMATION pipe = Alternate(7);
        EXPECT_EQ(high_speed ? 3072 : 1023, pipe.MaximumPacketSize);
        ULONG packets = high_speed ? 256 : 32;

        auto a = client_->Iso(pipe, packets, frame_time_);
        EXPECT_EQ(packets, a.packets.size());

        int stray = 0;
        auto frames = Frames(pipe, 2, packets, true, &stray);
        ASSERT_GE(frames.size(), 2u);
        EXPECT_EQ(0, stray) << "packets after the end carry the packet count";
        const auto& jpeg = frames[1];
        ASSERT_GE(jpeg.size(), 4u);
        EXPECT_EQ(0xD9, jpeg.back());
        // A baseline frame whose scan header (three components, 12 bytes) comes early.
        auto sos = std::search(jpeg.begin(), jpeg.end(), std::begin(kSos), std::end(kSos));
        ASSERT_NE(jpeg.end(), sos);
        EXPECT_LT(sos - jpeg.begin(), 800);
        EXPECT_EQ(12, sos[2] << 8 | sos[3]);
        Decoded d = Decode(jpeg);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(2, d.h0);
        EXPECT_EQ(1, d.v0);
        EXPECT_EQ(1, d.h1);
        EXPECT_EQ(1, d.v1);
        Picture expected = camera_->CurrentPicture();
        EXPECT_EQ(640, d.picture.width);
        EXPECT_EQ(480, d.picture.height);
        EXPECT_GT(Psnr(expected, d.picture), 28.0);
    }
}

TEST_F(SimulatedCameraTest, FlipRegisterAndOutputSizeActOnThePicture) {
    Start(); // OV7660: register 30, 33 = flipped
    camera_->SetPicture(TestPattern(640, 480));
    client_->WriteChip(0xB613, 20);
    client_->WriteChip(0xB602, 320 & 0xFF);
    client_->WriteChip(0xB603, 320 >> 8);
    client_->WriteChip(0xB604, 240);
    client_->WriteChip(0xB605, 0);
    client_->WriteChip(0xB334, 2);
    client_->WriteChip(0xB335, 0xA1);
    ASSERT_TRUE(client_->WriteSensor(30, 33));
    EXPECT_TRUE(camera_->Flipped());
    EXPECT_FALSE(camera_->Mirrored());

    USBD_PIPE_INFORMATION pipe = Alternate(7);
    auto frames = Frames(pipe, 2, 256);
    ASSERT_GE(frames.size(), 2u);
    Decoded d = Decode(frames[1]);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(320, d.picture.width);
    EXPECT_EQ(240, d.picture.height);
    Picture upright = Scaled(TestPattern(640, 480), 320, 240);
    EXPECT_GT(Psnr(Flip(upright), d.picture), 28.0);
    EXPECT_LT(Psnr(upright, d.picture), 20.0);
}

// The chip keeps what it made of the page from one frame to the next; whatever changes while it
// streams (the page, a register) shows in the frames that follow.
TEST_F(SimulatedCameraTest, ChangesWhileStreamingShowInTheNextFrames) {
    Start(); // OV7660: register 30, 33 = flipped; exposure lines = register 16 x 4
    client_->WriteChip(0xB334, 2);
    client_->WriteChip(0xB335, 0xA1);
    client_->WriteChip(0xB613, 20);
    ASSERT_TRUE(client_->WriteSensor(16, 25));
    camera_->SetExposureReference(100);
    const Picture pattern = TestPattern(640, 480);
    Picture grey;
    grey.width = 640;
    grey.height = 480;
    grey.rgb.assign(640 * 480 * 3, 60);
    camera_->SetPicture(pattern);
    USBD_PIPE_INFORMATION pipe = Alternate(7);
    auto next = [&](bool jpeg = true) {
        auto frames = Frames(pipe, 2, 256, jpeg);
        EXPECT_GE(frames.size(), 2u);
        return frames.empty() ? std::vector<uint8_t>() : frames.back();
    };
    EXPECT_GT(Psnr(pattern, Decode(next()).picture), 28.0);

    camera_->SetPicture(grey);
    EXPECT_GT(Psnr(grey, Decode(next()).picture), 28.0) << "a new page";
    const int dim = client_->ReadChip(0xB895);
    EXPECT_NEAR(60, dim, 1);

    camera_->SetPicture(pattern);
    ASSERT_TRUE(client_->WriteSensor(30, 33));
    EXPECT_GT(Psnr(Flip(pattern), Decode(next()).picture), 28.0) << "flipped";

    client_->WriteChip(0xB602, 320 & 0xFF);
    client_->WriteChip(0xB603, 320 >> 8);
    client_->WriteChip(0xB604, 240);
    client_->WriteChip(0xB605, 0);
    const std::vector<uint8_t> light = next();
    Decoded small = Decode(light);
    EXPECT_EQ(320, small.picture.width);
    EXPECT_GT(Psnr(Flip(Scaled(pattern, 320, 240)), small.picture), 28.0) << "another size";

    const int before = client_->ReadChip(0xB895);
    client_->WriteChip(0xB826, 32); // half the gain
    next();
    EXPECT_NEAR(before / 2.0, client_->ReadChip(0xB895), 1.0) << "the gain of the next frame";

    client_->WriteChip(0xB613, 200);
    EXPECT_LT(next().size(), light.size()) << "a higher compression level";

    client_->WriteChip(0xB016, 1);
    EXPECT_EQ(16u + 320u * 240u * 2u, next(false).size()) << "uncompressed";
}

TEST_F(SimulatedCameraTest, UncompressedFramesCarryHeaderAndYuy2) {
    Start();
    camera_->SetPicture(TestPattern(160, 120));
    client_->WriteChip(0xB016, 1);
    client_->WriteChip(0xB602, 160);
    client_->WriteChip(0xB603, 0);
    client_->WriteChip(0xB604, 120);
    client_->WriteChip(0xB605, 0);
    EXPECT_EQ(16, client_->ReadChip(0xBFCF));
    USBD_PIPE_INFORMATION pipe = Alternate(7);
    auto frames = Frames(pipe, 2, 256, false);
    ASSERT_GE(frames.size(), 1u);
    const auto& f = frames[0];
    ASSERT_EQ(16u + 160u * 120u * 2u, f.size());
    EXPECT_EQ(0xFF, f[0]);
    EXPECT_EQ(0xD8, f[1]);
    // The white bar's luma and neutral chroma, below the dark corner mark.
    const uint8_t* px = &f[16 + (20 * 160 + 10) * 2];
    EXPECT_NEAR(235, px[0], 1);
    EXPECT_NEAR(128, px[1], 2);
    EXPECT_NEAR(128, px[3], 2);
}

TEST_F(SimulatedCameraTest, SequenceModeFramesStartWithTheSequenceHeader) {
    Start();
    camera_->SetStreamMode(StreamMode::Sequence);
    USBD_PIPE_INFORMATION pipe = Alternate(7);
    auto frames = Frames(pipe, 2, 256, false);
    ASSERT_GE(frames.size(), 1u);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 1, 0xB3}),
              std::vector<uint8_t>(frames[0].begin(), frames[0].begin() + 4));
}

TEST_F(SimulatedCameraTest, StreamFaultsReachTheHost) {
    Start();
    USBD_PIPE_INFORMATION pipe = Alternate(7);
    Frames(pipe, 1, 256);

    // A frame without its end marker.
    camera_->DropNextEndOfImage();
    auto frames = Frames(pipe, 3, 256);
    ASSERT_GE(frames.size(), 2u);
    int without_end = 0;
    for (const auto& f : frames)
        without_end += !(f.size() >= 2 && f[f.size() - 2] == 0xFF && f.back() == 0xD9);
    EXPECT_EQ(1, without_end);

    // An oversize frame sets the overflow flag, which reading clears.
    camera_->OversizeNextFrame();
    frames = Frames(pipe, 2, 256);
    ASSERT_GE(frames.size(), 1u);
    size_t largest = 0;
    for (const auto& f : frames)
        largest = std::max(largest, f.size());
    EXPECT_GT(largest, 640u * 480u);
    EXPECT_EQ(1, client_->ReadChip(0xBFD4));
    EXPECT_EQ(0, client_->ReadChip(0xBFD4));

    // Error packets.
    camera_->FailNextPackets(5);
    auto r = client_->Iso(pipe, 256, frame_time_);
    int errors = 0;
    for (USBD_STATUS s : r.statuses)
        errors += s == USBD_STATUS_CRC;
    EXPECT_EQ(5, errors);

    // A held isochronous transfer never completes by itself.
    camera_->HoldIsochronous(true);
    std::vector<uint8_t> bytes(GET_ISO_URB_SIZE(8), 0);
    std::vector<uint8_t> buffer(8 * pipe.MaximumPacketSize);
    auto* urb = reinterpret_cast<PURB>(bytes.data());
    urb->UrbIsochronousTransfer.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    urb->UrbIsochronousTransfer.Hdr.Length = static_cast<USHORT>(bytes.size());
    urb->UrbIsochronousTransfer.PipeHandle = pipe.PipeHandle;
    urb->UrbIsochronousTransfer.TransferFlags =
        USBD_TRANSFER_DIRECTION_IN | USBD_START_ISO_TRANSFER_ASAP;
    urb->UrbIsochronousTransfer.TransferBuffer = buffer.data();
    urb->UrbIsochronousTransfer.TransferBufferLength = static_cast<ULONG>(buffer.size());
    urb->UrbIsochronousTransfer.NumberOfPackets = 8;
    for (ULONG i = 0; i < 8; ++i)
        urb->UrbIsochronousTransfer.IsoPacket[i].Offset = i * pipe.MaximumPacketSize;
    EXPECT_EQ(STATUS_IO_TIMEOUT, client_->Send(urb));
    camera_->HoldIsochronous(false);
    EXPECT_EQ(0, bus_->PendingRequests());
}

TEST_F(SimulatedCameraTest, StalledOrHeldRequestsFailForTheCaller) {
    Start();
    camera_->StallRequest(0xA1);
    EXPECT_EQ(-1, client_->ReadChip(0xB613));
    EXPECT_EQ(129, client_->ReadChip(0xB613)) << "the stall was for one request";

    camera_->HoldRequest(0x8C);
    uint8_t status[3];
    UrbResult r = client_->Vendor(0x8C, 1, 0, status, 3, true);
    EXPECT_EQ(STATUS_IO_TIMEOUT, r.status);
    EXPECT_EQ(USBD_STATUS_CANCELED, r.usbd);
    EXPECT_EQ(0, bus_->PendingRequests());

    camera_->Unplug();
    EXPECT_EQ(STATUS_DEVICE_NOT_CONNECTED,
              client_->Vendor(0xA0, 1, 0xB003, nullptr, 0, false).status);
}

TEST_F(SimulatedCameraTest, IdleNotificationSuspendsUntilCancelledAndPortReset) {
    Start();
    struct Idle {
        KEVENT called;
        std::atomic<int> irql{-1};
    } idle;
    KeInitializeEvent(&idle.called, NotificationEvent, FALSE);
    USB_IDLE_CALLBACK_INFO info{[](PVOID context) {
                                    auto* i = static_cast<Idle*>(context);
                                    i->irql = KeGetCurrentIrql();
                                    KeSetEvent(&i->called, 0, FALSE);
                                },
                                &idle};
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK io{};
    PIRP irp =
        IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION, bus_->Pdo(),
                                      &info, sizeof info, nullptr, 0, TRUE, &done, &io);
    ASSERT_EQ(STATUS_PENDING, IoCallDriver(bus_->Pdo(), irp));
    KeWaitForSingleObject(&idle.called, Executive, KernelMode, FALSE, nullptr);
    EXPECT_EQ(PASSIVE_LEVEL, idle.irql);
    EXPECT_TRUE(camera_->Suspended());
    EXPECT_EQ(-1, client_->ReadChip(0xB613)) << "a suspended chip does not answer";

    IoCancelIrp(irp);
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    EXPECT_EQ(STATUS_CANCELLED, io.Status);
    EXPECT_FALSE(camera_->Suspended());
    EXPECT_EQ(129, client_->ReadChip(0xB613));

    ULONG port = 0;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_GET_PORT_STATUS, bus_->Pdo(), nullptr, 0,
                                        nullptr, 0, TRUE, &done, &io);
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &port;
    EXPECT_EQ(STATUS_SUCCESS, IoCallDriver(bus_->Pdo(), irp));
    EXPECT_EQ(ULONG(USBD_PORT_ENABLED | USBD_PORT_CONNECTED), port);
}

TEST_F(SimulatedCameraTest, StillLatchAndCompressionLevel) {
    Start();
    EXPECT_EQ(0, client_->ReadChip(0xBFFF));
    camera_->PressStillButton();
    EXPECT_EQ(1, client_->ReadChip(0xBFFF));
    EXPECT_EQ(1, client_->ReadChip(0xBFFF)) << "latched until the host clears it";
    client_->WriteChip(0xBFFF, 0);
    EXPECT_EQ(0, client_->ReadChip(0xBFFF));

    // A higher level in 0xB613 gives smaller frames (of a detailed picture).
    Picture detail;
    detail.width = 320;
    detail.height = 240;
    uint32_t seed = 1;
    for (int i = 0; i < 320 * 240 * 3; ++i) {
        seed = seed * 1103515245u + 12345u;
        detail.rgb.push_back(static_cast<uint8_t>(seed >> 24));
    }
    camera_->SetPicture(detail);
    USBD_PIPE_INFORMATION pipe = Alternate(7);
    size_t sizes[2];
    int levels[2] = {41, 200};
    for (int i = 0; i < 2; ++i) {
        client_->WriteChip(0xB613, static_cast<uint8_t>(levels[i]));
        auto frames = Frames(pipe, 2, 256);
        ASSERT_GE(frames.size(), 2u);
        sizes[i] = frames[1].size();
    }
    EXPECT_GT(sizes[0], sizes[1] * 3 / 2);
}

TEST_F(SimulatedCameraTest, FrameMaskPassesOneFrameInSixteen) {
    Config config;
    config.frames_per_second = 80; // 100 microframes a frame
    Start(config);
    client_->WriteChip(0xBFEC, 0);
    client_->WriteChip(0xBFED, 1);
    USBD_PIPE_INFORMATION pipe = Alternate(7);
    for (int i = 0; i < 10; ++i) // about 26 frame slots of 100 microframes
        client_->Iso(pipe, 256, frame_time_);
    EXPECT_EQ(2, camera_->FramesSent());
}

TEST_F(SimulatedCameraTest, LuminanceFollowsExposureLinesAndGain) {
    Start();
    Picture grey;
    grey.width = 64;
    grey.height = 48;
    grey.rgb.assign(64 * 48 * 3, 100);
    camera_->SetPicture(grey);
    camera_->SetExposureReference(200);
    client_->WriteChip(0xB334, 2);
    client_->WriteChip(0xB335, 0xA1);
    struct Case {
        uint16_t reg16; // OV7660 lines = register 16 x 4
        uint8_t gain;
        int expected;
    };
    USBD_PIPE_INFORMATION pipe = Alternate(7);
    for (Case c : {Case{50, 64, 100}, Case{25, 64, 50}, Case{50, 128, 200}, Case{100, 128, 255}}) {
        SCOPED_TRACE(c.reg16);
        ASSERT_TRUE(client_->WriteSensor(16, c.reg16));
        client_->WriteChip(0xB826, c.gain);
        Frames(pipe, 1, 256);
        EXPECT_EQ(c.expected, client_->ReadChip(0xB895));
    }
}

TEST_F(SimulatedCameraTest, AlternateSettingsAndPipeLayouts) {
    Config config;
    config.failing_alternates = 1u << 6;
    Start(config);
    std::vector<uint8_t> storage;
    USBD_PIPE_INFORMATION pipe{};
    EXPECT_FALSE(NT_SUCCESS(client_->SelectAlternate(6, &storage, &pipe)));
    EXPECT_EQ(0, camera_->AlternateSetting());
    ASSERT_EQ(STATUS_SUCCESS, client_->SelectAlternate(5, &storage, &pipe));
    EXPECT_EQ(680, pipe.MaximumPacketSize);
    EXPECT_EQ(UsbdPipeTypeIsochronous, pipe.PipeType);
    auto* info = &reinterpret_cast<PURB>(storage.data())->UrbSelectInterface.Interface;
    EXPECT_EQ(3u, info->NumberOfPipes);
    EXPECT_EQ(UsbdPipeTypeIsochronous, info->Pipes[2].PipeType);

    for (PipeLayout layout : {PipeLayout::Bulk, PipeLayout::FourPipes}) {
        Config c;
        c.pipes = layout;
        Start(c);
        ASSERT_EQ(STATUS_SUCCESS, client_->SelectAlternate(7, &storage, &pipe));
        info = &reinterpret_cast<PURB>(storage.data())->UrbSelectInterface.Interface;
        if (layout == PipeLayout::Bulk) {
            EXPECT_EQ(UsbdPipeTypeBulk, pipe.PipeType);
            std::vector<uint8_t> data(1 << 20);
            URB urb{};
            urb.UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
            urb.UrbHeader.Length = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
            urb.UrbBulkOrInterruptTransfer.PipeHandle = pipe.PipeHandle;
            urb.UrbBulkOrInterruptTransfer.TransferFlags =
                USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
            urb.UrbBulkOrInterruptTransfer.TransferBuffer = data.data();
            urb.UrbBulkOrInterruptTransfer.TransferBufferLength = static_cast<ULONG>(data.size());
            ASSERT_EQ(STATUS_SUCCESS, client_->Send(&urb));
            ULONG got = urb.UrbBulkOrInterruptTransfer.TransferBufferLength;
            ASSERT_GT(got, 4u);
            EXPECT_EQ(0xFF, data[0]);
            EXPECT_EQ(0xD8, data[1]);
            EXPECT_EQ(0xD9, data[got - 1]);
        } else {
            EXPECT_EQ(4u, info->NumberOfPipes);
        }
    }
}

TEST_F(SimulatedCameraTest, InstallationDataForTheDeviceKey) {
    const std::string key = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6}\\0000";
    ASSERT_TRUE(InstallDeviceData(key, SystemRootFolder(), TestPattern(320, 240), 8));

    HKEY sensor;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                           (key + "\\ChipConfig\\SupportSensor\\OV7660").c_str(), 0,
                                           KEY_READ, &sensor));
    uint8_t script[3072];
    DWORD size = sizeof script, type = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(sensor, "InitQVGA_JPG", nullptr, &type, script, &size));
    EXPECT_EQ(DWORD(REG_BINARY), type);
    ASSERT_EQ(0u, size % 4);
    // Running the script's chip writes against the chip sets its output size.
    Start();
    for (DWORD i = 0; i < size; i += 4) {
        if (script[i + 3] == 0xCC)
            client_->WriteChip(static_cast<uint16_t>(script[i] << 8 | script[i + 1]),
                               script[i + 2]);
    }
    Picture now = camera_->CurrentPicture();
    EXPECT_EQ(320, now.width);
    EXPECT_EQ(240, now.height);
    size = 24;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(sensor, "InitVGA_AE", nullptr, &type, script, &size));
    EXPECT_EQ(24u, size);
    RegCloseKey(sensor);

    std::ifstream raw(SystemRootFolder() + "/System32/VGA.raw", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(raw)), {});
    ASSERT_EQ(54u + 921600u, bytes.size());
    EXPECT_EQ('B', bytes[0]);
    // Bottom-up rows of B, G, R: the last file row is the picture's top row, whose first
    // pixel lies in the dark corner mark.
    const auto* top_left = reinterpret_cast<const uint8_t*>(&bytes[54 + 479 * 1920]);
    EXPECT_EQ(40, top_left[0]);
}

TEST_F(SimulatedCameraTest, TheSimulatedCameraIsChosenWithAPictureElseARealDevice) {
    Picture page = TestPattern(64, 48);
    std::string path = root_ + "/page.png";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 64;
    image.height = 48;
    image.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, page.rgb.data(), 0, nullptr));

    std::string error;
    unsetenv("QK318_SIMULATED_CAMERA");
    EXPECT_EQ(nullptr,
              kernel_host::OpenCameraBackend(0x0518, 0x3518, USBKM518_SIM_LIBRARY, &error));
    EXPECT_EQ("no device", error);

    setenv("QK318_SIMULATED_CAMERA", path.c_str(), 1);
    auto backend = kernel_host::OpenCameraBackend(0x0518, 0x3518, USBKM518_SIM_LIBRARY, &error);
    unsetenv("QK318_SIMULATED_CAMERA");
    ASSERT_NE(nullptr, backend) << error;
    auto* camera = dynamic_cast<SimulatedCamera*>(backend.get());
    ASSERT_NE(nullptr, camera);
    EXPECT_EQ(Scaled(page, 640, 480).rgb, camera->CurrentPicture().rgb);
}

TEST_F(SimulatedCameraTest, PicturesLoadFromJpegAndPngFiles) {
    Picture pattern = TestPattern(96, 64);
    std::vector<uint8_t> jpeg = EncodeJpeg422(pattern, 95);
    std::string jpeg_path = root_ + "/page.jpg", png_path = root_ + "/page.png";
    std::ofstream(jpeg_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()),
               static_cast<std::streamsize>(jpeg.size()));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 96;
    image.height = 64;
    image.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(
        png_image_write_to_file(&image, png_path.c_str(), 0, pattern.rgb.data(), 0, nullptr));
    Picture from_png = LoadPicture(png_path);
    EXPECT_EQ(pattern.rgb, from_png.rgb);
    Picture from_jpeg = LoadPicture(jpeg_path);
    EXPECT_EQ(96, from_jpeg.width);
    EXPECT_EQ(Decode(jpeg).picture.rgb, from_jpeg.rgb);
    EXPECT_EQ(0, LoadPicture(root_ + "/missing.png").width);
}

} // namespace
