#include "../../../core/base/tests/temp_dir.h"
#include "media_test_support.h"

#include <platform/media/media.h>

#include "filter.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using media_test::PinOf;

const std::string kPage = std::string(QK_TESTDATA_DIR) + "/pages/models/blox.jpg";
const std::string kOtherPage = std::string(QK_TESTDATA_DIR) + "/pages/models/coins.jpg";

// A graph as the preview builds it: camera → Smart Tee; its preview pin → grabber → renderer.
class PreviewGraph : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGraphBuilder, graph.put_void()));
        ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.put_void()));
    }
    void TearDown() override {
        if (control)
            control->Stop();
        control.reset();
        grabber.reset();
        graph.reset();
        for (int id : cameras)
            media::RemovePictureCamera(id);
        CoUninitialize();
    }

    // Builds the graph on a picture camera showing `picture`.
    void Build(const std::string& picture, const GUID& subtype, int width, int height,
               const std::vector<std::pair<int, int>>& extra = {}) {
        cameras.push_back(
            media::AddPictureCamera(picture, "vid_0518&pid_7718", "QK318 Picture Camera", extra));
        camera = media_test::Bind(CLSID_VideoInputDeviceCategory, "pid_7718");
        ASSERT_TRUE(camera);
        ASSERT_EQ(S_OK, media_test::ChooseFormat(camera.get(), subtype, width, height));
        tee = media_test::SystemFilter(CLSID_SmartTee);
        grab = media_test::SystemFilter(CLSID_SampleGrabber);
        renderer = media_test::SystemFilter(CLSID_VideoRenderer);
        ASSERT_TRUE(tee && grab && renderer);
        ASSERT_EQ(S_OK, graph->AddFilter(camera.get(), u"Camera"));
        ASSERT_EQ(S_OK, graph->AddFilter(tee.get(), u"SmartTee"));
        ASSERT_EQ(S_OK, graph->AddFilter(grab.get(), u"Grabber"));
        ASSERT_EQ(S_OK, graph->AddFilter(renderer.get(), u"Renderer"));
        ASSERT_EQ(S_OK, grab->QueryInterface(IID_ISampleGrabber, grabber.put_void()));
        ASSERT_EQ(S_OK, grabber->SetBufferSamples(TRUE));
        ASSERT_EQ(S_OK, graph->Connect(PinOf(camera.get(), PINDIR_OUTPUT).get(),
                                       PinOf(tee.get(), PINDIR_INPUT).get()));
        ASSERT_EQ(S_OK, graph->Connect(PinOf(tee.get(), PINDIR_OUTPUT, 2).get(),
                                       PinOf(grab.get(), PINDIR_INPUT).get()));
        ASSERT_EQ(S_OK, graph->Connect(PinOf(grab.get(), PINDIR_OUTPUT).get(),
                                       PinOf(renderer.get(), PINDIR_INPUT).get()));
    }

    // The grabbed frame as a top-down picture.
    cv::Mat Grab() {
        std::vector<uint8_t> bits;
        EXPECT_EQ(S_OK, media_test::PullFrame(grabber.get(), bits));
        AM_MEDIA_TYPE type;
        EXPECT_EQ(S_OK, grabber->GetConnectedMediaType(&type));
        auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat);
        const int w = info->bmiHeader.biWidth, h = info->bmiHeader.biHeight;
        FreeMediaType(&type);
        if (bits.size() != size_t((w * 3 + 3) & ~3) * size_t(h))
            return {};
        cv::Mat bottom_up(h, w, CV_8UC3, bits.data(), size_t((w * 3 + 3) & ~3));
        cv::Mat top_down;
        cv::flip(bottom_up, top_down, 0);
        return top_down;
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IBaseFilter> camera, tee, grab, renderer;
    ComPtr<ISampleGrabber> grabber;
    std::vector<int> cameras;
};

// Peak signal-to-noise ratio, leaving out the frame-number mark in the top-left corner.
double Psnr(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat mask(a.size(), CV_8U, cv::Scalar(255));
    mask(cv::Rect(0, 0, 48, 16)).setTo(0);
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    diff.convertTo(diff, CV_32F);
    diff = diff.mul(diff);
    const cv::Scalar sums = cv::sum(diff.setTo(0, ~mask));
    const double mse = (sums[0] + sums[1] + sums[2]) / (3.0 * cv::countNonZero(mask));
    return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

TEST_F(PreviewGraph, GrabbedFramesAreThePictureScaledStoredBottomRowFirst) {
    struct Case {
        GUID subtype;
        int w, h;
    } cases[] = {{MEDIASUBTYPE_RGB24, 640, 480}, {MEDIASUBTYPE_MJPG, 800, 600}};
    const cv::Mat page = cv::imread(kPage);
    ASSERT_FALSE(page.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        TearDown();
        SetUp();
        Build(kPage, c.subtype, c.w, c.h);
        ASSERT_EQ(S_OK, control->Run());
        const cv::Mat frame = Grab();
        ASSERT_EQ(c.w, frame.cols);
        ASSERT_EQ(c.h, frame.rows);
        cv::Mat expected;
        cv::resize(page, expected, frame.size(), 0, 0, cv::INTER_AREA);
        EXPECT_GT(Psnr(frame, expected), 30.0);
        // Upside down it is far off: the rows are in DIB order.
        cv::Mat flipped;
        cv::flip(frame, flipped, 0);
        EXPECT_LT(Psnr(flipped, expected), 20.0);
    }
}

TEST_F(PreviewGraph, RowsOfAnOddWidthArePaddedToFourBytesAndASmallBufferIsRefused) {
    const test_support::TempDir scratch("media-graph");
    const std::filesystem::path odd = scratch.file("odd_picture.png");
    const cv::Mat page = cv::imread(kPage);
    cv::Mat small;
    cv::resize(page, small, cv::Size(321, 241), 0, 0, cv::INTER_AREA);
    ASSERT_TRUE(cv::imwrite(odd.string(), small));
    Build(odd.string(), MEDIASUBTYPE_RGB24, 321, 241, {{321, 241}});
    ASSERT_EQ(S_OK, control->Run());
    std::vector<uint8_t> bits;
    ASSERT_EQ(S_OK, media_test::PullFrame(grabber.get(), bits));
    EXPECT_EQ(size_t(964 * 241), bits.size()); // 321 × 3 = 963, padded to 964
    // The bottom row comes first, with its padding byte zero.
    for (int x = 100; x < 321; x += 50)
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(small.at<cv::Vec3b>(240, x)[ch], bits[size_t(x) * 3 + ch], 3);
    EXPECT_EQ(0, bits[963]);

    LONG size = LONG(bits.size()) - 1;
    EXPECT_EQ(E_OUTOFMEMORY,
              grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(bits.data())));
    std::filesystem::remove(odd);
}

TEST_F(PreviewGraph, StatesFollowRunPauseStopAndTheFrameStaysWhilePaused) {
    Build(kPage, MEDIASUBTYPE_MJPG, 320, 240);
    OAFilterState state = -1;
    EXPECT_EQ(S_OK, control->GetState(100, &state));
    EXPECT_EQ(State_Stopped, state);
    // No frame before the graph ever ran.
    LONG size = 0;
    EXPECT_EQ(VFW_E_WRONG_STATE, grabber->GetCurrentBuffer(&size, nullptr));

    ASSERT_EQ(S_OK, control->Run());
    EXPECT_EQ(S_OK, control->GetState(100, &state));
    EXPECT_EQ(State_Running, state);
    std::vector<uint8_t> frame;
    ASSERT_EQ(S_OK, media_test::PullFrame(grabber.get(), frame));

    ASSERT_EQ(S_OK, control->Pause());
    EXPECT_GE(control->GetState(100, &state), S_OK); // live: paused without a cued frame
    EXPECT_EQ(State_Paused, state);
    std::vector<uint8_t> paused;
    EXPECT_EQ(S_OK, media_test::PullFrame(grabber.get(), paused, 0));
    EXPECT_EQ(frame.size(), paused.size());

    ASSERT_EQ(S_OK, control->Stop());
    EXPECT_EQ(S_OK, control->GetState(100, &state));
    EXPECT_EQ(State_Stopped, state);
    // A stopped graph can be joined differently and run again.
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_EQ(S_OK, media_test::PullFrame(grabber.get(), frame));
}

// A graph that ran and was let go takes its pipeline and every element with it: nothing that
// handled its messages keeps any of them.
TEST_F(PreviewGraph, ARunGraphLetGoLeavesNothingOfItsPipelineBehind) {
    Build(kPage, MEDIASUBTYPE_MJPG, 320, 240);
    // The renderer's elements stand in a bin of the graph's pipeline.
    auto* shown = dynamic_cast<media::Filter*>(renderer.get());
    ASSERT_TRUE(shown);
    GstObject* pipeline = GST_OBJECT_PARENT(shown->bin());
    ASSERT_TRUE(pipeline && GST_IS_PIPELINE(pipeline));
    bool pipeline_gone = false, renderer_gone = false;
    const GWeakNotify gone = [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; };
    g_object_weak_ref(G_OBJECT(pipeline), gone, &pipeline_gone);
    g_object_weak_ref(G_OBJECT(shown->bin()), gone, &renderer_gone);
    ASSERT_EQ(S_OK, control->Run());
    std::vector<uint8_t> frame;
    ASSERT_EQ(S_OK, media_test::PullFrame(grabber.get(), frame));
    ASSERT_EQ(S_OK, control->Stop());

    control.reset();
    grabber.reset();
    graph.reset();
    EXPECT_TRUE(pipeline_gone);
    renderer.reset();
    EXPECT_TRUE(renderer_gone);
}

TEST_F(PreviewGraph, ConnectionsFollowThePinsRules) {
    Build(kPage, MEDIASUBTYPE_MJPG, 320, 240);
    // The Smart Tee's pins: input, then "Capture" (output 1) and "Preview" (output 2).
    PIN_INFO info;
    ASSERT_EQ(S_OK, PinOf(tee.get(), PINDIR_OUTPUT, 1)->QueryPinInfo(&info));
    EXPECT_EQ(std::u16string(u"Capture"), info.achName);
    info.pFilter->Release();
    ASSERT_EQ(S_OK, PinOf(tee.get(), PINDIR_OUTPUT, 2)->QueryPinInfo(&info));
    EXPECT_EQ(std::u16string(u"Preview"), info.achName);
    EXPECT_EQ(PINDIR_OUTPUT, info.dir);
    info.pFilter->Release();

    ComPtr<IPin> preview = PinOf(tee.get(), PINDIR_OUTPUT, 2);
    ComPtr<IPin> peer;
    ASSERT_EQ(S_OK, preview->ConnectedTo(peer.put()));
    EXPECT_EQ(PinOf(grab.get(), PINDIR_INPUT).get(), peer.get());
    ComPtr<IPin> capture = PinOf(tee.get(), PINDIR_OUTPUT, 1);
    EXPECT_EQ(VFW_E_NOT_CONNECTED, capture->ConnectedTo(peer.put()));
    EXPECT_FALSE(peer);

    // A connected pin takes no second link; wrong directions and foreign pins are refused.
    ComPtr<IBaseFilter> second = media_test::SystemFilter(CLSID_SampleGrabber);
    ASSERT_EQ(S_OK, graph->AddFilter(second.get(), u"Second"));
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED,
              graph->Connect(preview.get(), PinOf(second.get(), PINDIR_INPUT).get()));
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED,
              graph->Connect(capture.get(), PinOf(grab.get(), PINDIR_INPUT).get()));
    EXPECT_EQ(VFW_E_INVALID_DIRECTION,
              graph->Connect(PinOf(second.get(), PINDIR_INPUT).get(), capture.get()));
    ComPtr<IBaseFilter> outside = media_test::SystemFilter(CLSID_SampleGrabber);
    EXPECT_EQ(VFW_E_NOT_IN_GRAPH,
              graph->Connect(capture.get(), PinOf(outside.get(), PINDIR_INPUT).get()));
    // Pictures in JPEG reach a grabber only through a decoder: a direct join is refused, an
    // intelligent one puts the decoder in.
    EXPECT_EQ(
        VFW_E_NO_ACCEPTABLE_TYPES,
        graph->ConnectDirect(capture.get(), PinOf(second.get(), PINDIR_INPUT).get(), nullptr));
    EXPECT_EQ(S_OK, graph->Connect(capture.get(), PinOf(second.get(), PINDIR_INPUT).get()));

    // Joins wait for a stopped graph.
    ASSERT_EQ(S_OK, control->Run());
    EXPECT_EQ(VFW_E_NOT_STOPPED, graph->Disconnect(capture.get()));
    ASSERT_EQ(S_OK, control->Stop());
    EXPECT_EQ(S_OK, graph->Disconnect(capture.get()));
    EXPECT_EQ(S_FALSE, graph->Disconnect(capture.get()));
}

TEST_F(PreviewGraph, ATakenAwayPictureIsAnUnpluggedCamera) {
    const test_support::TempDir scratch("media-graph");
    const std::filesystem::path page = scratch.file("page.jpg");
    std::filesystem::copy_file(kPage, page, std::filesystem::copy_options::overwrite_existing);
    Build(page.string(), MEDIASUBTYPE_RGB24, 320, 240);
    ASSERT_EQ(S_OK, control->Run());
    std::vector<uint8_t> frame;
    ASSERT_EQ(S_OK, media_test::PullFrame(grabber.get(), frame));

    // Another page laid under the camera shows at once.
    const std::filesystem::path renamed = page.string() + ".new";
    std::filesystem::copy_file(kOtherPage, renamed,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(renamed, page);
    const cv::Mat other = cv::imread(kOtherPage);
    cv::Mat expected;
    cv::resize(other, expected, cv::Size(320, 240), 0, 0, cv::INTER_AREA);
    bool shown = false;
    for (int i = 0; i < 500 && !shown; ++i) {
        shown = Psnr(Grab(), expected) > 30;
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(shown);

    std::filesystem::remove(page);
    OAFilterState state;
    ASSERT_EQ(S_OK, control->Stop());
    // The camera looks for its picture between frames, so it may find it gone only as the graph
    // stops and report that after the stop: the graph is stopped all the same, not failed.
    auto* source = dynamic_cast<media::Filter*>(camera.get());
    ASSERT_TRUE(source);
    GError* gone =
        g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, "camera unplugged");
    gst_element_post_message(source->bin(),
                             gst_message_new_error(GST_OBJECT(source->bin()), gone, "gone"));
    g_error_free(gone);
    EXPECT_EQ(S_OK, control->GetState(100, &state));
    EXPECT_EQ(State_Stopped, state);
    EXPECT_EQ(E_FAIL, control->Run());
    EXPECT_EQ(S_OK, control->GetState(100, &state));
    EXPECT_EQ(State_Stopped, state);
}

// The frame number modulo 16, read from the mark's four squares (rows bottom-up).
int MarkOf(const std::vector<uint8_t>& bits, int width, int height) {
    const size_t stride = size_t((width * 3 + 3) & ~3);
    int mark = 0;
    for (int bit = 0; bit < 4; ++bit) {
        const uint8_t v = bits[size_t(height - 1 - 8) * stride + size_t(4 + bit * 10 + 4) * 3];
        if (v > 40 && v < 215)
            return -1; // not a square of the mark
        mark = mark * 2 + (v >= 215);
    }
    return mark;
}

TEST_F(PreviewGraph, FramesCarryACountingMarkInTheirCorner) {
    for (GUID subtype : {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_MJPG}) {
        TearDown();
        SetUp();
        Build(kPage, subtype, 320, 240);
        ASSERT_EQ(S_OK, control->Run());
        // Three marks in a row, each a few frames on from the one before (frames may be
        // skipped; the count wraps at 16). Two looks further apart than a few frames cannot
        // tell which way the count went: a loaded machine that held this thread back, or the
        // frames' way so long that the preview dropped half a second of them, starts the row
        // again. A count that stands still or goes back never makes the row.
        std::vector<int> marks;
        std::vector<uint8_t> bits;
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        auto last = Clock::now();
        while (marks.size() < 3) {
            ASSERT_TRUE(Clock::now() < deadline)
                << "no three marks counting up in a row, last seen: "
                << testing::PrintToString(marks);
            ASSERT_EQ(S_OK, media_test::PullFrame(grabber.get(), bits));
            const auto now = Clock::now();
            const int mark = MarkOf(bits, 320, 240);
            ASSERT_GE(mark, 0);
            if (now - last > std::chrono::milliseconds(120) ||
                (!marks.empty() && (mark - marks.back() + 16) % 16 >= 8))
                marks.clear();
            last = now;
            if (marks.empty() || marks.back() != mark)
                marks.push_back(mark);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

TEST_F(PreviewGraph, TheCameraKeepsItsFocusSettings) {
    Build(kPage, MEDIASUBTYPE_MJPG, 320, 240);
    ComPtr<IAMCameraControl> control_;
    ASSERT_EQ(S_OK, camera->QueryInterface(IID_IAMCameraControl, control_.put_void()));
    LONG value = -1, flags = 0;
    EXPECT_EQ(S_OK, control_->Set(CameraControl_Focus, 40, CameraControl_Flags_Manual));
    EXPECT_EQ(S_OK, control_->Get(CameraControl_Focus, &value, &flags));
    EXPECT_EQ(40, value);
    EXPECT_EQ(CameraControl_Flags_Manual, flags);
    EXPECT_EQ(S_OK, control_->Set(CameraControl_Focus, value, CameraControl_Flags_Auto));
    EXPECT_EQ(S_OK, control_->Get(CameraControl_Focus, &value, &flags));
    EXPECT_EQ(CameraControl_Flags_Auto, flags);
    EXPECT_NE(S_OK, control_->Set(CameraControl_Zoom, 1, CameraControl_Flags_Manual));
    // The camera's pages are asked for; this layer knows none.
    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(S_OK, camera->QueryInterface(IID_ISpecifyPropertyPages, pages.put_void()));
    CAUUID list{7, nullptr};
    EXPECT_EQ(S_OK, pages->GetPages(&list));
    EXPECT_EQ(0u, list.cElems);
    CoTaskMemFree(list.pElems);
}

TEST_F(PreviewGraph, FiltersAreNamedOnceAndLeaveTheGraphWithTheirLinks) {
    Build(kPage, MEDIASUBTYPE_MJPG, 320, 240);
    ComPtr<IBaseFilter> found;
    ASSERT_EQ(S_OK, graph->FindFilterByName(u"Grabber", found.put()));
    EXPECT_EQ(grab.get(), found.get());
    EXPECT_EQ(VFW_E_NOT_FOUND, graph->FindFilterByName(u"Nothing", found.put()));
    // A second filter of the same name gets a name of its own.
    ComPtr<IBaseFilter> other = media_test::SystemFilter(CLSID_SampleGrabber);
    EXPECT_EQ(VFW_S_DUPLICATE_NAME, graph->AddFilter(other.get(), u"Grabber"));
    FILTER_INFO info;
    ASSERT_EQ(S_OK, other->QueryFilterInfo(&info));
    EXPECT_NE(std::u16string(u"Grabber"), info.achName);
    EXPECT_EQ(static_cast<IFilterGraph*>(graph.get()), info.pGraph);
    info.pGraph->Release();

    ComPtr<IPin> preview = PinOf(tee.get(), PINDIR_OUTPUT, 2);
    ASSERT_EQ(S_OK, graph->RemoveFilter(grab.get()));
    ComPtr<IPin> peer;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, preview->ConnectedTo(peer.put()));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, PinOf(renderer.get(), PINDIR_INPUT)->ConnectedTo(peer.put()));
    ASSERT_EQ(S_OK, grab->QueryFilterInfo(&info));
    EXPECT_EQ(nullptr, info.pGraph);
    // What is left still runs; the removed grabber keeps no frame.
    ASSERT_EQ(S_OK, control->Run());
    LONG size = 0;
    EXPECT_EQ(VFW_E_WRONG_STATE, grabber->GetCurrentBuffer(&size, nullptr));
}

} // namespace
