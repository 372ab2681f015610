#pragma once

#include <crvresource/image_io.h>

#include <memory>

namespace Vudaviz {

// JPEG files over the JPEG library. The library's state lives behind a pointer of each object, so
// its headers stay out of ours and a copy gets state of its own.
class CRVRESOURCE_API JPEGReader : public IImageReader {
public:
    JPEGReader();
    // A fresh decoder with the other's comment; the input is not taken over.
    JPEGReader(const JPEGReader& other);
    JPEGReader& operator=(const JPEGReader& other);
    ~JPEGReader() override;

    unsigned long set_input(IImageInputStream* stream) override;
    int get_width() override { return width; }
    int get_height() override { return height; }
    ColorFormat get_color_format() override { return color_format; }
    // "comment": the text of the file's last comment segment, or null.
    void* get_meta_data(const char* key) override;
    // Takes ownership of text (a new[] array).
    void set_comment(char* text);
    // *bytes_read (when given) receives the bytes of the rows decoded.
    unsigned long read(unsigned char* buffer, unsigned int size, unsigned int* bytes_read) override;

    struct State;

protected:
    unsigned long read_header();

    IImageInputStream* input = nullptr;
    int width = 0;
    int height = 0;
    int num_components = 0;
    ColorFormat color_format = FORMAT_UNSPECIFIED;
    char* comment = nullptr;
    std::unique_ptr<State> state;
};

class CRVRESOURCE_API JPEGWriter : public IImageWriter {
public:
    static const double JPEG_DEFAULT_QUALITY;

    JPEGWriter();
    // A fresh encoder with the other's quality and comment; the output is not taken over.
    JPEGWriter(const JPEGWriter& other);
    JPEGWriter& operator=(const JPEGWriter& other);
    ~JPEGWriter() override;

    unsigned long set_output(IImageOutputStream* stream) override;
    // "quality" (0.0 to 1.0) and "comment" (not empty).
    unsigned long set_option(const char* name, const char* value) override;
    unsigned long write(int width, int height, ColorFormat format, const unsigned char* data,
                        unsigned int size, unsigned int* bytes_written) override;

    double get_quality() const { return quality; }

    struct State;

protected:
    IImageOutputStream* output = nullptr;
    double quality = JPEG_DEFAULT_QUALITY;
    char* comment = nullptr;
    std::unique_ptr<State> state;
};

class CRVRESOURCE_API JPEGProvider : public IImageWriterProvider, public IImageReaderProvider {
public:
    // Registers itself with ImageIO.
    JPEGProvider();
    const char* get_format_name() const override { return "JPEG"; }
    std::list<std::string> get_extensions() override { return {"JPG", "jpg"}; }
    std::list<std::string> get_mime_types() override {
        return {"image/x-jpg", "image/jpg", "image/x-jpeg", "image/jpeg"};
    }
    // The start-of-image marker followed by any marker, so Exif files are recognised too.
    bool can_read(const unsigned char* data, unsigned int size) const override;
    IImageReader* create_reader() const override;
    IImageWriter* create_writer() const override;

    VIZI_LOG_DECLARE(JPEGProvider)
};

} // namespace Vudaviz
