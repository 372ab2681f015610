#include "camera/app_access.h"
#include "camera/camera_graph_manager.h"
#include "camera/debug_trace.h"

#include <platform/media/camera_source.h>
#include <platform/media/media.h>
#include <project/path_helpers.h>
#include <project/varano_doc.h>

#include "main_document.h"
#include "media_test_support.h" // the devices simulated, the sound unheard
#include "scripted_host.h"
#include "temp_dir.h"
#include "wait_until.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string Page() {
    return std::string(QK_TESTDATA_DIR) + "/pages/models/blox.jpg";
}

class GraphManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TMPDIR", dir_.path().c_str(), 1);
        // Pictures taken without a project go to the user's own folder: the test's.
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
            runtime_ = runtime;
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(test_support::OpenMainDoc(dir_, host_, doc_));
        SetDebugTraceListener([this](const std::string& text) { traces_.push_back(text); });
    }
    void TearDown() override {
        manager_.reset();
        for (int id : cameras_)
            media::RemovePictureCamera(id);
        SetDebugTraceListener({});
        test_support::CloseMainDoc(doc_);
        unsetenv("TMPDIR");
        if (runtime_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    // A picture camera carrying product id k (1..6).
    void AddCamera(int k, const std::string& picture = Page(),
                   const std::vector<std::pair<int, int>>& extra = {}) {
        cameras_.push_back(media::AddPictureCamera(picture, CCameraGraphManager::ProductId(k),
                                                   media::kPictureCameraName, extra));
    }
    CCameraGraphManager& Manager() {
        if (!manager_)
            manager_ = std::make_unique<CCameraGraphManager>();
        return *manager_;
    }
    // Waits for the grabber's first frame (the source is live).
    bool WaitForFrame(int* w, int* h, std::vector<BYTE>& bits) {
        return test_support::wait_until([&] {
            BYTE* p = nullptr;
            if (!Manager().GetCurrentFrame(w, h, &p))
                return false;
            const size_t size = size_t((*w * 3 + 3) & ~3) * size_t(std::abs(*h));
            bits.assign(p, p + size);
            delete[] p;
            return true;
        });
    }

    test_support::TempDir dir_;
    std::string runtime_;
    ScriptedHost host_;
    std::unique_ptr<CVaranoDoc> doc_;
    std::unique_ptr<CCameraGraphManager> manager_;
    std::vector<int> cameras_;
    std::vector<std::string> traces_;
};

TEST_F(GraphManagerTest, CreateFilterFindsByDisplayNameOrFriendlyNameAndReportsEmptyCategories) {
    IBaseFilter* filter = nullptr;
    // An empty category is 1, not an error.
    EXPECT_EQ(1, CreateFilter("", &filter, FILTERCG_VIDEOCAP, FALSE, ""));
    EXPECT_EQ(nullptr, filter);
    AddCamera(4);
    EXPECT_EQ(1, CreateFilter("", &filter, FILTERCG_VIDEOCAP, TRUE, "pid_ffff"));
    EXPECT_EQ(0, CreateFilter("", &filter, FILTERCG_VIDEOCAP, FALSE, ""));
    ASSERT_NE(nullptr, filter);
    // A second find replaces the held filter and gives the first one up (the leak check of
    // the sanitizer build sees it otherwise).
    EXPECT_EQ(
        0, CreateFilter("", &filter, FILTERCG_VIDEOCAP, TRUE, CCameraGraphManager::ProductId(4)));
    filter->Release();
    filter = nullptr;
    EXPECT_EQ(0, CreateFilter("Picture", &filter, FILTERCG_VIDEOCAP, FALSE, ""));
    filter->Release();
    filter = nullptr;
    EXPECT_EQ(1, CreateFilter("No such camera", &filter, FILTERCG_VIDEOCAP, FALSE, ""));
    EXPECT_EQ(
        0, CreateFilter("", &filter, FILTERCG_DSHOW, TRUE, "CC58E280-8AA1-11D1-B3F1-00AA003761C5"));
    filter->Release();
}

TEST_F(GraphManagerTest, ConnectFiltersWithTwoTakesTheSmartTeesPreviewPin) {
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, (void**)&graph));
    IBaseFilter *tee = nullptr, *grabber = nullptr;
    ASSERT_EQ(0,
              CreateFilter("", &tee, FILTERCG_DSHOW, TRUE, "CC58E280-8AA1-11D1-B3F1-00AA003761C5"));
    ASSERT_EQ(0, CreateFilter("", &grabber, FILTERCG_DSHOW, TRUE,
                              "C1F400A0-3F08-11D3-9F0B-006008039E37"));
    AddCamera(4);
    IBaseFilter* camera = nullptr;
    ASSERT_EQ(
        0, CreateFilter("", &camera, FILTERCG_VIDEOCAP, TRUE, CCameraGraphManager::ProductId(4)));
    ASSERT_EQ(S_OK, graph->AddFilter(camera, u"Camera"));
    ASSERT_EQ(S_OK, graph->AddFilter(tee, u"SmartTee"));
    ASSERT_EQ(S_OK, graph->AddFilter(grabber, u"Grabber"));
    ASSERT_EQ(S_OK, ConnectFilters(graph, camera, tee));
    ASSERT_EQ(S_OK, ConnectFilters(graph, tee, grabber, 2));
    // Which of the tee's output pins is joined: the second one.
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(S_OK, tee->EnumPins(pins.put()));
    IPin* p = nullptr;
    std::vector<bool> connected;
    while (pins->Next(1, &p, nullptr) == S_OK) {
        ComPtr<IPin> pin(p);
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d != PINDIR_OUTPUT)
            continue;
        ComPtr<IPin> other;
        pin->ConnectedTo(other.put());
        connected.push_back(bool(other));
    }
    EXPECT_EQ((std::vector<bool>{false, true}), connected);
    // No free pair left: S_OK, nothing joined.
    EXPECT_EQ(S_OK, ConnectFilters(graph, tee, grabber, 2));
    camera->Release();
    tee->Release();
    grabber->Release();
    graph->Release();
}

TEST_F(GraphManagerTest, TheCameraModelFollowsTheFirstProductIdOfTheTable) {
    struct Case {
        std::vector<int> products;
        int model;
        int width6, height6; // size set in preview mode 6
    };
    const Case cases[] = {
        {{1}, 1, 1600, 1200},    {{4}, 6, 1600, 1200}, {{5}, 7, 1600, 1200},
        {{2}, 3, 1600, 1200},    {{3}, 2, 1600, 1200}, {{2, 5}, 7, 1600, 1200},
        {{1, 4}, 1, 1600, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        for (int k : c.products)
            AddCamera(k);
        doc_->SetCameraModel(0);
        const HRESULT hr = Manager().BuildPreviewGraph(nullptr, 6);
        EXPECT_EQ(S_OK, hr);
        EXPECT_EQ(c.model, doc_->GetCameraModel());
        int w = 0, h = 0;
        Manager().GetCaptureSize(&w, &h);
        EXPECT_EQ(c.width6, w);
        EXPECT_EQ(c.height6, h);
        manager_.reset();
        for (int id : cameras_)
            media::RemovePictureCamera(id);
        cameras_.clear();
    }
    // Product id 6 asks for the camera's own decoder, which the media layer provides.
    AddCamera(6);
    EXPECT_EQ(S_OK, Manager().BuildPreviewGraph(nullptr, 6));
    EXPECT_EQ(9, doc_->GetCameraModel());
    int w = 0, h = 0;
    Manager().GetCaptureSize(&w, &h);
    EXPECT_EQ(2592, w);
    EXPECT_EQ(1944, h);
    manager_.reset();
    media::RemovePictureCamera(cameras_.back());
    cameras_.pop_back();
    // No camera of the family: the build fails.
    EXPECT_EQ(E_FAIL, Manager().BuildPreviewGraph(nullptr, 1));
    EXPECT_EQ(0, Manager().StartPreview(nullptr, 1));
    EXPECT_NE(1, Manager().GetCameraState());
}

// The Motion-JPEG camera of the driver sends no larger than 640 x 480: a mode whose size it lacks
// runs at its largest size of the chosen kind, not at all otherwise.
TEST_F(GraphManagerTest, ACameraWithoutTheModesSizeRunsAtItsLargestOfTheChosenKind) {
    media::RegisterCameraSource([] {
        media::SourceCamera c;
        c.interface_name = std::string("\\\\?\\usb#") + media::kCameraProductIds[5] +
                           "#test#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
        c.name = "Motion-JPEG camera";
        c.formats = {{MEDIASUBTYPE_MJPG, 320, 240, 1111111, 3333333},
                     {MEDIASUBTYPE_MJPG, 640, 480, 1111111, 3333333},
                     {MEDIASUBTYPE_YUY2, 1600, 1200, 1111111, 3333333}};
        return std::vector<media::SourceCamera>{c};
    });
    const struct {
        int mode, width, height;
    } cases[] = {{6, 640, 480}, {2, 640, 480}, {0, 320, 240}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(S_OK, Manager().BuildPreviewGraph(nullptr, c.mode));
        EXPECT_EQ(9, doc_->GetCameraModel());
        EXPECT_TRUE(Manager().GetPreferredSubtype() == MEDIASUBTYPE_MJPG);
        int w = 0, h = 0;
        Manager().GetCaptureSize(&w, &h);
        EXPECT_EQ(c.width, w);
        EXPECT_EQ(c.height, h);
    }
    manager_.reset();
    media::ClearCameraSources();
}

TEST_F(GraphManagerTest, PreviewModesSetTheirSizesAndTheLargestCompressedSizeIsKept) {
    AddCamera(4);
    const std::pair<int, std::pair<int, int>> modes[] = {
        {0, {320, 240}},   {1, {640, 480}},   {2, {800, 600}},   {3, {1280, 960}},
        {4, {1600, 1200}}, {5, {2048, 1536}}, {6, {1600, 1200}},
    };
    for (const auto& [mode, size] : modes) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(S_OK, Manager().BuildPreviewGraph(nullptr, mode));
        int w = 0, h = 0;
        Manager().GetCaptureSize(&w, &h);
        EXPECT_EQ(size.first, w);
        EXPECT_EQ(size.second, h);
        EXPECT_EQ(2592, Manager().GetLargestWidth());
        EXPECT_EQ(1944, Manager().GetLargestHeight());
        EXPECT_TRUE(Manager().GetPreferredSubtype() == MEDIASUBTYPE_MJPG);
    }
    EXPECT_EQ(7, std::count(traces_.begin(), traces_.end(), "[DSHOW] Pin Connection Finish.\n"));
}

TEST_F(GraphManagerTest, StatesFramesAndPicturesFollowRunFreezeAndStop) {
    AddCamera(4);
    ASSERT_EQ(1, Manager().StartPreview(nullptr, 1));
    EXPECT_EQ(1, Manager().GetCameraState());
    EXPECT_EQ(1, doc_->GetCameraReady());

    int w = 0, h = 0;
    std::vector<BYTE> bits;
    ASSERT_TRUE(WaitForFrame(&w, &h, bits));
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);
    // Bottom-up rows of the picture scaled to the frame.
    cv::Mat expected = cv::imread(Page());
    cv::resize(expected, expected, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    cv::Mat frame(h, w, CV_8UC3, bits.data(), size_t((w * 3 + 3) & ~3));
    cv::Mat top_down;
    cv::flip(frame, top_down, 0);
    const cv::Rect body(0, 32, w, h - 32); // below the frame-number mark
    EXPECT_GT(cv::PSNR(top_down(body), expected(body)), 20.0);

    std::string path;
    const std::string first = Manager().CaptureToFile(path);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, path);
    EXPECT_EQ("_tmp.jpg", GetFileNameFromPath(first));
    EXPECT_EQ(FromNativePath(dir_.path()), GetFolderFromPath(first));
    const cv::Mat saved = cv::imread(ToNativePath(first));
    EXPECT_EQ(w, saved.cols);
    EXPECT_EQ(h, saved.rows);
    EXPECT_EQ("_tmp_0.jpg", GetFileNameFromPath(Manager().CaptureToFile(path)));

    EXPECT_EQ(0, Manager().TogglePreviewPause());
    EXPECT_EQ(2, Manager().GetCameraState());
    EXPECT_EQ("", Manager().CaptureToFile(path));
    EXPECT_EQ(E_FAIL, Manager().CaptureStill());
    ASSERT_TRUE(WaitForFrame(&w, &h, bits)); // a frozen frame is still polled
    EXPECT_EQ(1, Manager().TogglePreviewPause());
    EXPECT_EQ(1, Manager().GetCameraState());

    EXPECT_EQ(1, Manager().StopPreview(TRUE));
    EXPECT_EQ(4, Manager().GetCameraState());
    BYTE* none = nullptr;
    EXPECT_EQ(0, Manager().GetCurrentFrame(&w, &h, &none));
    EXPECT_EQ(E_FAIL, Manager().ShowCameraPropertyPages(nullptr));
}

TEST_F(GraphManagerTest, ZoomGrowsBy68PerLevelUpToTenAndZoomOutStaysInsideTheBase) {
    CCameraGraphManager& m = Manager();
    m.SetBaseRect({0, 0, 800, 600});
    m.ResetZoom();
    for (int i = 0; i < 11; ++i)
        m.ZoomIn();
    EXPECT_EQ(10, m.GetZoomLevel());
    EXPECT_TRUE(m.IsZoomed());
    // 68 × (1 + 2 + ... + 10) on every side.
    EXPECT_EQ(-3740, m.GetVideoRect().left);
    EXPECT_EQ(800 + 3740, m.GetVideoRect().right);
    for (int i = 0; i < 10; ++i) {
        m.ZoomOut();
        const RECT& r = m.GetVideoRect();
        EXPECT_LE(r.left, 0);
        EXPECT_LE(r.top, 0);
        EXPECT_GE(r.right, 800);
        EXPECT_GE(r.bottom, 600);
    }
    EXPECT_EQ(0, m.GetZoomLevel());
    EXPECT_FALSE(m.IsZoomed());
    const RECT& r = m.GetVideoRect();
    EXPECT_EQ((std::vector<LONG>{0, 0, 800, 600}),
              (std::vector<LONG>{r.left, r.top, r.right, r.bottom}));
    m.ZoomOut(); // at level 0 nothing changes
    EXPECT_EQ(0, m.GetZoomLevel());
}

// A zoomed picture moved against an edge of the base keeps that edge there as it zooms out; the
// opposite side takes the whole step.
TEST_F(GraphManagerTest, ZoomOutKeepsAnEdgeThatLiesOnTheBase) {
    struct Case {
        RECT video, after;
    };
    const Case cases[] = {
        // At level 2 each side comes in by 136.
        {{-204, -204, 1004, 804}, {-68, -68, 868, 668}},
        {{0, -408, 1208, 600}, {0, -136, 936, 600}},
        {{-408, 0, 800, 1008}, {-136, 0, 800, 736}},
    };
    for (const Case& c : cases) {
        CCameraGraphManager m;
        m.SetBaseRect({0, 0, 800, 600});
        m.ZoomIn();
        m.ZoomIn();
        m.SetVideoWindowRect(c.video);
        m.ZoomOut();
        EXPECT_EQ(1, m.GetZoomLevel());
        const RECT& r = m.GetVideoRect();
        EXPECT_EQ((std::vector<LONG>{c.after.left, c.after.top, c.after.right, c.after.bottom}),
                  (std::vector<LONG>{r.left, r.top, r.right, r.bottom}))
            << c.video.left << "," << c.video.top;
    }
}

TEST_F(GraphManagerTest, PanMovesWithinTheBaseAndReportsWhatMoved) {
    struct Case {
        RECT video;
        int dx, dy;
        RECT after;
        BOOL panX, panY;
    };
    const RECT base{0, 0, 800, 600};
    const Case cases[] = {
        // Inside: moves by the delta.
        {{-100, -100, 900, 700}, -10, 0, {-110, -100, 890, 700}, 1, 0},
        // A move that would uncover the left edge snaps to it.
        {{-100, -100, 900, 700}, 150, 0, {0, -100, 1000, 700}, 1, 0},
        // Already at the left edge and moving right: no move.
        {{0, -100, 1000, 700}, 5, 0, {0, -100, 1000, 700}, 0, 0},
        // A move past the right edge snaps the right side to it.
        {{-100, -100, 900, 700}, -150, 0, {-200, -100, 800, 700}, 1, 0},
        // Vertically the first test is the top edge, then the bottom.
        {{-100, -100, 900, 700}, 0, 150, {-100, 0, 900, 800}, 0, 1},
        {{-100, -100, 900, 700}, 0, -150, {-100, -200, 900, 600}, 0, 1},
        {{-100, -100, 900, 700}, 0, -10, {-100, -110, 900, 690}, 0, 1},
        {{-100, -100, 900, 700}, 0, 0, {-100, -100, 900, 700}, 0, 0},
    };
    for (const Case& c : cases) {
        CCameraGraphManager m;
        m.SetBaseRect(base);
        m.SetVideoWindowRect(c.video);
        BOOL px = 7, py = 7;
        POINT step;
        m.PanVideo(c.dx, c.dy, &px, &py, &step);
        const RECT& r = m.GetVideoRect();
        EXPECT_EQ((std::vector<LONG>{c.after.left, c.after.top, c.after.right, c.after.bottom}),
                  (std::vector<LONG>{r.left, r.top, r.right, r.bottom}))
            << c.dx << "," << c.dy;
        EXPECT_EQ(c.panX, px);
        EXPECT_EQ(c.panY, py);
        EXPECT_EQ(c.after.left - c.video.left, step.x);
        EXPECT_EQ(c.after.top - c.video.top, step.y);
    }
}

} // namespace
