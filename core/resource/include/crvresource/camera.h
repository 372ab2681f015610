#pragma once

#include <crvbase/logging.h>
#include <crvresource/camera_parameters.h>
#include <crvresource/color_format.h>
#include <crvresource/device_interfaces.h>
#include <crvresource/resource_driver.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace Vudaviz {

class CameraParameters;
class EulerAngles;
class Image;
class Matrix3;

// A camera resource. Every image handed out through an out argument carries a reference for
// the caller, who gives it back with remove_ref. Ring indices count back from the newest frame.
class CRVRESOURCE_API ICamera {
public:
    static const char* const INTERFACE_ID;

    struct CRVRESOURCE_API CameraResolution {
        uint32_t width;
        uint32_t height;

        CameraResolution() : width(0), height(0) {}
        CameraResolution(uint32_t width, uint32_t height) : width(width), height(height) {}
        bool operator==(const CameraResolution& other) const {
            return width == other.width && height == other.height;
        }
        bool operator!=(const CameraResolution& other) const { return !(*this == other); }
    };

    // On request, a frame is grabbed when it is asked for; in any other mode the driver fills
    // the ring by itself.
    enum CaptureMode : int {
        CAPTURE_ON_REQUEST = 0,
        CAPTURE_CONTINUOUS = 1,
    };

    virtual ~ICamera() = default;

    virtual std::string get_video_device() = 0;
    virtual unsigned int get_buffer_count() = 0;
    virtual float get_frame_rate() = 0;
    virtual unsigned long get_resolution(unsigned int* width, unsigned int* height) = 0;
    virtual ColorFormat get_video_format() = 0;
    virtual unsigned long get_supported_formats(unsigned long ticket,
                                                std::deque<ColorFormat>* formats) = 0;
    virtual unsigned long get_supported_resolutions(unsigned long ticket, ColorFormat format,
                                                    std::deque<CameraResolution>* resolutions) = 0;
    virtual CaptureMode get_capture_mode() = 0;
    // The camera's own parameters; no reference is taken.
    virtual const CameraParameters* get_parameters() = 0;
    virtual unsigned long get_exposure(long* exposure) = 0;
    virtual unsigned long get_gain(float* gain) = 0;
    virtual unsigned long get_gamma(float* gamma) = 0;
    virtual int32_t get_min_exposure() = 0;
    virtual float get_min_gain() = 0;
    virtual float get_min_gamma() = 0;
    virtual int32_t get_max_exposure() = 0;
    virtual float get_max_gain() = 0;
    virtual float get_max_gamma() = 0;
    virtual unsigned long set_capture_mode(unsigned long ticket, CaptureMode mode) = 0;
    virtual unsigned long set_buffer_count(unsigned long ticket, unsigned int count) = 0;
    virtual unsigned long set_frame_rate(unsigned long ticket, float rate) = 0;
    virtual unsigned long set_resolution(unsigned long ticket, unsigned int width,
                                         unsigned int height) = 0;
    virtual unsigned long set_video_format(unsigned long ticket, ColorFormat format) = 0;
    virtual unsigned long set_video_device(unsigned long ticket, const char* device) = 0;
    virtual unsigned long set_exposure(unsigned long ticket, long exposure) = 0;
    virtual unsigned long set_gain(unsigned long ticket, float gain) = 0;
    virtual unsigned long set_gamma(unsigned long ticket, float gamma) = 0;
    virtual unsigned long rotate_to(unsigned long ticket, const EulerAngles& angles) = 0;
    virtual unsigned long rotate_to(unsigned long ticket, const Matrix3& rotation) = 0;
    virtual unsigned long pan_rel(unsigned long ticket, double angle) = 0;
    virtual unsigned long tilt_rel(unsigned long ticket, double angle) = 0;
    virtual unsigned long roll_rel(unsigned long ticket, double angle) = 0;
    virtual unsigned long pan_rel_ZYX(unsigned long ticket, double angle) = 0;
    virtual unsigned long tilt_rel_ZYX(unsigned long ticket, double angle) = 0;
    virtual unsigned long roll_rel_ZYX(unsigned long ticket, double angle) = 0;
    virtual unsigned long zoom_to(unsigned long ticket, double zoom) = 0;
    virtual unsigned long rotate_rel(unsigned long ticket, const EulerAngles& angles) = 0;
    virtual unsigned long rotate_rel(unsigned long ticket, const Matrix3& rotation) = 0;
    virtual unsigned long get_image(unsigned long ticket, const Image** out,
                                    unsigned int index) = 0;
    // The buffered frame nearest to timestamp, copied into dest in format (0: its own).
    virtual unsigned long get_image_copy(unsigned long ticket, Image* dest, double timestamp,
                                         double tolerance, ColorFormat format) = 0;
    virtual unsigned long get_image_copy(unsigned long ticket, Image* dest, unsigned int index,
                                         ColorFormat format) = 0;
    virtual unsigned long get_image_timestamp(unsigned long ticket, double* timestamp,
                                              unsigned int index) = 0;
    virtual unsigned long add_to_stream(unsigned long ticket, const char* name,
                                        const IVideoStream& stream) = 0;
    virtual unsigned long remove_from_stream(unsigned long ticket, const char* name) = 0;

protected:
    ICamera() = default;
    ICamera(const ICamera&) = default;
    ICamera& operator=(const ICamera&) = default;
};

// The base of concrete camera drivers: owns the camera's parameters and a ring of frame
// buffers that the concrete driver fills (advancing _current_frame), and answers the read-out
// operations from it. It takes no lock: a driver that fills the ring from a thread of its own
// serialises that with the read-out. Activation and the operations a camera may lack are the
// concrete driver's.
class CRVRESOURCE_API CameraImpl : public ICamera, public ResourceDriverImpl {
public:
    static constexpr uint32_t INVALID_FRAME = 0xFFFFFFFFu;

    CameraImpl(unsigned long ticket, const ResourceConfig& config, IResourceContainer& container);
    CameraImpl(const CameraImpl&) = delete;
    CameraImpl& operator=(const CameraImpl&) = delete;

    std::string get_video_device() override;
    unsigned int get_buffer_count() override;
    float get_frame_rate() override;
    unsigned long get_resolution(unsigned int* width, unsigned int* height) override;
    ColorFormat get_video_format() override;
    unsigned long get_supported_resolutions(unsigned long ticket, ColorFormat format,
                                            std::deque<CameraResolution>* resolutions) override;
    CaptureMode get_capture_mode() override;
    const CameraParameters* get_parameters() override;
    unsigned long get_exposure(long* exposure) override;
    unsigned long get_gain(float* gain) override;
    unsigned long get_gamma(float* gamma) override;
    int32_t get_min_exposure() override;
    float get_min_gain() override;
    float get_min_gamma() override;
    int32_t get_max_exposure() override;
    float get_max_gain() override;
    float get_max_gamma() override;
    // Buffers that stay keep their places; new ones are sized like the others.
    unsigned long set_buffer_count(unsigned long ticket, unsigned int count) override;
    unsigned long set_exposure(unsigned long ticket, long exposure) override;
    unsigned long set_gain(unsigned long ticket, float gain) override;
    unsigned long set_gamma(unsigned long ticket, float gamma) override;
    unsigned long rotate_to(unsigned long ticket, const EulerAngles& angles) override;
    unsigned long rotate_to(unsigned long ticket, const Matrix3& rotation) override;
    unsigned long pan_rel(unsigned long ticket, double angle) override;
    unsigned long tilt_rel(unsigned long ticket, double angle) override;
    unsigned long roll_rel(unsigned long ticket, double angle) override;
    unsigned long pan_rel_ZYX(unsigned long ticket, double angle) override;
    unsigned long tilt_rel_ZYX(unsigned long ticket, double angle) override;
    unsigned long roll_rel_ZYX(unsigned long ticket, double angle) override;
    unsigned long zoom_to(unsigned long ticket, double zoom) override;
    unsigned long rotate_rel(unsigned long ticket, const EulerAngles& angles) override;
    unsigned long rotate_rel(unsigned long ticket, const Matrix3& rotation) override;
    // In capture mode 0, index 0 grabs a new frame. A frame that a client still holds is never
    // written again: the ring puts a fresh image in its place.
    unsigned long get_image(unsigned long ticket, const Image** out, unsigned int index) override;
    // The frame nearest in time; a distance equal to the tolerance is accepted.
    unsigned long get_image(unsigned long ticket, const Image** out, double timestamp,
                            double tolerance);
    unsigned long get_image_copy(unsigned long ticket, Image* dest, double timestamp,
                                 double tolerance, ColorFormat format) override;
    unsigned long get_image_copy(unsigned long ticket, Image* dest, unsigned int index,
                                 ColorFormat format) override;
    unsigned long get_image_timestamp(unsigned long ticket, double* timestamp,
                                      unsigned int index) override;
    unsigned long add_to_stream(unsigned long ticket, const char* name,
                                const IVideoStream& stream) override;
    unsigned long remove_from_stream(unsigned long ticket, const char* name) override;

    VIZI_LOG_DECLARE(CameraImpl)

protected:
    ~CameraImpl() override;

    // Grabs one frame into image; cameras that capture on request override it.
    virtual unsigned long get_single_frame(Image* image);

    unsigned long logical_to_physical_index(unsigned int index, unsigned int* physical);
    // The buffer after the current one, which a ring filled in that order overwrites next.
    unsigned int get_next_frame();
    // For the concrete driver when the camera's mode changes.
    unsigned long set_buffer_resolution(unsigned int width, unsigned int height);
    unsigned long set_buffer_format(ColorFormat format, unsigned int width, unsigned int height);

    std::string _video_device;
    CameraParameters* _parameters; // one reference; null when it could not be made
    std::vector<Image*> _frames;   // one reference each
    uint32_t _current_frame;       // physical index of the newest frame
    CaptureMode _capture_mode;
    uint32_t _width;
    uint32_t _height;
    ColorFormat _video_format;
    float _frame_rate;
    // Picture settings of drivers that keep them here; not read by the base.
    int32_t _brightness;
    int32_t _contrast;
    int32_t _saturation;
    int32_t _min_exposure;
    float _min_gain;
    float _min_gamma;
    int32_t _max_exposure;
    float _max_gain;
    float _max_gamma;

private:
    // A new empty image with the camera's parameters, sized for the ring; null without memory.
    Image* new_frame_buffer();
    // Puts a fresh image in place of the buffer at physical, which a client holds; with
    // keep_frame the fresh image starts as a copy of the frame.
    unsigned long replace_held_buffer(unsigned int physical, bool keep_frame);
};

} // namespace Vudaviz
