// The camera driver base, driven through the test camera driver that the resource manager
// loads by name. Its frames are 4 x 2 RGB24; a grab fills a frame with the grab's number.

#include "driver_test_support.h"
#include "fake_camera.h"

#include <crvresource/camera.h>
#include <crvresource/image.h>
#include <crvresource/resource_manager.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace Vudaviz;
using test_support::ITestCamera;
using Messages = std::vector<std::string>;

namespace {

const char* kResources = R"(<?xml version="1.0"?>
<Resources>
  <Devices>
    <DeviceBus id="bus" driver="Test.Driver" library="crvresource_test_drivers">
      <Device id="cam" driver="Test.Camera" library="crvresource_test_drivers">
        <Parameter name="buffers" value="4"/>
      </Device>
    </DeviceBus>
  </Devices>
</Resources>
)";

// Whether every pixel byte of the image equals value.
bool filled_with(const Image& image, unsigned char value) {
    if (image.get_data_size() == 0)
        return false;
    for (uint32_t i = 0; i < image.get_data_size(); ++i) {
        if (image.get_raw_data()[i] != value)
            return false;
    }
    return true;
}

void give_back(const Image* image) {
    const_cast<Image*>(image)->remove_ref();
}

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsigned long result = 1;
        manager = std::make_unique<ResourceManager>(dir.path(), &result);
        ASSERT_EQ(result, RESULT_SUCCESS);
        ASSERT_EQ(manager->get_resource_container(0, &container), RESULT_SUCCESS);
        void* iface = nullptr;
        ASSERT_EQ(container->obtain_interface(0, "cam", ICamera::INTERFACE_ID, &iface),
                  RESULT_SUCCESS);
        camera = static_cast<ICamera*>(iface);
        ASSERT_EQ(container->obtain_interface(0, "cam", "Test.ITestCamera", &iface),
                  RESULT_SUCCESS);
        test = static_cast<ITestCamera*>(iface);
    }
    void TearDown() override {
        if (test != nullptr)
            container->release_interface(0, test, false);
        if (camera != nullptr)
            container->release_interface(0, camera, false);
        manager.reset();
    }
    // The form by time is the base's own, not the interface's.
    CameraImpl& base() { return *static_cast<CameraImpl*>(camera); }

    test_support::ConfigDir dir{kResources};
    test_support::LogRecorder log{"Vudaviz.Core.Resource.CameraImpl"};
    std::unique_ptr<ResourceManager> manager;
    IResourceContainer* container = nullptr;
    ICamera* camera = nullptr;
    ITestCamera* test = nullptr;
};

} // namespace

TEST_F(CameraTest, StartsWithTheBaseDefaultsAndTheDriversRing) {
    EXPECT_EQ(camera->get_video_device(), "test-camera");
    EXPECT_EQ(camera->get_buffer_count(), 4u);
    unsigned int width = 0, height = 0;
    EXPECT_EQ(camera->get_resolution(&width, &height), RESULT_SUCCESS);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(height, 2u);
    EXPECT_EQ(camera->get_video_format(), FORMAT_RGB24);
    EXPECT_EQ(camera->get_capture_mode(), ICamera::CAPTURE_ON_REQUEST);
    EXPECT_EQ(camera->get_min_exposure(), 0);
    EXPECT_EQ(camera->get_max_exposure(), 16688);
    EXPECT_EQ(camera->get_max_gain(), 10.0f);
    EXPECT_EQ(camera->get_max_gamma(), 5.0f);
    ASSERT_NE(camera->get_parameters(), nullptr);
    EXPECT_STREQ(camera->get_parameters()->get_camera_id(), "cam");
    EXPECT_EQ(test->current_frame(), CameraImpl::INVALID_FRAME);
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_EQ(test->buffer(i)->get_format(), FORMAT_RGB24);
        EXPECT_EQ(test->buffer(i)->get_width(), 4u);
        EXPECT_NE(test->buffer(i)->get_camera_parameters(), nullptr);
    }
    long exposure = 0;
    float gain = 0;
    std::deque<ICamera::CameraResolution> resolutions;
    EXPECT_EQ(camera->get_exposure(&exposure), RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(camera->get_gain(&gain), RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(camera->set_gamma(0, 2.0f), RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(camera->zoom_to(0, 2.0), RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(camera->get_supported_resolutions(0, FORMAT_RGB24, &resolutions),
              RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(camera->remove_from_stream(0, "s"), RESULT_NOT_IMPLEMENTED);
    EXPECT_TRUE(ICamera::CameraResolution(4, 2) == ICamera::CameraResolution(4, 2));
    EXPECT_TRUE(ICamera::CameraResolution(4, 2) != ICamera::CameraResolution(2, 4));
}

TEST_F(CameraTest, LogicalIndicesCountBackFromTheNewestFrame) {
    test->set_mode(ICamera::CAPTURE_CONTINUOUS);
    ASSERT_EQ(test->store_frame(1.0, 10), RESULT_SUCCESS);
    ASSERT_EQ(test->store_frame(2.0, 20), RESULT_SUCCESS);
    ASSERT_EQ(test->current_frame(), 1u);
    EXPECT_EQ(test->next_frame(), 2u);
    const unsigned int physical_of[] = {1, 0, 3, 2};
    for (unsigned int index = 0; index < 4; ++index) {
        unsigned int physical = 99;
        EXPECT_EQ(test->logical_to_physical(index, &physical), RESULT_SUCCESS);
        EXPECT_EQ(physical, physical_of[index]) << index;
        const Image* frame = nullptr;
        ASSERT_EQ(camera->get_image(0, &frame, index), RESULT_SUCCESS);
        EXPECT_EQ(frame, test->buffer(physical_of[index]));
        give_back(frame);
    }
    double timestamp = 0.0;
    EXPECT_EQ(camera->get_image_timestamp(0, &timestamp, 1), RESULT_SUCCESS);
    EXPECT_EQ(timestamp, 1.0);

    // An index beyond the ring is refused and nothing is handed out.
    unsigned int physical = 99;
    EXPECT_EQ(test->logical_to_physical(4, &physical), RESULT_OUT_OF_BOUND);
    EXPECT_EQ(physical, 99u);
    const Image* frame = nullptr;
    EXPECT_EQ(camera->get_image(0, &frame, 4), RESULT_OUT_OF_BOUND);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(camera->get_image_timestamp(0, &timestamp, 13), RESULT_OUT_OF_BOUND);
    EXPECT_EQ(log.messages(), (Messages{"Invalid buffer index 4", "Invalid buffer index 13"}));
    for (unsigned int i = 0; i < 4; ++i)
        EXPECT_EQ(const_cast<Image*>(test->buffer(i))->ref_count(), 1u);
}

TEST_F(CameraTest, BeforeTheFirstFrameOnlyAGrabAnswers) {
    double timestamp = -1.0;
    EXPECT_EQ(camera->get_image_timestamp(0, &timestamp, 0), RESULT_FAILURE);
    EXPECT_TRUE(log.messages().empty());

    test->set_mode(ICamera::CAPTURE_CONTINUOUS);
    const Image* frame = nullptr;
    EXPECT_EQ(camera->get_image(0, &frame, 0), RESULT_NOT_ACTIVE);
    EXPECT_EQ(base().get_image(0, &frame, 0.0, 100.0), RESULT_NOT_ACTIVE);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(log.messages(),
              (Messages{"No valid frames yet captured.", "No valid frames yet captured."}));

    test->set_mode(ICamera::CAPTURE_ON_REQUEST);
    ASSERT_EQ(camera->get_image(0, &frame, 0), RESULT_SUCCESS);
    EXPECT_EQ(test->grabs(), 1u);
    EXPECT_EQ(frame, test->buffer(0));
    EXPECT_TRUE(filled_with(*frame, 1));
    EXPECT_EQ(frame->get_timestamp(), 1.0);
    give_back(frame);

    // A failed grab reports its own code under the index message.
    log.clear();
    test->fail_grabs(RESULT_IO_ERROR);
    frame = nullptr;
    EXPECT_EQ(camera->get_image(0, &frame, 0), RESULT_IO_ERROR);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(log.messages(), (Messages{"Invalid buffer index 0"}));
}

TEST_F(CameraTest, AFrameAClientHoldsKeepsItsPixelsWhileNewOnesAreGrabbed) {
    const Image* first = nullptr;
    ASSERT_EQ(camera->get_image(0, &first, 0), RESULT_SUCCESS);
    ASSERT_EQ(first, test->buffer(0));
    EXPECT_EQ(const_cast<Image*>(first)->ref_count(), 2u);

    const Image* second = nullptr;
    ASSERT_EQ(camera->get_image(0, &second, 0), RESULT_SUCCESS);
    EXPECT_NE(second, first);
    EXPECT_EQ(second, test->buffer(0));
    EXPECT_TRUE(filled_with(*first, 1));
    EXPECT_TRUE(filled_with(*second, 2));
    EXPECT_EQ(const_cast<Image*>(first)->ref_count(), 1u);
    EXPECT_EQ(second->get_format(), FORMAT_RGB24);
    EXPECT_NE(second->get_camera_parameters(), nullptr);
    give_back(first);

    // A copy converts and gives its reference back.
    Image grey;
    ASSERT_EQ(camera->get_image_copy(0, &grey, 0u, FORMAT_GRAYSCALE), RESULT_SUCCESS);
    EXPECT_EQ(grey.get_format(), FORMAT_GRAYSCALE);
    EXPECT_EQ(grey.get_width(), 4u);
    EXPECT_TRUE(filled_with(grey, 3));
    EXPECT_EQ(test->grabs(), 3u);
    give_back(second);
    EXPECT_EQ(const_cast<Image*>(test->buffer(0))->ref_count(), 1u);
}

TEST_F(CameraTest, AHeldNewestFrameIsAnsweredWithTheRingsCopyWhenNothingIsGrabbed) {
    test->set_mode(ICamera::CAPTURE_CONTINUOUS);
    test->store_frame(7.0, 70);
    const Image* held = nullptr;
    ASSERT_EQ(camera->get_image(0, &held, 0), RESULT_SUCCESS);
    const Image* again = nullptr;
    ASSERT_EQ(camera->get_image(0, &again, 0), RESULT_SUCCESS);
    EXPECT_NE(again, held);
    EXPECT_EQ(again, test->buffer(0));
    EXPECT_TRUE(filled_with(*again, 70));
    EXPECT_EQ(again->get_timestamp(), 7.0);
    // The driver's next frame into that place leaves the held one alone.
    test->set_current_frame(3);
    test->store_frame(8.0, 80);
    EXPECT_TRUE(filled_with(*held, 70));
    EXPECT_EQ(const_cast<Image*>(held)->ref_count(), 1u);
    give_back(held);
    give_back(again);
}

TEST_F(CameraTest, TheNearestFrameInTimeIsFoundWithinTheTolerance) {
    test->set_mode(ICamera::CAPTURE_CONTINUOUS);
    test->store_frame(1.0, 10);
    test->store_frame(2.0, 20);
    test->store_frame(3.0, 30); // the fourth buffer keeps time 0 and no pixels of its own
    const struct {
        double timestamp, tolerance;
        unsigned long result;
        unsigned int physical;
    } cases[] = {
        {3.5, 0.5, RESULT_SUCCESS, 2},   // a distance equal to the tolerance is accepted
        {3.5, 0.4, RESULT_NOT_FOUND, 0}, // just beyond it
        {2.5, 0.5, RESULT_SUCCESS, 1},   // equal distances: the first buffer wins
        {1.1, 0.0, RESULT_NOT_FOUND, 0}, {-0.25, 0.25, RESULT_SUCCESS, 3},
    };
    for (const auto& c : cases) {
        const Image* frame = nullptr;
        EXPECT_EQ(base().get_image(0, &frame, c.timestamp, c.tolerance), c.result)
            << c.timestamp << " within " << c.tolerance;
        if (c.result == RESULT_SUCCESS) {
            EXPECT_EQ(frame, test->buffer(c.physical)) << c.timestamp;
            give_back(frame);
        } else {
            EXPECT_EQ(frame, nullptr);
        }
    }

    // A frame someone holds is answered with the ring's copy of it, pixels and time alike.
    const Image* held = nullptr;
    ASSERT_EQ(camera->get_image(0, &held, 1u), RESULT_SUCCESS);
    const Image* found = nullptr;
    ASSERT_EQ(base().get_image(0, &found, 2.0, 0.1), RESULT_SUCCESS);
    EXPECT_NE(found, held);
    EXPECT_EQ(found, test->buffer(1));
    EXPECT_TRUE(filled_with(*found, 20));
    EXPECT_EQ(found->get_timestamp(), 2.0);
    EXPECT_EQ(const_cast<Image*>(held)->ref_count(), 1u);
    give_back(held);
    give_back(found);

    Image copy;
    EXPECT_EQ(camera->get_image_copy(0, &copy, 1.0, 0.0, FORMAT_UNSPECIFIED), RESULT_SUCCESS);
    EXPECT_TRUE(filled_with(copy, 10));
    EXPECT_EQ(copy.get_timestamp(), 1.0);
    EXPECT_EQ(camera->get_image_copy(0, &copy, 9.0, 1.0, FORMAT_UNSPECIFIED), RESULT_NOT_FOUND);
    EXPECT_TRUE(filled_with(copy, 10));
}

TEST_F(CameraTest, TheRingGrowsAndShrinksAroundTheCurrentFrame) {
    test->set_mode(ICamera::CAPTURE_CONTINUOUS);
    ASSERT_EQ(camera->set_buffer_count(0, 3), RESULT_SUCCESS);
    for (int i = 0; i < 3; ++i)
        test->store_frame(i + 1.0, static_cast<unsigned char>(10 * (i + 1)));
    ASSERT_EQ(test->current_frame(), 2u);
    const Image* kept[3] = {test->buffer(0), test->buffer(1), test->buffer(2)};

    // The same count changes nothing.
    EXPECT_EQ(camera->set_buffer_count(0, 3), RESULT_SUCCESS);
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_EQ(test->buffer(i), kept[i]);

    EXPECT_EQ(camera->set_buffer_count(0, 5), RESULT_SUCCESS);
    EXPECT_EQ(camera->get_buffer_count(), 5u);
    EXPECT_EQ(test->current_frame(), 2u);
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_EQ(test->buffer(i), kept[i]);
    EXPECT_TRUE(filled_with(*test->buffer(2), 30)); // pixels of frames that stay are kept
    for (unsigned int i = 3; i < 5; ++i) {
        EXPECT_EQ(test->buffer(i)->get_format(), FORMAT_RGB24);
        EXPECT_EQ(test->buffer(i)->get_data_size(), 4u * 2 * 3);
        EXPECT_NE(test->buffer(i)->get_camera_parameters(), nullptr);
    }

    EXPECT_EQ(camera->set_buffer_count(0, 2), RESULT_SUCCESS);
    EXPECT_EQ(test->current_frame(), 0u);
    EXPECT_EQ(test->buffer(0), kept[0]);
    EXPECT_EQ(test->buffer(1), kept[1]);

    // Without buffers there is no frame, and nothing to read or grab into.
    EXPECT_EQ(camera->set_buffer_count(0, 0), RESULT_SUCCESS);
    EXPECT_EQ(test->current_frame(), CameraImpl::INVALID_FRAME);
    double timestamp = 0.0;
    EXPECT_EQ(camera->get_image_timestamp(0, &timestamp, 0), RESULT_FAILURE);
    test->set_mode(ICamera::CAPTURE_ON_REQUEST);
    log.clear();
    const Image* frame = nullptr;
    EXPECT_EQ(camera->get_image(0, &frame, 0), RESULT_OUT_OF_BOUND);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(test->grabs(), 0u);
    EXPECT_EQ(log.messages(), (Messages{"Invalid buffer index 0"}));
}

TEST_F(CameraTest, BufferFormatAndResolutionChangeOnlyWhenEveryBufferCan) {
    ASSERT_EQ(test->buffer_format(FORMAT_GRAYSCALE, 0, 0), RESULT_SUCCESS);
    EXPECT_EQ(camera->get_video_format(), FORMAT_GRAYSCALE);
    unsigned int width = 0, height = 0;
    camera->get_resolution(&width, &height);
    EXPECT_EQ(width * 10 + height, 42u);
    EXPECT_EQ(test->buffer(3)->get_format(), FORMAT_GRAYSCALE);
    EXPECT_EQ(test->buffer(3)->get_data_size(), 8u);

    ASSERT_EQ(test->buffer_format(FORMAT_RGB24, 6, 5), RESULT_SUCCESS);
    ASSERT_EQ(test->buffer_resolution(3, 2), RESULT_SUCCESS);
    camera->get_resolution(&width, &height);
    EXPECT_EQ(width * 10 + height, 32u);
    EXPECT_EQ(test->buffer(0)->get_data_size(), 3u * 2 * 3);

    // A size no buffer can hold empties the buffers; the camera keeps its resolution.
    EXPECT_EQ(test->buffer_resolution(70000, 70000), RESULT_OUT_OF_MEMORY);
    camera->get_resolution(&width, &height);
    EXPECT_EQ(width * 10 + height, 32u);
    EXPECT_EQ(test->buffer(0)->get_format(), FORMAT_UNSPECIFIED);
    // Buffers without a format can neither be resized nor keep "their" format.
    EXPECT_EQ(test->buffer_resolution(3, 2), RESULT_PRECONDITION_ERROR);
    log.clear();
    EXPECT_EQ(test->buffer_format(FORMAT_UNSPECIFIED, 3, 2), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(log.messages(), (Messages{"Failed to reset camera buffer format."}));
    EXPECT_EQ(camera->get_video_format(), FORMAT_RGB24);
    ASSERT_EQ(test->buffer_format(FORMAT_YUV, 3, 2), RESULT_SUCCESS);
    EXPECT_EQ(test->buffer(2)->get_format(), FORMAT_YUV);
}

TEST_F(CameraTest, AnInactiveCameraHandsOutNoFrames) {
    test->store_frame(5.0, 50);
    test->set_active(false);
    const Image* frame = nullptr;
    EXPECT_EQ(camera->get_image(0, &frame, 0), RESULT_NOT_ACTIVE);
    EXPECT_EQ(base().get_image(0, &frame, 5.0, 1.0), RESULT_NOT_ACTIVE);
    Image copy;
    EXPECT_EQ(camera->get_image_copy(0, &copy, 0u, FORMAT_UNSPECIFIED), RESULT_NOT_ACTIVE);
    EXPECT_EQ(copy.get_data_size(), 0u);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(test->grabs(), 0u);
    // The time stamp is the ring's and does not ask.
    double timestamp = 0.0;
    EXPECT_EQ(camera->get_image_timestamp(0, &timestamp, 0), RESULT_SUCCESS);
    EXPECT_EQ(timestamp, 5.0);
    test->set_active(true);
}

namespace {

class CameraUtilsTest : public ::testing::Test {
protected:
    void use_configuration(const char* path) { setenv("VUDAVIZ_CONFIG_PATH", path, 1); }

    test_support::ConfigDir dir{kResources};
    test_support::LogRecorder log{"Vudaviz.Core.Resource.CameraUtils"};
};

} // namespace

TEST_F(CameraUtilsTest, OneCameraAtATimeAndAFailedAttemptLeavesNothingBehind) {
    use_configuration(dir.path());
    EXPECT_EQ(CameraUtils::release_camera(nullptr), RESULT_SUCCESS);
    ICamera* camera = nullptr;
    EXPECT_EQ(CameraUtils::get_camera_by_id("cam", nullptr), RESULT_PRECONDITION_ERROR);

    // A resource that is no camera: refused, and the next attempt starts afresh.
    EXPECT_EQ(CameraUtils::get_camera_by_id("bus", &camera), RESULT_FAILURE);
    EXPECT_EQ(camera, nullptr);
    EXPECT_EQ(log.messages(), (Messages{"WARN: Failed to aquire camera reference.\n"}));
    log.clear();

    ASSERT_EQ(CameraUtils::get_camera_by_id("cam", &camera), RESULT_SUCCESS);
    ASSERT_NE(camera, nullptr);
    ICamera* second = nullptr;
    EXPECT_EQ(CameraUtils::get_camera_by_id("cam", &second), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(log.messages(),
              (Messages{"Only one camera at a time can be acquired with get_camera_by_id"}));

    const Image* frame = nullptr;
    ASSERT_EQ(camera->get_image(0, &frame, 0), RESULT_SUCCESS);
    EXPECT_TRUE(filled_with(*frame, 1));
    give_back(frame);
    EXPECT_EQ(CameraUtils::release_camera(camera), RESULT_SUCCESS);

    log.clear();
    EXPECT_EQ(CameraUtils::release_camera(camera), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(log.messages(),
              (Messages{"Tried to release a camera that isn't properly initialized"}));
}

TEST_F(CameraUtilsTest, WithoutAConfigurationNoManagerIsKept) {
    test_support::ScratchDir empty;
    use_configuration(empty.path().c_str());
    ICamera* camera = nullptr;
    EXPECT_EQ(CameraUtils::get_camera_by_id("cam", &camera), RESULT_FAILURE);
    EXPECT_EQ(camera, nullptr);
    EXPECT_EQ(log.messages(), (Messages{"WARN: Failed to load resource manager for camera.\n"}));

    use_configuration(dir.path());
    ASSERT_EQ(CameraUtils::get_camera_by_id("cam", &camera), RESULT_SUCCESS);
    EXPECT_EQ(CameraUtils::release_camera(camera), RESULT_SUCCESS);
}
