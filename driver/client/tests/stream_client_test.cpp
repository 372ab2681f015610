// The stream client's frame buffers: a few, used again and again, and none read into while a
// frame in it is still held downstream. The driver runs on the simulated chip and the virtual
// clock; the page under the camera changes while a frame is held, so that a later frame read
// into the held frame's buffer would show.
#include "camera/camera_driver.h"
#include "client/driver_stream_client.h"

#include "../../tests/camera_fixture.h"

#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>

namespace {

using namespace camera_test;

constexpr int kWidth = 640, kHeight = 480;

usbkm518_sim::Picture Page(const char* name) {
    const std::string path = std::string(QK_TESTDATA_DIR) + "/pages/models/" + name;
    const usbkm518_sim::Picture loaded = usbkm518_sim::LoadPicture(path);
    EXPECT_GT(loaded.width, 0) << path;
    return usbkm518_sim::Scaled(loaded, kWidth, kHeight);
}

// Mean absolute difference of two frames' bytes.
double Difference(const uint8_t* a, const uint8_t* b, size_t size) {
    double sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(size);
}

class StreamClientTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        entry_ = Usbkm518DriverEntry;
        usbkm518_sim::Config config;
        config.high_speed = false; // JPEG frames at VGA
        ASSERT_TRUE(
            usbkm518_sim::InstallDeviceData(kDriverKey, SystemRootFolder(), {}, config.sensor));
        ASSERT_EQ(STATUS_SUCCESS, Start(config));
        sim_->SetPicture(Page("textR.jpg"));
        std::string error;
        client_ = DriverStreamClient::Open(*adapter_, ClientPixels::RGB24, kWidth, kHeight, &error);
        ASSERT_NE(nullptr, client_) << error;
    }
    void TearDown() override {
        client_.reset();
        CameraTest::TearDown();
    }

    // What the sink saw: every frame's buffer, and the frames it was told to keep.
    struct Seen {
        std::mutex lock;
        size_t frames = 0;
        std::vector<const uint8_t*> buffers;
        std::deque<ClientFrame> kept;
        bool keep_next = false;
        ClientFrame last;
    };

    void StartKeeping(Seen& seen) {
        ASSERT_EQ(STATUS_SUCCESS, client_->Start([&seen](ClientFrame frame, LONGLONG) {
            std::lock_guard<std::mutex> hold(seen.lock);
            ++seen.frames;
            seen.buffers.push_back(frame.data());
            if (seen.keep_next) {
                seen.kept.push_back(frame);
                seen.keep_next = false;
            }
            seen.last = std::move(frame);
        }));
    }

    size_t Frames(Seen& seen) {
        std::lock_guard<std::mutex> hold(seen.lock);
        return seen.frames;
    }

    // The sink's record outlives the client, whose thread may hand on one more frame until the
    // client goes in TearDown.
    Seen seen_;
    std::unique_ptr<DriverStreamClient> client_;
};

TEST_F(StreamClientTest, AHeldFrameKeepsItsPixelsWhileLaterFramesReuseTheOtherBuffers) {
    Seen& seen = seen_;
    StartKeeping(seen);
    ASSERT_TRUE(RunUntil([&] { return Frames(seen) >= 3; }, 60000));
    {
        std::lock_guard<std::mutex> hold(seen.lock);
        seen.keep_next = true;
    }
    ASSERT_TRUE(RunUntil(
        [&] {
            std::lock_guard<std::mutex> hold(seen.lock);
            return !seen.kept.empty();
        },
        60000));
    ClientFrame held;
    size_t held_at = 0;
    {
        std::lock_guard<std::mutex> hold(seen.lock);
        held = seen.kept.front();
        held_at = seen.frames;
    }
    ASSERT_EQ(size_t(kWidth) * kHeight * 3, held.size());
    const std::vector<uint8_t> pixels = held.Copy();

    // Another page: the frames from now on differ from the held one.
    sim_->SetPicture(Page("blox.jpg"));
    auto another_page_shows = [&] {
        std::lock_guard<std::mutex> hold(seen.lock);
        return seen.frames >= held_at + 20 && seen.last.size() == held.size() &&
               Difference(seen.last.data(), pixels.data(), pixels.size()) > 10;
    };
    ASSERT_TRUE(RunUntil(another_page_shows, 60000));
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), held.data()))
        << "the held frame was read over";
    const size_t made = client_->BuffersMade();
    {
        std::lock_guard<std::mutex> hold(seen.lock);
        for (size_t i = held_at; i < seen.buffers.size(); ++i)
            EXPECT_NE(held.data(), seen.buffers[i]) << "frame " << i;
        // The reads queued, the frame on its way and the two held here (the sink's last one
        // and this one).
        EXPECT_LE(made, size_t(DriverStreamClient::kQueuedReads) + 3);
        EXPECT_GT(seen.frames, made * 3) << "buffers are used again";
        seen.kept.clear();
    }

    // Given back, the held frame's buffer serves later frames: no buffer more is made.
    held = ClientFrame();
    const size_t before = Frames(seen);
    ASSERT_TRUE(RunUntil([&] { return Frames(seen) >= before + 20; }, 60000));
    EXPECT_EQ(made, client_->BuffersMade());
    std::set<const uint8_t*> buffers;
    {
        std::lock_guard<std::mutex> hold(seen.lock);
        buffers.insert(seen.buffers.begin() + long(before), seen.buffers.end());
    }
    EXPECT_LE(buffers.size(), made);
}

// A frame still held downstream when the stream stops and its client goes keeps its pixels.
TEST_F(StreamClientTest, AFrameOutlivesItsClient) {
    Seen& seen = seen_;
    StartKeeping(seen);
    ASSERT_TRUE(RunUntil([&] { return Frames(seen) >= 2; }, 60000));
    client_->Stop();
    ClientFrame kept;
    {
        std::lock_guard<std::mutex> hold(seen.lock);
        kept = std::move(seen.last);
    }
    const std::vector<uint8_t> pixels = kept.Copy();
    client_.reset();
    ASSERT_EQ(size_t(kWidth) * kHeight * 3, kept.size());
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), kept.data()));
}

} // namespace
