// Bitmap files: the layout we write, files of other makers read to the right pixels, and the
// headers whose fields have to be honoured.

#include "log_recorder.h"
#include "picture_test_support.h"

#include <crvresource/bitmap.h>
#include <crvresource/colorspace.h>
#include <crvresource/image.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

using namespace Vudaviz;
using namespace picture_test;
using test_support::LogRecorder;

namespace {

uint32_t u32_at(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(uint8_t(v >> (8 * i)));
    }
}
void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// A bitmap file made by hand, so that each header field can be set as another maker might.
struct BmpFile {
    int32_t width = 2;
    int32_t height = 2;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t header_size = 40;
    uint32_t colors_used = 0;
    std::vector<uint32_t> table; // 0x00RRGGBB
    uint32_t gap = 0;            // junk bytes between the table and the pixels
    int64_t data_offset = -1;    // -1: where the pixels really start
    Bytes rows;                  // stored rows, padding included

    Bytes bytes() const {
        Bytes b = {'B', 'M'};
        const uint32_t start =
            14 + std::max<uint32_t>(header_size, 40) + 4 * uint32_t(table.size()) + gap;
        put32(b, uint32_t(start + rows.size()));
        put32(b, 0);
        put32(b, data_offset < 0 ? start : uint32_t(data_offset));
        put32(b, header_size);
        put32(b, uint32_t(width));
        put32(b, uint32_t(height));
        put16(b, 1);
        put16(b, bits);
        put32(b, compression);
        put32(b, uint32_t(rows.size()));
        put32(b, 2835);
        put32(b, 2835);
        put32(b, colors_used);
        put32(b, 0);
        b.resize(14 + std::max<uint32_t>(header_size, 40), 0xEE);
        for (uint32_t c : table) {
            put32(b, c);
        }
        b.insert(b.end(), gap, 0xAB);
        b.insert(b.end(), rows.begin(), rows.end());
        return b;
    }
};

struct Decoded {
    unsigned long set_input = RESULT_FAILURE;
    unsigned long read = RESULT_FAILURE;
    int width = 0;
    int height = 0;
    Bytes pixels;
};

// Reads the file from memory, or from a C file: the reader turns bytes in memory in place and
// copies a file's bytes first.
Decoded decode(const Bytes& file, bool through_c_file = false) {
    Decoded d;
    ImageMemoryInputStream memory(file.data(), unsigned(file.size()));
    std::unique_ptr<FILE, int (*)(FILE*)> c_file(
        through_c_file ? fmemopen(const_cast<unsigned char*>(file.data()), file.size(), "rb")
                       : nullptr,
        [](FILE* f) { return f ? std::fclose(f) : 0; });
    ImageFileInputStream from_file(c_file.get());
    IImageInputStream& in = through_c_file ? static_cast<IImageInputStream&>(from_file) : memory;
    BitmapReader reader;
    d.set_input = reader.set_input(&in);
    if (d.set_input != RESULT_SUCCESS) {
        return d;
    }
    d.width = reader.get_width();
    d.height = reader.get_height();
    d.pixels.resize(size_t(d.width) * d.height * 3);
    unsigned int count = 0;
    d.read = reader.read(d.pixels.data(), unsigned(d.pixels.size()), &count);
    EXPECT_EQ(reader.get_color_format(), FORMAT_RGB24);
    return d;
}

Bytes encode(const Image& image, const char* options = nullptr) {
    return write_in_memory("BMP", image, options, size_t(1) << 16);
}

TEST(BitmapWriter, WritesRowsBottomUpPaddedWithSizesThatCountThePadding) {
    const Bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    Image image(3, 2, FORMAT_RGB24, rgb.data());
    const Bytes file = encode(image);
    ASSERT_EQ(file.size(), 78u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(u32_at(file, 2), 78u);  // file size
    EXPECT_EQ(u32_at(file, 10), 54u); // data offset
    EXPECT_EQ(u32_at(file, 14), 40u); // info header size
    EXPECT_EQ(u32_at(file, 18), 3u);
    EXPECT_EQ(u32_at(file, 22), 2u);
    EXPECT_EQ(file[28], 24);
    EXPECT_EQ(u32_at(file, 34), 24u); // pixel bytes, padding included
    EXPECT_EQ(u32_at(file, 38), 4000u);
    // The bottom row first, blue green red, then three zero bytes.
    const Bytes first_row(file.begin() + 54, file.begin() + 66);
    EXPECT_EQ(first_row, (Bytes{12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0}));

    const Decoded back = decode(file);
    EXPECT_EQ(back.read, RESULT_SUCCESS);
    EXPECT_EQ(back.pixels, rgb);
}

TEST(BitmapWriter, WritesOtherFormatsConvertedAndGreyAtLowQuality) {
    const Bytes grey = pattern_grey(5, 3);
    Image grey_image(5, 3, FORMAT_GRAYSCALE, grey.data());
    Bytes expanded;
    for (unsigned char g : grey) {
        expanded.insert(expanded.end(), {g, g, g});
    }
    EXPECT_EQ(decode(encode(grey_image)).pixels, expanded);

    // At quality 0.05 or less the file has 8 bits a pixel and a grey table.
    const Bytes rgb = pattern_rgb(5, 3);
    Image colour(5, 3, FORMAT_RGB24, rgb.data());
    const Bytes file = encode(colour, "quality=0.05");
    ASSERT_EQ(file.size(), 54u + 1024 + 8 * 3);
    EXPECT_EQ(file[28], 8);
    EXPECT_EQ(u32_at(file, 2), file.size());
    EXPECT_EQ(u32_at(file, 10), 1078u);
    Bytes y800(15);
    ColorspaceConverter::rgb24_to_y800(5, 3, rgb.data(), y800.data());
    Bytes y800_rgb;
    for (unsigned char g : y800) {
        y800_rgb.insert(y800_rgb.end(), {g, g, g});
    }
    EXPECT_EQ(decode(file).pixels, y800_rgb);
    EXPECT_EQ(decode(encode(grey_image, "quality=0.01")).pixels, expanded);
}

TEST(BitmapWriter, TakesOnlyTheQualityOption) {
    struct Case {
        const char* text;
        unsigned long result;
        int bits;
    } cases[] = {{"quality=0.05", RESULT_SUCCESS, 8},
                 {"quality=0.06", RESULT_SUCCESS, 24},
                 {"quality=0", RESULT_SUCCESS, 8},
                 {"size=3", RESULT_FAILURE, 24},
                 {"", RESULT_FAILURE, 24},
                 {nullptr, RESULT_FAILURE, 24}};
    for (const Case& c : cases) {
        BitmapWriter writer;
        EXPECT_EQ(writer.set_options(c.text), c.result) << (c.text ? c.text : "null");
        EXPECT_EQ(writer.get_bits_per_pixel(), c.bits) << (c.text ? c.text : "null");
    }
    BitmapWriter writer;
    writer.set_options("quality=0.01");
    EXPECT_EQ(writer.set_options("size=3"), RESULT_FAILURE);
    EXPECT_EQ(writer.get_bits_per_pixel(), 8);
}

TEST(BitmapWriter, RefusesBadInputAndReportsStreamFailures) {
    const Bytes rgb = pattern_rgb(4, 4);
    BitmapWriter writer;
    unsigned char small[100];
    ImageMemoryOutputStream out(small, sizeof small);
    unsigned int written = 0;
    // Without an output.
    EXPECT_EQ(writer.write(4, 4, FORMAT_RGB24, rgb.data(), unsigned(rgb.size()), &written),
              RESULT_FAILURE);
    ASSERT_EQ(writer.set_output(&out), RESULT_SUCCESS);
    // Fewer bytes than the picture needs are never read past.
    EXPECT_EQ(writer.write(4, 4, FORMAT_RGB24, rgb.data(), 10, &written), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(writer.write(0, 4, FORMAT_RGB24, rgb.data(), 0, &written), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(out.get_total_num_bytes_written(), 0u);
    // 54 + 4 x 12 bytes do not fit in 100: the stream's code, with what was written.
    EXPECT_EQ(writer.write(4, 4, FORMAT_RGB24, rgb.data(), unsigned(rgb.size()), &written),
              RESULT_OUT_OF_BOUND);
    EXPECT_EQ(written, 54u + 3 * 12);
    EXPECT_EQ(writer.set_output(nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(BitmapReader, HonoursOffsetsTablesHeadersAndRowOrder) {
    // Two 2x2 pictures stored bottom row first: (B G R) pixels and padded rows of 8 bytes.
    const Bytes rows24 = {10, 20, 30, 40, 50, 60, 0, 0, 70, 80, 90, 100, 110, 120, 0, 0};
    const Bytes top_first = {90, 80, 70, 120, 110, 100, 30, 20, 10, 60, 50, 40};
    const Bytes bottom_first = {30, 20, 10, 60, 50, 40, 90, 80, 70, 120, 110, 100};

    BmpFile plain;
    plain.rows = rows24;
    BmpFile gap = plain;
    gap.gap = 6;
    BmpFile long_header = plain;
    long_header.header_size = 124;
    BmpFile top_down = plain;
    top_down.height = -2;

    // An 8-bit file whose table holds only the two colours it uses.
    BmpFile small_table;
    small_table.bits = 8;
    small_table.colors_used = 2;
    small_table.table = {0x00112233, 0x00AABBCC};
    small_table.rows = {1, 0, 0, 0, 0, 1, 0, 0};
    const Bytes small_table_pixels = {0x11, 0x22, 0x33, 0xAA, 0xBB, 0xCC,
                                      0xAA, 0xBB, 0xCC, 0x11, 0x22, 0x33};
    // A full grey table, used colours counted as 0.
    BmpFile grey;
    grey.bits = 8;
    for (uint32_t i = 0; i < 256; ++i) {
        grey.table.push_back(i << 16 | i << 8 | i);
    }
    grey.rows = {5, 6, 0, 0, 7, 8, 0, 0};
    const Bytes grey_pixels = {7, 7, 7, 8, 8, 8, 5, 5, 5, 6, 6, 6};
    // Indices past a short table (a damaged file) read as black.
    BmpFile bad_index = small_table;
    bad_index.rows = {1, 200, 0, 0, 0, 1, 0, 0};
    const Bytes bad_index_pixels = {0x11, 0x22, 0x33, 0xAA, 0xBB, 0xCC, 0xAA, 0xBB, 0xCC, 0, 0, 0};

    struct Case {
        const char* name;
        const BmpFile* file;
        const Bytes* pixels;
    } cases[] = {{"plain", &plain, &top_first},
                 {"gap before the pixels", &gap, &top_first},
                 {"124-byte header", &long_header, &top_first},
                 {"top-down rows", &top_down, &bottom_first},
                 {"2-colour table", &small_table, &small_table_pixels},
                 {"grey table", &grey, &grey_pixels},
                 {"index past the table", &bad_index, &bad_index_pixels}};
    for (const Case& c : cases) {
        const Decoded d = decode(c.file->bytes());
        EXPECT_EQ(d.set_input, RESULT_SUCCESS) << c.name;
        EXPECT_EQ(d.read, RESULT_SUCCESS) << c.name;
        EXPECT_EQ(d.width, 2) << c.name;
        EXPECT_EQ(d.height, 2) << c.name;
        EXPECT_EQ(d.pixels, *c.pixels) << c.name;
    }
}

// Rows are reordered several pixels at a time where the processor allows: every width around
// those steps, each pixel distinct, reads as the stored pixels with red and blue exchanged, from
// memory and from a C file alike.
TEST(BitmapReader, RowsOfEveryWidthNearTheVectorStepsReadExactly) {
    for (int32_t width = 1; width <= 72; ++width) {
        BmpFile file;
        file.width = width;
        file.height = 2;
        const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
        Bytes expected(size_t(width) * 2 * 3);
        for (int32_t row = 0; row < 2; ++row) {
            Bytes stored(stride, 0xEE); // padding that must not appear in the pixels
            for (int32_t x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const auto value = uint8_t(row * 100 + x * 3 + c + 1);
                    stored[size_t(x) * 3 + size_t(c)] = value;
                    // Stored bottom row first, (B G R) per pixel.
                    expected[(size_t(1 - row) * size_t(width) + size_t(x)) * 3 + size_t(2 - c)] =
                        value;
                }
            file.rows.insert(file.rows.end(), stored.begin(), stored.end());
        }
        for (const bool through_c_file : {false, true}) {
            const Decoded d = decode(file.bytes(), through_c_file);
            ASSERT_EQ(d.read, RESULT_SUCCESS) << width;
            EXPECT_EQ(d.pixels, expected) << "width " << width << " C file " << through_c_file;
        }
    }
}

// The writer fills a memory block in place and builds rows aside for other streams: every width
// around the vector steps gives the same file both ways, B G R per pixel with zero padding.
TEST(BitmapWriter, RowsOfEveryWidthNearTheVectorStepsWriteExactly) {
    for (int width = 1; width <= 72; ++width) {
        Bytes rgb(size_t(width) * 2 * 3);
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = uint8_t(i + 1);
        Image image(unsigned(width), 2, FORMAT_RGB24, rgb.data());
        const Bytes in_memory = encode(image);
        const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
        ASSERT_EQ(in_memory.size(), 54 + 2 * stride) << width;
        for (size_t row = 0; row < 2; ++row) {
            const unsigned char* stored = in_memory.data() + 54 + row * stride;
            const unsigned char* pixels = rgb.data() + (1 - row) * size_t(width) * 3;
            for (size_t x = 0; x < size_t(width); ++x)
                for (size_t c = 0; c < 3; ++c)
                    ASSERT_EQ(stored[3 * x + c], pixels[3 * x + 2 - c]) << width << " " << x;
            for (size_t i = size_t(width) * 3; i < stride; ++i)
                ASSERT_EQ(stored[i], 0) << "padding, width " << width;
        }

        std::unique_ptr<FILE, int (*)(FILE*)> c_file(std::tmpfile(), std::fclose);
        ASSERT_NE(c_file, nullptr);
        ImageFileOutputStream out(c_file.get());
        BitmapWriter writer;
        ASSERT_EQ(writer.set_output(&out), RESULT_SUCCESS);
        ASSERT_EQ(writer.write(width, 2, FORMAT_RGB24, rgb.data(), unsigned(rgb.size()), nullptr),
                  RESULT_SUCCESS);
        std::rewind(c_file.get());
        Bytes from_file(in_memory.size() + 1);
        from_file.resize(std::fread(from_file.data(), 1, from_file.size(), c_file.get()));
        EXPECT_EQ(from_file, in_memory) << "width " << width;
    }
}

TEST(BitmapReader, RefusesWhatItCannotRead) {
    BmpFile base;
    base.rows = Bytes(16, 0);
    auto with = [&](auto change) {
        BmpFile f = base;
        change(f);
        return f.bytes();
    };
    struct Case {
        const char* name;
        Bytes file;
        unsigned long result;
    } cases[] = {
        {"16 bits", with([](BmpFile& f) { f.bits = 16; }), RESULT_NOT_IMPLEMENTED},
        {"32 bits", with([](BmpFile& f) { f.bits = 32; }), RESULT_NOT_IMPLEMENTED},
        {"compressed", with([](BmpFile& f) { f.compression = 1; }), RESULT_NOT_IMPLEMENTED},
        {"12-byte header", with([](BmpFile& f) { f.header_size = 12; }), RESULT_NOT_IMPLEMENTED},
        {"offset inside the headers", with([](BmpFile& f) { f.data_offset = 40; }), RESULT_FAILURE},
        {"zero width", with([](BmpFile& f) { f.width = 0; }), RESULT_FAILURE},
        {"negative width", with([](BmpFile& f) { f.width = -3; }), RESULT_FAILURE},
        {"300 colours", with([](BmpFile& f) {
             f.bits = 8;
             f.colors_used = 300;
         }),
         RESULT_FAILURE},
        {"table cut short", with([](BmpFile& f) {
             f.bits = 8;
             f.rows.clear();
         }),
         RESULT_OUT_OF_BOUND},
        {"header cut short", Bytes{'B', 'M', 1, 2, 3}, RESULT_OUT_OF_BOUND},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(c.file);
        EXPECT_EQ(d.set_input, c.result) << c.name;
    }

    LogRecorder log("Vudaviz.Core.Resource.BitmapProvider");
    BmpFile truncated = base;
    truncated.rows.resize(12);
    EXPECT_EQ(decode(truncated.bytes()).read, RESULT_FAILURE);

    // A buffer one byte too large: every row is read, and the count does not match.
    const Bytes file = base.bytes();
    ImageMemoryInputStream in(file.data(), unsigned(file.size()));
    BitmapReader reader;
    ASSERT_EQ(reader.set_input(&in), RESULT_SUCCESS);
    Bytes buffer(13);
    unsigned int count = 0;
    EXPECT_EQ(reader.read(buffer.data(), 13, nullptr), RESULT_PRECONDITION_ERROR);
    log.clear();
    EXPECT_EQ(reader.read(buffer.data(), 13, &count), RESULT_FAILURE);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{
                  "Read 12 bytes of 13 from image. width: 2  height 2 rowstride: 6 bits:24"});
}

TEST(BitmapFilesWithOtherTools, OurFilesReadTheSameInImageMagickAndOpenCV) {
    ASSERT_TRUE(have_tool(convert_tool()));
    TempDir dir;
    const Bytes rgb = pattern_rgb(7, 5);
    Image image(7, 5, FORMAT_RGB24, rgb.data());
    const std::string path = dir.file("ours.bmp");
    ASSERT_EQ(ImageIO::write(image, "BMP", nullptr, path.c_str()), RESULT_SUCCESS);
    EXPECT_EQ(magick_pixels(path), rgb);

    const cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
    ASSERT_EQ(bgr.cols, 7);
    ASSERT_EQ(bgr.rows, 5);
    Bytes from_opencv;
    for (int y = 0; y < bgr.rows; ++y) {
        for (int x = 0; x < bgr.cols; ++x) {
            const cv::Vec3b& p = bgr.at<cv::Vec3b>(y, x);
            from_opencv.insert(from_opencv.end(), {p[2], p[1], p[0]});
        }
    }
    EXPECT_EQ(from_opencv, rgb);

    // The 8-bit grey file.
    const std::string grey_path = dir.file("grey.bmp");
    ASSERT_EQ(ImageIO::write(image, "BMP", "quality=0.05", grey_path.c_str()), RESULT_SUCCESS);
    Bytes y800(35);
    ColorspaceConverter::rgb24_to_y800(7, 5, rgb.data(), y800.data());
    EXPECT_EQ(magick_pixels(grey_path, true), y800);
    EXPECT_EQ(cv::imread(grey_path, cv::IMREAD_GRAYSCALE).total(), 35u);
}

TEST(BitmapFilesWithOtherTools, FilesOfImageMagickReadToTheRightPixels) {
    ASSERT_TRUE(have_tool(convert_tool()));
    TempDir dir;
    // Few colours, so that the palette files keep every pixel.
    Bytes rgb = pattern_rgb(9, 6);
    for (unsigned char& c : rgb) {
        c = static_cast<unsigned char>(c & 0xC0);
    }
    const std::string source = dir.file("source.ppm");
    write_pnm(source, 9, 6, rgb, false);
    struct Case {
        const char* name;
        const char* arguments;
    } cases[] = {{"24-bit BMP3", "-type TrueColor BMP3:"},
                 {"8-bit BMP3", "-type Palette -compress None BMP3:"},
                 {"24-bit with a long header", "-type TrueColor BMP:"}};
    for (const Case& c : cases) {
        const std::string path = dir.file("magick.bmp");
        int status = -1;
        std::string command = convert_tool();
        command.append(" '").append(source).append("' ").append(c.arguments);
        command.append("'").append(path).append("'");
        RunOutput(command, &status);
        ASSERT_EQ(status, 0) << c.name;
        Image* image = nullptr;
        ASSERT_EQ(ImageIO::read(path.c_str(), nullptr, FORMAT_UNSPECIFIED, &image), RESULT_SUCCESS)
            << c.name;
        ImagePtr owned(image);
        EXPECT_EQ(image_bytes(*image), rgb) << c.name;
    }
}

} // namespace
