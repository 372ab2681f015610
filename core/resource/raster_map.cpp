#include <crvbase/result_code.h>
#include <crvresource/raster_map.h>

#include <cstring>
#include <limits>
#include <new>

namespace Vudaviz {

RasterMap::RasterMap()
    : _color_model(COLOR_MODEL_NONE), _width(0), _height(0), _resolution(0.0), _data_size(0),
      _channels(0), _bits_per_channel(0) {}

RasterMap::RasterMap(ColorModel model, unsigned long width, unsigned long height) : RasterMap() {
    change(model, width, height);
}

RasterMap::RasterMap(const RasterMap& other) : RasterMap() {
    *this = other;
}

RasterMap& RasterMap::operator=(const RasterMap& other) {
    if (this == &other)
        return *this;
    _resolution = other._resolution;
    _channels = other._channels;
    _bits_per_channel = other._bits_per_channel;
    if (change(other._color_model, other._width, other._height) == RESULT_SUCCESS)
        set_data(other._data.get());
    else
        make_empty();
    return *this;
}

RasterMap::~RasterMap() = default;

void RasterMap::make_empty() {
    _data.reset();
    _data_size = 0;
    _color_model = COLOR_MODEL_NONE;
    _width = _height = 0;
    _resolution = 0.0;
    _channels = _bits_per_channel = 0;
}

unsigned long RasterMap::change(ColorModel model, unsigned long width, unsigned long height) {
    if (model != COLOR_MODEL_RGB && model != COLOR_MODEL_BGR)
        return RESULT_INVALID_ARGUMENT;
    if (width > std::numeric_limits<uint32_t>::max() ||
        height > std::numeric_limits<uint32_t>::max())
        return RESULT_INVALID_ARGUMENT;
    if (unsigned long result = allocate(width, height, 3, 8); result != RESULT_SUCCESS)
        return result;
    _color_model = model;
    _width = uint32_t(width);
    _height = uint32_t(height);
    _channels = 3;
    _bits_per_channel = 8;
    return RESULT_SUCCESS;
}

unsigned long RasterMap::allocate(unsigned long width, unsigned long height, unsigned long channels,
                                  unsigned long bits_per_channel) {
    // Computed in 64 bits with every overflow caught: a size beyond 32 bits cannot be held.
    unsigned long bits = 0;
    unsigned long size = 0;
    if (__builtin_mul_overflow(channels, bits_per_channel, &bits))
        return RESULT_OUT_OF_MEMORY;
    const unsigned long bytes_per_pixel = bits / 8 + (bits % 8 != 0 ? 1 : 0);
    if (__builtin_mul_overflow(bytes_per_pixel, width, &size) ||
        __builtin_mul_overflow(size, height, &size) || size > std::numeric_limits<uint32_t>::max())
        return RESULT_OUT_OF_MEMORY;
    std::unique_ptr<unsigned char[]> buffer;
    if (size != 0) {
        buffer.reset(new (std::nothrow) unsigned char[size]);
        if (!buffer)
            return RESULT_OUT_OF_MEMORY;
    }
    _data = std::move(buffer);
    _data_size = uint32_t(size);
    return RESULT_SUCCESS;
}

void RasterMap::set_data(const unsigned char* data) {
    if (data != nullptr && _data)
        std::memcpy(_data.get(), data, _data_size);
}

} // namespace Vudaviz
