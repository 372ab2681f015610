// A source camera's frames are lent to the media layer: each one's keeper lives while an element
// still holds the frame (a source reads later frames into the buffers given back), and every one
// is let go once the graph is gone.
#include "media_test_support.h"

#include <platform/media/camera_source.h>
#include <platform/media/media.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using media_test::PinOf;

constexpr int kWidth = 64, kHeight = 48;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 3;

// Frames whose every byte is their number, each with a keeper the source can see go.
struct Lender {
    std::mutex lock;
    std::vector<std::weak_ptr<const void>> keepers; // by frame number
    // Frames lent and not yet given back (apart, for the keepers' deleters to hold).
    std::shared_ptr<std::atomic<int>> lent = std::make_shared<std::atomic<int>>(0);
};

class LendingStream : public media::SourceStream {
public:
    LendingStream(std::shared_ptr<Lender> lender, media::SourceFrames frames)
        : lender_(std::move(lender)), frames_(std::move(frames)), thread_([this] { Run(); }) {}
    ~LendingStream() override { Stop(); }

    void Stop() override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Run() {
        const auto start = std::chrono::steady_clock::now();
        for (int number = 0;; ++number) {
            auto bytes = std::make_shared<std::vector<uint8_t>>(kFrameBytes, uint8_t(number));
            ++*lender_->lent;
            std::shared_ptr<const void> keep(bytes.get(),
                                             [bytes, lent = lender_->lent](const void*) mutable {
                                                 bytes.reset();
                                                 --*lent;
                                             });
            {
                std::lock_guard<std::mutex> hold(lender_->lock);
                lender_->keepers.push_back(keep);
            }
            const auto now = std::chrono::steady_clock::now() - start;
            frames_(media::SourceFrame{bytes->data(), bytes->size(), std::move(keep)},
                    std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100);
            // The camera's pace, about.
            std::unique_lock<std::mutex> hold(lock_);
            if (wake_.wait_for(hold, std::chrono::milliseconds(10), [this] { return stopping_; }))
                return;
        }
    }

    std::shared_ptr<Lender> lender_;
    media::SourceFrames frames_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

class SourceCameraFrames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        media::RegisterCameraSource([lender = lender_] {
            media::SourceCamera c;
            c.interface_name = "\\\\?\\usb#vid_0518&pid_0518#lender";
            c.name = "Lending Camera";
            c.formats = {{MEDIASUBTYPE_RGB24, kWidth, kHeight, 333333, 0}};
            c.start = [lender](const media::SourceFormat&, media::SourceFrames frames,
                               media::SourceLost, std::string*) {
                return std::make_unique<LendingStream>(lender, std::move(frames));
            };
            return std::vector<media::SourceCamera>{c};
        });
    }
    void TearDown() override {
        media::ClearCameraSources();
        CoUninitialize();
    }

    std::shared_ptr<Lender> lender_ = std::make_shared<Lender>();
};

TEST_F(SourceCameraFrames, AFrameIsHeldWhileTheGrabberHoldsItAndAllAreLetGoAtTheEnd) {
    {
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGraphBuilder, graph.put_void()));
        ComPtr<IBaseFilter> camera = media_test::Bind(CLSID_VideoInputDeviceCategory, "#lender");
        ComPtr<IBaseFilter> grab = media_test::SystemFilter(CLSID_SampleGrabber);
        ASSERT_TRUE(camera && grab);
        ASSERT_EQ(S_OK, graph->AddFilter(camera.get(), u"Camera"));
        ASSERT_EQ(S_OK, graph->AddFilter(grab.get(), u"Grabber"));
        ComPtr<ISampleGrabber> grabber;
        ASSERT_EQ(S_OK, grab->QueryInterface(IID_ISampleGrabber, grabber.put_void()));
        ASSERT_EQ(S_OK, grabber->SetBufferSamples(TRUE));
        ASSERT_EQ(S_OK, graph->Connect(PinOf(camera.get(), PINDIR_OUTPUT).get(),
                                       PinOf(grab.get(), PINDIR_INPUT).get()));
        ComPtr<IMediaControl> control;
        ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.put_void()));
        ASSERT_EQ(S_OK, control->Run());

        // Thirty frames lent: those done with are given back, only the few on their way held.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto lent = [&] {
            std::lock_guard<std::mutex> hold(lender_->lock);
            return lender_->keepers.size();
        };
        while (lent() < 30 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(lent(), 30u);
        std::vector<uint8_t> bits;
        ASSERT_EQ(S_OK, media_test::PullFrame(grabber.get(), bits, 60));
        EXPECT_LT(lender_->lent->load(), 12) << "frames done with are given back";

        // Stopped, the grabber keeps its last frame: that frame's keeper lives, its bytes as lent.
        ASSERT_EQ(S_OK, control->Stop());
        ASSERT_EQ(S_OK, media_test::PullFrame(grabber.get(), bits, 0));
        ASSERT_EQ(size_t(kWidth) * kHeight * 3, bits.size());
        const uint8_t number = bits[0];
        EXPECT_TRUE(std::all_of(bits.begin(), bits.end(), [&](uint8_t b) { return b == number; }));
        {
            std::lock_guard<std::mutex> hold(lender_->lock);
            bool held = false;
            for (size_t i = 0; i < lender_->keepers.size(); ++i)
                held = held || (uint8_t(i) == number && !lender_->keepers[i].expired());
            EXPECT_TRUE(held) << "frame " << int(number) << " let go while the grabber holds it";
        }
    }
    EXPECT_EQ(0, lender_->lent->load()) << "every frame is let go once the graph is gone";
}

} // namespace
