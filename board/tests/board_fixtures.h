#pragma once

// Helpers of the board tests: random pictures, the numpy replicas, and pictures to look at.

#include <slateo/sl_bitmap.h>

#include <platform/stream.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

namespace board_test {

// A fresh folder under the test's binary folder for one replica run.
std::filesystem::path scratch_dir(const std::string& name);

// Runs a replica script of tests/replica on a folder; true when it exited with 0.
bool run_replica(const std::string& script, const std::filesystem::path& folder);

// The bitmap's pixel bytes as stored (stride x height), to and from a file.
void write_bits(const CSlBitmap& bitmap, const std::filesystem::path& path);
std::string read_file(const std::filesystem::path& path);
std::string bits_of(const CSlBitmap& bitmap);

// Premultiplied random pixels (colour at most alpha), with some fully transparent and some
// opaque ones so that every branch of the blends is taken.
void fill_random(CSlBitmap& bitmap, std::mt19937& rng);
// A 32-bit bitmap of the size, filled by fill_random; false when it could not be made.
bool create_random(CSlBitmap& bitmap, int width, int height, std::mt19937& rng);

// Saves a 32-bit bitmap (as premultiplied ARGB) or an 8-bit plane (as grey) to
// <binary folder>/board_pictures/<name>.png, so the results can be looked at.
void save_png(const CSlBitmap& bitmap, const std::string& name);

uint32_t pixel(const CSlBitmap& bitmap, int x, int y);
void set_pixel(CSlBitmap& bitmap, int x, int y, uint32_t value);

// A memory stream that a test fills and reads back whole.
struct MemoryStream {
    IStream* s = nullptr;
    MemoryStream();
    explicit MemoryStream(const std::string& bytes);
    ~MemoryStream();
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    void rewind();
    std::string bytes();
};

} // namespace board_test
