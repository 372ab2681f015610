#pragma once

// Files, folders, outside tools and small test pictures for the picture file tests.

#include "../../base/tests/run_output.h"
#include "../../base/tests/temp_dir.h"

#include <crvresource/image.h>
#include <crvresource/image_io.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace picture_test {

using Bytes = std::vector<unsigned char>;

// A folder of its own for one test, removed afterwards.
class TempDir : public test_support::TempDir {
public:
    TempDir() : test_support::TempDir("qk-pictures") {}

    // Names of the entries in the folder.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path())) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }
};

inline Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs a shell command; its standard output, and its exit status in *status.
using test_support::RunOutput;

inline Bytes run_bytes(const std::string& command) {
    const std::string out = RunOutput(command);
    return Bytes(out.begin(), out.end());
}

inline bool have_tool(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

// ImageMagick's own program, not a stand-in found earlier on the PATH.
inline const std::string& convert_tool() {
    static const std::string path = "/usr/bin/convert";
    return path;
}

// A colourful RGB24 pattern with distinct rows and columns (and an odd width by default, so
// rows need padding in bitmap files).
inline Bytes pattern_rgb(unsigned width, unsigned height, unsigned seed = 0) {
    Bytes rgb(size_t(width) * height * 3);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = static_cast<unsigned char>(x * 37 + y * 11 + seed);
            p[1] = static_cast<unsigned char>(y * 53 + x * 3 + 7 * seed);
            p[2] = static_cast<unsigned char>((x ^ y) * 29 + 100);
        }
    }
    return rgb;
}

inline Bytes pattern_grey(unsigned width, unsigned height) {
    Bytes grey(size_t(width) * height);
    for (size_t i = 0; i < grey.size(); ++i) {
        grey[i] = static_cast<unsigned char>(i * 7 + i / width * 13);
    }
    return grey;
}

// A portable pixmap (P6) or greymap (P5) of the bytes, for the outside tools to start from.
inline void write_pnm(const std::string& path, unsigned width, unsigned height, const Bytes& px,
                      bool grey) {
    std::ofstream out(path, std::ios::binary);
    out << (grey ? "P5\n" : "P6\n") << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(px.data()), std::streamsize(px.size()));
}

// The pixels ImageMagick decodes from a file, as 8-bit RGB or grey.
inline Bytes magick_pixels(const std::string& path, bool grey = false) {
    return run_bytes(convert_tool() + " '" + path + "' -depth 8 " + (grey ? "gray:-" : "rgb:-") +
                     " 2>/dev/null");
}

// The file the format's writer makes of the image, written to memory; room: the buffer's size.
inline Bytes write_in_memory(const char* format, const Vudaviz::Image& image,
                             const char* options = nullptr, size_t room = size_t(1) << 18) {
    Bytes file(room);
    unsigned int written = 0;
    EXPECT_EQ(Vudaviz::ImageIO::write(image, format, options, file.data(), unsigned(file.size()),
                                      &written),
              Vudaviz::RESULT_SUCCESS);
    file.resize(written);
    return file;
}

inline Bytes image_bytes(const Vudaviz::Image& image) {
    const unsigned char* p = image.get_raw_data();
    return p ? Bytes(p, p + image.get_data_size()) : Bytes();
}

// PNG building blocks for hand-made files: the signature, and a chunk with its length, type,
// data and CRC. `length` is written in place of the data's own length when given.
inline Bytes png_signature() {
    return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}

inline uint32_t png_crc(const Bytes& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

inline void append_u32_be(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(uint8_t(v >> shift));
    }
}

inline Bytes png_chunk(const char type[4], const Bytes& data) {
    Bytes out;
    append_u32_be(out, uint32_t(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    append_u32_be(out, png_crc(typed));
    return out;
}

// The header chunk of a width x height picture of the given depth and colour type.
inline Bytes png_header(uint32_t width, uint32_t height, uint8_t depth = 8, uint8_t colour = 0) {
    Bytes data;
    append_u32_be(data, width);
    append_u32_be(data, height);
    data.insert(data.end(), {depth, colour, 0, 0, 0});
    return png_chunk("IHDR", data);
}

// Releases an image handed out with a reference of the caller's.
struct ImageRelease {
    void operator()(Vudaviz::Image* image) const {
        if (image != nullptr) {
            image->remove_ref();
        }
    }
};
using ImagePtr = std::unique_ptr<Vudaviz::Image, ImageRelease>;

} // namespace picture_test
