#pragma once

#include <crvresource/image_io.h>

#include <cstdint>

namespace Vudaviz {

// The file header of a bitmap file (14 bytes, least significant byte first).
class CRVRESOURCE_API BitmapHeader {
public:
    unsigned long read_header(IImageInputStream* s);

    unsigned char type[2] = {0, 0};
    uint32_t file_size = 0;
    uint16_t reserved1 = 0;
    uint16_t reserved2 = 0;
    uint32_t data_offset = 54;
};

// The information header; 40 bytes are decoded, a longer one is skipped by the reader.
class CRVRESOURCE_API BitmapInfoHeader {
public:
    unsigned long read_info_header(IImageInputStream* s);

    uint32_t header_size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bit_count = 0;
    uint32_t compression = 0;
    uint32_t image_size = 0;
    int32_t x_pixels_per_meter = 5706;
    int32_t y_pixels_per_meter = 5706;
    uint32_t colors_used = 0;
    uint32_t colors_important = 0;
};

// Blue, green, red as in the file.
struct CRVRESOURCE_API BitmapColorEntry {
    unsigned char bytes[3] = {0, 0, 0};
};

class CRVRESOURCE_API BitmapColorTable {
public:
    BitmapColorTable() = default;
    BitmapColorTable(const BitmapColorTable& other);
    BitmapColorTable& operator=(const BitmapColorTable& other);
    ~BitmapColorTable();

    // Stores n and, for n > 0, replaces the entries by 3n undefined bytes.
    void set_num_colors(int n);

    int num_colors = 0;
    unsigned char* entries = nullptr;
};

class CRVRESOURCE_API Bitmap {
public:
    static const int B_PIXEL;
    static const int G_PIXEL;
    static const int R_PIXEL;

    // Reads `entries` colour entries of four bytes (blue, green, red, unused).
    unsigned long read_color_table(IImageInputStream* s, uint32_t entries);
    // Reads the pixel rows (bottom row first in the file unless the height is negative) into
    // buffer as RGB24, top row first; *count receives the bytes stored.
    unsigned long read_data_block(IImageInputStream* s, unsigned char* buffer, unsigned int size,
                                  unsigned int* count);

    BitmapHeader header;
    BitmapInfoHeader info;
    BitmapColorTable color_table;
};

// Uncompressed 24-bit files, and 8-bit files with a colour table; delivers FORMAT_RGB24.
class CRVRESOURCE_API BitmapReader : public IImageReader {
public:
    BitmapReader() = default;
    unsigned long set_input(IImageInputStream* stream) override;
    int get_width() override { return width; }
    int get_height() override { return height; }
    ColorFormat get_color_format() override { return color_format; }
    // bytes_read is required; size must be exactly 3 x width x height.
    unsigned long read(unsigned char* buffer, unsigned int size, unsigned int* bytes_read) override;

protected:
    // Reads both headers, the colour table and whatever lies before the pixel data.
    unsigned long read_header();
    unsigned long read_color_table() { return RESULT_SUCCESS; }
    unsigned long read_image_info() { return RESULT_SUCCESS; }

    IImageInputStream* input = nullptr;
    Bitmap bitmap;
    int width = 0;
    int height = 0;
    ColorFormat color_format = FORMAT_UNSPECIFIED;
};

// Writes 24-bit files, or 8-bit grey files when the quality is 0.05 or less.
class CRVRESOURCE_API BitmapWriter : public IImageWriter {
public:
    BitmapWriter() = default;
    unsigned long set_output(IImageOutputStream* stream) override;
    // Only "quality=<number>" is understood.
    unsigned long set_options(const char* text) override;
    unsigned long write(int width, int height, ColorFormat format, const unsigned char* data,
                        unsigned int size, unsigned int* bytes_written) override;

    int get_bits_per_pixel() const { return bits_per_pixel; }

protected:
    int bits_per_pixel = 24;
    IImageOutputStream* output = nullptr;
};

class CRVRESOURCE_API BitmapProvider : public IImageWriterProvider, public IImageReaderProvider {
public:
    // Registers itself with ImageIO.
    BitmapProvider();
    const char* get_format_name() const override { return "BMP"; }
    std::list<std::string> get_extensions() override { return {"BMP", "bmp"}; }
    std::list<std::string> get_mime_types() override { return {"image/x-bmp", "image/bmp"}; }
    bool can_read(const unsigned char* data, unsigned int size) const override;
    IImageReader* create_reader() const override;
    IImageWriter* create_writer() const override;

    VIZI_LOG_DECLARE(BitmapProvider)
};

} // namespace Vudaviz
