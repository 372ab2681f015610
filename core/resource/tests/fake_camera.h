#pragma once

// What the camera tests reach inside the test camera driver (fake_camera_driver.cpp), which
// the resource manager loads by name: the driver hands this out as "Test.ITestCamera" beside
// "Vudaviz.ICamera". Everything is virtual, so the tests need none of the driver's symbols.

#include <crvresource/camera.h>

namespace test_support {

class ITestCamera {
public:
    virtual ~ITestCamera() = default;

    // Writes a frame of pixels all equal to fill into the buffer after the current one, with
    // that timestamp, and makes it the current frame.
    virtual unsigned long store_frame(double timestamp, unsigned char fill) = 0;
    virtual void set_current_frame(uint32_t physical) = 0;
    virtual uint32_t current_frame() = 0;
    virtual unsigned long logical_to_physical(unsigned int index, unsigned int* physical) = 0;
    virtual unsigned int next_frame() = 0;
    // The ring's buffer at a physical index, without a reference.
    virtual const Vudaviz::Image* buffer(unsigned int physical) = 0;
    virtual unsigned long buffer_resolution(unsigned int width, unsigned int height) = 0;
    virtual unsigned long buffer_format(Vudaviz::ColorFormat format, unsigned int width,
                                        unsigned int height) = 0;
    virtual void set_mode(Vudaviz::ICamera::CaptureMode mode) = 0;
    virtual void set_active(bool active) = 0;
    // Grabs so far; a non-zero code makes the next grabs fail with it.
    virtual unsigned int grabs() = 0;
    virtual void fail_grabs(unsigned long result) = 0;
};

} // namespace test_support
