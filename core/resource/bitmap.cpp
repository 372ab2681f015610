#include "picture_files.h"

#include <crvresource/bitmap.h>
#include <crvresource/colorspace.h>
#include <immintrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace Vudaviz {

VIZI_LOG_DEFINE(BitmapProvider, "Vudaviz.Core.Resource.BitmapProvider")

const int Bitmap::B_PIXEL = 0;
const int Bitmap::G_PIXEL = 1;
const int Bitmap::R_PIXEL = 2;

namespace {

LoggingCategory& log() {
    return vizi_log_category(BitmapProvider::BitmapProvider__vizi_log,
                             BitmapProvider::BitmapProvider__vizi_log_category_name);
}

constexpr uint32_t FILE_HEADER_SIZE = 14;
constexpr uint32_t INFO_HEADER_SIZE = 40;
constexpr uint32_t HEADERS_SIZE = FILE_HEADER_SIZE + INFO_HEADER_SIZE;
constexpr uint32_t PIXELS_PER_METER = 4000;

uint32_t get_u32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t get_u16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

void put_u32(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void put_u16(unsigned char* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Bytes of one stored row: whole pixels padded to a multiple of 4; 0 when it does not fit.
uint32_t row_length(int64_t width, int bit_count) {
    const int64_t bytes = (width * bit_count / 8 + 3) / 4 * 4;
    return bytes > 0 && bytes <= int64_t(UINT32_MAX) ? uint32_t(bytes) : 0;
}

// Skips n bytes of a stream.
unsigned long skip(IImageInputStream* s, uint32_t n) {
    unsigned char scratch[256];
    while (n > 0) {
        const unsigned int want = n < sizeof scratch ? n : unsigned(sizeof scratch);
        unsigned int got = 0;
        const unsigned long result = s->read(scratch, want, &got);
        if (result != RESULT_SUCCESS) {
            return result;
        }
        if (got != want) {
            return RESULT_FAILURE;
        }
        n -= got;
    }
    return RESULT_SUCCESS;
}

} // namespace

// Structures.

unsigned long BitmapHeader::read_header(IImageInputStream* s) {
    if (s == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    unsigned char bytes[FILE_HEADER_SIZE];
    for (uint32_t i = 0; i < FILE_HEADER_SIZE; ++i) {
        const unsigned long result = s->read_byte(&bytes[i]);
        if (result != RESULT_SUCCESS) {
            if (i == 0) {
                log().warn("Magic byte 1, 'B', could not be read");
            } else if (i == 1) {
                log().warn("Magic byte 1, 'M', could not be read");
            }
            return result;
        }
    }
    type[0] = bytes[0];
    type[1] = bytes[1];
    file_size = get_u32(bytes + 2);
    reserved1 = get_u16(bytes + 6);
    reserved2 = get_u16(bytes + 8);
    data_offset = get_u32(bytes + 10);
    return RESULT_SUCCESS;
}

unsigned long BitmapInfoHeader::read_info_header(IImageInputStream* s) {
    if (s == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    unsigned char b[INFO_HEADER_SIZE];
    for (uint32_t i = 0; i < INFO_HEADER_SIZE; ++i) {
        const unsigned long result = s->read_byte(&b[i]);
        if (result != RESULT_SUCCESS) {
            log().warn("Failed to read byte %d of 40 in data info header.", int(i));
            return result;
        }
    }
    header_size = get_u32(b);
    width = int32_t(get_u32(b + 4));
    height = int32_t(get_u32(b + 8));
    planes = get_u16(b + 12);
    bit_count = get_u16(b + 14);
    compression = get_u32(b + 16);
    image_size = get_u32(b + 20);
    x_pixels_per_meter = int32_t(get_u32(b + 24));
    y_pixels_per_meter = int32_t(get_u32(b + 28));
    colors_used = get_u32(b + 32);
    colors_important = get_u32(b + 36);
    return RESULT_SUCCESS;
}

BitmapColorTable::BitmapColorTable(const BitmapColorTable& other) {
    *this = other;
}

BitmapColorTable& BitmapColorTable::operator=(const BitmapColorTable& other) {
    if (this == &other) {
        return *this;
    }
    delete[] entries;
    entries = nullptr;
    num_colors = 0;
    if (other.num_colors > 0 && other.entries != nullptr) {
        entries = new (std::nothrow) unsigned char[3 * size_t(other.num_colors)];
        if (entries != nullptr) {
            std::memcpy(entries, other.entries, 3 * size_t(other.num_colors));
            num_colors = other.num_colors;
        }
    }
    return *this;
}

BitmapColorTable::~BitmapColorTable() {
    delete[] entries;
}

void BitmapColorTable::set_num_colors(int n) {
    num_colors = n;
    if (n > 0) {
        delete[] entries;
        entries = new (std::nothrow) unsigned char[3 * size_t(n)];
        if (entries == nullptr) {
            num_colors = 0;
        }
    }
}

unsigned long Bitmap::read_color_table(IImageInputStream* s, uint32_t count) {
    static const char* const parts[4] = {"red", "green", "blue", "unused"};
    if (s == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    color_table.set_num_colors(int(count));
    if (count > 0 && color_table.entries == nullptr) {
        return RESULT_OUT_OF_MEMORY;
    }
    for (uint32_t k = 0; k < count; ++k) {
        unsigned char bytes[4];
        for (int i = 0; i < 4; ++i) {
            const unsigned long result = s->read_byte(&bytes[i]);
            if (result != RESULT_SUCCESS) {
                log().warn("Failed reading a color table, %dth position, %s", int(k), parts[i]);
                return result;
            }
        }
        std::memcpy(color_table.entries + 3 * size_t(k), bytes, 3);
    }
    return RESULT_SUCCESS;
}

namespace {

// The first and third byte of each pixel exchanged: the file's B G R to our R G B, and back.
// `out` may be `in`: each pixel is read whole before it is written.
void exchange_red_blue_portable(const unsigned char* in, unsigned char* out, size_t width) {
    for (size_t x = 0; x < width; ++x) {
        const unsigned char first = in[3 * x], second = in[3 * x + 1], third = in[3 * x + 2];
        out[3 * x] = third;
        out[3 * x + 1] = second;
        out[3 * x + 2] = first;
    }
}

// Five pixels per byte shuffle, for a row turned from one place to another. Each 16-byte store
// also writes the first byte of the next pixel, which the next step (or the portable tail) writes
// again; loads and stores stay inside the row. In place, each load would meet the byte the store
// before it just wrote, which stalls the processor: the step below serves that case.
__attribute__((target("ssse3"))) void
exchange_red_blue_apart_ssse3(const unsigned char* in, unsigned char* out, size_t width) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    size_t x = 0;
    for (; x + 6 <= width; x += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(v, order));
    }
    exchange_red_blue_portable(in + 3 * x, out + 3 * x, width - x);
}

// Byte masks that turn three 16-byte registers of source (sixteen pixels) into the three
// registers of the result: mask[r][s] takes from source register s what result register r needs.
struct ExchangeMasks {
    alignas(16) signed char mask[3][3][16];
    ExchangeMasks() {
        for (int out = 0; out < 48; ++out) {
            const int pixel = out / 3;
            const int from = 3 * pixel + (2 - out % 3);
            for (int s = 0; s < 3; ++s) {
                mask[out / 16][s][out % 16] =
                    from / 16 == s ? static_cast<signed char>(from % 16) : -1;
            }
        }
    }
};

// Sixteen pixels per step, from three whole loads to three whole stores: `out` may be `in`, and
// no load overlaps an earlier store. The rest of the row goes pixel by pixel.
__attribute__((target("ssse3"))) void exchange_red_blue_ssse3(const unsigned char* in,
                                                              unsigned char* out, size_t width) {
    static_assert(Bitmap::B_PIXEL == 0 && Bitmap::G_PIXEL == 1 && Bitmap::R_PIXEL == 2);
    static const ExchangeMasks masks;
    __m128i m[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int s = 0; s < 3; ++s) {
            m[r][s] = _mm_load_si128(reinterpret_cast<const __m128i*>(masks.mask[r][s]));
        }
    }
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i* from = reinterpret_cast<const __m128i*>(in + 3 * x);
        const __m128i a = _mm_loadu_si128(from);
        const __m128i b = _mm_loadu_si128(from + 1);
        const __m128i c = _mm_loadu_si128(from + 2);
        __m128i* to = reinterpret_cast<__m128i*>(out + 3 * x);
        for (int r = 0; r < 3; ++r) {
            const __m128i v = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(a, m[r][0]), _mm_shuffle_epi8(b, m[r][1])),
                _mm_shuffle_epi8(c, m[r][2]));
            _mm_storeu_si128(to + r, v);
        }
    }
    exchange_red_blue_portable(in + 3 * x, out + 3 * x, width - x);
}

// Masks of the AVX2 step below: for the 32 result bytes at offset 32r of a 96-byte block, which
// byte of the source loaded 2 bytes earlier (`early`) or 2 bytes later (`late`) each one takes.
// Each result byte comes from at most 2 bytes away, so one of the two 16-byte halves at the
// same place always holds it.
struct WideExchangeMasks {
    alignas(32) signed char early[3][32];
    alignas(32) signed char late[3][32];
    WideExchangeMasks() {
        for (int r = 0; r < 3; ++r) {
            for (int t = 0; t < 32; ++t) {
                const int p = 32 * r + t;
                const int from = p + 2 - 2 * (p % 3);
                const int half = 16 * (t / 16);
                const int in_early = from - (32 * r - 2 + half);
                const int in_late = from - (32 * r + 2 + half);
                const bool early_holds = in_early >= 0 && in_early < 16;
                early[r][t] = early_holds ? static_cast<signed char>(in_early) : -1;
                late[r][t] = early_holds ? -1 : static_cast<signed char>(in_late);
            }
        }
    }
};

// Thirty-two pixels per step for a row turned from one place to another, each 32-byte result
// from two loads 2 bytes before and after it: the step reads 2 bytes on either side of its 96, so
// it starts after the first pixel and stops 2 bytes short of the row's end.
__attribute__((target("avx2"))) void
exchange_red_blue_apart_avx2(const unsigned char* in, unsigned char* out, size_t width) {
    static const WideExchangeMasks masks;
    __m256i early[3], late[3];
    for (int r = 0; r < 3; ++r) {
        early[r] = _mm256_load_si256(reinterpret_cast<const __m256i*>(masks.early[r]));
        late[r] = _mm256_load_si256(reinterpret_cast<const __m256i*>(masks.late[r]));
    }
    if (width < 34) {
        exchange_red_blue_apart_ssse3(in, out, width);
        return;
    }
    exchange_red_blue_portable(in, out, 1);
    size_t x = 1;
    for (; x + 32 < width; x += 32) {
        const unsigned char* from = in + 3 * x;
        unsigned char* to = out + 3 * x;
        for (int r = 0; r < 3; ++r) {
            const __m256i a =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32 * r - 2));
            const __m256i b =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32 * r + 2));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(to + 32 * r),
                _mm256_or_si256(_mm256_shuffle_epi8(a, early[r]), _mm256_shuffle_epi8(b, late[r])));
        }
    }
    exchange_red_blue_apart_ssse3(in + 3 * x, out + 3 * x, width - x);
}

// A row of pixels from the file's byte order to ours, or from ours to the file's.
void exchange_red_blue(const unsigned char* in, unsigned char* out, size_t width) {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (ssse3 && in == out)
        exchange_red_blue_ssse3(in, out, width);
    else if (avx2)
        exchange_red_blue_apart_avx2(in, out, width);
    else if (ssse3)
        exchange_red_blue_apart_ssse3(in, out, width);
    else
        exchange_red_blue_portable(in, out, width);
}

} // namespace

unsigned long Bitmap::read_data_block(IImageInputStream* s, unsigned char* buffer,
                                      unsigned int size, unsigned int* count) {
    unsigned int stored = 0;
    if (count != nullptr) {
        *count = 0;
    }
    if (s == nullptr || buffer == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    const int bits = info.bit_count;
    if (bits != 24 && bits != 8) {
        return RESULT_NOT_IMPLEMENTED;
    }
    const bool top_down = info.height < 0;
    const int64_t width = info.width;
    const int64_t height = top_down ? -int64_t(info.height) : int64_t(info.height);
    const uint32_t length = row_length(width, bits);
    // Every destination row must lie inside the caller's buffer, whatever the header says.
    if (width <= 0 || height <= 0 || length == 0 || uint64_t(3 * width * height) > size) {
        return RESULT_FAILURE;
    }
    std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[length]);
    if (!row) {
        return RESULT_OUT_OF_MEMORY;
    }
    const size_t out_row = size_t(3 * width);
    // Reads n bytes of the file, all or failure.
    auto read_exactly = [s](unsigned char* to, uint32_t n) {
        unsigned int got = 0;
        const unsigned long result = s->read(to, n, &got);
        return result != RESULT_SUCCESS ? result : (got < n ? RESULT_FAILURE : RESULT_SUCCESS);
    };
    // A file in memory is turned straight from its bytes into the picture.
    auto* memory = dynamic_cast<ImageMemoryInputStream*>(s);
    for (int64_t i = 0; i < height; ++i) {
        unsigned char* out = buffer + size_t(top_down ? i : height - 1 - i) * out_row;
        const unsigned char* in_place = bits == 24 && memory ? memory->take(length) : nullptr;
        if (in_place != nullptr) {
            exchange_red_blue(in_place, out, size_t(width));
        } else if (bits == 24) {
            // Straight into the picture, turned there; the row's padding is read aside.
            unsigned long result = read_exactly(out, uint32_t(out_row));
            if (result == RESULT_SUCCESS && length > out_row) {
                result = read_exactly(row.get(), uint32_t(length - out_row));
            }
            if (result != RESULT_SUCCESS) {
                return result;
            }
            exchange_red_blue(out, out, size_t(width));
        } else {
            const unsigned long result = read_exactly(row.get(), length);
            if (result != RESULT_SUCCESS) {
                return result;
            }
            const unsigned colors =
                color_table.num_colors > 0 ? unsigned(color_table.num_colors) : 0;
            for (int64_t x = 0; x < width; ++x) {
                const unsigned j = row[x];
                // An index past the table (a damaged file) reads as black.
                const unsigned char* entry =
                    j < colors ? color_table.entries + 3 * size_t(j) : nullptr;
                out[3 * x] = entry ? entry[R_PIXEL] : 0;
                out[3 * x + 1] = entry ? entry[G_PIXEL] : 0;
                out[3 * x + 2] = entry ? entry[B_PIXEL] : 0;
            }
        }
        stored += unsigned(out_row);
        if (count != nullptr) {
            *count = stored;
        }
    }
    return RESULT_SUCCESS;
}

// Provider.

BitmapProvider::BitmapProvider() {
    ImageIO::register_reader_provider(this);
    ImageIO::register_writer_provider(this);
}

bool BitmapProvider::can_read(const unsigned char* data, unsigned int size) const {
    return data != nullptr && size >= 10 && data[0] == 0x42 && data[1] == 0x4D && data[6] == 0 &&
           data[7] == 0 && data[8] == 0 && data[9] == 0;
}

IImageReader* BitmapProvider::create_reader() const {
    return new (std::nothrow) BitmapReader;
}

IImageWriter* BitmapProvider::create_writer() const {
    return new (std::nothrow) BitmapWriter;
}

// Reader.

unsigned long BitmapReader::set_input(IImageInputStream* stream) {
    if (stream == nullptr) {
        log().warn("Cannot set input to NULL.");
        return RESULT_INVALID_ARGUMENT;
    }
    input = stream;
    return read_header();
}

unsigned long BitmapReader::read_header() {
    unsigned long result = bitmap.header.read_header(input);
    if (result != RESULT_SUCCESS) {
        return result;
    }
    BitmapInfoHeader& info = bitmap.info;
    result = info.read_info_header(input);
    if (result != RESULT_SUCCESS) {
        return result;
    }
    color_format = FORMAT_RGB24;
    if (info.bit_count != 24 && info.bit_count != 8) {
        return RESULT_NOT_IMPLEMENTED;
    }
    // Compressed files and the short headers of old formats are not handled.
    if (info.compression != 0 || info.header_size < INFO_HEADER_SIZE) {
        log().warn("Unsupported bitmap: compression %u, header size %u.",
                   unsigned(info.compression), unsigned(info.header_size));
        return RESULT_NOT_IMPLEMENTED;
    }
    if (info.width <= 0 || info.height == 0 || info.height == INT32_MIN) {
        log().warn("Unusable bitmap size %d x %d.", int(info.width), int(info.height));
        return RESULT_FAILURE;
    }
    // Sizes beyond the limit are refused before a row or picture buffer is sized from them.
    if (!picture_size_allowed(info.width, info.height < 0 ? -int64_t(info.height) : info.height,
                              FORMAT_RGB24, log(), "The bitmap")) {
        return RESULT_FAILURE;
    }
    width = info.width;
    height = info.height < 0 ? -info.height : info.height;
    // The information header may be longer than the 40 bytes decoded (later versions).
    uint64_t consumed = FILE_HEADER_SIZE + uint64_t(info.header_size);
    result = skip(input, info.header_size - INFO_HEADER_SIZE);
    if (result != RESULT_SUCCESS) {
        return result;
    }
    if (info.bit_count == 8) {
        const uint32_t colors = info.colors_used == 0 ? 256 : info.colors_used;
        if (colors > 256) {
            log().warn("Bitmap colour table of %u entries.", unsigned(colors));
            return RESULT_FAILURE;
        }
        result = bitmap.read_color_table(input, colors);
        if (result != RESULT_SUCCESS) {
            return result;
        }
        consumed += 4 * uint64_t(colors);
    }
    // The pixel rows start at the data offset, which may leave a gap after the headers.
    const uint64_t offset = bitmap.header.data_offset;
    if (offset < consumed) {
        log().warn("Bitmap data offset %u lies inside the headers.", unsigned(offset));
        return RESULT_FAILURE;
    }
    return skip(input, uint32_t(offset - consumed));
}

unsigned long BitmapReader::read(unsigned char* buffer, unsigned int size,
                                 unsigned int* bytes_read) {
    if (bytes_read == nullptr) {
        log().warn("Must provide address to write number of bytes read to.");
        return RESULT_PRECONDITION_ERROR;
    }
    if (input == nullptr) {
        log().warn("Attempted to read bmp data from NULL input.");
        return RESULT_FAILURE;
    }
    unsigned int count = 0;
    unsigned long result = bitmap.read_data_block(input, buffer, size, &count);
    if (result != RESULT_SUCCESS || count != size) {
        log().warn("Read %d bytes of %d from image. width: %d  height %d rowstride: %d bits:%d",
                   int(count), int(size), width, height,
                   int(int64_t(width) * bitmap.info.bit_count / 8), int(bitmap.info.bit_count));
        return result != RESULT_SUCCESS ? result : RESULT_FAILURE;
    }
    *bytes_read = count;
    return RESULT_SUCCESS;
}

// Writer.

unsigned long BitmapWriter::set_output(IImageOutputStream* stream) {
    if (stream == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    output = stream;
    return RESULT_SUCCESS;
}

unsigned long BitmapWriter::set_options(const char* text) {
    float quality = 0.0f;
    if (text == nullptr || std::sscanf(text, "quality=%f", &quality) != 1) {
        return RESULT_FAILURE;
    }
    bits_per_pixel = quality <= 0.05f ? 8 : 24;
    return RESULT_SUCCESS;
}

unsigned long BitmapWriter::write(int width, int height, ColorFormat format,
                                  const unsigned char* data, unsigned int size,
                                  unsigned int* bytes_written) {
    const uint32_t needed = calculate_format_buffer_size(width > 0 ? unsigned(width) : 0,
                                                         height > 0 ? unsigned(height) : 0, format);
    const uint32_t length = row_length(width, bits_per_pixel);
    if (width <= 0 || height <= 0 || data == nullptr || needed == 0 || size < needed ||
        length == 0 || uint64_t(length) * uint64_t(height) > UINT32_MAX - 1078u) {
        log().warn("Cannot write a %d x %d picture from %u bytes.", width, height, size);
        return RESULT_INVALID_ARGUMENT;
    }
    // Pixels as the file stores them: RGB24, or grey for 8-bit files.
    const ColorFormat wanted = bits_per_pixel == 8 ? FORMAT_GRAYSCALE : FORMAT_RGB24;
    std::unique_ptr<unsigned char[]> converted;
    const unsigned char* pixels = data;
    if (format != wanted) {
        const uint32_t rgb_size = calculate_format_buffer_size(width, height, FORMAT_RGB24);
        std::unique_ptr<unsigned char[]> rgb;
        if (format != FORMAT_RGB24) {
            rgb.reset(new (std::nothrow) unsigned char[rgb_size]);
            if (!rgb) {
                return RESULT_OUT_OF_MEMORY;
            }
            const unsigned long result = ColorspaceConverter::convert_buffer(
                width, height, format, data, FORMAT_RGB24, rgb.get());
            if (result != RESULT_SUCCESS) {
                return result;
            }
            pixels = rgb.get();
        }
        if (wanted == FORMAT_GRAYSCALE) {
            converted.reset(new (std::nothrow) unsigned char[size_t(width) * height]);
            if (!converted) {
                return RESULT_OUT_OF_MEMORY;
            }
            ColorspaceConverter::rgb24_to_y800(width, height, pixels, converted.get());
        } else {
            converted = std::move(rgb);
        }
        pixels = converted.get();
    }
    if (output == nullptr) {
        log().warn("Attempted to write Bitmap image data to NULL output.");
        return RESULT_FAILURE;
    }
    const bool grey = bits_per_pixel == 8;
    const uint32_t table_size = grey ? 256 * 4 : 0;
    const uint32_t offset = HEADERS_SIZE + table_size;
    const uint32_t image_size = length * uint32_t(height);

    unsigned char header[HEADERS_SIZE] = {};
    header[0] = 'B';
    header[1] = 'M';
    put_u32(header + 2, offset + image_size);
    put_u32(header + 10, offset);
    put_u32(header + 14, INFO_HEADER_SIZE);
    put_u32(header + 18, uint32_t(width));
    put_u32(header + 22, uint32_t(height));
    put_u16(header + 26, 1);
    put_u16(header + 28, uint16_t(bits_per_pixel));
    put_u32(header + 30, 0);
    put_u32(header + 34, image_size);
    put_u32(header + 38, PIXELS_PER_METER);
    put_u32(header + 42, PIXELS_PER_METER);
    put_u32(header + 46, grey ? 256 : 0);
    put_u32(header + 50, 0);

    auto fail = [&](unsigned long code) {
        if (bytes_written != nullptr) {
            *bytes_written = output->get_total_num_bytes_written();
        }
        return code;
    };
    unsigned long result = output->write(header, sizeof header);
    if (result != RESULT_SUCCESS) {
        return fail(result);
    }
    if (grey) {
        unsigned char table[256 * 4];
        for (int i = 0; i < 256; ++i) {
            table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = uint8_t(i);
            table[4 * i + 3] = 0;
        }
        result = output->write(table, sizeof table);
        if (result != RESULT_SUCCESS) {
            return fail(result);
        }
    }
    std::vector<unsigned char> row(length, 0);
    const size_t in_row = size_t(width) * (grey ? 1 : 3);
    // A picture written to memory is turned straight into its place there.
    auto* memory = dynamic_cast<ImageMemoryOutputStream*>(output);
    for (int y = height - 1; y >= 0; --y) {
        const unsigned char* in = pixels + size_t(y) * in_row;
        unsigned char* in_place = memory ? memory->claim(length) : nullptr;
        if (in_place != nullptr) {
            if (grey) {
                std::memcpy(in_place, in, in_row);
            } else {
                exchange_red_blue(in, in_place, size_t(width));
            }
            std::memset(in_place + in_row, 0, length - in_row);
        } else {
            if (grey) {
                std::memcpy(row.data(), in, in_row);
            } else {
                exchange_red_blue(in, row.data(), size_t(width));
            }
            // A row that does not fit is refused here, with the stream's own message.
            result = output->write(row.data(), length);
            if (result != RESULT_SUCCESS) {
                return fail(result);
            }
        }
        if (bytes_written != nullptr) {
            *bytes_written = output->get_total_num_bytes_written();
        }
    }
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
