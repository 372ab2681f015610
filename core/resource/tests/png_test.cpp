// PNG files, checked with pngcheck and against files ImageMagick makes.

#include "../../base/tests/memory_use.h"
#include "log_recorder.h"
#include "picture_test_support.h"

#include <crvresource/image.h>
#include <crvresource/png_provider.h>

#include <gtest/gtest.h>

#include <chrono>

using namespace Vudaviz;
using namespace picture_test;
using test_support::LogRecorder;

namespace {

Bytes encode(const Image& image, const char* options = nullptr) {
    return write_in_memory("PNG", image, options);
}

struct Decoded {
    unsigned long set_input = RESULT_FAILURE;
    unsigned long read = RESULT_FAILURE;
    ColorFormat format = FORMAT_UNSPECIFIED;
    int width = 0;
    unsigned int bytes_read = 0;
    Bytes pixels;
};

// slack: extra bytes of buffer beyond the picture.
Decoded decode(const Bytes& file, size_t slack = 0) {
    Decoded d;
    ImageMemoryInputStream in(file.data(), unsigned(file.size()));
    PNGReader reader;
    d.set_input = reader.set_input(&in);
    if (d.set_input != RESULT_SUCCESS) {
        return d;
    }
    d.format = reader.get_color_format();
    d.width = reader.get_width();
    const size_t size =
        calculate_format_buffer_size(reader.get_width(), reader.get_height(), d.format);
    d.pixels.resize(size + slack);
    d.read = reader.read(d.pixels.data(), unsigned(d.pixels.size()), &d.bytes_read);
    d.pixels.resize(size);
    return d;
}

Bytes grey16_of(const Bytes& grey) {
    Bytes out;
    for (unsigned char g : grey) {
        const unsigned v = g * 257u;
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}

TEST(PNGFiles, OurFilesPassPngcheckAndReadBack) {
    ASSERT_TRUE(have_tool("/usr/bin/pngcheck"));
    TempDir dir;
    const Bytes rgb = pattern_rgb(13, 9);
    const Bytes grey = pattern_grey(13, 9);
    Image colour(13, 9, FORMAT_RGB24, rgb.data());
    Image rgb32(colour, FORMAT_RGB32);
    Image grey8(13, 9, FORMAT_GRAYSCALE, grey.data());
    const Bytes wide = grey16_of(grey);
    Image grey16(13, 9, FORMAT_GRAYSCALE_16, wide.data());
    struct Case {
        const char* name;
        const Image* image;
        ColorFormat read_as;
        const Bytes* pixels;
        const char* check;
    } cases[] = {
        {"rgb24", &colour, FORMAT_RGB24, &rgb, "13 x 9 image, 24-bit RGB, non-interlaced"},
        {"rgb32", &rgb32, FORMAT_RGB24, &rgb, "13 x 9 image, 24-bit RGB, non-interlaced"},
        {"grey", &grey8, FORMAT_GRAYSCALE, &grey, "13 x 9 image, 8-bit grayscale, non-interlaced"},
        {"grey16", &grey16, FORMAT_GRAYSCALE_16, &wide,
         "13 x 9 image, 16-bit grayscale, non-interlaced"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".png");
        ASSERT_EQ(c.image->write_file(path.c_str()), RESULT_SUCCESS) << c.name;
        int status = -1;
        const std::string report = RunOutput("/usr/bin/pngcheck -v '" + path + "'", &status);
        EXPECT_EQ(status, 0) << report;
        EXPECT_NE(report.find(c.check), std::string::npos) << report;
        EXPECT_NE(report.find("No errors detected"), std::string::npos) << report;
        const Decoded d = decode(read_bytes(path));
        EXPECT_EQ(d.read, RESULT_SUCCESS) << c.name;
        EXPECT_EQ(d.format, c.read_as) << c.name;
        EXPECT_EQ(d.pixels, *c.pixels) << c.name;
        // The count is of the bytes stored, not the buffer's size.
        EXPECT_EQ(decode(read_bytes(path), 7).bytes_read, c.pixels->size()) << c.name;
    }
}

TEST(PNGFiles, FilesOfImageMagickReadToTheRightPixelsOrAreRefused) {
    ASSERT_TRUE(have_tool(convert_tool()));
    TempDir dir;
    const Bytes rgb = pattern_rgb(11, 7);
    const Bytes grey = pattern_grey(11, 7);
    const std::string colour_source = dir.file("colour.ppm");
    const std::string grey_source = dir.file("grey.pgm");
    write_pnm(colour_source, 11, 7, rgb, false);
    write_pnm(grey_source, 11, 7, grey, true);
    const Bytes grey16 = grey16_of(grey);
    struct Case {
        const char* name;
        const std::string* source;
        const char* arguments;
        unsigned long set_input;
        ColorFormat format;
        const Bytes* pixels;
    } cases[] = {
        {"16-bit colour", &colour_source, "-depth 16 PNG48:", RESULT_SUCCESS, FORMAT_RGB24, &rgb},
        {"16-bit colour and alpha", &colour_source, "-depth 16 -alpha on PNG64:", RESULT_SUCCESS,
         FORMAT_RGB24, &rgb},
        {"8-bit colour and alpha", &colour_source, "-alpha on PNG32:", RESULT_SUCCESS, FORMAT_RGB24,
         &rgb},
        {"interlaced", &colour_source, "-interlace PNG PNG24:", RESULT_SUCCESS, FORMAT_RGB24, &rgb},
        {"16-bit grey", &grey_source,
         "-depth 16 -define png:color-type=0 -define png:bit-depth=16 PNG:", RESULT_SUCCESS,
         FORMAT_GRAYSCALE_16, &grey16},
        {"interlaced grey", &grey_source,
         "-interlace PNG -define png:color-type=0 PNG:", RESULT_SUCCESS, FORMAT_GRAYSCALE, &grey},
        {"palette", &colour_source, "-colors 16 PNG8:", RESULT_FAILURE, FORMAT_UNSPECIFIED,
         nullptr},
        {"grey and alpha", &grey_source, "-alpha on -define png:color-type=4 PNG:", RESULT_FAILURE,
         FORMAT_UNSPECIFIED, nullptr},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("magick.png");
        int status = -1;
        RunOutput(convert_tool() + " '" + *c.source + "' " + c.arguments + "'" + path + "'",
                  &status);
        ASSERT_EQ(status, 0) << c.name;
        LogRecorder log("Vudaviz.Core.Resource.PNGProvider");
        const Decoded d = decode(read_bytes(path));
        EXPECT_EQ(d.set_input, c.set_input) << c.name;
        if (c.pixels == nullptr) {
            EXPECT_EQ(log.messages(),
                      std::vector<std::string>{"Unable to interpret PNG color space."})
                << c.name;
            continue;
        }
        EXPECT_EQ(d.read, RESULT_SUCCESS) << c.name;
        EXPECT_EQ(d.format, c.format) << c.name;
        EXPECT_EQ(d.pixels, *c.pixels) << c.name;
    }
}

TEST(PNGReader, LeavesLowDepthGreyUnreadAndFailsOnCutFiles) {
    TempDir dir;
    const std::string source = dir.file("grey.pgm");
    write_pnm(source, 8, 4, pattern_grey(8, 4), true);
    // 1-, 2- and 4-bit grey pass the header and are refused when read, as the format is meant
    // to behave: the reader has no layout for them.
    for (const int depth : {1, 2, 4}) {
        const std::string low = dir.file("low" + std::to_string(depth) + ".png");
        const std::string bits = std::to_string(depth);
        int status = -1;
        std::string command = convert_tool();
        command.append(" '").append(source).append("' -depth ").append(bits);
        command.append(" -define png:color-type=0 -define png:bit-depth=").append(bits);
        command.append(" PNG:'").append(low).append("'");
        RunOutput(command, &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(read_bytes(low).at(24), depth) << "the file's bit depth";
        LogRecorder log("Vudaviz.Core.Resource.PNGProvider");
        const Decoded d = decode(read_bytes(low));
        EXPECT_EQ(d.set_input, RESULT_SUCCESS) << depth;
        EXPECT_EQ(log.messages(), std::vector<std::string>{"Unrecognized bpp value " + bits + "."});
        EXPECT_EQ(d.format, FORMAT_UNSPECIFIED) << depth;
        EXPECT_EQ(d.read, RESULT_PRECONDITION_ERROR) << depth;
        Image* image = nullptr;
        EXPECT_EQ(ImageIO::read(low.c_str(), nullptr, FORMAT_UNSPECIFIED, &image),
                  RESULT_PRECONDITION_ERROR)
            << depth;
        EXPECT_EQ(image, nullptr);
    }

    const Bytes rgb = pattern_rgb(40, 30);
    Image image(40, 30, FORMAT_RGB24, rgb.data());
    Bytes file = encode(image);
    file.resize(file.size() / 2);
    LogRecorder log("Vudaviz.Core.Resource.PNGProvider");
    const Decoded cut = decode(file);
    EXPECT_EQ(cut.set_input, RESULT_SUCCESS);
    EXPECT_EQ(cut.read, RESULT_FAILURE);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Failed to read PNG data."});

    // Reading asks for a count and a buffer of the picture's size.
    const Bytes whole = encode(image);
    ImageMemoryInputStream in(whole.data(), unsigned(whole.size()));
    PNGReader reader;
    ASSERT_EQ(reader.set_input(&in), RESULT_SUCCESS);
    Bytes buffer(rgb.size());
    unsigned int count = 0;
    EXPECT_EQ(reader.read(buffer.data(), unsigned(buffer.size()), nullptr),
              RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(reader.read(buffer.data(), unsigned(buffer.size()) - 1, &count),
              RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(reader.read(buffer.data(), unsigned(buffer.size()), &count), RESULT_SUCCESS);
    EXPECT_EQ(buffer, rgb);
    // A reader reads once.
    EXPECT_EQ(reader.read(buffer.data(), unsigned(buffer.size()), &count),
              RESULT_PRECONDITION_ERROR);
}

// Found by fuzzing: the header of a 7 x 5 grey picture, then a text chunk whose length field
// claims far more than the file holds, and the end of the file. 41 bytes.
Bytes text_chunk_claiming(uint32_t claimed) {
    Bytes file = png_signature();
    const Bytes header = png_header(7, 5);
    file.insert(file.end(), header.begin(), header.end());
    append_u32_be(file, claimed);
    file.insert(file.end(), {'t', 'E', 'X', 't'});
    return file;
}

TEST(PNGReader, ChunksClaimingMoreThanTheFileHoldsCostNeitherMemoryNorTime) {
    using Clock = std::chrono::steady_clock;
    LogRecorder quiet("Vudaviz.Core.Resource.PNGProvider");
    LogRecorder quiet_io("Vudaviz.Core.Resource.ImageIO");
    test_support::AllocationWatch watch;
    TempDir dir;
    for (const uint32_t claimed : {0x52000000u, 0x7FFFFFF0u}) {
        const Bytes file = text_chunk_claiming(claimed);
        ASSERT_EQ(file.size(), 41u);
        // The file and every cut of it, in memory and as a file.
        for (size_t n = file.size() + 1; n-- > 0;) {
            const Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(n));
            const std::string path = dir.file("cut.png");
            write_bytes(path, cut);
            const Clock::time_point start = Clock::now();

            ImageMemoryInputStream in(cut.data(), unsigned(n));
            PNGReader reader;
            EXPECT_NE(reader.set_input(&in), RESULT_SUCCESS) << claimed << " cut to " << n;
            Image* image = nullptr;
            EXPECT_NE(
                ImageIO::read(cut.data(), unsigned(n), "PNG", FORMAT_UNSPECIFIED, nullptr, &image),
                RESULT_SUCCESS)
                << claimed << " cut to " << n;
            EXPECT_NE(ImageIO::read(path.c_str(), "PNG", FORMAT_UNSPECIFIED, &image),
                      RESULT_SUCCESS)
                << claimed << " cut to " << n;
            EXPECT_EQ(image, nullptr);

            EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << claimed << " cut to " << n;
        }
    }
    EXPECT_LT(test_support::peak_resident_bytes(), 64L << 20);
    if (test_support::AllocationWatch::available()) {
        EXPECT_LT(watch.largest(), size_t(1) << 20);
    }
}

TEST(PNGWriter, RefusesOtherFormatsBeforeWritingAndReportsFullStreams) {
    Image yuv(4, 4, 10, 20, 30, FORMAT_YUV);
    Bytes room(4096);
    ImageMemoryOutputStream out(room.data(), unsigned(room.size()));
    PNGWriter writer;
    writer.set_output(&out);
    {
        LogRecorder log("Vudaviz.Core.Resource.PNGProvider");
        EXPECT_EQ(writer.write(4, 4, FORMAT_YUV, yuv.get_raw_data(), yuv.get_data_size(), nullptr),
                  RESULT_FAILURE);
        EXPECT_EQ(log.messages(),
                  std::vector<std::string>{"No non rgb/grayscale support yet. dyin'"});
    }
    EXPECT_EQ(out.get_total_num_bytes_written(), 0u);
    Image rgb(4, 4, 10, 20, 30, FORMAT_RGB24);
    EXPECT_EQ(writer.write(4, 4, FORMAT_RGB24, rgb.get_raw_data(), 47, nullptr),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(out.get_total_num_bytes_written(), 0u);

    ImageMemoryOutputStream small(room.data(), 40);
    writer.set_output(&small);
    EXPECT_EQ(writer.write(4, 4, FORMAT_RGB24, rgb.get_raw_data(), rgb.get_data_size(), nullptr),
              RESULT_FAILURE);
    PNGWriter unset;
    EXPECT_EQ(unset.write(4, 4, FORMAT_RGB24, rgb.get_raw_data(), rgb.get_data_size(), nullptr),
              RESULT_FAILURE);
}

TEST(PNGWriter, KeepsOptionsWithoutChangingTheFile) {
    struct Case {
        const char* name;
        const char* value;
        unsigned long result;
    } cases[] = {{"quality", "0.3", RESULT_SUCCESS}, {"quality", "2", RESULT_FAILURE},
                 {"quality", "x", RESULT_FAILURE},   {"comment", "x", RESULT_SUCCESS},
                 {"comment", "", RESULT_FAILURE},    {"size", "3", RESULT_FAILURE}};
    for (const Case& c : cases) {
        PNGWriter writer;
        EXPECT_EQ(writer.set_option(c.name, c.value), c.result) << c.name << "=" << c.value;
    }
    PNGWriter writer;
    writer.set_options("quality=0.3;comment=hello");
    EXPECT_DOUBLE_EQ(writer.get_quality(), double(0.3f));
    EXPECT_EQ(writer.get_comment(), "hello");
    Image image(5, 5, 1, 2, 3, FORMAT_RGB24);
    const Bytes plain = encode(image);
    const Bytes with_options = encode(image, "quality=0.3;comment=hello");
    EXPECT_EQ(plain, with_options);
    const std::string text(with_options.begin(), with_options.end());
    EXPECT_EQ(text.find("tEXt"), std::string::npos);
}

} // namespace
