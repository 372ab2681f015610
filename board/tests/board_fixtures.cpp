#include "board_fixtures.h"

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace board_test {

std::filesystem::path scratch_dir(const std::string& name) {
    const auto dir = std::filesystem::path(QK_TEST_BINARY_DIR) / "board_scratch" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

bool run_replica(const std::string& script, const std::filesystem::path& folder) {
    const std::string path =
        (std::filesystem::path(QK_TEST_SOURCE_DIR) / "replica" / script).string();
    const std::string command = "/usr/bin/python3 '" + path + "' '" + folder.string() + "'";
    return std::system(command.c_str()) == 0;
}

std::string bits_of(const CSlBitmap& bitmap) {
    return std::string(reinterpret_cast<const char*>(bitmap.GetBits()),
                       static_cast<size_t>(bitmap.GetStride()) * bitmap.GetHeight());
}

void write_bits(const CSlBitmap& bitmap, const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    const std::string bits = bits_of(bitmap);
    out.write(bits.data(), static_cast<std::streamsize>(bits.size()));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void fill_random(CSlBitmap& bitmap, std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        for (int x = 0; x < bitmap.GetWidth(); ++x) {
            const int kind = byte(rng) % 8;
            int a = kind == 0 ? 0 : kind == 1 ? 255 : byte(rng);
            auto c = [&] { return a ? byte(rng) % (a + 1) : 0; };
            const int b = c(), g = c(), r = c();
            set_pixel(bitmap, x, y,
                      uint32_t(b) | (uint32_t(g) << 8) | (uint32_t(r) << 16) | (uint32_t(a) << 24));
        }
}

bool create_random(CSlBitmap& bitmap, int width, int height, std::mt19937& rng) {
    if (!bitmap.Create(width, height, 32))
        return false;
    fill_random(bitmap, rng);
    return true;
}

uint32_t pixel(const CSlBitmap& bitmap, int x, int y) {
    uint32_t v;
    std::memcpy(&v, bitmap.Row(y) + x * 4, 4);
    return v;
}

void set_pixel(CSlBitmap& bitmap, int x, int y, uint32_t value) {
    std::memcpy(bitmap.Row(y) + x * 4, &value, 4);
}

void save_png(const CSlBitmap& bitmap, const std::string& name) {
    const auto dir = std::filesystem::path(QK_TEST_BINARY_DIR) / "board_pictures";
    std::filesystem::create_directories(dir);
    const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            if (bitmap.GetBitsPerPixel() == 8) {
                const uint32_t g = bitmap.Row(y)[x];
                out[x] = 0xFF000000u | (g << 16) | (g << 8) | g;
            } else {
                out[x] = pixel(bitmap, x, y);
            }
        }
    }
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, (dir / (name + ".png")).c_str());
    cairo_surface_destroy(s);
}

MemoryStream::MemoryStream() {
    CreateStreamOnHGlobal(nullptr, TRUE, &s);
}

MemoryStream::MemoryStream(const std::string& bytes) : MemoryStream() {
    s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    rewind();
}

MemoryStream::~MemoryStream() {
    s->Release();
}

void MemoryStream::rewind() {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
}

std::string MemoryStream::bytes() {
    rewind();
    std::string out;
    char buf[4096];
    ULONG got = 0;
    while (s->Read(buf, sizeof buf, &got) >= 0 && got)
        out.append(buf, got);
    return out;
}

} // namespace board_test
