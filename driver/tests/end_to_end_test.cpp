// The driver as a client sees it: the simulated chip showing a page, the capture pin run at
// RGB24 640 x 480 and a still taken on the second pin, all on the virtual clock.
#include "camera/camera_driver.h"
#include "camera/device_settings.h"
#include "camera/stream_formats.h"
#include "camera_fixture.h"
#include "client/driver_stream_client.h"
#include "jpeg_test_util.h"

#include <cmath>

namespace {

using namespace camera_test;
using framework_test::Reads;
using kernel_host::ReadResult;

constexpr int kWidth = 640, kHeight = 480;
constexpr ULONG kFrameBytes = kWidth * kHeight * 3;

KS_DATAFORMAT_VIDEOINFOHEADER FormatOf(ULONG row) {
    const KS_DATARANGE_VIDEO& r = FormatRow(row);
    KS_DATAFORMAT_VIDEOINFOHEADER f{};
    f.DataFormat = r.DataRange;
    f.DataFormat.FormatSize = sizeof f;
    f.VideoInfoHeader = r.VideoInfoHeader;
    return f;
}

// PSNR of a BGR frame (bottom-up unless told) against a top-down RGB picture.
double Psnr(const std::vector<uint8_t>& dib, const usbkm518_sim::Picture& picture,
            bool top_down = false) {
    double sum = 0;
    for (int y = 0; y < kHeight; ++y) {
        const int from = top_down ? y : kHeight - 1 - y;
        const uint8_t* row = &dib[static_cast<size_t>(from) * kWidth * 3];
        const uint8_t* want = &picture.rgb[static_cast<size_t>(y) * kWidth * 3];
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(row[x * 3 + 2 - c]) - want[x * 3 + c];
                sum += d * d;
            }
    }
    const double mse = sum / (double(kWidth) * kHeight * 3);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The picture as a bottom-up BGR frame.
std::vector<uint8_t> FlippedDib(const usbkm518_sim::Picture& p) {
    std::vector<uint8_t> dib(p.rgb.size());
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                dib[(static_cast<size_t>(p.height - 1 - y) * p.width + x) * 3 + 2 - c] =
                    p.rgb[(static_cast<size_t>(y) * p.width + x) * 3 + c];
    return dib;
}

usbkm518_sim::Picture Mirrored(const usbkm518_sim::Picture& p) {
    usbkm518_sim::Picture m = p;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                m.rgb[(static_cast<size_t>(y) * p.width + x) * 3 + c] =
                    p.rgb[(static_cast<size_t>(y) * p.width + p.width - 1 - x) * 3 + c];
    return m;
}

class EndToEndTest : public CameraTest {
protected:
    // Against the closest of the frames the chip sent last (a page that stands still gives the
    // same frame each time unless the compression level moved).
    double PsnrAgainstSent(const std::vector<uint8_t>& dib) {
        double best = 0;
        for (const std::vector<uint8_t>& jpeg : sim_->SentJpegFrames()) {
            const usbkm518_sim::Picture sent = jpeg_test::DecodeRgb(jpeg);
            // The sensor sends the page upside down: its rows fill the bottom-up bitmap in order.
            if (sent.width == kWidth && sent.height == kHeight)
                best = std::max(best, Psnr(dib, sent, true));
        }
        return best;
    }

    void SetUp() override {
        CameraTest::SetUp();
        entry_ = Usbkm518DriverEntry;
    }
    // A full-speed chip (JPEG frames at VGA) showing a page.
    usbkm518_sim::Picture StartWithPage() {
        usbkm518_sim::Config config;
        config.high_speed = false;
        EXPECT_TRUE(
            usbkm518_sim::InstallDeviceData(kDriverKey, SystemRootFolder(), {}, config.sensor));
        EXPECT_EQ(STATUS_SUCCESS, Start(config));
        camera_ = static_cast<CameraContext*>(Camera());
        const std::string path = std::string(QK_TESTDATA_DIR) + "/pages/models/textR.jpg";
        const usbkm518_sim::Picture loaded = usbkm518_sim::LoadPicture(path);
        EXPECT_GT(loaded.width, 0) << path;
        const usbkm518_sim::Picture page = usbkm518_sim::Scaled(loaded, kWidth, kHeight);
        sim_->SetPicture(page);
        return page;
    }
};

TEST_F(EndToEndTest, StreamClientKeepsReadsQueuedAndTurnsRowsTopDown) {
    const usbkm518_sim::Picture page = StartWithPage();
    std::string error;
    EXPECT_EQ(nullptr, DriverStreamClient::Open(*adapter_, ClientPixels::RGB24, 641, 480, &error));
    EXPECT_NE(std::string::npos, error.find("641x480")) << error;

    auto client = DriverStreamClient::Open(*adapter_, ClientPixels::RGB24, kWidth, kHeight, &error);
    ASSERT_NE(nullptr, client) << error;
    EXPECT_EQ(kFrameBytes, client->FrameBytes());
    std::mutex lock;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<LONGLONG> times;
    ASSERT_EQ(STATUS_SUCCESS, client->Start([&](ClientFrame frame, LONGLONG pts) {
        std::lock_guard<std::mutex> hold(lock);
        frames.push_back(frame.Copy());
        times.push_back(pts);
    }));
    auto count = [&] {
        std::lock_guard<std::mutex> hold(lock);
        return frames.size();
    };
    ASSERT_TRUE(RunUntil([&] { return count() >= 4; }, 6000));
    client->Stop();
    const size_t stopped = count();
    Run(300);
    EXPECT_EQ(stopped, count()) << "nothing after Stop";
    for (size_t i = 0; i < stopped; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(kFrameBytes, frames[i].size());
        EXPECT_GE(Psnr(frames[i], page, true), 30.0) << "top-down";
        if (i) {
            EXPECT_GT(times[i], times[i - 1]);
        }
    }
}

TEST_F(EndToEndTest, PageStreamsAndAStillArrivesOnTheSecondPin) {
    const usbkm518_sim::Picture page = StartWithPage();
    ASSERT_EQ(kWidth, page.width);
    ASSERT_LT(Psnr(FlippedDib(page), Mirrored(page)), 20.0) << "a page that mirroring changes";

    KS_DATAFORMAT_VIDEOINFOHEADER video = FormatOf(12); // RGB24 640 x 480
    kernel_host::StreamPin* pin = Open(0, true, video);
    ASSERT_NE(nullptr, pin);
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_ACQUIRE));
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
    EXPECT_EQ(4u, camera_->CompressedMode) << "JPEG frames";
    Reads& reads = MakeReads();
    for (int i = 0; i < 7; ++i)
        reads.Queue(*pin, kFrameBytes);
    ASSERT_TRUE(RunUntil([&] { return reads.Done() >= 6; }, 6000));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(STATUS_CANCELLED, reads.Result(reads.Order(i)).status) << "frame " << i;
    LONGLONG last_time = -1;
    LONGLONG last_number = -1;
    for (int i = 3; i < 6; ++i) {
        SCOPED_TRACE(i);
        const ReadResult r = reads.Result(reads.Order(i));
        ASSERT_EQ(STATUS_SUCCESS, r.status);
        ASSERT_EQ(kFrameBytes, r.data_used);
        EXPECT_EQ(0x110u, r.options & 0x110u) << "time and duration valid, from the clock";
        EXPECT_GT(r.presentation_time, last_time);
        last_time = r.presentation_time;
        EXPECT_GE(r.frame_info.PictureNumber, last_number);
        EXPECT_GE(r.frame_info.DropCount, 0);
        last_number = r.frame_info.PictureNumber;
        const auto& dib = reads.buffers[reads.Order(i)];
        EXPECT_GE(Psnr(dib, page), 30.0) << "the page, right way round";
        EXPECT_LT(Psnr(dib, Mirrored(page)), 30.0);
        EXPECT_GE(PsnrAgainstSent(dib), 40.0) << "the frame the chip sent, as libjpeg reads it";
    }

    // The dropped-frames property tells the same counts as the last frame.
    KSPROPERTY_DROPPEDFRAMES_CURRENT_S property{};
    property.Property = {PROPSETID_VIDCAP_DROPPEDFRAMES, 0, KSPROPERTY_TYPE_GET};
    KSPROPERTY_DROPPEDFRAMES_CURRENT_S counts{};
    ULONG returned = 0;
    ASSERT_EQ(STATUS_SUCCESS, pin->Property(false, PROPSETID_VIDCAP_DROPPEDFRAMES, 0, &property,
                                            sizeof property, &counts, sizeof counts, &returned));
    const ReadResult latest = reads.Result(reads.Order(reads.Finished() - 1));
    EXPECT_EQ(latest.frame_info.PictureNumber, counts.PictureNumber);
    EXPECT_EQ(latest.frame_info.DropCount, counts.DropCount);

    // The still: the chip latches its button, the still pin's read comes back with the page.
    int stills = 0;
    ASSERT_EQ(STATUS_SUCCESS,
              adapter_->EnableDeviceEvent(KSEVENTSETID_VIDCAPTOSTI, 0, [&] { ++stills; }));
    KS_DATAFORMAT_VIDEOINFOHEADER still_format = FormatOf(33); // RGB24 640 x 480
    kernel_host::StreamPin* still = Open(1, false, still_format);
    ASSERT_NE(nullptr, still);
    ASSERT_EQ(STATUS_SUCCESS, still->SetState(KSSTATE_ACQUIRE));
    ASSERT_EQ(STATUS_SUCCESS, still->SetState(KSSTATE_RUN));
    Reads& still_reads = MakeReads();
    // Frames skipped while the sensor settles complete reads empty: keep enough queued.
    constexpr int kStillReads = 16;
    for (int i = 0; i < kStillReads; ++i)
        still_reads.Queue(*still, kFrameBytes);
    for (int i = 0; i < 16; ++i)
        reads.Queue(*pin, kFrameBytes);
    sim_->PressStillButton();
    auto taken = [&] {
        for (int i = 0; i < kStillReads; ++i)
            if (still_reads.Result(i).status == STATUS_SUCCESS)
                return i;
        return -1;
    };
    bool ok = RunUntil([&] { return taken() >= 0; }, 2000);
    ASSERT_TRUE(ok) << "the still within two seconds";
    const ReadResult s = still_reads.Result(taken());
    ASSERT_EQ(kFrameBytes, s.data_used);
    EXPECT_GE(Psnr(still_reads.buffers[taken()], page), 30.0);
    EXPECT_GE(PsnrAgainstSent(still_reads.buffers[taken()]), 40.0);
    EXPECT_GE(stills, 1) << "the still event fired";
    // Video goes on at its own size once the still is out.
    const size_t seen = [&] {
        std::lock_guard<std::mutex> hold(reads.lock);
        return reads.order.size();
    }();
    auto video_after = [&] {
        std::lock_guard<std::mutex> hold(reads.lock);
        for (size_t k = seen; k < reads.order.size(); ++k)
            if (reads.results[reads.order[k]].status == STATUS_SUCCESS)
                return static_cast<int>(reads.order[k]);
        return -1;
    };
    ASSERT_TRUE(RunUntil([&] { return video_after() >= 0; }, 2000)) << "video goes on";
    EXPECT_EQ(kFrameBytes, reads.Result(video_after()).data_used);
    EXPECT_GE(Psnr(reads.buffers[video_after()], page), 30.0);
    EXPECT_EQ(640u, camera_->FrameWidth);
    still->SetState(KSSTATE_STOP);
    pin->SetState(KSSTATE_STOP);
}

} // namespace
