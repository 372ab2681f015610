#pragma once

#include <crvbase/acquirable.h>
#include <crvbase/logging.h>
#include <crvbase/result_code.h>
#include <crvresource/color_format.h>

#include <cstdio>
#include <list>
#include <string>
#include <utility>

namespace Vudaviz {

class Image;

// Byte sources and sinks the readers and writers work on. Every operation returns a result code.
class CRVRESOURCE_API IImageInputStream {
public:
    virtual ~IImageInputStream() = default;
    virtual unsigned long read_byte(unsigned char* out) = 0;
    // *count receives the number of bytes delivered; a short count at the end is not an error.
    virtual unsigned long read(unsigned char* buffer, unsigned int size, unsigned int* count) = 0;
    virtual unsigned int get_total_num_bytes_read() const = 0;

protected:
    IImageInputStream() = default;
    IImageInputStream(const IImageInputStream&) = default;
    IImageInputStream& operator=(const IImageInputStream&) = default;
};

class CRVRESOURCE_API IImageOutputStream {
public:
    virtual ~IImageOutputStream() = default;
    virtual unsigned long write_byte(unsigned char b) = 0;
    virtual unsigned long write(const void* data, unsigned int size) = 0;
    virtual unsigned int get_total_num_bytes_written() const = 0;

protected:
    IImageOutputStream() = default;
    IImageOutputStream(const IImageOutputStream&) = default;
    IImageOutputStream& operator=(const IImageOutputStream&) = default;
};

// Reads from a block of memory it does not own.
class CRVRESOURCE_API ImageMemoryInputStream : public IImageInputStream {
public:
    ImageMemoryInputStream(const void* data, unsigned int size);
    unsigned long read_byte(unsigned char* out) override;
    unsigned long read(unsigned char* buffer, unsigned int size, unsigned int* count) override;
    unsigned int get_total_num_bytes_read() const override { return position; }
    // The next n bytes where they lie, the position moved past them; null, nothing moved, when
    // fewer are left. A reader turns them into its picture without copying them first.
    const unsigned char* take(unsigned int n);

private:
    const unsigned char* data;
    uint32_t size;
    uint32_t position;
};

// Writes into a block of memory it does not own; a write that does not fit writes nothing.
class CRVRESOURCE_API ImageMemoryOutputStream : public IImageOutputStream {
public:
    ImageMemoryOutputStream(void* data, unsigned int capacity);
    unsigned long write_byte(unsigned char b) override;
    unsigned long write(const void* data, unsigned int size) override;
    unsigned int get_total_num_bytes_written() const override { return position; }
    // Room for the next n bytes, counted as written; null, nothing counted, when they do not fit.
    // A writer fills it in place of building the bytes aside and writing them.
    unsigned char* claim(unsigned int n);

private:
    unsigned char* data;
    uint32_t capacity;
    uint32_t position;
};

// Over an open C file that the stream never opens, positions or closes.
class CRVRESOURCE_API ImageFileInputStream : public IImageInputStream {
public:
    explicit ImageFileInputStream(FILE* file);
    unsigned long read_byte(unsigned char* out) override;
    unsigned long read(unsigned char* buffer, unsigned int size, unsigned int* count) override;
    unsigned int get_total_num_bytes_read() const override { return count; }

private:
    FILE* file;
    uint32_t count;
};

class CRVRESOURCE_API ImageFileOutputStream : public IImageOutputStream {
public:
    explicit ImageFileOutputStream(FILE* file);
    unsigned long write_byte(unsigned char b) override;
    unsigned long write(const void* data, unsigned int size) override;
    unsigned int get_total_num_bytes_written() const override { return count; }

private:
    FILE* file;
    uint32_t count;
};

// Decodes one picture. Usable after a successful set_input; reads once.
class CRVRESOURCE_API IImageReader {
public:
    virtual ~IImageReader() = default;
    // Keeps the stream (not owned) and reads the header.
    virtual unsigned long set_input(IImageInputStream* stream) = 0;
    virtual int get_width() = 0;
    virtual int get_height() = 0;
    // The format of the data read delivers.
    virtual ColorFormat get_color_format() = 0;
    virtual void* get_meta_data(const char* key);
    // Fills buffer (size bytes) with the picture: rows top to bottom, no padding.
    virtual unsigned long read(unsigned char* buffer, unsigned int size,
                               unsigned int* bytes_read) = 0;

protected:
    IImageReader() = default;
    IImageReader(const IImageReader&) = default;
    IImageReader& operator=(const IImageReader&) = default;
};

// Encodes one picture. Usable after set_output. Options are "name=value" pairs joined by ';'.
class CRVRESOURCE_API IImageWriter {
public:
    static const char OPTION_DELIMITER;

    virtual ~IImageWriter() = default;
    virtual unsigned long set_output(IImageOutputStream* stream) = 0;
    // The base takes no option.
    virtual unsigned long set_option(const char* name, const char* value);
    // Applies every pair; the code of the last refusal, or success.
    virtual unsigned long set_options(const char* text);
    // size is the byte count of data; bytes_written may be null.
    virtual unsigned long write(int width, int height, ColorFormat format,
                                const unsigned char* data, unsigned int size,
                                unsigned int* bytes_written) = 0;

    VIZI_LOG_DECLARE(IImageWriter)

protected:
    IImageWriter() = default;
    IImageWriter(const IImageWriter&) = default;
    IImageWriter& operator=(const IImageWriter&) = default;
    virtual std::list<std::pair<std::string, std::string>> parse_options(const char* text);
};

class CRVRESOURCE_API IImageReaderProvider {
public:
    virtual ~IImageReaderProvider() = default;
    // The key of the format in both registries.
    virtual const char* get_format_name() const = 0;
    virtual std::list<std::string> get_extensions() = 0;
    virtual std::list<std::string> get_mime_types() = 0;
    // Whether the data begin like this format.
    virtual bool can_read(const unsigned char* data, unsigned int size) const = 0;
    // A new reader owned by the caller, or null.
    virtual IImageReader* create_reader() const = 0;

protected:
    IImageReaderProvider() = default;
    IImageReaderProvider(const IImageReaderProvider&) = default;
    IImageReaderProvider& operator=(const IImageReaderProvider&) = default;
};

class CRVRESOURCE_API IImageWriterProvider {
public:
    virtual ~IImageWriterProvider() = default;
    virtual const char* get_format_name() const = 0;
    virtual std::list<std::string> get_extensions() = 0;
    virtual std::list<std::string> get_mime_types() = 0;
    virtual IImageWriter* create_writer() const = 0;

protected:
    IImageWriterProvider() = default;
    IImageWriterProvider(const IImageWriterProvider&) = default;
    IImageWriterProvider& operator=(const IImageWriterProvider&) = default;
};

// The process-wide registries of reader and writer providers (BMP, JPEG, PNG and RAW are built
// in) and whole-picture reading and writing.
class CRVRESOURCE_API ImageIO {
public:
    static unsigned long register_reader_provider(IImageReaderProvider* p);
    static unsigned long register_writer_provider(IImageWriterProvider* p);

    // Exact, case-sensitive look-ups; null when none.
    static IImageReaderProvider* get_reader_provider_by_format_name(const char* name);
    static IImageWriterProvider* get_writer_provider_by_format_name(const char* name);
    static IImageReaderProvider* get_reader_provider_by_extension(const char* extension);
    static IImageWriterProvider* get_writer_provider_by_extension(const char* extension);
    static IImageReaderProvider* get_reader_provider_by_mime_type(const char* mime_type);
    static IImageWriterProvider* get_writer_provider_by_mime_type(const char* mime_type);
    // The first provider (by format name) that recognises the data; never creates the registry.
    static IImageReaderProvider* get_reader_provider_for_data(const unsigned char* data,
                                                              unsigned int size);

    static IImageReader* get_reader_by_format_name(const char* name);
    static IImageReader* get_reader_by_extension(const char* extension);
    static IImageReader* get_reader_by_mime_type(const char* mime_type);
    static IImageWriter* get_writer_by_format_name(const char* name);
    static IImageWriter* get_writer_by_extension(const char* extension);
    static IImageWriter* get_writer_by_mime_type(const char* mime_type);

    static std::list<std::string> get_reader_format_names();
    static std::list<std::string> get_writer_format_names();

    // Tried in order: format name, MIME type, the file name's extension, the first bytes. The
    // file is positioned at its start afterwards.
    static IImageReaderProvider* choose_reader_provider_for_file(const char* format_name,
                                                                 const char* mime_type,
                                                                 const char* file_name, FILE* file);
    static IImageReaderProvider* choose_reader_provider_for_memory(const char* format_name,
                                                                   const char* mime_type,
                                                                   const char* file_name,
                                                                   const unsigned char* data,
                                                                   unsigned int size);
    static IImageWriterProvider*
    choose_writer_provider(const char* format_name, const char* mime_type, const char* file_name);
    static IImageReader* choose_reader_for_file(const char* format_name, const char* mime_type,
                                                const char* file_name, FILE* file);
    static IImageReader* choose_reader_for_memory(const char* format_name, const char* mime_type,
                                                  const char* file_name, const unsigned char* data,
                                                  unsigned int size);
    static IImageWriter* choose_writer(const char* format_name, const char* mime_type,
                                       const char* file_name);

    // A new image owned by the caller (remove_ref), in `format` (0: the file's own). `type` is
    // tried as a format name and as a MIME type.
    static unsigned long read(const char* path, const char* type, ColorFormat format,
                              Image** image);
    static unsigned long read(const unsigned char* data, unsigned int size, const char* format_name,
                              ColorFormat format, unsigned int* bytes_read, Image** image);
    // A failed write leaves no file behind, and an existing file at path untouched.
    static unsigned long write(const Image& image, const char* format_name, const char* options,
                               const char* path);
    static unsigned long write(const Image& image, const char* format_name, const char* options,
                               unsigned char* buffer, unsigned int capacity,
                               unsigned int* bytes_written);

    VIZI_LOG_DECLARE(ImageIO)

protected:
    ImageIO() {}
    static unsigned long ensure_reader_registry();
    static unsigned long ensure_writer_registry();
    static unsigned long initialize_reader_registry();
    static unsigned long initialize_writer_registry();
};

} // namespace Vudaviz
