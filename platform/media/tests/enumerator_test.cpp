#include "../../../core/base/tests/temp_dir.h"
#include "media_test_support.h"

#include <platform/com_task_mem.h>
#include <platform/km_control.h>
#include <platform/media/camera_source.h>
#include <platform/media/media.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using media_test::DeviceRow;
using media_test::List;

const std::string kPage = std::string(QK_TESTDATA_DIR) + "/pages/models/blox.jpg";

class Enumerator : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
    void TearDown() override {
        for (int id : cameras)
            media::RemovePictureCamera(id);
        CoUninitialize();
    }
    std::vector<int> cameras;
};

bool Has(const std::vector<DeviceRow>& rows, const std::string& display_part,
         const std::string& friendly) {
    return std::any_of(rows.begin(), rows.end(), [&](const DeviceRow& r) {
        return r.display.find(display_part) != std::string::npos && r.friendly == friendly;
    });
}

TEST_F(Enumerator, WithoutACameraTheDeviceCategoriesAreEmptyAndTheSystemFiltersAreListed) {
    HRESULT hr = E_FAIL;
    EXPECT_TRUE(List(CLSID_VideoInputDeviceCategory, &hr).empty());
    EXPECT_EQ(S_FALSE, hr); // an empty category: no enumerator, not an error
    EXPECT_TRUE(List(CLSID_AudioInputDeviceCategory, &hr).empty());
    EXPECT_EQ(S_FALSE, hr);

    const auto filters = List(CLSID_LegacyAmFilterCategory);
    struct {
        const char* clsid;
        const char* name;
    } expected[] = {
        {"C1F400A0-3F08-11D3-9F0B-006008039E37", "SampleGrabber"},
        {"301056D0-6DFF-11D2-9EEB-006008039E37", "MJPEG Decompressor"},
        {"CF49D4E0-1115-11CE-B03A-0020AF0BA770", "AVI Decompressor"},
        {"70E102B0-5556-11CE-97C0-00AA0055595A", "Video Renderer"},
        {"CC58E280-8AA1-11D1-B3F1-00AA003761C5", "Smart Tee"},
        {"7C23220E-55BB-11D3-8B16-00C04FB6BD3D", "WM ASF Writer"},
        {"3C78B8E2-6C4D-11D1-ADE2-0000F8754B99", "WAV Dest"},
        {"8596E5F0-0DA5-11D0-BD21-00A0C911CE86", "File writer"},
    };
    for (auto& e : expected)
        EXPECT_TRUE(Has(filters, e.clsid, e.name)) << e.name;
    // Class ids are found by their upper-case text only.
    EXPECT_FALSE(Has(filters, "c1f400a0-3f08-11d3-9f0b-006008039e37", "SampleGrabber"));

    EXPECT_TRUE(Has(List(CLSID_AudioCompressorCategory), "", "WMAudio Encoder DMO"));
    EXPECT_EQ(1u, List(CLSID_AudioRendererCategory).size());
}

TEST_F(Enumerator, TheMotionJpegCodecIsListedOnceTheProgramGivesItsDecoder) {
    const char* codec = "743F2290-B762-42FC-9C0C-3014A5A628FE";
    EXPECT_FALSE(Has(List(CLSID_LegacyAmFilterCategory), codec, "Motion-JPEG Video Codec"));
    media::RegisterFrameDecoder([](const uint8_t*, uint32_t, uint8_t*, int32_t, int32_t, int32_t,
                                   uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; });
    EXPECT_TRUE(Has(List(CLSID_LegacyAmFilterCategory), codec, "Motion-JPEG Video Codec"));
    EXPECT_TRUE(media_test::Bind(CLSID_LegacyAmFilterCategory, codec)) << "its filter is made";
}

// A source of the program's: its cameras are listed with their interface names, a simulated
// one brings a microphone, one without a format is left out, and each filter answers the
// source's pages and interfaces.
TEST_F(Enumerator, ASourcesCamerasAreListedWithTheirPagesAndInterfaces) {
    static const CLSID kPage1 = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    static const CLSID kPage2 = {0x12, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    media::RegisterCameraSource([] {
        media::SourceCamera with;
        with.interface_name = "\\\\?\\usb#vid_0518&pid_0518#one";
        with.name = "Source Camera";
        with.simulated = true;
        with.formats = {{MEDIASUBTYPE_YUY2, 640, 480, 333333, 0}};
        with.pages = {kPage1, kPage2};
        with.query = [](REFIID riid, void** ppv) -> HRESULT {
            *ppv = nullptr;
            return riid == IID_IKMControl ? E_UNEXPECTED : E_NOINTERFACE;
        };
        media::SourceCamera without = with;
        without.interface_name = "\\\\?\\usb#vid_0518&pid_0518#two";
        without.formats.clear();
        return std::vector<media::SourceCamera>{with, without};
    });
    const auto video = List(CLSID_VideoInputDeviceCategory);
    ASSERT_EQ(1u, video.size());
    EXPECT_EQ("@device:pnp:\\\\?\\usb#vid_0518&pid_0518#one", video[0].display);
    EXPECT_EQ("Source Camera", video[0].friendly);
    EXPECT_EQ(1u, List(CLSID_AudioInputDeviceCategory).size()) << "its microphone";

    ComPtr<IBaseFilter> filter = media_test::Bind(CLSID_VideoInputDeviceCategory, "#one");
    ASSERT_TRUE(filter);
    ComPtr<ISpecifyPropertyPages> specify;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_ISpecifyPropertyPages, specify.put_void()));
    CAUUID pages{};
    ASSERT_EQ(S_OK, specify->GetPages(&pages));
    ASSERT_EQ(2u, pages.cElems);
    EXPECT_TRUE(pages.pElems[0] == kPage1 && pages.pElems[1] == kPage2);
    CoTaskMemFree(pages.pElems);
    void* control = nullptr;
    EXPECT_EQ(E_UNEXPECTED, filter->QueryInterface(IID_IKMControl, &control))
        << "the source's answer";
    ComPtr<IAMCameraControl> focus;
    EXPECT_EQ(S_OK, filter->QueryInterface(IID_IAMCameraControl, focus.put_void()))
        << "the filter's own";

    media::ClearCameraSources();
    EXPECT_TRUE(List(CLSID_VideoInputDeviceCategory).empty());
}

TEST_F(Enumerator, APictureCameraIsListedWithItsProductIdAndAMicrophone) {
    cameras.push_back(media::AddPictureCamera(kPage, media::kCameraProductIds[3]));
    cameras.push_back(media::AddPictureCamera(kPage, "vid_0518&pid_9918", "Second Picture Camera"));

    const auto video = List(CLSID_VideoInputDeviceCategory);
    ASSERT_EQ(2u, video.size());
    EXPECT_TRUE(Has(video, "vid_0518&pid_3318", "QK318 Picture Camera"));
    EXPECT_TRUE(Has(video, "vid_0518&pid_9918", "Second Picture Camera"));
    EXPECT_EQ(0u, video[0].display.find("@device:pnp:\\\\?\\usb#vid_0518&pid_3318#"));
    EXPECT_EQ(media::PictureCameraDisplayName(cameras[0]), video[0].display);
    // Product ids are matched in lower case only.
    EXPECT_FALSE(Has(video, "PID_3318", "QK318 Picture Camera"));

    const auto audio = List(CLSID_AudioInputDeviceCategory);
    ASSERT_EQ(1u, audio.size());
    EXPECT_EQ("QK318 Picture Camera Microphone", audio[0].friendly);

    ComPtr<IBaseFilter> camera = media_test::Bind(CLSID_VideoInputDeviceCategory, "pid_9918");
    ASSERT_TRUE(camera);
    ComPtr<IBaseFilter> microphone = media_test::Bind(CLSID_AudioInputDeviceCategory, "Picture");
    ASSERT_TRUE(microphone);
    ComPtr<IPin> capture;
    EXPECT_EQ(S_OK, microphone->FindPin(u"Capture", capture.put()));
}

TEST_F(Enumerator, ThePictureCameraOffersSevenSizesInBothFormats) {
    cameras.push_back(media::AddPictureCamera(kPage, media::kCameraProductIds[3]));
    ComPtr<IBaseFilter> camera = media_test::Bind(CLSID_VideoInputDeviceCategory, "pid_3318");
    ASSERT_TRUE(camera);
    ComPtr<IPin> pin = media_test::PinOf(camera.get(), PINDIR_OUTPUT);
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(S_OK, pin->QueryInterface(IID_IAMStreamConfig, config.put_void()));
    int count = 0, size = 0;
    ASSERT_EQ(S_OK, config->GetNumberOfCapabilities(&count, &size));
    ASSERT_EQ(12, count);
    EXPECT_EQ(int(sizeof(VIDEO_STREAM_CONFIG_CAPS)), size);
    struct Row {
        GUID subtype;
        LONG w, h;
        LONGLONG interval;
    };
    const LONG sizes[][2] = {{320, 240},   {640, 480},   {800, 600},  {1280, 960},
                             {1600, 1200}, {2048, 1536}, {2592, 1944}};
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps;
        ASSERT_EQ(S_OK, config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)));
        const LONG w = sizes[i % 7][0], h = sizes[i % 7][1];
        EXPECT_TRUE(type->subtype == (i < 7 ? MEDIASUBTYPE_MJPG : MEDIASUBTYPE_RGB24)) << i;
        EXPECT_EQ(w, caps.MaxOutputSize.cx);
        EXPECT_EQ(h, caps.MaxOutputSize.cy);
        EXPECT_EQ(w * h <= 800 * 600 ? 333333 : 666666, caps.MinFrameInterval) << i;
        ASSERT_TRUE(type->formattype == FORMAT_VideoInfo);
        auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
        EXPECT_EQ(w, info->bmiHeader.biWidth);
        DeleteMediaType(type);
    }
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    EXPECT_EQ(S_FALSE, config->GetStreamCaps(count, &type, reinterpret_cast<BYTE*>(&caps)));

    // A size the camera does not offer is refused.
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE,
              media_test::ChooseFormat(camera.get(), MEDIASUBTYPE_RGB24, 1024, 768));
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE,
              media_test::ChooseFormat(camera.get(), MEDIASUBTYPE_YUY2, 640, 480));
    EXPECT_EQ(S_OK, media_test::ChooseFormat(camera.get(), MEDIASUBTYPE_RGB24, 1600, 1200));
}

TEST_F(Enumerator, AnUnreadablePictureListsNoCameraAndSaysWhy) {
    const test_support::TempDir scratch("media-enumerator");
    const std::filesystem::path bad = scratch.file("bad_picture.jpg");
    std::ofstream(bad) << "not a picture";
    cameras.push_back(media::AddPictureCamera(bad.string(), media::kCameraProductIds[3]));
    testing::internal::CaptureStderr();
    const auto video = List(CLSID_VideoInputDeviceCategory);
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(video.empty());
    EXPECT_TRUE(List(CLSID_AudioInputDeviceCategory).empty());
    EXPECT_NE(std::string::npos, warning.find(bad.string()));
    std::filesystem::remove(bad);
}

TEST_F(Enumerator, ClassesAreServedInTheProcessAndUnknownOnesAreNotRegistered) {
    ComPtr<IGraphBuilder> graph;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, graph.put_void()));
    ComPtr<ICaptureGraphBuilder2> capture;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICaptureGraphBuilder2, capture.put_void()));
    ComPtr<IBaseFilter> grabber;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IBaseFilter, grabber.put_void()));
    // {12345678-0000-0000-0000-000000000000}
    constexpr CLSID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    ComPtr<IBaseFilter> none;
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER,
                                                    IID_IBaseFilter, none.put_void()));
    EXPECT_FALSE(none);
}

} // namespace
