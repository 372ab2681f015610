#pragma once

#include <crvresource/image_io.h>

#include <cstddef>
#include <string>

struct png_struct_def;

namespace Vudaviz {

// PNG files over the PNG library. The library's structures are kept as opaque pointers.
class CRVRESOURCE_API PNGReader : public IImageReader {
public:
    PNGReader() = default;
    // A copy shares no library state: it starts without input.
    PNGReader(const PNGReader& other);
    PNGReader& operator=(const PNGReader& other);
    ~PNGReader() override;

    unsigned long set_input(IImageInputStream* stream) override;
    int get_width() override { return width; }
    int get_height() override { return height; }
    ColorFormat get_color_format() override { return color_format; }
    // "comment": the comment set on the reader (text chunks are not read).
    void* get_meta_data(const char* key) override;
    void set_comment(const char* text) { comment = text ? text : ""; }
    // *bytes_read receives the bytes stored. 16-bit grey samples come least significant byte
    // first, as FORMAT_GRAYSCALE_16 holds them. A reader reads once.
    unsigned long read(unsigned char* buffer, unsigned int size, unsigned int* bytes_read) override;

protected:
    unsigned long read_header();
    static void PNG_read_data(png_struct_def* png, unsigned char* data, size_t length);
    void destroy();

    IImageInputStream* input = nullptr;
    int width = 0;
    int height = 0;
    ColorFormat color_format = FORMAT_UNSPECIFIED;
    void* png_ptr = nullptr;
    void* info_ptr = nullptr;
    void* end_info = nullptr;
    int bit_depth = 0;
    std::string comment;
};

class CRVRESOURCE_API PNGWriter : public IImageWriter {
public:
    static const double PNG_DEFAULT_QUALITY;

    PNGWriter() = default;
    unsigned long set_output(IImageOutputStream* stream) override;
    // "quality" (0.0 to 1.0) and "comment" (not empty) are kept but do not change the file.
    unsigned long set_option(const char* name, const char* value) override;
    // Grey (8 and 16 bits), RGB24 and RGB32 (the fourth byte dropped); other formats are
    // refused before anything is written.
    unsigned long write(int width, int height, ColorFormat format, const unsigned char* data,
                        unsigned int size, unsigned int* bytes_written) override;

    double get_quality() const { return quality; }
    const std::string& get_comment() const { return comment; }

protected:
    static void PNG_write_data(png_struct_def* png, unsigned char* data, size_t length);

    IImageOutputStream* output = nullptr;
    double quality = PNG_DEFAULT_QUALITY;
    std::string comment;
};

class CRVRESOURCE_API PNGProvider : public IImageWriterProvider, public IImageReaderProvider {
public:
    // Registers itself with ImageIO.
    PNGProvider();
    const char* get_format_name() const override { return "PNG"; }
    std::list<std::string> get_extensions() override { return {"PNG", "png"}; }
    std::list<std::string> get_mime_types() override { return {"image/x-png", "image/png"}; }
    bool can_read(const unsigned char* data, unsigned int size) const override;
    IImageReader* create_reader() const override;
    IImageWriter* create_writer() const override;

    VIZI_LOG_DECLARE(PNGProvider)
};

} // namespace Vudaviz
