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

using EncodeOptions = usbkm518_sim::JpegOptions;

inline std::vector<uint8_t> Encode(const usbkm518_sim::Picture& picture,
                                   const EncodeOptions& options = EncodeOptions()) {
    return usbkm518_sim::EncodeJpeg(picture, options);
}

// Reads the frame's header, lets `choose` set the output, and starts the decode (the exact
// integer transform, as the driver's decoder has).
template <typename Choose>
void StartDecode(jpeg_decompress_struct& info, jpeg_error_mgr& error,
                 const std::vector<uint8_t>& frame, Choose choose) {
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, frame.data(), static_cast<unsigned long>(frame.size()));
    jpeg_read_header(&info, TRUE);
    choose(info);
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
}

// libjpeg-turbo's own decode, as raw planes.
inline Planes DecodeRaw(const std::vector<uint8_t>& frame) {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    StartDecode(info, error, frame, [](jpeg_decompress_struct& i) { i.raw_data_out = TRUE; });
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

// libjpeg-turbo's decode to RGB with plain (not fancy) chroma upsampling.
inline usbkm518_sim::Picture DecodeRgb(const std::vector<uint8_t>& frame) {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    StartDecode(info, error, frame, [](jpeg_decompress_struct& i) {
        i.out_color_space = JCS_RGB;
        i.do_fancy_upsampling = FALSE;
    });
    usbkm518_sim::Picture p;
    p.width = static_cast<int>(info.output_width);
    p.height = static_cast<int>(info.output_height);
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = p.rgb.data() + static_cast<size_t>(info.output_scanline) * p.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return p;
}

} // namespace jpeg_test
