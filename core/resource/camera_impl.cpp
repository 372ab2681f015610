#include <crvresource/camera.h>
#include <crvresource/camera_parameters.h>
#include <crvresource/image.h>
#include <crvresource/resource_config.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace Vudaviz {

VIZI_LOG_DEFINE(CameraImpl, "Vudaviz.Core.Resource.CameraImpl")

const char* const ICamera::INTERFACE_ID = "Vudaviz.ICamera";

namespace {

CameraParameters* make_parameters(const ResourceConfig& config) {
    // The parameters read the calibration named by the camera's own configuration entry.
    if (const auto* device = dynamic_cast<const DeviceConfig*>(&config))
        return new (std::nothrow) CameraParameters(*device);
    return new (std::nothrow) CameraParameters();
}

} // namespace

CameraImpl::CameraImpl(unsigned long ticket, const ResourceConfig& config,
                       IResourceContainer& container)
    : ResourceDriverImpl(ticket, config, container), _parameters(make_parameters(config)),
      _current_frame(INVALID_FRAME), _capture_mode(CAPTURE_ON_REQUEST), _width(0), _height(0),
      _video_format(FORMAT_UNSPECIFIED), _frame_rate(0.0f), _brightness(0), _contrast(0),
      _saturation(0), _min_exposure(0), _min_gain(0.0f), _min_gamma(0.0f), _max_exposure(16688),
      _max_gain(10.0f), _max_gamma(5.0f) {}

CameraImpl::~CameraImpl() {
    for (Image* frame : _frames) {
        if (frame != nullptr)
            frame->remove_ref();
    }
    _frames.clear();
    if (_parameters != nullptr)
        _parameters->remove_ref();
}

std::string CameraImpl::get_video_device() {
    return _video_device;
}

unsigned int CameraImpl::get_buffer_count() {
    return unsigned(_frames.size());
}

float CameraImpl::get_frame_rate() {
    return _frame_rate;
}

unsigned long CameraImpl::get_resolution(unsigned int* width, unsigned int* height) {
    if (width != nullptr)
        *width = _width;
    if (height != nullptr)
        *height = _height;
    return RESULT_SUCCESS;
}

ColorFormat CameraImpl::get_video_format() {
    return _video_format;
}

unsigned long CameraImpl::get_supported_resolutions(unsigned long, ColorFormat,
                                                    std::deque<CameraResolution>*) {
    return RESULT_NOT_IMPLEMENTED;
}

ICamera::CaptureMode CameraImpl::get_capture_mode() {
    return _capture_mode;
}

const CameraParameters* CameraImpl::get_parameters() {
    return _parameters;
}

unsigned long CameraImpl::get_exposure(long*) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::get_gain(float*) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::get_gamma(float*) {
    return RESULT_NOT_IMPLEMENTED;
}

int32_t CameraImpl::get_min_exposure() {
    return _min_exposure;
}

float CameraImpl::get_min_gain() {
    return _min_gain;
}

float CameraImpl::get_min_gamma() {
    return _min_gamma;
}

int32_t CameraImpl::get_max_exposure() {
    return _max_exposure;
}

float CameraImpl::get_max_gain() {
    return _max_gain;
}

float CameraImpl::get_max_gamma() {
    return _max_gamma;
}

unsigned long CameraImpl::set_exposure(unsigned long, long) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::set_gain(unsigned long, float) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::set_gamma(unsigned long, float) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::rotate_to(unsigned long, const EulerAngles&) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::rotate_to(unsigned long, const Matrix3&) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::pan_rel(unsigned long, double) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::tilt_rel(unsigned long, double) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::roll_rel(unsigned long, double) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::pan_rel_ZYX(unsigned long, double) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::tilt_rel_ZYX(unsigned long, double) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::roll_rel_ZYX(unsigned long, double) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::zoom_to(unsigned long, double) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::rotate_rel(unsigned long, const EulerAngles&) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::rotate_rel(unsigned long, const Matrix3&) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::add_to_stream(unsigned long, const char*, const IVideoStream&) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::remove_from_stream(unsigned long, const char*) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::get_single_frame(Image*) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long CameraImpl::logical_to_physical_index(unsigned int index, unsigned int* physical) {
    const unsigned int count = get_buffer_count();
    if (index >= count)
        return RESULT_OUT_OF_BOUND;
    *physical = unsigned((uint64_t(_current_frame) + count - index) % count);
    return RESULT_SUCCESS;
}

unsigned int CameraImpl::get_next_frame() {
    const unsigned int count = get_buffer_count();
    return count == 0 ? 0 : unsigned((uint64_t(_current_frame) + 1) % count);
}

Image* CameraImpl::new_frame_buffer() {
    Image* image = new (std::nothrow) Image();
    if (image == nullptr)
        return nullptr;
    image->set_camera_parameters(_parameters);
    return image;
}

unsigned long CameraImpl::replace_held_buffer(unsigned int physical, bool keep_frame) {
    Image* fresh = new_frame_buffer();
    if (fresh == nullptr)
        return RESULT_OUT_OF_MEMORY;
    Image* held = _frames[physical];
    if (keep_frame) {
        // The ring keeps its own copy of the frame, so that it answers alike afterwards.
        fresh->copy(*held, FORMAT_UNSPECIFIED);
    } else {
        const ColorFormat format =
            _video_format != FORMAT_UNSPECIFIED ? _video_format : fresh->get_format();
        if (format != FORMAT_UNSPECIFIED)
            fresh->alloc_buffer(_width, _height, format);
    }
    _frames[physical] = fresh;
    held->remove_ref();
    return RESULT_SUCCESS;
}

unsigned long CameraImpl::get_image(unsigned long, const Image** out, unsigned int index) {
    if (!is_active())
        return RESULT_NOT_ACTIVE;
    if (out == nullptr)
        return RESULT_INVALID_ARGUMENT;
    LoggingCategory& log = VIZI_LOG(CameraImpl);
    const bool captured = _current_frame != INVALID_FRAME;
    unsigned int physical = 0;
    // A ring without buffers has nothing to read or grab into.
    if (_frames.empty() || (captured && logical_to_physical_index(index, &physical) != 0)) {
        log.warn("Invalid buffer index %u", index);
        return RESULT_OUT_OF_BOUND;
    }
    const bool grab = _capture_mode == CAPTURE_ON_REQUEST && index == 0;
    if (!grab && !captured) {
        log.warn("No valid frames yet captured.");
        return RESULT_NOT_ACTIVE;
    }
    if (index == 0 && _frames[physical]->ref_count() >= 2) {
        if (unsigned long result = replace_held_buffer(physical, !grab); result != RESULT_SUCCESS)
            return result;
    }
    Image* frame = _frames[physical];
    if (grab) {
        if (unsigned long result = get_single_frame(frame); result != RESULT_SUCCESS) {
            log.warn("Invalid buffer index %u", 0u);
            return result;
        }
    }
    frame->add_ref();
    *out = frame;
    return RESULT_SUCCESS;
}

unsigned long CameraImpl::get_image(unsigned long, const Image** out, double timestamp,
                                    double tolerance) {
    if (!is_active())
        return RESULT_NOT_ACTIVE;
    if (_current_frame == INVALID_FRAME || _frames.empty()) {
        VIZI_LOG(CameraImpl).warn("No valid frames yet captured.");
        return RESULT_NOT_ACTIVE;
    }
    if (out == nullptr)
        return RESULT_INVALID_ARGUMENT;
    double best = DBL_MAX;
    unsigned int nearest = 0;
    for (unsigned int i = 0; i < _frames.size(); ++i) {
        const double distance = std::fabs(_frames[i]->get_timestamp() - timestamp);
        if (distance < best) {
            best = distance;
            nearest = i;
        }
    }
    if (best > tolerance)
        return RESULT_NOT_FOUND;
    if (_frames[nearest]->ref_count() >= 2) {
        if (unsigned long result = replace_held_buffer(nearest, true); result != RESULT_SUCCESS)
            return result;
    }
    _frames[nearest]->add_ref();
    *out = _frames[nearest];
    return RESULT_SUCCESS;
}

unsigned long CameraImpl::get_image_copy(unsigned long ticket, Image* dest, double timestamp,
                                         double tolerance, ColorFormat format) {
    if (dest == nullptr)
        return RESULT_INVALID_ARGUMENT;
    const Image* frame = nullptr;
    if (unsigned long result = get_image(ticket, &frame, timestamp, tolerance);
        result != RESULT_SUCCESS)
        return result;
    dest->copy(*frame, format);
    const_cast<Image*>(frame)->remove_ref();
    return RESULT_SUCCESS;
}

unsigned long CameraImpl::get_image_copy(unsigned long ticket, Image* dest, unsigned int index,
                                         ColorFormat format) {
    if (dest == nullptr)
        return RESULT_INVALID_ARGUMENT;
    const Image* frame = nullptr;
    // Through the table, so that a driver's own read-out is used.
    if (unsigned long result = static_cast<ICamera*>(this)->get_image(ticket, &frame, index);
        result != RESULT_SUCCESS)
        return result;
    dest->copy(*frame, format);
    const_cast<Image*>(frame)->remove_ref();
    return RESULT_SUCCESS;
}

unsigned long CameraImpl::get_image_timestamp(unsigned long, double* timestamp,
                                              unsigned int index) {
    if (_current_frame == INVALID_FRAME)
        return RESULT_FAILURE;
    unsigned int physical = 0;
    if (logical_to_physical_index(index, &physical) != RESULT_SUCCESS) {
        VIZI_LOG(CameraImpl).warn("Invalid buffer index %u", index);
        return RESULT_OUT_OF_BOUND;
    }
    if (timestamp == nullptr)
        return RESULT_INVALID_ARGUMENT;
    *timestamp = _frames[physical]->get_timestamp();
    return RESULT_SUCCESS;
}

unsigned long CameraImpl::set_buffer_count(unsigned long, unsigned int count) {
    const size_t old_count = _frames.size();
    if (count == old_count)
        return RESULT_SUCCESS;
    std::vector<Image*> ring;
    ring.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        if (i < old_count) {
            ring.push_back(_frames[i]);
            continue;
        }
        Image* fresh = new_frame_buffer();
        if (fresh == nullptr) {
            // Nothing changes: the new images made so far are given back.
            for (size_t j = old_count; j < ring.size(); ++j)
                ring[j]->remove_ref();
            return RESULT_OUT_OF_MEMORY;
        }
        ring.push_back(fresh);
    }
    if (_current_frame != INVALID_FRAME)
        _current_frame = count == 0 ? INVALID_FRAME : _current_frame % count;
    for (size_t i = count; i < old_count; ++i)
        _frames[i]->remove_ref();
    _frames.swap(ring);

    if (_video_format == FORMAT_UNSPECIFIED || _width == 0 || _height == 0)
        return RESULT_SUCCESS;
    for (Image* frame : _frames) {
        const ColorFormat format =
            _video_format != FORMAT_UNSPECIFIED ? _video_format : frame->get_format();
        if (format == FORMAT_UNSPECIFIED)
            return RESULT_PRECONDITION_ERROR;
        if (unsigned long result = frame->alloc_buffer(_width, _height, format);
            result != RESULT_SUCCESS)
            return result;
    }
    return RESULT_SUCCESS;
}

unsigned long CameraImpl::set_buffer_resolution(unsigned int width, unsigned int height) {
    unsigned long error = RESULT_SUCCESS;
    for (Image* frame : _frames) {
        const ColorFormat format = frame->get_format();
        if (format == FORMAT_UNSPECIFIED) {
            error = RESULT_PRECONDITION_ERROR;
            continue;
        }
        if (unsigned long result = frame->alloc_buffer(width, height, format);
            result != RESULT_SUCCESS)
            error = result;
    }
    if (error != RESULT_SUCCESS)
        return error;
    _width = width;
    _height = height;
    return RESULT_SUCCESS;
}

unsigned long CameraImpl::set_buffer_format(ColorFormat format, unsigned int width,
                                            unsigned int height) {
    const bool keep_size = width == 0 || height == 0;
    unsigned long error = RESULT_SUCCESS;
    for (Image* frame : _frames) {
        const ColorFormat target = format != FORMAT_UNSPECIFIED ? format : frame->get_format();
        if (target == FORMAT_UNSPECIFIED) {
            error = RESULT_PRECONDITION_ERROR;
            continue;
        }
        const unsigned long result =
            keep_size ? frame->alloc_buffer(frame->get_width(), frame->get_height(), target)
                      : frame->alloc_buffer(width, height, target);
        if (result != RESULT_SUCCESS)
            error = result;
    }
    if (error != RESULT_SUCCESS) {
        VIZI_LOG(CameraImpl).warn("Failed to reset camera buffer format.");
        return error;
    }
    _video_format = format;
    if (!keep_size) {
        _width = width;
        _height = height;
    }
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
