// JPEG files, checked against the JPEG library's own command-line tools and ImageMagick.

#include "../../base/tests/test_data.h"
#include "log_recorder.h"
#include "picture_test_support.h"

#include <crvresource/colorspace.h>
#include <crvresource/image.h>
#include <crvresource/jpeg_provider.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

using namespace Vudaviz;
using namespace picture_test;
using test_support::LogRecorder;

namespace {

struct Pnm {
    int width = 0;
    int height = 0;
    bool grey = false;
    Bytes pixels;
};

// A binary PNM as djpeg writes it (no comments in the header); an empty one (width 0) when the
// bytes are not one, as when djpeg could not read its file.
Pnm parse_pnm(const Bytes& bytes) {
    Pnm pnm;
    std::string text(bytes.begin(), bytes.end());
    std::istringstream in(text);
    std::string magic;
    int maxval = 0;
    if (!(in >> magic >> pnm.width >> pnm.height >> maxval) || (magic != "P5" && magic != "P6") ||
        in.get() == std::char_traits<char>::eof()) {
        return Pnm{};
    }
    pnm.grey = magic == "P5";
    const std::streamoff start = in.tellg();
    if (start < 0 || uint64_t(start) > bytes.size()) {
        return Pnm{};
    }
    pnm.pixels.assign(bytes.begin() + std::ptrdiff_t(start), bytes.end());
    return pnm;
}

Bytes encode(const Image& image, const char* options) {
    return write_in_memory("JPEG", image, options);
}

struct Decoded {
    unsigned long set_input = RESULT_FAILURE;
    unsigned long read = RESULT_FAILURE;
    ColorFormat format = FORMAT_UNSPECIFIED;
    unsigned int bytes_read = 0;
    std::string comment;
    bool has_comment = false;
    Bytes pixels;
};

Decoded decode(const Bytes& file) {
    Decoded d;
    ImageMemoryInputStream in(file.data(), unsigned(file.size()));
    JPEGReader reader;
    d.set_input = reader.set_input(&in);
    if (d.set_input != RESULT_SUCCESS) {
        return d;
    }
    d.format = reader.get_color_format();
    d.pixels.resize(
        calculate_format_buffer_size(reader.get_width(), reader.get_height(), d.format));
    d.read = reader.read(d.pixels.data(), unsigned(d.pixels.size()), &d.bytes_read);
    const char* comment = static_cast<const char*>(reader.get_meta_data("comment"));
    d.has_comment = comment != nullptr;
    d.comment = comment ? comment : "";
    EXPECT_EQ(reader.get_meta_data("Comment"), nullptr);
    return d;
}

TEST(JPEGFiles, DecodeToExactlyThePixelsOfTheLibrarysOwnTool) {
    ASSERT_TRUE(have_tool("/usr/bin/djpeg"));
    TempDir dir;
    const Bytes rgb = pattern_rgb(37, 23);
    const Bytes grey = pattern_grey(37, 23);
    Image colour(37, 23, FORMAT_RGB24, rgb.data());
    Image grey_image(37, 23, FORMAT_GRAYSCALE, grey.data());
    // Ours, grey and colour, and ImageMagick's progressive 4:2:0 file.
    const std::string ours = dir.file("ours.jpg");
    const std::string ours_grey = dir.file("grey.jpg");
    const std::string magick = dir.file("magick.jpg");
    ASSERT_EQ(colour.write_file(ours.c_str(), 0.8), RESULT_SUCCESS);
    ASSERT_EQ(grey_image.write_file(ours_grey.c_str()), RESULT_SUCCESS);
    const std::string source = dir.file("source.ppm");
    write_pnm(source, 37, 23, rgb, false);
    int status = -1;
    RunOutput(convert_tool() + " '" + source +
                  "' -interlace JPEG -sampling-factor 2x2 -quality 60 '" + magick + "'",
              &status);
    ASSERT_EQ(status, 0);

    for (const std::string& path : {ours, ours_grey, magick}) {
        const Pnm expected = parse_pnm(run_bytes("/usr/bin/djpeg '" + path + "'"));
        ASSERT_EQ(expected.width, 37) << path;
        Image* image = nullptr;
        ASSERT_EQ(ImageIO::read(path.c_str(), nullptr, FORMAT_UNSPECIFIED, &image), RESULT_SUCCESS)
            << path;
        ImagePtr owned(image);
        EXPECT_EQ(image->get_format(), expected.grey ? FORMAT_GRAYSCALE : FORMAT_RGB24) << path;
        EXPECT_EQ(image_bytes(*image), expected.pixels) << path;
    }
}

TEST(JPEGFiles, PagePicturesDecodeAsTheLibrarysOwnToolDecodesThem) {
    for (const char* name : {"models/blox.jpg", "models/textR.jpg", "queries/neg_00.jpg"}) {
        const std::string path = test_support::test_data_file(std::string("pages/") + name);
        const Pnm expected = parse_pnm(run_bytes("/usr/bin/djpeg '" + path + "'"));
        ASSERT_GT(expected.width, 0) << path;
        Image image;
        ASSERT_EQ(image.read_file(path.c_str()), RESULT_SUCCESS) << path;
        EXPECT_EQ(int(image.get_width()), expected.width) << path;
        EXPECT_EQ(int(image.get_height()), expected.height) << path;
        EXPECT_EQ(image_bytes(image), expected.pixels) << path;
    }
}

// The page test above, run again by this program on a copy of the test data that lacks one
// picture: it fails, neither crashing nor skipping, with one line that names the picture.
TEST(JPEGFiles, AMissingPagePictureFailsItsTestWithOneLineNamingIt) {
    TempDir copy;
    std::filesystem::copy(test_support::test_data_dir() + "/pages", copy.file("pages"),
                          std::filesystem::copy_options::recursive);
    const std::string missing = copy.file("pages/models/textR.jpg");
    std::filesystem::rename(missing, missing + ".away");

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int status = -1;
    const std::string output = RunOutput(
        "QK_TESTDATA_DIR='" + copy.path() + "' '" + self +
            "' --gtest_filter=JPEGFiles.PagePicturesDecodeAsTheLibrarysOwnToolDecodesThem 2>&1",
        &status);
    EXPECT_EQ(status, 1) << output; // a failed test, not a crash
    EXPECT_NE(output.find("[  FAILED  ] JPEGFiles.PagePicturesDecodeAsTheLibrarysOwnToolDecodes"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
    std::vector<std::string> naming;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(missing) != std::string::npos) {
            naming.push_back(line);
        }
    }
    ASSERT_EQ(naming.size(), 1u) << output;
    EXPECT_NE(naming[0].find("missing test data file: " + missing), std::string::npos) << naming[0];
}

TEST(JPEGFiles, CommentsAreWrittenAsOneSegmentAndTheLastOneIsRead) {
    ASSERT_TRUE(have_tool("/usr/bin/rdjpgcom"));
    TempDir dir;
    Image image(8, 8, 200, 100, 50, FORMAT_RGB24);
    const Bytes file = encode(image, "comment=Page 12, lesson three");
    const std::string path = dir.file("comment.jpg");
    write_bytes(path, file);
    EXPECT_EQ(RunOutput("/usr/bin/rdjpgcom '" + path + "'"), "Page 12, lesson three\n");

    // The segment lies between the start of the file and the frame header, without a NUL.
    const std::string text(file.begin(), file.end());
    const size_t com = text.find("\xFF\xFE");
    const size_t frame = text.find("\xFF\xC0");
    ASSERT_NE(com, std::string::npos);
    EXPECT_LT(com, frame);
    EXPECT_EQ(size_t(file[com + 2]) << 8 | file[com + 3], 2u + 21u);
    EXPECT_EQ(text.substr(com + 4, 21), "Page 12, lesson three");
    EXPECT_EQ(text.find("\xFF\xFE", com + 2), std::string::npos);

    // A second comment inserted before the first: the later one wins.
    Bytes two = file;
    const Bytes other = {0xFF, 0xFE, 0x00, 0x07, 'f', 'i', 'r', 's', 't'};
    two.insert(two.begin() + std::ptrdiff_t(com), other.begin(), other.end());
    const Decoded d = decode(two);
    EXPECT_EQ(d.read, RESULT_SUCCESS);
    EXPECT_EQ(d.comment, "Page 12, lesson three");
    const Decoded plain = decode(encode(image, nullptr));
    EXPECT_FALSE(plain.has_comment);
}

TEST(JPEGFiles, WritesOtherFormatsConvertedAndReportsItsCounts) {
    const Bytes rgb = pattern_rgb(16, 8);
    Image colour(16, 8, FORMAT_RGB24, rgb.data());
    const Bytes reference = encode(colour, nullptr);

    // RGB32 and YUV are converted to RGB24 first, so they encode the same pixels.
    Image rgb32(colour, FORMAT_RGB32);
    EXPECT_EQ(encode(rgb32, nullptr), reference);
    Image yuv(colour, FORMAT_YUV);
    Image yuv_as_rgb(yuv, FORMAT_RGB24);
    EXPECT_EQ(encode(yuv, nullptr), encode(yuv_as_rgb, nullptr));

    // Grey gives a one-component file; the counts are the file's and the picture's sizes.
    Image grey(colour, FORMAT_GRAYSCALE);
    const Bytes grey_file = encode(grey, nullptr);
    JPEGWriter writer;
    Bytes room(1 << 16);
    ImageMemoryOutputStream out(room.data(), unsigned(room.size()));
    ASSERT_EQ(writer.set_output(&out), RESULT_SUCCESS);
    unsigned int written = 0;
    ASSERT_EQ(
        writer.write(16, 8, FORMAT_GRAYSCALE, grey.get_raw_data(), grey.get_data_size(), &written),
        RESULT_SUCCESS);
    EXPECT_EQ(written, grey_file.size());
    const Decoded d = decode(grey_file);
    EXPECT_EQ(d.format, FORMAT_GRAYSCALE);
    EXPECT_EQ(d.bytes_read, 16u * 8u);
    EXPECT_EQ(decode(reference).bytes_read, 16u * 8u * 3u);

    // Higher quality, closer pixels.
    auto error = [&](const char* options) {
        const Decoded back = decode(encode(colour, options));
        long sum = 0;
        for (size_t i = 0; i < rgb.size(); ++i) {
            sum += std::labs(long(back.pixels[i]) - long(rgb[i]));
        }
        return sum;
    };
    EXPECT_LT(error("quality=1"), error("quality=0.2"));
}

TEST(JPEGWriter, TakesQualityAndCommentOptions) {
    struct Case {
        const char* name;
        const char* value;
        unsigned long result;
        double quality;
    } cases[] = {
        {"quality", "0.5", RESULT_SUCCESS, 0.5},   {"quality", "1", RESULT_SUCCESS, 1.0},
        {"quality", "0", RESULT_SUCCESS, 0.0},     {"quality", "1.5", RESULT_FAILURE, 0.75},
        {"quality", "-0.1", RESULT_FAILURE, 0.75}, {"quality", "high", RESULT_FAILURE, 0.75},
        {"comment", "", RESULT_FAILURE, 0.75},     {"comment", "x", RESULT_SUCCESS, 0.75},
        {"Quality", "0.5", RESULT_FAILURE, 0.75}};
    for (const Case& c : cases) {
        JPEGWriter writer;
        EXPECT_EQ(writer.set_option(c.name, c.value), c.result) << c.name << "=" << c.value;
        EXPECT_FLOAT_EQ(float(writer.get_quality()), float(c.quality)) << c.name << c.value;
    }
    EXPECT_DOUBLE_EQ(JPEGWriter::JPEG_DEFAULT_QUALITY, 0.75);
}

TEST(JPEGReader, RefusesEmptyAndFourComponentFilesAndFillsCutOnes) {
    {
        LogRecorder log("Vudaviz.Core.Resource.JPEGProvider");
        const Decoded empty = decode(Bytes{});
        EXPECT_EQ(empty.set_input, RESULT_FAILURE);
        EXPECT_EQ(log.messages(),
                  (std::vector<std::string>{"Error while attempting to read JPEG from stream.",
                                            "Unable to interpret JPEG color space."}));
    }
    TempDir dir;
    const std::string source = dir.file("source.ppm");
    write_pnm(source, 12, 10, pattern_rgb(12, 10), false);
    const std::string cmyk = dir.file("cmyk.jpg");
    int status = -1;
    RunOutput(convert_tool() + " '" + source + "' -colorspace CMYK '" + cmyk + "'", &status);
    ASSERT_EQ(status, 0);
    {
        LogRecorder log("Vudaviz.Core.Resource.JPEGProvider");
        EXPECT_EQ(decode(read_bytes(cmyk)).set_input, RESULT_FAILURE);
        EXPECT_EQ(log.messages(),
                  std::vector<std::string>{"Unable to interpret JPEG color space."});
    }

    // Cut after the headers: the library fills in the rest and the read succeeds.
    Image image(64, 64, 90, 160, 30, FORMAT_RGB24);
    Bytes file = encode(image, nullptr);
    const std::string text(file.begin(), file.end());
    const size_t scan = text.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    file.resize(scan + 20);
    const Decoded cut = decode(file);
    EXPECT_EQ(cut.set_input, RESULT_SUCCESS);
    EXPECT_EQ(cut.read, RESULT_SUCCESS);
    // Cut inside the headers: refused.
    file.resize(scan / 2);
    EXPECT_EQ(decode(file).set_input, RESULT_FAILURE);
}

TEST(JPEGReader, RecognisesExifFilesAndReadsIntoBuffersTooSmall) {
    Image image(10, 6, 40, 80, 120, FORMAT_RGB24);
    const Bytes jfif = encode(image, nullptr);
    // The JFIF segment replaced by a small Exif one.
    ASSERT_EQ(jfif[3], 0xE0);
    const size_t app0 = 4 + (size_t(jfif[4]) << 8 | jfif[5]);
    Bytes exif = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0};
    exif.insert(exif.end(), jfif.begin() + std::ptrdiff_t(app0), jfif.end());
    Image* read = nullptr;
    ASSERT_EQ(ImageIO::read(exif.data(), unsigned(exif.size()), nullptr, FORMAT_UNSPECIFIED,
                            nullptr, &read),
              RESULT_SUCCESS);
    ImagePtr owned(read);
    EXPECT_EQ(image_bytes(*read), decode(jfif).pixels);

    // A buffer for fewer rows than the picture has: no row is written past it.
    ImageMemoryInputStream in(jfif.data(), unsigned(jfif.size()));
    JPEGReader reader;
    ASSERT_EQ(reader.set_input(&in), RESULT_SUCCESS);
    Bytes small(10 * 3 * 2 + 5, 0xCD);
    unsigned int count = 0;
    EXPECT_EQ(reader.read(small.data(), 10 * 3 * 2, &count), RESULT_FAILURE);
    EXPECT_EQ(small[60], 0xCD);
}

TEST(JPEGReader, CopiesKeepLibraryStateOfTheirOwn) {
    Image image(9, 7, 10, 200, 90, FORMAT_RGB24);
    const Bytes file = encode(image, "comment=kept");
    auto read_with = [&](JPEGReader& reader) {
        ImageMemoryInputStream in(file.data(), unsigned(file.size()));
        EXPECT_EQ(reader.set_input(&in), RESULT_SUCCESS);
        Bytes pixels(9 * 7 * 3);
        unsigned int count = 0;
        EXPECT_EQ(reader.read(pixels.data(), unsigned(pixels.size()), &count), RESULT_SUCCESS);
        return pixels;
    };
    auto first = std::make_unique<JPEGReader>();
    const Bytes expected = read_with(*first);
    JPEGReader copy(*first);
    EXPECT_STREQ(static_cast<const char*>(copy.get_meta_data("comment")), "kept");
    first.reset();
    EXPECT_EQ(read_with(copy), expected);
    JPEGReader assigned;
    assigned = copy;
    EXPECT_EQ(read_with(assigned), expected);

    auto writer = std::make_unique<JPEGWriter>();
    writer->set_options("quality=0.9;comment=copied");
    JPEGWriter writer_copy(*writer);
    writer.reset();
    Bytes room(1 << 14);
    ImageMemoryOutputStream out(room.data(), unsigned(room.size()));
    ASSERT_EQ(writer_copy.set_output(&out), RESULT_SUCCESS);
    unsigned int written = 0;
    ASSERT_EQ(writer_copy.write(9, 7, FORMAT_RGB24, image.get_raw_data(), image.get_data_size(),
                                &written),
              RESULT_SUCCESS);
    room.resize(written);
    EXPECT_EQ(decode(room).comment, "copied");
}

TEST(JPEGWriter, FailsCleanlyWhenTheStreamIsFull) {
    const Bytes rgb = pattern_rgb(64, 64);
    Image image(64, 64, FORMAT_RGB24, rgb.data());
    Bytes room(600);
    unsigned int written = 0;
    LogRecorder log("Vudaviz.Core.Resource.JPEGProvider");
    EXPECT_EQ(
        ImageIO::write(image, "JPEG", "quality=1", room.data(), unsigned(room.size()), &written),
        RESULT_FAILURE);
    EXPECT_FALSE(log.messages().empty());
    // The same writer object works again afterwards.
    JPEGWriter writer;
    ImageMemoryOutputStream small(room.data(), 100);
    writer.set_output(&small);
    EXPECT_EQ(writer.write(64, 64, FORMAT_RGB24, rgb.data(), unsigned(rgb.size()), nullptr),
              RESULT_FAILURE);
    Bytes big(1 << 16);
    ImageMemoryOutputStream large(big.data(), unsigned(big.size()));
    writer.set_output(&large);
    EXPECT_EQ(writer.write(64, 64, FORMAT_RGB24, rgb.data(), unsigned(rgb.size()), nullptr),
              RESULT_SUCCESS);
    // Too few bytes for the picture are never read past.
    EXPECT_EQ(writer.write(64, 64, FORMAT_RGB24, rgb.data(), 100, nullptr),
              RESULT_INVALID_ARGUMENT);
}

} // namespace
