#include "picture_files.h"

#include <crvresource/colorspace.h>
#include <crvresource/jpeg_provider.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

// The JPEG library's header needs the standard definitions before it.
#include <jerror.h>
#include <jpeglib.h>

namespace Vudaviz {

VIZI_LOG_DEFINE(JPEGProvider, "Vudaviz.Core.Resource.JPEGProvider")

const double JPEGWriter::JPEG_DEFAULT_QUALITY = 0.75;

namespace {

LoggingCategory& log() {
    return vizi_log_category(JPEGProvider::JPEGProvider__vizi_log,
                             JPEGProvider::JPEGProvider__vizi_log_category_name);
}

constexpr size_t STREAM_BUFFER_SIZE = 4096;

// The error manager comes first so that the error exit finds the jump buffer from cinfo->err.
struct ErrorJump {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

[[noreturn]] void error_exit(j_common_ptr cinfo) {
    ErrorJump* error = reinterpret_cast<ErrorJump*>(cinfo->err);
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(error->jump, 1);
}

// Points cinfo at the jumping error manager and creates the codec object through create, which
// can itself fail through the error exit; false then.
template <class Info, class Create>
bool create_guarded(ErrorJump* error, Info* cinfo, Create create) {
    jpeg_std_error(&error->manager);
    error->manager.error_exit = error_exit;
    if (setjmp(error->jump)) {
        return false;
    }
    cinfo->err = &error->manager;
    create(cinfo);
    return true;
}

struct StreamSource {
    jpeg_source_mgr pub;
    IImageInputStream* stream;
    JOCTET* buffer;
    bool start_of_file;
};

struct StreamDestination {
    jpeg_destination_mgr pub;
    IImageOutputStream* stream;
    JOCTET* buffer;
};

void init_source(j_decompress_ptr cinfo) {
    reinterpret_cast<StreamSource*>(cinfo->src)->start_of_file = true;
}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
    StreamSource* src = reinterpret_cast<StreamSource*>(cinfo->src);
    unsigned int count = 0;
    src->stream->read(src->buffer, STREAM_BUFFER_SIZE, &count);
    if (count == 0) {
        if (src->start_of_file) {
            log().warn("Error while attempting to read JPEG from stream.");
            return FALSE;
        }
        // A file cut short: the library fills in the rest of the picture.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        count = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = count;
    src->start_of_file = false;
    return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long n) {
    if (n <= 0) {
        return;
    }
    jpeg_source_mgr* src = cinfo->src;
    while (size_t(n) > src->bytes_in_buffer) {
        n -= long(src->bytes_in_buffer);
        if (!src->fill_input_buffer(cinfo)) {
            ERREXIT(cinfo, JERR_CANT_SUSPEND);
        }
    }
    src->next_input_byte += n;
    src->bytes_in_buffer -= size_t(n);
}

void term_source(j_decompress_ptr) {}

void init_destination(j_compress_ptr cinfo) {
    StreamDestination* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
    dest->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(j_common_ptr(cinfo), JPOOL_IMAGE, STREAM_BUFFER_SIZE));
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = STREAM_BUFFER_SIZE;
}

boolean empty_output_buffer(j_compress_ptr cinfo) {
    StreamDestination* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
    if (dest->stream->write(dest->buffer, STREAM_BUFFER_SIZE) != RESULT_SUCCESS) {
        log().warn("Error while attempting to write JPEG to stream.");
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = STREAM_BUFFER_SIZE;
    return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
    StreamDestination* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
    const size_t left = STREAM_BUFFER_SIZE - dest->pub.free_in_buffer;
    if (left > 0 &&
        dest->stream->write(dest->buffer, static_cast<unsigned int>(left)) != RESULT_SUCCESS) {
        log().warn("Error while attempting to write JPEG to stream (terminal).");
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

char* copy_text(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const size_t n = std::strlen(text) + 1;
    char* copy = new (std::nothrow) char[n];
    if (copy != nullptr) {
        std::memcpy(copy, text, n);
    }
    return copy;
}

} // namespace

// Reader.

struct JPEGReader::State {
    ErrorJump error;
    jpeg_decompress_struct cinfo;
};

namespace {

unsigned char next_byte(j_decompress_ptr cinfo) {
    jpeg_source_mgr* src = cinfo->src;
    if (src->bytes_in_buffer == 0 && !src->fill_input_buffer(cinfo)) {
        ERREXIT(cinfo, JERR_CANT_SUSPEND);
    }
    --src->bytes_in_buffer;
    return *src->next_input_byte++;
}

} // namespace

// Handles each COM segment: the last one of a file wins. The text is gathered in the library's
// picture pool, which an error exit midway also releases.
static boolean read_comment(j_decompress_ptr cinfo) {
    JPEGReader* reader = static_cast<JPEGReader*>(cinfo->client_data);
    unsigned length = unsigned(next_byte(cinfo)) << 8;
    length |= next_byte(cinfo);
    const unsigned text_length = length >= 2 ? length - 2 : 0;
    char* text = static_cast<char*>(
        (*cinfo->mem->alloc_large)(j_common_ptr(cinfo), JPOOL_IMAGE, text_length + 1));
    for (unsigned i = 0; i < text_length; ++i) {
        text[i] = char(next_byte(cinfo));
    }
    text[text_length] = '\0';
    reader->set_comment(copy_text(text));
    return TRUE;
}

JPEGReader::JPEGReader() : state(new (std::nothrow) State) {
    if (!state) {
        return;
    }
    if (!create_guarded(&state->error, &state->cinfo, [](j_decompress_ptr cinfo) {
            jpeg_CreateDecompress(cinfo, 62, sizeof(jpeg_decompress_struct));
            jpeg_set_marker_processor(cinfo, JPEG_COM, read_comment);
        })) {
        state.reset();
    }
}

JPEGReader::JPEGReader(const JPEGReader& other) : JPEGReader() {
    set_comment(copy_text(other.comment));
}

JPEGReader& JPEGReader::operator=(const JPEGReader& other) {
    if (this != &other) {
        set_comment(copy_text(other.comment));
    }
    return *this;
}

JPEGReader::~JPEGReader() {
    if (state) {
        jpeg_destroy_decompress(&state->cinfo);
    }
    delete[] comment;
}

void JPEGReader::set_comment(char* text) {
    if (text != comment) {
        delete[] comment;
        comment = text;
    }
}

void* JPEGReader::get_meta_data(const char* key) {
    if (key != nullptr && std::strcmp(key, "comment") == 0) {
        return comment;
    }
    return nullptr;
}

unsigned long JPEGReader::set_input(IImageInputStream* stream) {
    if (stream == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    if (!state) {
        return RESULT_OUT_OF_MEMORY;
    }
    input = stream;
    j_decompress_ptr cinfo = &state->cinfo;
    if (setjmp(state->error.jump)) {
        return RESULT_FAILURE;
    }
    if (cinfo->src == nullptr) {
        StreamSource* src = static_cast<StreamSource*>(
            (*cinfo->mem->alloc_small)(j_common_ptr(cinfo), JPOOL_PERMANENT, sizeof(StreamSource)));
        src->buffer = static_cast<JOCTET*>(
            (*cinfo->mem->alloc_small)(j_common_ptr(cinfo), JPOOL_PERMANENT, STREAM_BUFFER_SIZE));
        src->pub.init_source = init_source;
        src->pub.fill_input_buffer = fill_input_buffer;
        src->pub.skip_input_data = skip_input_data;
        src->pub.resync_to_restart = jpeg_resync_to_restart;
        src->pub.term_source = term_source;
        cinfo->src = &src->pub;
    }
    StreamSource* src = reinterpret_cast<StreamSource*>(cinfo->src);
    src->stream = stream;
    src->pub.next_input_byte = nullptr;
    src->pub.bytes_in_buffer = 0;
    return read_header();
}

unsigned long JPEGReader::read_header() {
    if (input == nullptr || !state) {
        return RESULT_FAILURE;
    }
    if (setjmp(state->error.jump)) {
        jpeg_abort_decompress(&state->cinfo);
        return RESULT_FAILURE;
    }
    state->cinfo.client_data = this;
    jpeg_read_header(&state->cinfo, TRUE);
    width = int(state->cinfo.image_width);
    height = int(state->cinfo.image_height);
    num_components = state->cinfo.num_components;
    if (num_components == 1) {
        color_format = FORMAT_GRAYSCALE;
    } else if (num_components == 3) {
        color_format = FORMAT_RGB24;
    } else {
        log().warn("Unable to interpret JPEG color space.");
        return RESULT_FAILURE;
    }
    // Refused before the library takes memory for the picture's rows and coefficients.
    if (!picture_size_allowed(width, height, color_format, log(), "The JPEG")) {
        color_format = FORMAT_UNSPECIFIED;
        jpeg_abort_decompress(&state->cinfo);
        return RESULT_FAILURE;
    }
    return RESULT_SUCCESS;
}

namespace {

// Decodes the rows; errors leave through the jump buffer set by the caller.
unsigned long decode_rows(j_decompress_ptr cinfo, int width, int components, unsigned char* buffer,
                          unsigned int size, unsigned int* bytes_read) {
    jpeg_start_decompress(cinfo);
    const size_t stride = size_t(cinfo->output_width) * size_t(cinfo->output_components);
    if (stride != size_t(width) * size_t(components)) {
        log().warn("JPEG width and # of components was reported in header to be %d and %d, but "
                   "now it seems to be %d and %d.  Aborting read.",
                   width, components, int(cinfo->output_width), int(cinfo->output_components));
        jpeg_abort_decompress(cinfo);
        return RESULT_FAILURE;
    }
    size_t done = 0;
    while (cinfo->output_scanline < cinfo->output_height && stride != 0 && done + stride <= size) {
        JSAMPROW row = buffer + done;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
            jpeg_abort_decompress(cinfo);
            return RESULT_FAILURE;
        }
        done += stride;
    }
    jpeg_finish_decompress(cinfo);
    if (bytes_read != nullptr) {
        *bytes_read = static_cast<unsigned int>(done);
    }
    return RESULT_SUCCESS;
}

} // namespace

unsigned long JPEGReader::read(unsigned char* buffer, unsigned int size, unsigned int* bytes_read) {
    if (!state || input == nullptr || buffer == nullptr || color_format == FORMAT_UNSPECIFIED) {
        return RESULT_FAILURE;
    }
    if (setjmp(state->error.jump)) {
        jpeg_abort_decompress(&state->cinfo);
        return RESULT_FAILURE;
    }
    return decode_rows(&state->cinfo, width, num_components, buffer, size, bytes_read);
}

// Writer.

struct JPEGWriter::State {
    ErrorJump error;
    jpeg_compress_struct cinfo;
};

JPEGWriter::JPEGWriter() : state(new (std::nothrow) State) {
    if (!state) {
        return;
    }
    if (!create_guarded(&state->error, &state->cinfo, [](j_compress_ptr cinfo) {
            jpeg_CreateCompress(cinfo, 62, sizeof(jpeg_compress_struct));
        })) {
        state.reset();
    }
}

JPEGWriter::JPEGWriter(const JPEGWriter& other) : JPEGWriter() {
    quality = other.quality;
    comment = copy_text(other.comment);
}

JPEGWriter& JPEGWriter::operator=(const JPEGWriter& other) {
    if (this != &other) {
        quality = other.quality;
        char* copy = copy_text(other.comment);
        delete[] comment;
        comment = copy;
    }
    return *this;
}

JPEGWriter::~JPEGWriter() {
    if (state) {
        jpeg_destroy_compress(&state->cinfo);
    }
    delete[] comment;
}

unsigned long JPEGWriter::set_output(IImageOutputStream* stream) {
    if (stream == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    if (!state) {
        return RESULT_OUT_OF_MEMORY;
    }
    j_compress_ptr cinfo = &state->cinfo;
    if (setjmp(state->error.jump)) {
        return RESULT_FAILURE;
    }
    if (cinfo->dest == nullptr) {
        StreamDestination* dest = static_cast<StreamDestination*>((*cinfo->mem->alloc_small)(
            j_common_ptr(cinfo), JPOOL_PERMANENT, sizeof(StreamDestination)));
        dest->pub.init_destination = init_destination;
        dest->pub.empty_output_buffer = empty_output_buffer;
        dest->pub.term_destination = term_destination;
        dest->buffer = nullptr;
        cinfo->dest = &dest->pub;
    }
    reinterpret_cast<StreamDestination*>(cinfo->dest)->stream = stream;
    output = stream;
    return RESULT_SUCCESS;
}

unsigned long JPEGWriter::set_option(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) {
        return RESULT_FAILURE;
    }
    if (std::strcmp(name, "quality") == 0) {
        float q = 0.0f;
        if (std::sscanf(value, "%f", &q) != 1 || !(q >= 0.0f && q <= 1.0f)) {
            return RESULT_FAILURE;
        }
        quality = q;
        return RESULT_SUCCESS;
    }
    if (std::strcmp(name, "comment") == 0) {
        if (value[0] == '\0') {
            return RESULT_FAILURE;
        }
        char* copy = copy_text(value);
        if (copy == nullptr) {
            return RESULT_OUT_OF_MEMORY;
        }
        delete[] comment;
        comment = copy;
        return RESULT_SUCCESS;
    }
    return RESULT_FAILURE;
}

namespace {

// Encodes the rows; errors leave through the jump buffer set by the caller.
void encode_rows(j_compress_ptr cinfo, const unsigned char* pixels, int width, int height,
                 int components, J_COLOR_SPACE space, int quality, const char* comment) {
    cinfo->image_width = JDIMENSION(width);
    cinfo->image_height = JDIMENSION(height);
    cinfo->input_components = components;
    cinfo->in_color_space = space;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    if (comment != nullptr) {
        jpeg_write_marker(cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(comment),
                          unsigned(std::strlen(comment)));
    }
    const size_t stride = size_t(width) * size_t(components);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + cinfo->next_scanline * stride);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
}

// encode_rows with the error exit caught; false when the library gave up.
bool encode_guarded(ErrorJump* error, j_compress_ptr cinfo, const unsigned char* pixels, int width,
                    int height, int components, J_COLOR_SPACE space, int quality,
                    const char* comment) {
    if (setjmp(error->jump)) {
        jpeg_abort_compress(cinfo);
        return false;
    }
    encode_rows(cinfo, pixels, width, height, components, space, quality, comment);
    return true;
}

} // namespace

unsigned long JPEGWriter::write(int width, int height, ColorFormat format,
                                const unsigned char* data, unsigned int size,
                                unsigned int* bytes_written) {
    if (!state || output == nullptr) {
        return RESULT_FAILURE;
    }
    const uint32_t needed = calculate_format_buffer_size(width > 0 ? unsigned(width) : 0,
                                                         height > 0 ? unsigned(height) : 0, format);
    if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION ||
        data == nullptr || needed == 0 || size < needed) {
        log().warn("Cannot write a %d x %d picture from %u bytes.", width, height, size);
        return RESULT_INVALID_ARGUMENT;
    }
    // Grey and RGB24 go to the library as they are; every other format, RGB32 included, is
    // converted to RGB24 first.
    std::unique_ptr<unsigned char[]> converted;
    const unsigned char* pixels = data;
    int components = 3;
    J_COLOR_SPACE space = JCS_RGB;
    if (format == FORMAT_GRAYSCALE) {
        components = 1;
        space = JCS_GRAYSCALE;
    } else if (format != FORMAT_RGB24) {
        converted.reset(new (
            std::nothrow) unsigned char[calculate_format_buffer_size(width, height, FORMAT_RGB24)]);
        if (!converted) {
            return RESULT_OUT_OF_MEMORY;
        }
        const unsigned long result = ColorspaceConverter::convert_buffer(
            width, height, format, data, FORMAT_RGB24, converted.get());
        if (result != RESULT_SUCCESS) {
            log().warn("Unable to convert color model for JPEG writing.");
            return result;
        }
        pixels = converted.get();
    }
    if (!encode_guarded(&state->error, &state->cinfo, pixels, width, height, components, space,
                        int(quality * 100), comment)) {
        return RESULT_FAILURE;
    }
    if (bytes_written != nullptr) {
        *bytes_written = output->get_total_num_bytes_written();
    }
    return RESULT_SUCCESS;
}

// Provider.

JPEGProvider::JPEGProvider() {
    ImageIO::register_reader_provider(this);
    ImageIO::register_writer_provider(this);
}

bool JPEGProvider::can_read(const unsigned char* data, unsigned int size) const {
    return data != nullptr && size >= 4 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF &&
           data[3] >= 0xC0 && data[3] != 0xFF;
}

IImageReader* JPEGProvider::create_reader() const {
    JPEGReader* reader = new (std::nothrow) JPEGReader;
    return reader;
}

IImageWriter* JPEGProvider::create_writer() const {
    return new (std::nothrow) JPEGWriter;
}

} // namespace Vudaviz
