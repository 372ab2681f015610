#pragma once

#include <crvresource/image_io.h>

namespace Vudaviz {

// A pixel buffer stored as it is held in memory, without a header: the caller knows the size
// and format (Image::read_raw_file).
class CRVRESOURCE_API RawReader : public IImageReader {
public:
    RawReader() = default;
    unsigned long set_input(IImageInputStream* stream) override;
    // A raw file carries no size: all three are 0.
    int get_width() override { return width; }
    int get_height() override { return height; }
    ColorFormat get_color_format() override { return color_format; }
    // Reads exactly size bytes.
    unsigned long read(unsigned char* buffer, unsigned int size, unsigned int* bytes_read) override;

protected:
    IImageInputStream* input = nullptr;
    int width = 0;
    int height = 0;
    ColorFormat color_format = FORMAT_UNSPECIFIED;
};

class CRVRESOURCE_API RawWriter : public IImageWriter {
public:
    RawWriter() = default;
    unsigned long set_output(IImageOutputStream* stream) override;
    unsigned long write(int width, int height, ColorFormat format, const unsigned char* data,
                        unsigned int size, unsigned int* bytes_written) override;

protected:
    IImageOutputStream* output = nullptr;
};

class CRVRESOURCE_API RawProvider : public IImageWriterProvider, public IImageReaderProvider {
public:
    // Registers itself with ImageIO.
    RawProvider();
    const char* get_format_name() const override { return "RAW"; }
    std::list<std::string> get_extensions() override { return {"RAW", "raw"}; }
    std::list<std::string> get_mime_types() override { return {"image/x-raw", "image/raw"}; }
    // Raw data cannot be recognised.
    bool can_read(const unsigned char*, unsigned int) const override { return false; }
    IImageReader* create_reader() const override;
    IImageWriter* create_writer() const override;

    VIZI_LOG_DECLARE(RawProvider)
};

} // namespace Vudaviz
