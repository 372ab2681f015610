#include "pixel_layout.h"

#include <crvbase/platform.h>
#include <crvresource/camera_parameters.h>
#include <crvresource/colorspace.h>
#include <crvresource/image.h>

#include <cstring>
#include <new>
#include <vector>

namespace Vudaviz {

VIZI_LOG_DEFINE(Image, "Vudaviz.Core.Resource.Image")

namespace {

using uchar = unsigned char;

// Converts a colour between colour spaces, also to and from YUV (through RGB), which the
// single-pixel converter does not handle. False when no conversion exists.
bool to_space(Colorspace from, uchar a, uchar b, uchar c, Colorspace to, uchar* out) {
    if (from == COLORSPACE_YUV && to != COLORSPACE_YUV) {
        ColorspaceConverter::yuv_to_rgb_pixel(a, b, c, &a, &b, &c);
        from = COLORSPACE_RGB;
    }
    if (to == COLORSPACE_YUV && from != COLORSPACE_YUV) {
        uchar rgb[3];
        if (!to_space(from, a, b, c, COLORSPACE_RGB, rgb)) {
            return false;
        }
        ColorspaceConverter::rgb_to_yuv_pixel(rgb[0], rgb[1], rgb[2], out, out + 1, out + 2);
        return true;
    }
    out[1] = out[2] = 0;
    return ColorspaceConverter::convert_pixel(from, a, b, c, to, out, out + 1, out + 2) ==
           RESULT_SUCCESS;
}

} // namespace

Image::Image()
    : ObjectImpl(THREAD_SAFETY_PER_OBJECT), _width(0), _height(0), _data_size(0), _data(nullptr),
      _format(FORMAT_UNSPECIFIED), _timestamp(0.0), _camera_parameters(nullptr) {}

Image::Image(unsigned width, unsigned height, ColorFormat format, const unsigned char* data,
             ColorFormat data_format, double timestamp, const CameraParameters* camera_parameters)
    : Image() {
    if (data != nullptr) {
        copy_buffer(width, height, data_format != FORMAT_UNSPECIFIED ? data_format : format, data,
                    format);
    } else {
        alloc_buffer(width, height, format);
    }
    _timestamp = timestamp;
    set_camera_parameters(camera_parameters);
}

Image::Image(unsigned width, unsigned height, unsigned char c1, unsigned char c2, unsigned char c3,
             ColorFormat format)
    : Image() {
    if (alloc_buffer(width, height, format) != RESULT_SUCCESS) {
        VIZI_LOG(Image).warn("Problem allocating buffer: data is %p", static_cast<void*>(_data));
    } else if (_data_size != 0) {
        // Fill with pixels of the image's own format: cleared first so that bytes no pixel owns
        // (padding blocks, the spare byte of RGB32) are defined.
        std::memset(_data, 0, _data_size);
        if (_format == FORMAT_RGB24) {
            for (size_t i = 0, n = size_t(_width) * _height * 3; i < n; i += 3) {
                _data[i] = c1;
                _data[i + 1] = c2;
                _data[i + 2] = c3;
            }
        } else if (_format == FORMAT_GRAYSCALE) {
            std::memset(_data, c1, size_t(_width) * _height);
        } else {
            for (unsigned y = 0; y < _height; ++y) {
                for (unsigned x = 0; x < _width; ++x) {
                    set_pixel(x, y, c1, c2, c3, COLORSPACE_NONE);
                }
            }
        }
    }
    _timestamp = Platform::get_timestamp();
}

Image::Image(const Image& other, ColorFormat format) : Image() {
    copy(other, format);
}

Image::Image(const Image& other) : Image() {
    copy(other, FORMAT_UNSPECIFIED);
}

Image& Image::operator=(const Image& other) {
    if (this == &other)
        return *this;
    copy(other, FORMAT_UNSPECIFIED);
    return *this;
}

Image::~Image() {
    free_buffer();
    release_camera_parameters();
}

void Image::print(std::ostream&) const {}

void Image::free_buffer() {
    delete[] _data;
    _data = nullptr;
    _data_size = 0;
}

void Image::release_camera_parameters() {
    if (_camera_parameters != nullptr) {
        _camera_parameters->remove_ref();
        _camera_parameters = nullptr;
    }
}

void Image::set_camera_parameters(const CameraParameters* p) {
    release_camera_parameters();
    if (p != nullptr) {
        _camera_parameters = new (std::nothrow) CameraParameters(*p);
    }
}

void Image::take_buffer(Image& other) {
    free_buffer();
    _data = other._data;
    _data_size = other._data_size;
    _width = other._width;
    _height = other._height;
    _format = other._format;
    other._data = nullptr;
    other._data_size = 0;
    other._width = other._height = 0;
    other._format = FORMAT_UNSPECIFIED;
}

unsigned long Image::alloc_buffer(unsigned width, unsigned height, ColorFormat format) {
    const uint32_t size = calculate_format_buffer_size(width, height, format);
    if (size == _data_size && _data != nullptr) {
        _width = width;
        _height = height;
        _format = format;
        return RESULT_SUCCESS;
    }
    free_buffer();
    // A known format whose size does not fit cannot be held either.
    const bool too_large =
        size == 0 && calculate_format_bpp(format) != 0 && width != 0 && height != 0;
    unsigned char* data = too_large ? nullptr : new (std::nothrow) unsigned char[size];
    if (data == nullptr) {
        _width = _height = 0;
        _format = FORMAT_UNSPECIFIED;
        VIZI_LOG(Image).warn("Failed to allocate image buffer.");
        return RESULT_OUT_OF_MEMORY;
    }
    _data = data;
    _data_size = size;
    _width = width;
    _height = height;
    _format = format;
    return RESULT_SUCCESS;
}

unsigned long Image::resize_buffer(unsigned width, unsigned height, ColorFormat format) {
    if (format == FORMAT_UNSPECIFIED) {
        format = _format;
    }
    if (format == FORMAT_UNSPECIFIED) {
        return RESULT_PRECONDITION_ERROR;
    }
    return alloc_buffer(width, height, format);
}

unsigned long Image::reformat_buffer(ColorFormat format) {
    return alloc_buffer(_width, _height, format);
}

void Image::acquire_buffer(unsigned width, unsigned height, ColorFormat format,
                           unsigned char* data) {
    _timestamp = 0.0;
    release_camera_parameters();
    if (data != _data) {
        free_buffer();
    }
    _width = width;
    _height = height;
    _format = format;
    _data_size = calculate_format_buffer_size(width, height, format);
    _data = data;
}

unsigned long Image::copy_buffer(unsigned width, unsigned height, ColorFormat src_format,
                                 const unsigned char* src, ColorFormat dst_format) {
    _timestamp = 0.0;
    release_camera_parameters();
    if (src == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    const ColorFormat target = dst_format != FORMAT_UNSPECIFIED ? dst_format : src_format;
    // Refused before the buffer is sized: a pair without a conversion would leave an image of
    // the new format whose pixels nobody wrote.
    if (src_format != target) {
        const ColorspaceConverter converter(src_format, target);
        if (!converter.is_supported()) {
            return converter(width, height, src, nullptr);
        }
    }
    // A source inside our own buffer must survive the buffer being replaced.
    std::vector<unsigned char> own_copy;
    if (_data != nullptr && src >= _data && src < _data + _data_size) {
        if (src == _data && target == src_format && width == _width && height == _height &&
            target == _format) {
            return RESULT_SUCCESS;
        }
        own_copy.assign(src, static_cast<const unsigned char*>(_data) + _data_size);
        src = own_copy.data();
    }
    const unsigned long result = alloc_buffer(width, height, target);
    if (result != RESULT_SUCCESS) {
        return result;
    }
    if (src_format == target) {
        if (_data_size != 0) {
            std::memcpy(_data, src, _data_size);
        }
        return RESULT_SUCCESS;
    }
    return ColorspaceConverter::convert_buffer(width, height, src_format, src, target, _data);
}

void Image::clear() {
    if (_data != nullptr && _data_size != 0) {
        std::memset(_data, 0, _data_size);
    }
}

unsigned long Image::convert(ColorFormat format) {
    if (format == FORMAT_UNSPECIFIED) {
        return RESULT_INVALID_ARGUMENT;
    }
    if (format == _format) {
        return RESULT_SUCCESS;
    }
    const uint32_t size = calculate_format_buffer_size(_width, _height, format);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]);
    if (!buffer) {
        return RESULT_OUT_OF_MEMORY;
    }
    const unsigned long result =
        ColorspaceConverter::convert_buffer(_width, _height, _format, _data, format, buffer.get());
    if (result != RESULT_SUCCESS) {
        return result;
    }
    free_buffer();
    _data = buffer.release();
    _data_size = size;
    _format = format;
    return RESULT_SUCCESS;
}

void Image::copy(const Image& src, ColorFormat format) {
    if (&src == this && (format == FORMAT_UNSPECIFIED || format == _format)) {
        return;
    }
    if (src._format == FORMAT_UNSPECIFIED) {
        free_buffer();
        _width = _height = 0;
        _format = FORMAT_UNSPECIFIED;
        _timestamp = 0.0;
        release_camera_parameters();
        return;
    }
    // Read before copy_buffer resets them, in case src is this image.
    const double timestamp = src._timestamp;
    CameraParameters* camera = src._camera_parameters;
    if (camera != nullptr) {
        camera->add_ref();
    }
    copy_buffer(src._width, src._height, src._format, src._data,
                format != FORMAT_UNSPECIFIED ? format : src._format);
    _timestamp = timestamp;
    set_camera_parameters(camera);
    if (camera != nullptr) {
        camera->remove_ref();
    }
}

bool Image::operator==(const Image& other) const {
    if (_format != other._format || _width != other._width || _height != other._height) {
        return false;
    }
    const uint32_t size = calculate_format_buffer_size(_width, _height, _format);
    if (size == 0) {
        return true;
    }
    if (_data == nullptr || other._data == nullptr) {
        return _data == other._data;
    }
    return std::memcmp(_data, other._data, size) == 0;
}

// Pixels.

void Image::get_pixel(unsigned x, unsigned y, unsigned char* c1, unsigned char* c2,
                      unsigned char* c3, Colorspace cs) const {
    if (_data == nullptr) {
        return;
    }
    const size_t i = size_t(y) * _width + x;
    if (_format == FORMAT_GRAYSCALE) {
        *c1 = _data[i];
        return;
    }
    if (_format == FORMAT_GRAYSCALE_16) {
        // Samples are not scaled; larger ones read as white.
        *c1 = ColorspaceConverter::bound_pixel_value(_data[2 * i] | (_data[2 * i + 1] << 8));
        return;
    }
    const pixel_layout::Locator locate = pixel_layout::locator_of(_format);
    if (locate == nullptr) {
        return;
    }
    size_t o[3];
    locate(_width, _height, x, y, o);
    const Colorspace own = colorspace_of(_format);
    if (cs != COLORSPACE_NONE && cs != own) {
        ColorspaceConverter::convert_pixel(own, _data[o[0]], _data[o[1]], _data[o[2]], cs, c1, c2,
                                           c3);
        return;
    }
    *c1 = _data[o[0]];
    *c2 = _data[o[1]];
    *c3 = _data[o[2]];
}

void Image::set_pixel(unsigned x, unsigned y, unsigned char c1, unsigned char c2, unsigned char c3,
                      Colorspace cs) {
    if (_data == nullptr) {
        return;
    }
    const size_t i = size_t(y) * _width + x;
    if (_format == FORMAT_GRAYSCALE) {
        _data[i] = c1;
        return;
    }
    if (_format == FORMAT_GRAYSCALE_16) {
        _data[2 * i] = c1;
        _data[2 * i + 1] = 0;
        return;
    }
    const pixel_layout::Locator locate = pixel_layout::locator_of(_format);
    if (locate == nullptr) {
        return;
    }
    size_t o[3];
    locate(_width, _height, x, y, o);
    const Colorspace own = colorspace_of(_format);
    if (cs != COLORSPACE_NONE && cs != own) {
        ColorspaceConverter::convert_pixel(cs, c1, c2, c3, own, _data + o[0], _data + o[1],
                                           _data + o[2]);
        return;
    }
    _data[o[0]] = c1;
    _data[o[1]] = c2;
    _data[o[2]] = c3;
}

void Image::get_pixel_rgb(unsigned x, unsigned y, unsigned char* r, unsigned char* g,
                          unsigned char* b) const {
    get_pixel(x, y, r, g, b, COLORSPACE_RGB);
}

void Image::get_pixel_ycbcr(unsigned x, unsigned y, unsigned char* c1, unsigned char* c2,
                            unsigned char* c3) const {
    get_pixel(x, y, c1, c2, c3, COLORSPACE_YCBCR);
}

void Image::get_pixel_grayscale(unsigned x, unsigned y, unsigned char* g) const {
    unsigned char unused2, unused3;
    get_pixel(x, y, g, &unused2, &unused3, COLORSPACE_GRAYSCALE);
}

void Image::set_ycbcr(unsigned x, unsigned y, unsigned char c1, unsigned char c2,
                      unsigned char c3) {
    set_pixel(x, y, c1, c2, c3, COLORSPACE_YCBCR);
}

void Image::set_foreign(unsigned x, unsigned y, Colorspace from, unsigned char a, unsigned char b,
                        unsigned char c) {
    uchar own[3];
    if (to_space(from, a, b, c, colorspace_of(_format), own)) {
        set_pixel(x, y, own[0], own[1], own[2], COLORSPACE_NONE);
    }
}

void Image::set_rgb(unsigned x, unsigned y, unsigned char r, unsigned char g, unsigned char b) {
    if (_format == FORMAT_RGB24) {
        set_pixel_rgb24_fast(x, y, r, g, b);
        return;
    }
    set_foreign(x, y, COLORSPACE_RGB, r, g, b);
}

void Image::set_yuv(unsigned x, unsigned y, unsigned char c1, unsigned char c2, unsigned char c3) {
    set_foreign(x, y, COLORSPACE_YUV, c1, c2, c3);
}

void Image::set_pixel_bounded_rgb(unsigned x, unsigned y, unsigned char r, unsigned char g,
                                  unsigned char b, Colorspace) {
    if (x < _width && y < _height) {
        set_rgb(x, y, r, g, b);
    }
}

void Image::set_pixel_component(unsigned x, unsigned y, unsigned char value, unsigned index,
                                Colorspace cs) {
    if (index >= 3) {
        return;
    }
    uchar c[3] = {0, 0, 0};
    get_pixel(x, y, c, c + 1, c + 2, cs);
    c[index] = value;
    set_pixel(x, y, c[0], c[1], c[2], cs);
}

void Image::get_pixel_iyuv_fast(unsigned x, unsigned y, unsigned char* c1, unsigned char* c2,
                                unsigned char* c3) const {
    size_t o[3];
    pixel_layout::iyuv(_width, _height, x, y, o);
    *c1 = _data[o[0]];
    *c2 = _data[o[1]];
    *c3 = _data[o[2]];
}

void Image::set_pixel_iyuv_fast(unsigned x, unsigned y, unsigned char c1, unsigned char c2,
                                unsigned char c3) {
    size_t o[3];
    pixel_layout::iyuv(_width, _height, x, y, o);
    _data[o[0]] = c1;
    _data[o[1]] = c2;
    _data[o[2]] = c3;
}

} // namespace Vudaviz
