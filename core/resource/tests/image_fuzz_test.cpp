// Untrusted picture files: truncated and corrupted files, and headers whose sizes lie, are
// refused with a result code and never read or written out of bounds (this suite runs under
// AddressSanitizer). A bounded, seeded mutation loop per reader.

#include "../../base/tests/memory_use.h"
#include "log_recorder.h"
#include "picture_test_support.h"

#include <crvresource/image.h>
#include <crvresource/image_io.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace Vudaviz;
using namespace picture_test;
using test_support::LogRecorder;

namespace {

// Declared pictures larger than this are only taken through their header: decoding the garbage
// a damaged file claims to hold would only cost time.
constexpr uint64_t DECODE_LIMIT = uint64_t(1) << 22;

// Reads data as the framework does, with one reader that reads the header once: a buffer of the
// size the header gives, then the rows.
unsigned long read_untrusted(const char* format, const Bytes& data) {
    std::unique_ptr<IImageReader> reader(ImageIO::get_reader_by_format_name(format));
    ImageMemoryInputStream in(data.data(), unsigned(data.size()));
    const unsigned long header = reader->set_input(&in);
    if (header != RESULT_SUCCESS) {
        return header;
    }
    const int width = reader->get_width();
    const int height = reader->get_height();
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > DECODE_LIMIT) {
        return RESULT_FAILURE;
    }
    const uint32_t size = calculate_format_buffer_size(width, height, reader->get_color_format());
    if (size == 0) {
        return RESULT_FAILURE;
    }
    Bytes pixels(size);
    unsigned int count = 0;
    return reader->read(pixels.data(), size, &count);
}

class Mutator {
public:
    explicit Mutator(uint32_t seed) : _random(seed) {}

    Bytes mutate(const Bytes& seed) {
        Bytes b = seed;
        const unsigned kind = pick(5);
        switch (kind) {
        case 0: // cut short
            b.resize(pick(unsigned(b.size())));
            break;
        case 1: // a few bytes anywhere
            for (unsigned n = 1 + pick(4); n > 0 && !b.empty(); --n) {
                b[pick(unsigned(b.size()))] = uint8_t(pick(256));
            }
            break;
        case 2: { // a size field in the headers that lies
            static const uint32_t lies[] = {0,          1,          2,          0x7FFF,
                                            0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000,
                                            0xFFFFFFFF, 0xFFFFFFF0, 54,         1078};
            if (b.size() >= 4) {
                const unsigned at = pick(unsigned(std::min<size_t>(b.size(), 64) - 3));
                const uint32_t v = pick(2) ? lies[pick(12)] : uint32_t(_random());
                const bool big_endian = pick(2) != 0;
                for (unsigned i = 0; i < 4; ++i) {
                    b[at + i] = uint8_t(big_endian ? v >> (24 - 8 * i) : v >> (8 * i));
                }
            }
            break;
        }
        case 3: { // a slice removed or repeated
            if (b.size() < 2) {
                break;
            }
            const unsigned from = pick(unsigned(b.size()) - 1);
            const unsigned length = 1 + pick(std::min(unsigned(b.size()) - from, 64u));
            if (pick(2)) {
                b.erase(b.begin() + from, b.begin() + from + length);
            } else {
                const Bytes slice(b.begin() + from, b.begin() + from + length);
                b.insert(b.begin() + from, slice.begin(), slice.end());
            }
            break;
        }
        default: // one header byte
            if (!b.empty()) {
                b[pick(unsigned(std::min<size_t>(b.size(), 64)))] = uint8_t(pick(256));
            }
            break;
        }
        return b;
    }

private:
    unsigned pick(unsigned n) { return n == 0 ? 0 : unsigned(_random() % n); }
    std::mt19937 _random;
};

struct Corpus {
    const char* format;
    std::vector<Bytes> seeds;
};

std::vector<Corpus> corpora() {
    const Bytes rgb = pattern_rgb(13, 9);
    const Bytes grey = pattern_grey(13, 9);
    Image colour(13, 9, FORMAT_RGB24, rgb.data());
    Image grey8(13, 9, FORMAT_GRAYSCALE, grey.data());
    Image grey16(grey8, FORMAT_GRAYSCALE_16);
    return {
        {"BMP", {write_in_memory("BMP", colour), write_in_memory("BMP", colour, "quality=0.01")}},
        {"JPEG",
         {write_in_memory("JPEG", colour, "comment=seed;quality=0.9"),
          write_in_memory("JPEG", grey8)}},
        {"PNG",
         {write_in_memory("PNG", colour), write_in_memory("PNG", grey16),
          write_in_memory("PNG", grey8)}},
    };
}

TEST(UntrustedPictures, MutatedFilesAreReadOrRefusedWithoutHarm) {
    LogRecorder quiet_io("Vudaviz.Core.Resource.ImageIO");
    LogRecorder quiet_bmp("Vudaviz.Core.Resource.BitmapProvider");
    LogRecorder quiet_jpeg("Vudaviz.Core.Resource.JPEGProvider");
    LogRecorder quiet_png("Vudaviz.Core.Resource.PNGProvider");
    uint32_t seed = 20261212;
    for (const Corpus& corpus : corpora()) {
        Mutator mutator(seed++);
        unsigned refused = 0;
        unsigned runs = 0;
        for (const Bytes& original : corpus.seeds) {
            ASSERT_EQ(read_untrusted(corpus.format, original), RESULT_SUCCESS) << corpus.format;
            for (int i = 0; i < 300; ++i) {
                Bytes input = mutator.mutate(original);
                // Now and then a second mutation on top of the first.
                if (i % 3 == 0) {
                    input = mutator.mutate(input);
                }
                refused += read_untrusted(corpus.format, input) != RESULT_SUCCESS;
                ++runs;
            }
        }
        // The loop did reach the error paths.
        EXPECT_GT(refused, runs / 10) << corpus.format;
    }
}

TEST(UntrustedPictures, EveryCutFileIsRefused) {
    LogRecorder quiet_bmp("Vudaviz.Core.Resource.BitmapProvider");
    LogRecorder quiet_png("Vudaviz.Core.Resource.PNGProvider");
    LogRecorder quiet_jpeg("Vudaviz.Core.Resource.JPEGProvider");
    for (const Corpus& corpus : corpora()) {
        for (const Bytes& original : corpus.seeds) {
            const std::string text(original.begin(), original.end());
            // JPEG files cut inside the picture data are completed by the library; cut
            // anywhere before the scan, they are refused.
            const size_t limit =
                std::string(corpus.format) == "JPEG" ? text.find("\xFF\xDA") : original.size();
            ASSERT_NE(limit, std::string::npos);
            for (size_t n = 0; n < limit; ++n) {
                const Bytes cut(original.begin(), original.begin() + std::ptrdiff_t(n));
                EXPECT_NE(read_untrusted(corpus.format, cut), RESULT_SUCCESS)
                    << corpus.format << " cut to " << n << " of " << original.size();
            }
        }
    }
}

// A JPEG file whose frame header claims width x height.
Bytes jpeg_claiming(const Bytes& jpeg, uint16_t width, uint16_t height) {
    Bytes b = jpeg;
    const std::string text(b.begin(), b.end());
    const size_t frame = text.find("\xFF\xC0");
    EXPECT_NE(frame, std::string::npos);
    b[frame + 5] = uint8_t(height >> 8);
    b[frame + 6] = uint8_t(height);
    b[frame + 7] = uint8_t(width >> 8);
    b[frame + 8] = uint8_t(width);
    return b;
}

// A PNG file of only a header claiming width x height and the end chunk.
Bytes png_claiming(uint32_t width, uint32_t height, uint8_t colour) {
    Bytes b = png_signature();
    for (const Bytes& chunk : {png_header(width, height, 8, colour), png_chunk("IEND", {})}) {
        b.insert(b.end(), chunk.begin(), chunk.end());
    }
    return b;
}

TEST(UntrustedPictures, SizesThatLieAreRefusedBeforeAnythingIsWritten) {
    LogRecorder quiet_io("Vudaviz.Core.Resource.ImageIO");
    LogRecorder quiet_bmp("Vudaviz.Core.Resource.BitmapProvider");
    LogRecorder quiet_jpeg("Vudaviz.Core.Resource.JPEGProvider");
    LogRecorder quiet_png("Vudaviz.Core.Resource.PNGProvider");
    Image colour(4, 4, 1, 2, 3, FORMAT_RGB24);
    const Bytes bmp = write_in_memory("BMP", colour);
    const Bytes bmp8 = write_in_memory("BMP", colour, "quality=0");
    const Bytes jpeg = write_in_memory("JPEG", colour);
    auto with_u32 = [&](size_t at, uint32_t v, const Bytes& base) {
        Bytes b = base;
        for (int i = 0; i < 4; ++i) {
            b.at(at + i) = uint8_t(v >> (8 * i));
        }
        return b;
    };
    struct Case {
        const char* format;
        const char* name;
        Bytes file;
    } cases[] = {
        {"BMP", "width beyond any buffer", with_u32(18, 0x7FFFFFFF, bmp)},
        {"BMP", "height beyond any buffer", with_u32(22, 0x7FFFFFFF, bmp)},
        {"BMP", "wider than the data", with_u32(18, 400, bmp)},
        {"BMP", "larger than any picture file", with_u32(18, 20000, with_u32(22, 20000, bmp))},
        {"BMP", "most negative height", with_u32(22, 0x80000000, bmp)},
        {"BMP", "header size beyond the file", with_u32(14, 0xFFFFFFF0, bmp)},
        {"BMP", "data offset beyond the file", with_u32(10, 0x7FFFFFFF, bmp)},
        {"BMP", "colour count beyond the table", with_u32(46, 0xFFFFFFFF, bmp8)},
        {"JPEG", "larger than any picture file", jpeg_claiming(jpeg, 20000, 20000)},
        {"JPEG", "the largest frame", jpeg_claiming(jpeg, 65500, 65500)},
        {"PNG", "larger than any picture file", png_claiming(20000, 20000, 0)},
        {"PNG", "colour, larger than any picture file", png_claiming(8000, 8000, 2)},
        {"PNG", "wider than any picture", png_claiming(0x7FFFFFFF, 1, 0)},
    };
    test_support::AllocationWatch watch;
    for (const Case& c : cases) {
        Image* image = nullptr;
        EXPECT_NE(ImageIO::read(c.file.data(), unsigned(c.file.size()), c.format,
                                FORMAT_UNSPECIFIED, nullptr, &image),
                  RESULT_SUCCESS)
            << c.format << ", " << c.name;
        EXPECT_EQ(image, nullptr) << c.name;
    }
    // Nothing was sized from the claims: a picture of 20000 x 20000 pixels alone is 400 MB.
    if (test_support::AllocationWatch::available()) {
        EXPECT_LT(watch.largest(), size_t(1) << 20);
    }
    EXPECT_LT(test_support::peak_resident_bytes(), 64L << 20);
}

} // namespace
