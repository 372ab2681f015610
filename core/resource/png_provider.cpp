#include "picture_files.h"

#include <crvresource/png_provider.h>

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace Vudaviz {

namespace {

// A write structure and its info structure, freed together.
struct PngWriteHandles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngWriteHandles() = default;
    PngWriteHandles(const PngWriteHandles&) = delete;
    PngWriteHandles& operator=(const PngWriteHandles&) = delete;
    ~PngWriteHandles() {
        if (png != nullptr) {
            png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        }
    }
};

} // namespace

VIZI_LOG_DEFINE(PNGProvider, "Vudaviz.Core.Resource.PNGProvider")

const double PNGWriter::PNG_DEFAULT_QUALITY = 0.75;

namespace {

LoggingCategory& log() {
    return vizi_log_category(PNGProvider::PNGProvider__vizi_log,
                             PNGProvider::PNGProvider__vizi_log_category_name);
}

png_structp as_png(void* p) {
    return static_cast<png_structp>(p);
}
png_infop as_info(void* p) {
    return static_cast<png_infop>(p);
}

// Bytes a pixel of a format the reader delivers or the writer takes; 0 for other formats.
unsigned bytes_per_pixel(ColorFormat format) {
    switch (format) {
    case FORMAT_GRAYSCALE:
        return 1;
    case FORMAT_GRAYSCALE_16:
        return 2;
    case FORMAT_RGB24:
        return 3;
    case FORMAT_RGB32:
        return 4;
    default:
        return 0;
    }
}

// The largest chunk the reader takes into memory: the chunks it reads (header, palette,
// transparency) are far smaller, and the picture data are read piece by piece.
constexpr png_alloc_size_t CHUNK_MALLOC_MAX = 1 << 16;

// The stream does its own buffering; there is nothing to flush.
void no_flush(png_structp) {}

bool parse_quality(const char* value, double* quality) {
    float q = 0.0f;
    if (std::sscanf(value, "%f", &q) != 1 || !(q >= 0.0f && q <= 1.0f)) {
        return false;
    }
    *quality = q;
    return true;
}

} // namespace

// Provider.

PNGProvider::PNGProvider() {
    ImageIO::register_reader_provider(this);
    ImageIO::register_writer_provider(this);
}

bool PNGProvider::can_read(const unsigned char* data, unsigned int size) const {
    return data != nullptr && png_sig_cmp(data, 0, size) == 0;
}

IImageReader* PNGProvider::create_reader() const {
    return new (std::nothrow) PNGReader;
}

IImageWriter* PNGProvider::create_writer() const {
    return new (std::nothrow) PNGWriter;
}

// Reader.

PNGReader::PNGReader(const PNGReader& other)
    : IImageReader(other), width(other.width), height(other.height),
      color_format(other.color_format), bit_depth(other.bit_depth), comment(other.comment) {}

PNGReader& PNGReader::operator=(const PNGReader& other) {
    if (this != &other) {
        destroy();
        input = nullptr;
        width = other.width;
        height = other.height;
        color_format = other.color_format;
        bit_depth = other.bit_depth;
        comment = other.comment;
    }
    return *this;
}

PNGReader::~PNGReader() {
    destroy();
}

void PNGReader::destroy() {
    if (png_ptr != nullptr) {
        png_structp png = as_png(png_ptr);
        png_infop info = as_info(info_ptr);
        png_infop end = as_info(end_info);
        png_destroy_read_struct(&png, info ? &info : nullptr, end ? &end : nullptr);
    }
    png_ptr = info_ptr = end_info = nullptr;
}

void* PNGReader::get_meta_data(const char* key) {
    if (key != nullptr && std::strcmp(key, "comment") == 0) {
        return comment.data();
    }
    return nullptr;
}

void PNGReader::PNG_read_data(png_struct_def* png, unsigned char* data, size_t length) {
    IImageInputStream* stream = static_cast<IImageInputStream*>(png_get_io_ptr(png));
    unsigned int count = 0;
    if (stream == nullptr || length > UINT32_MAX ||
        stream->read(data, static_cast<unsigned int>(length), &count) != RESULT_SUCCESS ||
        count < length) {
        png_error(png, "Read error");
    }
}

unsigned long PNGReader::set_input(IImageInputStream* stream) {
    if (stream == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    input = stream;
    destroy();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        log().warn("Failed to create PNG read structure.");
        return RESULT_SYSTEM_ERROR;
    }
    png_ptr = png;
    png_set_read_fn(png, stream, PNG_read_data);
    // Sizes in the file are believed only up to the picture limit. Ancillary chunks (text,
    // colour profiles, ...) are never used and are skipped unread, so a length field that lies
    // costs no memory: libpng only warns about an oversized chunk and would still allocate it.
    png_set_user_limits(png, png_uint_32(MAX_PICTURE_SIDE), png_uint_32(MAX_PICTURE_SIDE));
    png_set_chunk_malloc_max(png, CHUNK_MALLOC_MAX);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        log().warn("Failed to create PNG info structure.");
        destroy();
        return RESULT_FAILURE;
    }
    info_ptr = info;
    return read_header();
}

unsigned long PNGReader::read_header() {
    if (png_ptr == nullptr || info_ptr == nullptr || input == nullptr ||
        png_get_io_ptr(as_png(png_ptr)) != input) {
        return RESULT_FAILURE;
    }
    png_structp png = as_png(png_ptr);
    png_infop info = as_info(info_ptr);
    if (setjmp(png_jmpbuf(png))) {
        log().warn("Failed to read PNG data.");
        destroy();
        return RESULT_FAILURE;
    }
    png_read_info(png, info);
    png_uint_32 w = 0;
    png_uint_32 h = 0;
    int depth = 0;
    int color_type = 0;
    int interlace = 0;
    int compression = 0;
    int filter = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &color_type, &interlace, &compression, &filter);
    width = int(w);
    height = int(h);
    bit_depth = depth;
    if (depth == 16 && color_type != PNG_COLOR_TYPE_GRAY) {
        png_set_strip_16(png);
    }
    if (color_type == PNG_COLOR_TYPE_GRAY) {
        if (depth == 8) {
            color_format = FORMAT_GRAYSCALE;
        } else if (depth == 16) {
            color_format = FORMAT_GRAYSCALE_16;
        } else {
            // Passes here and is refused by read, which has no layout for it.
            log().warn("Unrecognized bpp value %d.", depth);
        }
    } else if (color_type == PNG_COLOR_TYPE_RGB || color_type == PNG_COLOR_TYPE_RGB_ALPHA) {
        color_format = FORMAT_RGB24;
    } else {
        log().warn("Unable to interpret PNG color space.");
        return RESULT_FAILURE;
    }
    if (!picture_size_allowed(width, height, color_format, log(), "The PNG")) {
        color_format = FORMAT_UNSPECIFIED;
        destroy();
        return RESULT_FAILURE;
    }
    return RESULT_SUCCESS;
}

namespace {

// Reads the rows; libpng errors leave through the jump buffer set by the caller.
bool read_rows(png_structp png, png_infop info, ColorFormat format, png_bytepp rows,
               size_t row_bytes) {
    if (format == FORMAT_RGB24) {
        png_set_strip_alpha(png);
    }
    if (format == FORMAT_GRAYSCALE_16) {
        // FORMAT_GRAYSCALE_16 holds its samples least significant byte first.
        png_set_swap(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The transformations must give exactly the rows the buffer was laid out for.
    if (png_get_rowbytes(png, info) != row_bytes) {
        return false;
    }
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

} // namespace

unsigned long PNGReader::read(unsigned char* buffer, unsigned int size, unsigned int* bytes_read) {
    if (info_ptr == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    if (bytes_read == nullptr) {
        log().warn("Must provide address to write number of bytes read to.");
        return RESULT_PRECONDITION_ERROR;
    }
    *bytes_read = 0;
    if (input == nullptr || png_ptr == nullptr || png_get_io_ptr(as_png(png_ptr)) == nullptr) {
        log().warn("Input not initialized.");
        return RESULT_PRECONDITION_ERROR;
    }
    const unsigned bpp = color_format == FORMAT_RGB32 ? 0 : bytes_per_pixel(color_format);
    if (bpp == 0 || buffer == nullptr || width <= 0 || height <= 0) {
        return RESULT_PRECONDITION_ERROR;
    }
    const size_t row_bytes = size_t(width) * bpp;
    const uint64_t needed = uint64_t(row_bytes) * uint64_t(height);
    if (needed > size) {
        return RESULT_PRECONDITION_ERROR;
    }
    std::unique_ptr<png_bytep[]> rows(new (std::nothrow) png_bytep[size_t(height)]);
    if (!rows) {
        return RESULT_OUT_OF_MEMORY;
    }
    for (int i = 0; i < height; ++i) {
        rows[i] = buffer + size_t(i) * row_bytes;
    }
    png_structp png = as_png(png_ptr);
    png_infop info = as_info(info_ptr);
    if (setjmp(png_jmpbuf(png))) {
        log().warn("Failed to read PNG data.");
        destroy();
        return RESULT_FAILURE;
    }
    const bool laid_out = read_rows(png, info, color_format, rows.get(), row_bytes);
    destroy();
    if (!laid_out) {
        log().warn("Failed to read PNG data.");
        return RESULT_FAILURE;
    }
    *bytes_read = static_cast<unsigned int>(needed);
    return RESULT_SUCCESS;
}

// Writer.

unsigned long PNGWriter::set_output(IImageOutputStream* stream) {
    if (stream == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    output = stream;
    return RESULT_SUCCESS;
}

unsigned long PNGWriter::set_option(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) {
        return RESULT_FAILURE;
    }
    if (std::strcmp(name, "quality") == 0) {
        return parse_quality(value, &quality) ? RESULT_SUCCESS : RESULT_FAILURE;
    }
    if (std::strcmp(name, "comment") == 0) {
        if (value[0] == '\0') {
            return RESULT_FAILURE;
        }
        comment = value;
        return RESULT_SUCCESS;
    }
    return RESULT_FAILURE;
}

void PNGWriter::PNG_write_data(png_struct_def* png, unsigned char* data, size_t length) {
    IImageOutputStream* stream = static_cast<IImageOutputStream*>(png_get_io_ptr(png));
    if (stream == nullptr || length > UINT32_MAX ||
        stream->write(data, static_cast<unsigned int>(length)) != RESULT_SUCCESS) {
        png_error(png, "Write error");
    }
}

namespace {

// Writes header and rows; libpng errors leave through the jump buffer set by the caller.
void write_rows(png_structp png, png_infop info, int width, int height, ColorFormat format,
                png_bytepp rows) {
    const bool grey = format == FORMAT_GRAYSCALE || format == FORMAT_GRAYSCALE_16;
    const int depth = format == FORMAT_GRAYSCALE_16 ? 16 : 8;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth,
                 grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Every row "up" filtered and deflated at the fastest level: a sixth of libpng's default time
    // (which tries all five filters on each row and deflates at level 6) for files about a fifth
    // larger on camera pictures. Any reader decodes every filter and level.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    if (format == FORMAT_RGB32) {
        // The fourth byte of each pixel is not written.
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    if (depth == 16) {
        png_set_swap(png);
    }
    png_write_image(png, rows);
    png_write_end(png, info);
}

} // namespace

unsigned long PNGWriter::write(int width, int height, ColorFormat format, const unsigned char* data,
                               unsigned int size, unsigned int* bytes_written) {
    const unsigned bpp = bytes_per_pixel(format);
    if (bpp == 0) {
        log().warn("No non rgb/grayscale support yet. dyin'");
        return RESULT_FAILURE;
    }
    const uint32_t needed = calculate_format_buffer_size(width > 0 ? unsigned(width) : 0,
                                                         height > 0 ? unsigned(height) : 0, format);
    if (width <= 0 || height <= 0 || data == nullptr || needed == 0 || size < needed ||
        png_uint_32(width) > PNG_UINT_31_MAX || png_uint_32(height) > PNG_UINT_31_MAX) {
        log().warn("Cannot write a %d x %d picture from %u bytes.", width, height, size);
        return RESULT_INVALID_ARGUMENT;
    }
    if (output == nullptr) {
        return RESULT_FAILURE;
    }
    std::unique_ptr<png_bytep[]> rows(new (std::nothrow) png_bytep[size_t(height)]);
    if (!rows) {
        return RESULT_OUT_OF_MEMORY;
    }
    for (int i = 0; i < height; ++i) {
        rows[i] = const_cast<png_bytep>(data + size_t(i) * size_t(width) * bpp);
    }
    // Made before the jump point and not changed after it, so a libpng error that jumps back
    // here still frees both through the destructor.
    PngWriteHandles handles;
    handles.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (handles.png == nullptr) {
        return RESULT_FAILURE;
    }
    png_set_write_fn(handles.png, output, PNG_write_data, no_flush);
    handles.info = png_create_info_struct(handles.png);
    if (handles.info == nullptr) {
        return RESULT_FAILURE;
    }
    if (setjmp(png_jmpbuf(handles.png))) {
        return RESULT_FAILURE;
    }
    write_rows(handles.png, handles.info, width, height, format, rows.get());
    if (bytes_written != nullptr) {
        *bytes_written = output->get_total_num_bytes_written();
    }
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
