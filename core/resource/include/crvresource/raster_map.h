#pragma once

#include <cstdint>
#include <memory>

namespace Vudaviz {

// A raster of bytes, rows one after another, that owns its pixel buffer. Both colour models
// hold three 8-bit channels per pixel.
class CRVRESOURCE_API RasterMap {
public:
    enum ColorModel : int {
        COLOR_MODEL_NONE = 0,
        COLOR_MODEL_RGB = 1,
        COLOR_MODEL_BGR = 2,
    };

    RasterMap();
    // An unaccepted model, or a size that cannot be held, leaves the empty map.
    RasterMap(ColorModel model, unsigned long width, unsigned long height);
    RasterMap(const RasterMap& other);
    // A source that cannot be copied (an empty one among them) leaves the target empty.
    RasterMap& operator=(const RasterMap& other);
    virtual ~RasterMap();

    // RESULT_INVALID_ARGUMENT for another model (or a side beyond 32 bits) and
    // RESULT_OUT_OF_MEMORY for a buffer that cannot be had; the map is then unchanged. The new
    // buffer's contents are not set.
    virtual unsigned long change(ColorModel model, unsigned long width, unsigned long height);
    // Copies get_data_size() bytes from data; null is ignored.
    virtual void set_data(const unsigned char* data);

    const unsigned char* get_data() const { return _data.get(); }
    unsigned char* get_data() { return _data.get(); }
    uint32_t get_data_size() const { return _data_size; }
    uint32_t get_width() const { return _width; }
    uint32_t get_height() const { return _height; }
    ColorModel get_color_model() const { return _color_model; }
    unsigned get_channels() const { return _channels; }
    unsigned get_bits_per_channel() const { return _bits_per_channel; }
    // Metres per pixel; kept with the map, not used by it.
    double get_resolution() const { return _resolution; }
    void set_resolution(double resolution) { _resolution = resolution; }

protected:
    // ceil(channels * bits / 8) * width * height bytes, in place of the old buffer;
    // RESULT_OUT_OF_MEMORY, old buffer kept, when they cannot be had or exceed 32 bits.
    virtual unsigned long allocate(unsigned long width, unsigned long height,
                                   unsigned long channels, unsigned long bits_per_channel);

private:
    void make_empty();

    ColorModel _color_model;
    uint32_t _width;
    uint32_t _height;
    double _resolution;
    uint32_t _data_size;
    std::unique_ptr<unsigned char[]> _data;
    uint8_t _channels;
    uint8_t _bits_per_channel;
};

} // namespace Vudaviz
