// Test frames for the decoder: 4:2:2 JPEG frames made by libjpeg-turbo from the page pictures
// or from noise, libjpeg-turbo's own decoding of them, and small editors of marker segments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace framedec_test {

using Bytes = std::vector<uint8_t>;

struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // R G B, rows packed
};

// A page picture of testdata/pages/models, cut or tiled to the given size.
Rgb page_picture(const std::string& name, int width, int height);
Rgb noise_picture(int width, int height, uint32_t seed);
// Every other row of a picture, from row `first`.
Rgb field_of(const Rgb& picture, int first);

struct EncodeOptions {
    int quality = 85;
    int restart_mcus = 0;       // restart interval in MCUs, 0 for none
    bool optimize = false;      // own Huffman tables instead of the standard ones
    int luma_h = 2, luma_v = 1; // sampling of the luma component
};

// A baseline frame, luma sampled 2x1 against chroma unless the options say otherwise.
Bytes encode_frame(const Rgb& picture, const EncodeOptions& options = {});
// A one-component (grey) frame.
Bytes encode_grey_frame(const Rgb& picture, int quality);

// libjpeg-turbo's planes of a frame (accurate integer IDCT, no upsampling).
struct Planes {
    int width = 0;
    int height = 0;
    int chroma_width = 0;
    std::vector<uint8_t> y, cb, cr; // width x height, chroma_width x height
    uint8_t luma(int x, int row) const { return y[row * width + x]; }
    uint8_t blue(int x, int row) const { return cb[row * chroma_width + x / 2]; }
    uint8_t red(int x, int row) const { return cr[row * chroma_width + x / 2]; }
};
Planes decode_planes(const Bytes& frame);
// True when libjpeg-turbo reads the frame without error.
bool oracle_reads(const Bytes& frame);

// Marker segments.
struct Segment {
    size_t at; // offset of the 0xFF
    uint8_t code;
    size_t length; // bytes from the 0xFF to the segment's end (2 for lone markers)
};
std::vector<Segment> header_segments(const Bytes& frame); // SOI up to and including SOS
Bytes without_segments(const Bytes& frame, uint8_t code);
Bytes with_segment_after_soi(const Bytes& frame, uint8_t code, const Bytes& body);
Bytes avi1_segment_body(uint8_t polarity);
// Offset of the first entropy-coded byte.
size_t entropy_start(const Bytes& frame);

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

std::string pages_dir();

} // namespace framedec_test
