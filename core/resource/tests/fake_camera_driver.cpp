// A camera driver for the camera tests, in the test driver library. It captures on request by
// default: a grab fills the frame with the grab's number and stamps it with that number. Its
// parameters: "buffers" (ring size on activation, default 3).

#include "fake_camera.h"

#include <crvresource/image.h>
#include <crvresource/resource_config.h>

#include <cstring>
#include <new>

namespace {

using namespace Vudaviz;

class TestCamera : public CameraImpl, public test_support::ITestCamera {
public:
    TestCamera(unsigned long ticket, const ResourceConfig& config, IResourceContainer& container)
        : CameraImpl(ticket, config, container) {
        if (config.get_parameter("buffers", &_buffers) != RESULT_SUCCESS)
            _buffers = 3;
        _video_device = "test-camera";
    }

    unsigned long activate() override {
        _video_format = FORMAT_RGB24;
        _width = 4;
        _height = 2;
        _active = true;
        return set_buffer_count(0, _buffers);
    }
    unsigned long deactivate() override {
        _active = false;
        return RESULT_SUCCESS;
    }
    bool is_active() override { return _active; }
    unsigned long obtain_interface(unsigned long, const char* interface_id, void** out,
                                   unsigned int*) override {
        if (interface_id == nullptr || out == nullptr)
            return RESULT_INVALID_ARGUMENT;
        if (std::strcmp(interface_id, ICamera::INTERFACE_ID) == 0)
            *out = static_cast<ICamera*>(this);
        else if (std::strcmp(interface_id, "Test.ITestCamera") == 0)
            *out = static_cast<test_support::ITestCamera*>(this);
        else
            return RESULT_NOT_IMPLEMENTED;
        add_ref();
        return RESULT_SUCCESS;
    }

    unsigned long get_supported_formats(unsigned long, std::deque<ColorFormat>* formats) override {
        formats->assign({FORMAT_RGB24});
        return RESULT_SUCCESS;
    }
    unsigned long set_capture_mode(unsigned long, CaptureMode mode) override {
        _capture_mode = mode;
        return RESULT_SUCCESS;
    }
    unsigned long set_frame_rate(unsigned long, float rate) override {
        _frame_rate = rate;
        return RESULT_SUCCESS;
    }
    unsigned long set_resolution(unsigned long, unsigned int width, unsigned int height) override {
        return set_buffer_resolution(width, height);
    }
    unsigned long set_video_format(unsigned long, ColorFormat format) override {
        return set_buffer_format(format, 0, 0);
    }
    unsigned long set_video_device(unsigned long, const char* device) override {
        _video_device = device != nullptr ? device : "";
        return RESULT_SUCCESS;
    }

    unsigned long store_frame(double timestamp, unsigned char fill) override {
        if (_frames.empty())
            return RESULT_OUT_OF_BOUND;
        const unsigned int next = _current_frame == INVALID_FRAME ? 0 : get_next_frame();
        fill_frame(_frames[next], timestamp, fill);
        _current_frame = next;
        return RESULT_SUCCESS;
    }
    void set_current_frame(uint32_t physical) override { _current_frame = physical; }
    uint32_t current_frame() override { return _current_frame; }
    unsigned long logical_to_physical(unsigned int index, unsigned int* physical) override {
        return logical_to_physical_index(index, physical);
    }
    unsigned int next_frame() override { return get_next_frame(); }
    const Image* buffer(unsigned int physical) override { return _frames.at(physical); }
    unsigned long buffer_resolution(unsigned int width, unsigned int height) override {
        return set_buffer_resolution(width, height);
    }
    unsigned long buffer_format(ColorFormat format, unsigned int width,
                                unsigned int height) override {
        return set_buffer_format(format, width, height);
    }
    void set_mode(CaptureMode mode) override { _capture_mode = mode; }
    void set_active(bool active) override { _active = active; }
    unsigned int grabs() override { return _grabs; }
    void fail_grabs(unsigned long result) override { _grab_result = result; }

protected:
    ~TestCamera() override = default;

    unsigned long get_single_frame(Image* image) override {
        ++_grabs;
        if (_grab_result != RESULT_SUCCESS)
            return _grab_result;
        fill_frame(image, double(_grabs), static_cast<unsigned char>(_grabs));
        if (_current_frame == INVALID_FRAME)
            _current_frame = 0;
        return RESULT_SUCCESS;
    }

private:
    static void fill_frame(Image* image, double timestamp, unsigned char fill) {
        if (image->get_raw_data() != nullptr)
            std::memset(image->get_raw_data(), fill, image->get_data_size());
        image->set_timestamp(timestamp);
    }

    unsigned int _buffers = 3;
    bool _active = false;
    unsigned int _grabs = 0;
    unsigned long _grab_result = RESULT_SUCCESS;
};

unsigned long create_test_camera(unsigned long ticket, const ResourceConfig& config,
                                 IResourceContainer& container, IResourceDriver** driver) {
    TestCamera* made = new (std::nothrow) TestCamera(ticket, config, container);
    if (made == nullptr)
        return RESULT_OUT_OF_MEMORY;
    *driver = made;
    return RESULT_SUCCESS;
}

[[maybe_unused]] const bool registered = [] {
    ResourceRegistry::register_resource("Test.Camera", create_test_camera);
    return true;
}();

} // namespace
