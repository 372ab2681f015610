#include "frames.h"

#include "../../core/base/tests/test_data.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <setjmp.h>
#include <stdexcept>

namespace framedec_test {

namespace {

struct ErrorJump {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void error_exit(j_common_ptr info) {
    longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}
void no_output(j_common_ptr, int) {}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Opens `file` with libjpeg, lets `body` set the decompressor up and read it, and finishes.
// libjpeg's errors come back as an exception saying `failure`; body owns nothing that needs a
// destructor, as an error jumps out of it.
template <class Body> void read_with_libjpeg(const Bytes& file, const char* failure, Body&& body) {
    jpeg_decompress_struct info;
    ErrorJump err;
    info.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = error_exit;
    err.manager.emit_message = no_output;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        throw std::runtime_error(failure);
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    body(info);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

Rgb decode_rgb(const Bytes& file) {
    Rgb out;
    read_with_libjpeg(file, "page picture unreadable", [&](jpeg_decompress_struct& info) {
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        out.width = static_cast<int>(info.output_width);
        out.height = static_cast<int>(info.output_height);
        out.pixels.resize(static_cast<size_t>(out.width) * out.height * 3);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row =
                out.pixels.data() + static_cast<size_t>(info.output_scanline) * out.width * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
    });
    return out;
}

} // namespace

std::string pages_dir() {
    return test_support::test_data_dir() + "/pages";
}

Rgb page_picture(const std::string& name, int width, int height) {
    const Rgb page = decode_rgb(read_file(pages_dir() + "/models/" + name));
    Rgb out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(
                &out.pixels[(static_cast<size_t>(y) * width + x) * 3],
                &page.pixels[(static_cast<size_t>(y % page.height) * page.width + x % page.width) *
                             3],
                3);
    return out;
}

Rgb noise_picture(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    Rgb out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height * 3);
    for (uint8_t& p : out.pixels)
        p = static_cast<uint8_t>(random() & 255);
    return out;
}

Rgb field_of(const Rgb& picture, int first) {
    Rgb out;
    out.width = picture.width;
    out.height = (picture.height - first + 1) / 2;
    const size_t row = static_cast<size_t>(picture.width) * 3;
    for (int y = first; y < picture.height; y += 2)
        out.pixels.insert(out.pixels.end(), picture.pixels.begin() + y * row,
                          picture.pixels.begin() + (y + 1) * row);
    return out;
}

namespace {

Bytes encode(const Rgb& picture, const EncodeOptions& options, bool grey) {
    jpeg_compress_struct info;
    ErrorJump err;
    info.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = error_exit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        throw std::runtime_error("encoding failed");
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    if (grey)
        jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    jpeg_set_quality(&info, options.quality, TRUE);
    info.optimize_coding = options.optimize ? TRUE : FALSE;
    info.restart_interval = static_cast<unsigned>(options.restart_mcus);
    info.dct_method = JDCT_ISLOW;
    info.write_JFIF_header = FALSE;
    if (!grey) {
        info.comp_info[0].h_samp_factor = options.luma_h;
        info.comp_info[0].v_samp_factor = options.luma_v;
        for (int c = 1; c < 3; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    const size_t row = static_cast<size_t>(picture.width) * 3;
    while (info.next_scanline < info.image_height) {
        JSAMPROW p = const_cast<uint8_t*>(picture.pixels.data()) + info.next_scanline * row;
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

} // namespace

Bytes encode_frame(const Rgb& picture, const EncodeOptions& options) {
    return encode(picture, options, false);
}

Bytes encode_grey_frame(const Rgb& picture, int quality) {
    EncodeOptions o;
    o.quality = quality;
    return encode(picture, o, true);
}

Planes decode_planes(const Bytes& frame) {
    Planes p;
    int pitch[3] = {};
    std::vector<uint8_t> full[3];
    read_with_libjpeg(frame, "oracle cannot read the frame", [&](jpeg_decompress_struct& info) {
        info.raw_data_out = TRUE;
        info.dct_method = JDCT_ISLOW;
        jpeg_start_decompress(&info);
        p.width = static_cast<int>(info.image_width);
        p.height = static_cast<int>(info.image_height);
        p.chroma_width = (p.width + 1) / 2;
        const int rows_total = static_cast<int>(info.comp_info[0].height_in_blocks) * 8 + 8;
        for (int c = 0; c < 3; ++c) {
            pitch[c] = static_cast<int>(info.comp_info[c].width_in_blocks) * 8;
            full[c].resize(static_cast<size_t>(pitch[c]) * rows_total);
        }
        while (info.output_scanline < info.output_height) {
            const int top = static_cast<int>(info.output_scanline);
            JSAMPROW rows[3][8];
            JSAMPARRAY arrays[3] = {rows[0], rows[1], rows[2]};
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 8; ++r)
                    rows[c][r] = full[c].data() + static_cast<size_t>(top + r) * pitch[c];
            jpeg_read_raw_data(&info, arrays, 8);
        }
    });
    p.y.resize(static_cast<size_t>(p.width) * p.height);
    p.cb.resize(static_cast<size_t>(p.chroma_width) * p.height);
    p.cr.resize(p.cb.size());
    for (int r = 0; r < p.height; ++r) {
        std::memcpy(&p.y[static_cast<size_t>(r) * p.width],
                    &full[0][static_cast<size_t>(r) * pitch[0]], static_cast<size_t>(p.width));
        std::memcpy(&p.cb[static_cast<size_t>(r) * p.chroma_width],
                    &full[1][static_cast<size_t>(r) * pitch[1]],
                    static_cast<size_t>(p.chroma_width));
        std::memcpy(&p.cr[static_cast<size_t>(r) * p.chroma_width],
                    &full[2][static_cast<size_t>(r) * pitch[2]],
                    static_cast<size_t>(p.chroma_width));
    }
    return p;
}

bool oracle_reads(const Bytes& frame) {
    try {
        decode_planes(frame);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<Segment> header_segments(const Bytes& f) {
    std::vector<Segment> out;
    size_t p = 0;
    while (p + 1 < f.size()) {
        if (f[p] != 0xFF) {
            ++p;
            continue;
        }
        const uint8_t code = f[p + 1];
        if (code == 0xD8 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            out.push_back({p, code, 2});
            p += 2;
            continue;
        }
        const size_t length = (static_cast<size_t>(f[p + 2]) << 8 | f[p + 3]) + 2;
        out.push_back({p, code, length});
        p += length;
        if (code == 0xDA)
            break;
    }
    return out;
}

Bytes without_segments(const Bytes& frame, uint8_t code) {
    Bytes out;
    size_t copied = 0;
    for (const Segment& s : header_segments(frame)) {
        if (s.code != code)
            continue;
        out.insert(out.end(), frame.begin() + static_cast<long>(copied),
                   frame.begin() + static_cast<long>(s.at));
        copied = s.at + s.length;
    }
    out.insert(out.end(), frame.begin() + static_cast<long>(copied), frame.end());
    return out;
}

Bytes with_segment_after_soi(const Bytes& frame, uint8_t code, const Bytes& body) {
    const size_t length = body.size() + 2;
    Bytes out;
    out.reserve(frame.size() + length + 2);
    for (const uint8_t b : {frame[0], frame[1], uint8_t{0xFF}, code,
                            static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 255)})
        out.push_back(b);
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), frame.begin() + 2, frame.end());
    return out;
}

Bytes avi1_segment_body(uint8_t polarity) {
    Bytes body = {'A', 'V', 'I', '1', polarity, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return body;
}

size_t entropy_start(const Bytes& frame) {
    const std::vector<Segment> s = header_segments(frame);
    return s.back().at + s.back().length;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    if (sum == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int m = 0;
    for (size_t i = 0; i < a.size(); ++i)
        m = std::max(m, std::abs(static_cast<int>(a[i]) - b[i]));
    return m;
}

} // namespace framedec_test
