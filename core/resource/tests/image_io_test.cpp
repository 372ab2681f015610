// The reader and writer framework: registries and look-ups, choosing a reader, options,
// streams, and whole pictures read and written through ImageIO.

#include "log_recorder.h"
#include "picture_test_support.h"

#include <crvresource/colorspace.h>
#include <crvresource/image.h>
#include <crvresource/image_io.h>
#include <crvresource/raw_provider.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace Vudaviz;
using namespace picture_test;
using test_support::LogRecorder;

namespace {

const char* name_of(IImageReaderProvider* p) {
    return p ? p->get_format_name() : "(none)";
}
const char* name_of(IImageWriterProvider* p) {
    return p ? p->get_format_name() : "(none)";
}

const Bytes JFIF_HEAD = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01};

TEST(ImageIORegistry, ListsTheFourBuiltInFormatsInNameOrder) {
    const std::list<std::string> expected = {"BMP", "JPEG", "PNG", "RAW"};
    EXPECT_EQ(ImageIO::get_reader_format_names(), expected);
    EXPECT_EQ(ImageIO::get_writer_format_names(), expected);
    // One object serves as reader and writer provider of its format.
    for (const std::string& name : expected) {
        IImageReaderProvider* reader = ImageIO::get_reader_provider_by_format_name(name.c_str());
        IImageWriterProvider* writer = ImageIO::get_writer_provider_by_format_name(name.c_str());
        ASSERT_NE(reader, nullptr) << name;
        ASSERT_NE(writer, nullptr) << name;
        EXPECT_EQ(dynamic_cast<IImageWriterProvider*>(reader), writer) << name;
    }
    EXPECT_EQ(ImageIO::get_reader_provider_by_format_name("bmp"), nullptr);
    EXPECT_EQ(ImageIO::get_reader_provider_by_format_name(nullptr), nullptr);
}

TEST(ImageIORegistry, LooksUpExtensionsAndMimeTypesExactly) {
    struct Case {
        const char* text;
        const char* by_extension;
        const char* by_mime;
    } cases[] = {
        {"jpg", "JPEG", "(none)"},        {"JPG", "JPEG", "(none)"},
        {"jpeg", "(none)", "(none)"},     {"JPEG", "(none)", "(none)"},
        {"Bmp", "(none)", "(none)"},      {"bmp", "BMP", "(none)"},
        {"png", "PNG", "(none)"},         {"raw", "RAW", "(none)"},
        {"image/jpeg", "(none)", "JPEG"}, {"image/x-jpg", "(none)", "JPEG"},
        {"image/bmp", "(none)", "BMP"},   {"image/x-png", "(none)", "PNG"},
        {"image/raw", "(none)", "RAW"},   {"image/JPEG", "(none)", "(none)"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(name_of(ImageIO::get_reader_provider_by_extension(c.text)), c.by_extension)
            << c.text;
        EXPECT_STREQ(name_of(ImageIO::get_writer_provider_by_extension(c.text)), c.by_extension)
            << c.text;
        EXPECT_STREQ(name_of(ImageIO::get_reader_provider_by_mime_type(c.text)), c.by_mime)
            << c.text;
        EXPECT_STREQ(name_of(ImageIO::get_writer_provider_by_mime_type(c.text)), c.by_mime)
            << c.text;
    }
}

TEST(ImageIORegistry, RecognisesDataByItsFirstBytes) {
    const Bytes exif = {0xFF, 0xD8, 0xFF, 0xE1, 0x12, 0x34, 'E', 'x', 'i', 'f', 0, 0};
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
    const Bytes bmp = {'B', 'M', 1, 2, 3, 4, 0, 0, 0, 0, 54, 0};
    const Bytes bmp_reserved_set = {'B', 'M', 1, 2, 3, 4, 0, 1, 0, 0, 54, 0};
    const Bytes short_bmp = {'B', 'M', 1, 2, 3, 4, 0, 0, 0};
    const Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    struct Case {
        const Bytes* data;
        const char* expected;
    } cases[] = {
        {&JFIF_HEAD, "JPEG"},          {&exif, "JPEG"},        {&png, "PNG"},    {&bmp, "BMP"},
        {&bmp_reserved_set, "(none)"}, {&short_bmp, "(none)"}, {&text, "(none)"}};
    ImageIO::get_reader_format_names(); // the look-up by content does not make the registry
    for (const Case& c : cases) {
        EXPECT_STREQ(name_of(ImageIO::get_reader_provider_for_data(c.data->data(),
                                                                   unsigned(c.data->size()))),
                     c.expected);
    }
}

TEST(ImageIORegistry, KeepsTheFirstProviderOfAName) {
    RawProvider* first =
        dynamic_cast<RawProvider*>(ImageIO::get_reader_provider_by_format_name("RAW"));
    ASSERT_NE(first, nullptr);
    // Constructing another registers it, which is refused by name.
    RawProvider second;
    EXPECT_EQ(ImageIO::register_reader_provider(&second), RESULT_ALREADY_EXISTS);
    EXPECT_EQ(ImageIO::register_writer_provider(&second), RESULT_ALREADY_EXISTS);
    EXPECT_EQ(ImageIO::get_reader_provider_by_format_name("RAW"), first);
}

TEST(ImageIOChoice, TriesNameThenMimeTypeThenExtensionThenContent) {
    TempDir dir;
    // A bitmap header in a file whose name says nothing.
    const std::string dat = dir.file("picture.dat");
    write_bytes(dat, {'B', 'M', 9, 9, 9, 9, 0, 0, 0, 0, 54, 0, 0, 0});
    FILE* f = std::fopen(dat.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(
        name_of(ImageIO::choose_reader_provider_for_file(nullptr, nullptr, dat.c_str(), f)), "BMP");
    EXPECT_EQ(std::ftell(f), 0L);
    std::fclose(f);

    // JFIF bytes in a file named .png: the extension wins over the content.
    const std::string png = dir.file("photo.png");
    write_bytes(png, JFIF_HEAD);
    f = std::fopen(png.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    struct Case {
        const char* name;
        const char* mime;
        const char* expected;
    } cases[] = {{nullptr, nullptr, "PNG"},
                 {"BMP", "image/jpeg", "BMP"},
                 {"nonsense", "image/jpeg", "JPEG"},
                 {"nonsense", "image/nonsense", "PNG"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(
            name_of(ImageIO::choose_reader_provider_for_file(c.name, c.mime, png.c_str(), f)),
            c.expected);
    }
    std::fclose(f);
    EXPECT_STREQ(name_of(ImageIO::choose_reader_provider_for_memory(
                     nullptr, nullptr, "noext", JFIF_HEAD.data(), unsigned(JFIF_HEAD.size()))),
                 "JPEG");
    EXPECT_STREQ(name_of(ImageIO::choose_writer_provider(nullptr, nullptr, "a/b.c/out.bmp")),
                 "BMP");
    EXPECT_STREQ(name_of(ImageIO::choose_writer_provider(nullptr, nullptr, "noext")), "(none)");
}

// A writer that shows what set_options does with the pairs.
class OptionWriter : public IImageWriter {
public:
    unsigned long set_output(IImageOutputStream*) override { return RESULT_SUCCESS; }
    unsigned long write(int, int, ColorFormat, const unsigned char*, unsigned int,
                        unsigned int*) override {
        return RESULT_SUCCESS;
    }
    unsigned long set_option(const char* name, const char* value) override {
        seen.push_back(std::string(name) + "=" + value);
        return std::strcmp(name, "a") == 0 ? RESULT_NOT_FOUND : RESULT_SUCCESS;
    }
    using IImageWriter::parse_options;
    std::vector<std::string> seen;
};

TEST(ImageWriterOptions, ParsesPairsAndWarnsAboutTheRest) {
    using Pairs = std::list<std::pair<std::string, std::string>>;
    struct Case {
        const char* text;
        Pairs pairs;
        std::vector<std::string> warnings;
    } cases[] = {
        {"quality=0.9;comment=a=b", {{"quality", "0.9"}, {"comment", "a=b"}}, {}},
        {"quality=0.9;", {{"quality", "0.9"}}, {}},
        {";quality=1", {{"quality", "1"}}, {"Can't parse IImageWriter write option ''"}},
        {"size;quality=1", {{"quality", "1"}}, {"Can't parse IImageWriter write option 'size'"}},
        {"=5", {}, {"Can't parse IImageWriter write option '=5'"}},
        {"", {}, {}},
        {"a=;a=2", {{"a", ""}, {"a", "2"}}, {}},
        {" x = 1 ", {{" x ", " 1 "}}, {}},
    };
    for (const Case& c : cases) {
        LogRecorder log("Vudaviz.Core.Resource.ImageIO");
        OptionWriter writer;
        EXPECT_EQ(writer.parse_options(c.text), c.pairs) << c.text;
        EXPECT_EQ(log.messages(), c.warnings) << c.text;
    }
    OptionWriter writer;
    EXPECT_TRUE(writer.parse_options(nullptr).empty());
}

TEST(ImageWriterOptions, AppliesEveryPairAndReportsTheLastRefusal) {
    OptionWriter writer;
    EXPECT_EQ(writer.set_options("a=1;quality=0.5"), RESULT_NOT_FOUND);
    EXPECT_EQ(writer.seen, (std::vector<std::string>{"a=1", "quality=0.5"}));
    EXPECT_EQ(writer.set_options("quality=0.5"), RESULT_SUCCESS);
    // The base writer takes no option at all.
    RawWriter raw;
    EXPECT_EQ(raw.set_options("quality=0.5"), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(raw.set_options(""), RESULT_SUCCESS);
}

TEST(ImageStreams, MemoryStreamsStopAtTheirEnds) {
    unsigned char room[4] = {};
    ImageMemoryOutputStream out(room, sizeof room);
    const unsigned char ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    {
        LogRecorder log("Vudaviz.Core.Resource.ImageIO");
        EXPECT_EQ(out.write(ten, 10), RESULT_OUT_OF_BOUND);
        EXPECT_EQ(log.messages(),
                  std::vector<std::string>{
                      "ImageMemoryOutputStream::write: Write of 10 bytes is too large."});
    }
    EXPECT_EQ(out.get_total_num_bytes_written(), 0u);
    for (unsigned char b = 1; b <= 4; ++b) {
        EXPECT_EQ(out.write_byte(b), RESULT_SUCCESS);
    }
    EXPECT_EQ(out.write_byte(5), RESULT_OUT_OF_BOUND);
    EXPECT_EQ(out.write(ten, 1), RESULT_OUT_OF_BOUND);
    EXPECT_EQ(Bytes(room, room + 4), (Bytes{1, 2, 3, 4}));
    ImageMemoryOutputStream null_out(nullptr, 10);
    EXPECT_EQ(null_out.write(ten, 1), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(null_out.write_byte(1), RESULT_INVALID_ARGUMENT);

    ImageMemoryInputStream in(ten, 10);
    unsigned char buffer[16];
    unsigned int count = 99;
    EXPECT_EQ(in.read(buffer, 6, &count), RESULT_SUCCESS);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(in.read(buffer, 6, &count), RESULT_SUCCESS);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(buffer[3], 10);
    EXPECT_EQ(in.read(buffer, 6, &count), RESULT_SUCCESS);
    EXPECT_EQ(count, 0u);
    unsigned char b = 0;
    EXPECT_EQ(in.read_byte(&b), RESULT_OUT_OF_BOUND);
    EXPECT_EQ(in.get_total_num_bytes_read(), 10u);
    EXPECT_EQ(in.read(nullptr, 1, &count), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(in.read_byte(nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(ImageStreams, FileStreamsReportEndsAndErrors) {
    TempDir dir;
    const std::string path = dir.file("three");
    write_bytes(path, {7, 8, 9});
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ImageFileInputStream in(f);
    unsigned char buffer[8];
    unsigned int count = 0;
    EXPECT_EQ(in.read(buffer, 8, &count), RESULT_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(in.read(buffer, 8, &count), RESULT_SUCCESS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(in.read_byte(buffer), RESULT_IO_ERROR);
    EXPECT_EQ(in.get_total_num_bytes_read(), 3u);
    // Writing to a file opened for reading fails.
    ImageFileOutputStream out(f);
    EXPECT_EQ(out.write(buffer, 3), RESULT_IO_ERROR);
    std::fclose(f);
    ImageFileInputStream no_file(nullptr);
    EXPECT_EQ(no_file.read(buffer, 1, &count), RESULT_INVALID_ARGUMENT);
    ImageFileOutputStream no_out(nullptr);
    EXPECT_EQ(no_out.write_byte(1), RESULT_INVALID_ARGUMENT);
}

TEST(ImageIOPictures, RoundTripsThroughMemoryInEveryLosslessFormat) {
    const Bytes rgb = pattern_rgb(7, 5);
    Image image(7, 5, FORMAT_RGB24, rgb.data());
    for (const char* format : {"BMP", "PNG"}) {
        Bytes file(4096);
        unsigned int written = 0;
        ASSERT_EQ(
            ImageIO::write(image, format, nullptr, file.data(), unsigned(file.size()), &written),
            RESULT_SUCCESS)
            << format;
        ASSERT_GT(written, 0u);
        Image* read = nullptr;
        unsigned int bytes_read = 0;
        // Found by content: no format name.
        ASSERT_EQ(
            ImageIO::read(file.data(), written, nullptr, FORMAT_UNSPECIFIED, &bytes_read, &read),
            RESULT_SUCCESS)
            << format;
        ImagePtr owned(read);
        EXPECT_EQ(bytes_read, rgb.size()) << format;
        EXPECT_EQ(read->get_format(), FORMAT_RGB24);
        EXPECT_EQ(image_bytes(*read), rgb) << format;
        EXPECT_EQ(read->ref_count(), 1u);
    }
}

TEST(ImageIOPictures, ConvertsIntoTheRequestedFormatOrMakesNothing) {
    const Bytes rgb = pattern_rgb(6, 4);
    Image image(6, 4, FORMAT_RGB24, rgb.data());
    Bytes file(4096);
    unsigned int written = 0;
    ASSERT_EQ(ImageIO::write(image, "PNG", "", file.data(), unsigned(file.size()), &written),
              RESULT_SUCCESS);
    Image* grey = nullptr;
    ASSERT_EQ(ImageIO::read(file.data(), written, "PNG", FORMAT_GRAYSCALE, nullptr, &grey),
              RESULT_SUCCESS);
    ImagePtr owned(grey);
    Bytes expected(24);
    ColorspaceConverter::rgb24_to_y800(6, 4, rgb.data(), expected.data());
    EXPECT_EQ(grey->get_format(), FORMAT_GRAYSCALE);
    EXPECT_EQ(image_bytes(*grey), expected);

    // A pair without a conversion gives its code and no image.
    Image* none = nullptr;
    EXPECT_NE(ImageIO::read(file.data(), written, "PNG", FORMAT_IYU1, nullptr, &none),
              RESULT_SUCCESS);
    EXPECT_EQ(none, nullptr);
}

TEST(ImageIOPictures, ReportsMissingFilesFormatsAndArguments) {
    TempDir dir;
    Image* image = nullptr;
    {
        LogRecorder log("Vudaviz.Core.Resource.ImageIO");
        const std::string missing = dir.file("missing.png");
        EXPECT_EQ(ImageIO::read(missing.c_str(), nullptr, FORMAT_UNSPECIFIED, &image),
                  RESULT_IO_ERROR);
        EXPECT_EQ(log.messages(), std::vector<std::string>{"Unable to open file '" + missing +
                                                           "': No such file or directory"});
    }
    const std::string unknown = dir.file("notes.txt");
    write_bytes(unknown, {'h', 'e', 'l', 'l', 'o', ' ', 't', 'h', 'e', 'r', 'e'});
    EXPECT_EQ(ImageIO::read(unknown.c_str(), nullptr, FORMAT_UNSPECIFIED, &image),
              RESULT_NOT_FOUND);
    EXPECT_EQ(ImageIO::read(unknown.c_str(), nullptr, FORMAT_UNSPECIFIED, nullptr),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(image, nullptr);

    Image small(2, 2, 1, 2, 3, FORMAT_RGB24);
    // The file form looks only at the format name.
    EXPECT_EQ(ImageIO::write(small, "JPG", nullptr, dir.file("x.jpg").c_str()), RESULT_NOT_FOUND);
    EXPECT_EQ(ImageIO::write(small, "PNG", nullptr, dir.file("no/such/dir.png").c_str()),
              RESULT_IO_ERROR);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"notes.txt"});
}

TEST(ImageIOPictures, ReadsFilesByMimeTypeAndByFormatName) {
    TempDir dir;
    const Bytes rgb = pattern_rgb(5, 3);
    Image image(5, 3, FORMAT_RGB24, rgb.data());
    const std::string path = dir.file("pic");
    ASSERT_EQ(ImageIO::write(image, "PNG", "quality=1", path.c_str()), RESULT_SUCCESS);
    for (const char* type : {"image/png", "PNG"}) {
        Image* read = nullptr;
        ASSERT_EQ(ImageIO::read(path.c_str(), type, FORMAT_UNSPECIFIED, &read), RESULT_SUCCESS)
            << type;
        ImagePtr owned(read);
        EXPECT_EQ(image_bytes(*read), rgb);
    }
}

TEST(ImageIOPictures, AFailedWriteLeavesNoFileAndKeepsAnOldOne) {
    TempDir dir;
    Image yuv(4, 4, 10, 20, 30, FORMAT_YUV);
    const std::string fresh = dir.file("fresh.png");
    EXPECT_EQ(ImageIO::write(yuv, "PNG", nullptr, fresh.c_str()), RESULT_FAILURE);
    EXPECT_TRUE(dir.entries().empty());

    const std::string old = dir.file("old.png");
    write_bytes(old, {1, 2, 3});
    EXPECT_EQ(ImageIO::write(yuv, "PNG", nullptr, old.c_str()), RESULT_FAILURE);
    EXPECT_EQ(read_bytes(old), (Bytes{1, 2, 3}));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.png"});

    // A successful write replaces the old file.
    Image rgb(4, 4, 10, 20, 30, FORMAT_RGB24);
    EXPECT_EQ(ImageIO::write(rgb, "PNG", nullptr, old.c_str()), RESULT_SUCCESS);
    EXPECT_GT(read_bytes(old).size(), 8u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.png"});
}

TEST(RawFiles, ReadExactlyTheBytesAskedFor) {
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Case {
        unsigned size;
        unsigned long result;
        const char* warning;
    } cases[] = {{10, RESULT_SUCCESS, nullptr},
                 {6, RESULT_SUCCESS, nullptr},
                 {12, RESULT_FAILURE, "Read of RAW data came up short (10 != 12)."}};
    for (const Case& c : cases) {
        LogRecorder log("Vudaviz.Core.Resource.RawProvider");
        ImageMemoryInputStream in(data.data(), unsigned(data.size()));
        RawReader reader;
        ASSERT_EQ(reader.set_input(&in), RESULT_SUCCESS);
        EXPECT_EQ(reader.get_width(), 0);
        EXPECT_EQ(reader.get_color_format(), FORMAT_UNSPECIFIED);
        Bytes buffer(c.size);
        unsigned int count = 0;
        EXPECT_EQ(reader.read(buffer.data(), c.size, &count), c.result) << c.size;
        if (c.result == RESULT_SUCCESS) {
            EXPECT_EQ(count, c.size);
            EXPECT_EQ(buffer, Bytes(data.begin(), data.begin() + c.size));
        } else {
            EXPECT_EQ(log.messages(), std::vector<std::string>{c.warning});
        }
    }
    RawReader unset;
    unsigned char b;
    EXPECT_EQ(unset.read(&b, 1, nullptr), RESULT_FAILURE);
    EXPECT_EQ(unset.set_input(nullptr), RESULT_INVALID_ARGUMENT);
    RawWriter writer;
    EXPECT_EQ(writer.write(1, 1, FORMAT_GRAYSCALE, &b, 1, nullptr), RESULT_FAILURE);
}

TEST(RawFiles, AFileReadWithoutASizeIsAnError) {
    TempDir dir;
    const std::string path = dir.file("frame.raw");
    write_bytes(path, Bytes(48, 0x55));
    Image* image = nullptr;
    LogRecorder log("Vudaviz.Core.Resource.ImageIO");
    EXPECT_EQ(ImageIO::read(path.c_str(), nullptr, FORMAT_UNSPECIFIED, &image), RESULT_FAILURE);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Image reader reports no picture size (0 x 0)."});
}

} // namespace
