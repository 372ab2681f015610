// Frames made and read by libjpeg-turbo, to check the driver's decoder against: the camera's
// layout (luma 2 x 1, chroma 1 x 1), raw planes without colour conversion.
#pragma once

#include "usbkm518/simulated_camera.h"

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace jpeg_test {

struct Planes {
    int width = 0, height = 0;
    std::vector<uint8_t> y, cb, cr; // cb and cr: width / 2 x height
};

struct EncodeOptions {
    int quality = 90;
    bool grey = false;
    bool optimize = false;                    // Huffman tables made for the picture
    const unsigned int* luma_quant = nullptr; // natural order
    const unsigned int* chroma_quant = nullptr;
};

inline std::vector<uint8_t> Encode(const usbkm518_sim::Picture& picture,
                                   const EncodeOptions& options = EncodeOptions()) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    std::vector<uint8_t> grey;
    if (options.grey) {
        info.input_components = 1;
        info.in_color_space = JCS_GRAYSCALE;
        for (size_t i = 0; i < picture.rgb.size(); i += 3)
            grey.push_back(picture.rgb[i + 1]);
    } else {
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
    }
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.luma_quant) {
        jpeg_add_quant_table(&info, 0, options.luma_quant, 100, TRUE);
        jpeg_add_quant_table(&info, 1, options.chroma_quant, 100, TRUE);
    }
    info.optimize_coding = options.optimize ? TRUE : FALSE;
    info.write_JFIF_header = FALSE;
    info.comp_info[0].h_samp_factor = options.grey ? 1 : 2;
    info.comp_info[0].v_samp_factor = 1;
    if (!options.grey) {
        info.comp_info[1].h_samp_factor = info.comp_info[2].h_samp_factor = 1;
        info.comp_info[1].v_samp_factor = info.comp_info[2].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    const int stride = options.grey ? picture.width : picture.width * 3;
    const uint8_t* base = options.grey ? grey.data() : picture.rgb.data();
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPROW>(base + static_cast<size_t>(info.next_scanline) * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return usbkm518_sim::MergeQuantTables(out);
}

// libjpeg-turbo's own decode, as raw planes.
inline Planes DecodeRaw(const std::vector<uint8_t>& frame) {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, frame.data(), static_cast<unsigned long>(frame.size()));
    jpeg_read_header(&info, TRUE);
    info.raw_data_out = TRUE;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    Planes p;
    p.width = static_cast<int>(info.image_width);
    p.height = static_cast<int>(info.image_height);
    const int rows = (p.height + 7) / 8 * 8;
    const int half = p.width / 2;
    p.y.assign(static_cast<size_t>(p.width) * rows, 0);
    p.cb.assign(static_cast<size_t>(half) * rows, 128);
    p.cr.assign(static_cast<size_t>(half) * rows, 128);
    const int comps = info.num_components;
    for (int row = 0; row < rows; row += 8) {
        JSAMPROW yr[8], cbr[8], crr[8];
        for (int i = 0; i < 8; ++i) {
            yr[i] = p.y.data() + static_cast<size_t>(row + i) * p.width;
            cbr[i] = p.cb.data() + static_cast<size_t>(row + i) * half;
            crr[i] = p.cr.data() + static_cast<size_t>(row + i) * half;
        }
        JSAMPARRAY arrays[3] = {yr, cbr, crr};
        jpeg_read_raw_data(&info, arrays, 8);
        (void)comps;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    p.y.resize(static_cast<size_t>(p.width) * p.height);
    p.cb.resize(static_cast<size_t>(half) * p.height);
    p.cr.resize(static_cast<size_t>(half) * p.height);
    return p;
}

} // namespace jpeg_test
