// Our driver's camera as the program sees it: listed by the enumerator when QK318_SIMULATED_CAMERA
// names a picture, its source feeding an appsink, and its control object reached the way the
// property pages reach it. The driver's clock is virtual and the test moves it, and the
// pipeline's clock with it.
#include "capture_devices.h"
#include "client/driver_camera_source.h"
#include "client/driver_host.h"
#include "media_test_support.h"

#include "platform/kernel/host.h"

#include <platform/com_task_mem.h>
#include <platform/km_control.h>
#include <platform/media/media.h>
#include <platform/registry.h>

#include <gst/app/gstappsink.h>
#include <gst/check/gsttestclock.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

const std::string kPage = std::string(QK_TESTDATA_DIR) + "/pages/models/textR.jpg";
constexpr int kWidth = 640, kHeight = 480;

struct Frame {
    std::vector<uint8_t> bytes; // top-down BGR (the frame's own bytes for YUY2, I420, Motion-JPEG)
    GstClockTime pts = GST_CLOCK_TIME_NONE;
};

// PSNR of a top-down BGR frame against a top-down RGB picture.
double Psnr(const std::vector<uint8_t>& bgr, const usbkm518_sim::Picture& picture) {
    if (bgr.size() != picture.rgb.size())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < bgr.size(); i += 3)
        for (int c = 0; c < 3; ++c) {
            const double d = double(bgr[i + 2 - c]) - picture.rgb[i + c];
            sum += d * d;
        }
    const double mse = sum / double(bgr.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

usbkm518_sim::Picture Mirrored(const usbkm518_sim::Picture& p) {
    usbkm518_sim::Picture m = p;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                m.rgb[(size_t(y) * p.width + x) * 3 + c] =
                    p.rgb[(size_t(y) * p.width + p.width - 1 - x) * 3 + c];
    return m;
}

class DriverCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        char tmpl[] = "/tmp/qk318-driver-camera-XXXXXX";
        root_ = mkdtemp(tmpl);
        fs::create_directories(root_ + "/registry");
        fs::create_directories(root_ + "/windows/System32");
        setenv("QK318_REGISTRY_DIR", (root_ + "/registry").c_str(), 1);
        setenv("QK318_SYSTEM_ROOT", (root_ + "/windows").c_str(), 1);
        kernel_host::UseVirtualClock();
        // The driver starts on this thread: its waits move the clock.
        kernel_host::AdvanceClockOnWaits(true);
        page_ = usbkm518_sim::Scaled(usbkm518_sim::LoadPicture(kPage), kWidth, kHeight);
        ASSERT_EQ(kWidth, page_.width) << kPage;
        // The program registers the driver's cameras at start-up; here the test does.
        RegisterDriverCameraSource(USBKM518_MODULE);
        DriverHost::Instance().SetDriverModule(USBKM518_MODULE);
    }
    void TearDown() override {
        StopPipeline();
        camera_ = nullptr;
        filter_ = ComPtr<IBaseFilter>();
        unsetenv("QK318_SIMULATED_CAMERA");
        unsetenv("QK318_SIMULATED_CAMERA_PRODUCT");
        media_test::List(CLSID_VideoInputDeviceCategory); // the simulated device goes
        kernel_host::WaitUntilIdle();
        kernel_host::AdvanceClockOnWaits(false);
        kernel_host::UseRealClock();
        unsetenv("QK318_REGISTRY_DIR");
        unsetenv("QK318_SYSTEM_ROOT");
        fs::remove_all(root_);
        CoUninitialize();
    }

    // The simulated camera as the enumerator lists it, bound through its moniker.
    void BindCamera() {
        setenv("QK318_SIMULATED_CAMERA", kPage.c_str(), 1);
        const auto rows = media_test::List(CLSID_VideoInputDeviceCategory);
        ASSERT_EQ(1u, rows.size());
        EXPECT_EQ(media::kSimulatedCameraName, rows[0].friendly);
        EXPECT_NE(std::string::npos, rows[0].display.find(media::kCameraProductIds[0]))
            << rows[0].display << ": the driver's own camera";
        const auto microphones = media_test::List(CLSID_AudioInputDeviceCategory);
        ASSERT_EQ(1u, microphones.size()) << "the simulated camera's microphone";
        EXPECT_EQ(media::kPictureMicrophoneName, microphones[0].friendly);
        filter_ = media_test::Bind(CLSID_VideoInputDeviceCategory, media::kCameraProductIds[0]);
        ASSERT_TRUE(filter_);
        camera_ = static_cast<media::CameraFilter*>(static_cast<media::Filter*>(filter_.get()));
        std::string error;
        const auto devices = DriverHost::Instance().Devices(kPage, false, &error);
        ASSERT_EQ(1u, devices.size()) << error;
        chip_ = devices[0]->Simulated();
        ASSERT_NE(nullptr, chip_);
    }

    // The camera's bin into an appsink, its stream started.
    void StartPipeline(const GUID& subtype = MEDIASUBTYPE_RGB24) {
        ASSERT_EQ(S_OK, media_test::ChooseFormat(filter_.get(), subtype, kWidth, kHeight));
        // A compressed frame's caps say no raw layout: its frames go unchecked.
        format_ = subtype == MEDIASUBTYPE_YUY2   ? GST_VIDEO_FORMAT_YUY2
                  : subtype == MEDIASUBTYPE_I420 ? GST_VIDEO_FORMAT_I420
                  : subtype == MEDIASUBTYPE_MJPG ? GST_VIDEO_FORMAT_UNKNOWN
                                                 : GST_VIDEO_FORMAT_BGR;
        pipeline_ = gst_pipeline_new(nullptr);
        clock_ = gst_test_clock_new();
        gst_pipeline_use_clock(GST_PIPELINE(pipeline_), clock_);
        sink_ = gst_element_factory_make("appsink", nullptr);
        g_object_set(sink_, "sync", FALSE, "max-buffers", 64u, nullptr);
        gst_bin_add_many(GST_BIN(pipeline_), camera_->bin(), sink_, nullptr);
        GstPad* out = camera_->pins()[0]->pad();
        GstPad* in = gst_element_get_static_pad(sink_, "sink");
        ASSERT_EQ(GST_PAD_LINK_OK, gst_pad_link(out, in));
        gst_object_unref(in);
        ASSERT_EQ(S_OK, camera_->Prepare());
        ASSERT_NE(GST_STATE_CHANGE_FAILURE, gst_element_set_state(pipeline_, GST_STATE_PLAYING));
    }
    void StopPipeline() {
        if (!pipeline_)
            return;
        if (camera_)
            camera_->Unprepare();
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        if (camera_)
            gst_bin_remove(GST_BIN(pipeline_), camera_->bin());
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
        gst_object_unref(clock_);
        clock_ = nullptr;
    }

    // Both clocks a millisecond on.
    void Tick() {
        kernel_host::AdvanceClockMs(1);
        if (clock_)
            gst_test_clock_advance_time(GST_TEST_CLOCK(clock_), GST_MSECOND);
    }

    // Moves the driver's clock until `count` more frames reached the sink (or EOS came). Each
    // millisecond of the clock waits up to one of real time for a frame: the clock runs no
    // faster than a camera's would, however slow the machine (a sanitizer's, a loaded one).
    std::vector<Frame> Pull(size_t count, int virtual_ms = 4000) {
        std::vector<Frame> frames;
        for (int ms = 0; ms < virtual_ms && frames.size() < count; ++ms) {
            Tick();
            while (GstSample* sample = gst_app_sink_try_pull_sample(
                       GST_APP_SINK(sink_), frames.size() < count ? GST_MSECOND : 0)) {
                frames.push_back(FrameOf(sample));
                gst_sample_unref(sample);
            }
            if (gst_app_sink_is_eos(GST_APP_SINK(sink_)))
                break;
        }
        return frames;
    }
    Frame FrameOf(GstSample* sample) {
        Frame f;
        if (format_ != GST_VIDEO_FORMAT_UNKNOWN) {
            GstVideoInfo vi;
            EXPECT_TRUE(gst_video_info_from_caps(&vi, gst_sample_get_caps(sample)));
            EXPECT_EQ(format_, GST_VIDEO_INFO_FORMAT(&vi));
            EXPECT_EQ(kWidth, GST_VIDEO_INFO_WIDTH(&vi));
            EXPECT_EQ(kHeight, GST_VIDEO_INFO_HEIGHT(&vi));
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        media::TakeOver(buffer); // filled by the stream client's thread
        f.pts = GST_BUFFER_PTS(buffer);
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            f.bytes.assign(map.data, map.data + map.size);
            gst_buffer_unmap(buffer, &map);
        }
        return f;
    }

    // A page's command, sent from a thread of its own while this one moves the clock, as time
    // passes for a page while the camera streams.
    KMControlCommand Send(IKMControl* control, uint32_t operation, uint32_t id, int32_t value = 0) {
        KMControlCommand c{};
        c.Operation = operation;
        c.PropertyId = id;
        c.Value = value;
        std::atomic<bool> done{false};
        HRESULT hr = E_FAIL;
        std::thread page([&] {
            hr = control->SendCommand(ULONG(kKMControlCommandSize), &c);
            done = true;
        });
        for (int ms = 0; ms < 10000 && !done; ++ms) {
            Tick();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        page.join();
        EXPECT_EQ(S_OK, hr);
        return c;
    }

    std::string root_;
    usbkm518_sim::Picture page_;
    ComPtr<IBaseFilter> filter_;
    media::CameraFilter* camera_ = nullptr;
    usbkm518_sim::SimulatedCamera* chip_ = nullptr;
    GstElement* pipeline_ = nullptr;
    GstClock* clock_ = nullptr;
    GstVideoFormat format_ = GST_VIDEO_FORMAT_BGR;
    GstElement* sink_ = nullptr;
};

TEST_F(DriverCameraTest, FramesReachAnAppsinkUprightWithRisingTimesAndStopEndsInEos) {
    BindCamera();
    // The pin's formats: uncompressed only, the program's preview size among them.
    bool rgb = false, mjpg = false;
    for (const media::CameraFormat& f : camera_->formats()) {
        rgb = rgb || (f.subtype == MEDIASUBTYPE_RGB24 && f.width == kWidth);
        mjpg = mjpg || f.subtype == MEDIASUBTYPE_MJPG;
    }
    EXPECT_TRUE(rgb);
    EXPECT_FALSE(mjpg);

    StartPipeline();
    const std::vector<Frame> frames = Pull(4);
    ASSERT_GE(frames.size(), 4u);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(Psnr(frames[i].bytes, page_), 30.0) << "the page, upright";
        EXPECT_LT(Psnr(frames[i].bytes, Mirrored(page_)), 30.0);
        ASSERT_NE(GST_CLOCK_TIME_NONE, frames[i].pts);
        if (i) {
            EXPECT_GT(frames[i].pts, frames[i - 1].pts);
        }
    }

    camera_->Unprepare();
    Pull(64);
    EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink_))) << "stop ends the stream";
    const int sent = chip_->FramesSent();
    for (int ms = 0; ms < 500; ++ms)
        Tick();
    EXPECT_TRUE(Pull(1).empty()) << "nothing after the end";
    EXPECT_LE(chip_->FramesSent() - sent, 1) << "the chip stopped sending";
}

// The luma of each pixel of a YUY2 or I420 frame against the picture's (full range, as JPEG).
double LumaPsnr(const std::vector<uint8_t>& frame, bool yuy2, const usbkm518_sim::Picture& p) {
    const size_t pixels = size_t(p.width) * p.height;
    if (frame.size() != (yuy2 ? pixels * 2 : pixels * 3 / 2))
        return 0;
    double sum = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* rgb = &p.rgb[i * 3];
        const double want = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
        const double d = double(frame[yuy2 ? i * 2 : i]) - want;
        sum += d * d;
    }
    const double mse = sum / double(pixels);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// (This camera's formats hold no I420; the pin's I420 formats pass the same way.)
TEST_F(DriverCameraTest, Yuy2FramesPassAsTheyCome) {
    BindCamera();
    StartPipeline(MEDIASUBTYPE_YUY2);
    const std::vector<Frame> frames = Pull(2);
    ASSERT_GE(frames.size(), 2u); // two or more: frames that came together are all taken
    for (const Frame& f : frames)
        EXPECT_GE(LumaPsnr(f.bytes, true, page_), 30.0) << "rows in order, not turned";
}

// The chip made the program's product-id-6 camera: the driver offers it Motion-JPEG alone, at the
// sizes the chip's JPEG window sends, and each frame is the chip's 4:2:2 picture of the page.
TEST_F(DriverCameraTest, TheProductSixCameraSendsTheChipsMotionJpegFrames) {
    setenv("QK318_SIMULATED_CAMERA_PRODUCT", "6", 1);
    setenv("QK318_SIMULATED_CAMERA", kPage.c_str(), 1);
    const auto rows = media_test::List(CLSID_VideoInputDeviceCategory);
    ASSERT_EQ(1u, rows.size());
    EXPECT_NE(std::string::npos, rows[0].display.find(media::kCameraProductIds[5]))
        << rows[0].display;
    filter_ = media_test::Bind(CLSID_VideoInputDeviceCategory, media::kCameraProductIds[5]);
    ASSERT_TRUE(filter_);
    camera_ = static_cast<media::CameraFilter*>(static_cast<media::Filter*>(filter_.get()));
    std::vector<std::pair<int, int>> sizes;
    for (const media::CameraFormat& f : camera_->formats()) {
        EXPECT_TRUE(f.subtype == MEDIASUBTYPE_MJPG) << f.width << "x" << f.height;
        sizes.emplace_back(f.width, f.height);
    }
    EXPECT_EQ((std::vector<std::pair<int, int>>{{640, 480}, {320, 240}, {160, 120}}), sizes);

    StartPipeline(MEDIASUBTYPE_MJPG);
    const std::vector<Frame> frames = Pull(2);
    ASSERT_GE(frames.size(), 2u); // two or more: frames that came together are all taken
    for (const Frame& frame : frames) {
        const std::vector<uint8_t>& f = frame.bytes;
        ASSERT_GT(f.size(), 4u);
        EXPECT_EQ(0xFF, f[0]);
        EXPECT_EQ(0xD8, f[1]);
        EXPECT_EQ(0xD9, f.back()) << "whole frames, as many bytes as the picture holds";
        // Luma sampled 2 x 1 against chroma: the first component of the frame header.
        const uint8_t sof[] = {0xFF, 0xC0};
        const auto at = std::search(f.begin(), f.end(), std::begin(sof), std::end(sof));
        ASSERT_LT(at + 11, f.end());
        EXPECT_EQ(3, at[9]) << "three components";
        EXPECT_EQ(0x21, at[11]);
        const std::string file = root_ + "/frame.jpg";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
        const usbkm518_sim::Picture picture = usbkm518_sim::LoadPicture(file);
        ASSERT_EQ(kWidth, picture.width);
        std::vector<uint8_t> bgr(picture.rgb.size());
        for (size_t i = 0; i < bgr.size(); i += 3)
            for (int c = 0; c < 3; ++c)
                bgr[i + 2 - c] = picture.rgb[i + c];
        EXPECT_GE(Psnr(bgr, page_), 25.0) << "the page, upright";
    }
}

TEST_F(DriverCameraTest, AProductOutsideTheProgramsSixGivesNoCameraAndSaysSo) {
    setenv("QK318_SIMULATED_CAMERA", kPage.c_str(), 1);
    setenv("QK318_SIMULATED_CAMERA_PRODUCT", "7", 1);
    testing::internal::CaptureStderr();
    const auto rows = media_test::List(CLSID_VideoInputDeviceCategory);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rows.empty());
    EXPECT_NE(std::string::npos, said.find("QK318_SIMULATED_CAMERA_PRODUCT is 7")) << said;
}

TEST_F(DriverCameraTest, ThePagesControlObjectSteersTheCamera) {
    BindCamera();
    ComPtr<IKMControl> control;
    ASSERT_EQ(S_OK, filter_->QueryInterface(IID_IKMControl, control.put_void()));
    ASSERT_TRUE(control);
    StartPipeline();
    ASSERT_FALSE(Pull(1).empty());

    EXPECT_EQ(1, Send(control.get(), kKMControlSet, KMPROP_BRIGHTNESS, 30).Status);
    EXPECT_EQ(30, Send(control.get(), kKMControlGet, KMPROP_BRIGHTNESS).Value);
    EXPECT_EQ(640, Send(control.get(), kKMControlGet, KMPROP_FRAME_WIDTH).Value);
    EXPECT_EQ(0x11, Send(control.get(), kKMControlGet, KMPROP_EFFECT).Status)
        << "no photo frames, no face functions";

    EXPECT_EQ(1, Send(control.get(), kKMControlSet, KMPROP_MIRROR_HORIZONTAL, 1).Status);
    // Frames already on their way show the page as it was; the next ones are mirrored.
    const usbkm518_sim::Picture mirrored = Mirrored(page_);
    bool seen = false;
    for (int round = 0; round < 8 && !seen; ++round)
        for (const Frame& f : Pull(1))
            seen = seen || Psnr(f.bytes, mirrored) >= 30.0;
    EXPECT_TRUE(seen) << "the mirrored page";

    EXPECT_EQ(1, Send(control.get(), kKMControlRestoreDefaults, KMPROP_MIRROR_HORIZONTAL).Status);
    EXPECT_EQ(0, Send(control.get(), kKMControlGet, KMPROP_MIRROR_HORIZONTAL).Value);
}

// The classes a page module's registration names, with the file it names.
void RegisterPageClass(const CLSID& clsid, const std::string& module) {
    char id[64];
    StringFromGUID2A(clsid, id, sizeof id);
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CLASSES_ROOT,
                              (std::string("CLSID\\") + id + "\\InprocServer32").c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(module.c_str()),
                   DWORD(module.size() + 1));
    RegCloseKey(key);
}

TEST_F(DriverCameraTest, ItsPagesAreTheSetUpsClassesWhoseRegisteredModuleIsThere) {
    // Color and Feature name a module that is there, Camera one taken away; the rest none.
    RegisterPageClass(kDriverPropertyPages[0], USBKM518_MODULE);
    RegisterPageClass(kDriverPropertyPages[1], root_ + "/gone/Tarvex.so");
    RegisterPageClass(kDriverPropertyPages[2], USBKM518_MODULE);
    BindCamera();
    // A camera the way the program has it: running when its settings open.
    StartPipeline();
    ASSERT_FALSE(Pull(1).empty());
    ComPtr<ISpecifyPropertyPages> specify;
    ASSERT_EQ(S_OK, filter_->QueryInterface(IID_ISpecifyPropertyPages, specify.put_void()));
    CAUUID pages{};
    ASSERT_EQ(S_OK, specify->GetPages(&pages));
    ASSERT_EQ(2u, pages.cElems);
    EXPECT_TRUE(pages.pElems[0] == kDriverPropertyPages[0]);
    EXPECT_TRUE(pages.pElems[1] == kDriverPropertyPages[2]);
    CoTaskMemFree(pages.pElems);
}

TEST_F(DriverCameraTest, AMissingOrBrokenDriverModuleIsSaidAndGivesNoCamera) {
    const std::string not_elf = root_ + "/usbkm518.so";
    std::ofstream(not_elf) << "not a module";
    const struct {
        std::string module, said;
    } cases[] = {
        {root_ + "/none/usbkm518.so", "No such file"},
        {not_elf, "usbkm518.so"},
        {USBKM518_SIM_LIBRARY, "no DriverEntry in " + std::string(USBKM518_SIM_LIBRARY)},
    };
    setenv("QK318_SIMULATED_CAMERA", kPage.c_str(), 1);
    for (const auto& c : cases) {
        DriverHost::Instance().SetDriverModule(c.module);
        testing::internal::CaptureStderr();
        const auto rows = media_test::List(CLSID_VideoInputDeviceCategory);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(rows.empty()) << c.module;
        EXPECT_NE(std::string::npos, said.find("the camera driver " + c.module + " did not start"))
            << said;
        EXPECT_NE(std::string::npos, said.find(c.said)) << said;
    }
}

TEST_F(DriverCameraTest, AnUnreadablePictureGivesNoCameraAndNamesTheFile) {
    const std::string bad = root_ + "/not-a-page.jpg";
    std::ofstream(bad) << "not a picture";
    setenv("QK318_SIMULATED_CAMERA", bad.c_str(), 1);
    testing::internal::CaptureStderr();
    const auto rows = media_test::List(CLSID_VideoInputDeviceCategory);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rows.empty());
    EXPECT_NE(std::string::npos, said.find("cannot read the picture " + bad)) << said;
    EXPECT_TRUE(media_test::List(CLSID_AudioInputDeviceCategory).empty());

    // A camera of the kernel's own video devices has no control object of ours.
    ComPtr<IBaseFilter> v4l2(media::CreateV4l2Camera("/dev/video-none", {}));
    ASSERT_TRUE(v4l2);
    ComPtr<IKMControl> control;
    EXPECT_EQ(E_NOINTERFACE, v4l2->QueryInterface(IID_IKMControl, control.put_void()));
}

} // namespace
