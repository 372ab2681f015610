#pragma once

// Pictures and independent converters for the colour conversion tests.

#include "picture_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

// An RGB24 picture of 8 x 8 tiles, each of one colour; saturated colours and greys included.
inline Bytes tile_picture(unsigned w, unsigned h) {
    static const uint8_t colours[][3] = {
        {255, 0, 0},    {0, 255, 0},     {0, 0, 255},     {255, 255, 255}, {0, 0, 0},
        {255, 255, 0},  {0, 255, 255},   {255, 0, 255},   {128, 128, 128}, {200, 30, 90},
        {20, 180, 60},  {90, 60, 220},   {240, 200, 150}, {30, 30, 30},    {160, 100, 20},
        {10, 120, 200}, {250, 128, 114}, {64, 224, 208},  {75, 0, 130},    {210, 105, 30},
    };
    const unsigned n = sizeof(colours) / sizeof(colours[0]);
    Bytes rgb(size_t(w) * h * 3);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            const uint8_t* c = colours[((y / 8) * (w / 8) + x / 8) % n];
            std::copy(c, c + 3, rgb.begin() + (size_t(y) * w + x) * 3);
        }
    }
    return rgb;
}

inline Bytes random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& v : b) {
        v = static_cast<uint8_t>(rng());
    }
    return b;
}

// A folder of its own under the system's temporary folder, removed with its contents.
using ScratchDir = picture_test::TempDir;

inline void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

inline Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The picture converted by ffmpeg from rgb24 into a raw buffer of pix_fmt; empty on failure.
inline Bytes ffmpeg_convert(const Bytes& rgb, unsigned w, unsigned h, const std::string& pix_fmt) {
    ScratchDir dir;
    write_file(dir.file("in.rgb"), rgb);
    const std::string command =
        "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgb24 -s " + std::to_string(w) + "x" +
        std::to_string(h) + " -i " + dir.file("in.rgb") +
        " -sws_flags area+accurate_rnd -f rawvideo -pix_fmt " + pix_fmt + " " + dir.file("out.raw");
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    return read_file(dir.file("out.raw"));
}

} // namespace test_support
