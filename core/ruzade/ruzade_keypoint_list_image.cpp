#include <crvobjrec/ruzade_keypoint_list.h>

#include "ruzade_keypoint_list_impl.h"
#include "ruzade_log.h"

#include <crvresource/camera_parameters.h>
#include <crvresource/colorspace.h>
#include <crvresource/image.h>

#include <memory>
#include <new>

namespace Vudaviz {

namespace {

struct ReleaseObject {
    void operator()(IObject* object) const { object->remove_ref(); }
};

} // namespace

RuzAdeKeypointList::RuzAdeKeypointList()
    : ObjectImpl(THREAD_SAFETY_DEFAULT), _impl(new (std::nothrow) RuzAdeKeypointListImpl(this)),
      _image(nullptr), _timestamp(0.0), _camera_parameters(nullptr) {}

RuzAdeKeypointList::~RuzAdeKeypointList() {
    if (_impl != nullptr && _impl->drop_use())
        delete _impl;
    if (_image != nullptr)
        _image->remove_ref();
    if (_camera_parameters != nullptr)
        _camera_parameters->remove_ref();
}

unsigned long RuzAdeKeypointList::set_image(const Image* image) {
    if (image != nullptr && (image->get_width() == 0 || image->get_height() == 0 ||
                             image->get_format() == FORMAT_UNSPECIFIED))
        return RESULT_PRECONDITION_ERROR;
    // The list shares the picture by reference; it never changes it.
    Image* kept = const_cast<Image*>(image);
    if (kept != nullptr)
        kept->add_ref();
    if (_image != nullptr)
        _image->remove_ref();
    _image = kept;
    return RESULT_SUCCESS;
}

const Image* RuzAdeKeypointList::get_image() const {
    return _image;
}

const Image* RuzAdeKeypointList::peek_image() const {
    return get_image();
}

void RuzAdeKeypointList::set_camera_parameters(CameraParameters* parameters) {
    if (parameters != nullptr)
        parameters->add_ref();
    if (_camera_parameters != nullptr)
        _camera_parameters->remove_ref();
    _camera_parameters = parameters;
}

const CameraParameters* RuzAdeKeypointList::get_camera_parameters() const {
    return _camera_parameters;
}

unsigned long RuzAdeKeypointList::extract(const Image* image, bool keep_image) {
    if (image == nullptr || image->get_width() == 0 || image->get_height() == 0 ||
        image->get_format() == FORMAT_UNSPECIFIED)
        return RESULT_PRECONDITION_ERROR;
    const ColorFormatDesc* description =
        ColorspaceUtils::get_format_description(image->get_format());
    if (description == nullptr) {
        ruzade_log().warn("Unable to obtain description for color format %s.", "Unknown format");
        return RESULT_FAILURE;
    }
    // A list is extracted once; a second extraction leaves the list as it is, picture and all.
    if (_impl != nullptr && _impl->engine_list() != nullptr)
        return RESULT_FAILURE;

    _timestamp = image->get_timestamp();
    if (image->get_camera_parameters() != nullptr) {
        CameraParameters* copy =
            new (std::nothrow) CameraParameters(*image->get_camera_parameters());
        if (copy == nullptr)
            return RESULT_OUT_OF_MEMORY;
        if (_camera_parameters != nullptr)
            _camera_parameters->remove_ref();
        _camera_parameters = copy; // the copy's one reference is the list's
    }
    if (keep_image)
        set_image(image);

    const ColorFormat format = image->get_format();
    const unsigned char* samples = image->get_raw_data();
    std::unique_ptr<Image, ReleaseObject> grey;
    if (format == FORMAT_GRAYSCALE_16) {
        if (samples == nullptr) {
            ruzade_log().warn("Failed to get raw image buffer.");
            return RESULT_FAILURE;
        }
        return extract(reinterpret_cast<const short*>(samples), image->get_width(),
                       image->get_height(), image->get_width());
    }
    if (format != FORMAT_GRAYSCALE && format != FORMAT_IYUV) {
        grey.reset(new (std::nothrow) Image());
        if (!grey)
            return RESULT_OUT_OF_MEMORY;
        grey->copy(*image, FORMAT_GRAYSCALE);
        if (grey->get_format() != FORMAT_GRAYSCALE && grey->get_format() != FORMAT_IYUV)
            return RESULT_INTERNAL_ERROR;
        samples = grey->get_raw_data();
    }
    if (samples == nullptr) {
        ruzade_log().warn("Failed to get raw image buffer.");
        return RESULT_FAILURE;
    }
    // Rows are packed: the stride is the width.
    return extract(samples, image->get_width(), image->get_height(), image->get_width());
}

} // namespace Vudaviz
