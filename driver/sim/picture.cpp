// Pictures for the simulated sensor: read from JPEG or PNG files, drawn as a test pattern,
// scaled, and compressed as the chip does (baseline JPEG, chroma 2 x 1).
#include "usbkm518/simulated_camera.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <png.h>

namespace usbkm518_sim {

namespace {

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

Picture LoadJpeg(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         std::fclose);
    if (!file)
        return {};
    Picture picture;
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file.get());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    picture.width = static_cast<int>(info.output_width);
    picture.height = static_cast<int>(info.output_height);
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            picture.rgb.data() + static_cast<size_t>(info.output_scanline) * picture.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return picture;
}

Picture LoadPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGB;
    Picture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return picture;
}

} // namespace

Picture LoadPicture(const std::string& path) {
    unsigned char magic[4] = {};
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             std::fclose);
        if (!file || std::fread(magic, 1, 4, file.get()) != 4)
            return {};
    }
    if (magic[0] == 0xFF && magic[1] == 0xD8)
        return LoadJpeg(path);
    if (magic[0] == 0x89 && magic[1] == 'P' && magic[2] == 'N' && magic[3] == 'G')
        return LoadPng(path);
    return {};
}

Picture TestPattern(int width, int height) {
    static const uint8_t bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235},
                                       {16, 235, 16},   {235, 16, 235}, {235, 16, 16},
                                       {16, 16, 235},   {16, 16, 16}};
    Picture p;
    p.width = width;
    p.height = height;
    p.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &p.rgb[(static_cast<size_t>(y) * width + x) * 3];
            if (y < height * 2 / 3) {
                const uint8_t* c = bars[x * 8 / width];
                std::memcpy(px, c, 3);
            } else {
                auto v = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
                px[0] = px[1] = px[2] = v;
            }
            // A dark square in the top-left corner shows which way the picture is turned.
            if (x < width / 8 && y < height / 8)
                px[0] = px[1] = px[2] = 40;
        }
    }
    return p;
}

Picture Scaled(const Picture& picture, int width, int height) {
    if (picture.width == width && picture.height == height)
        return picture;
    Picture out;
    out.width = width;
    out.height = height;
    out.rgb.resize(static_cast<size_t>(width) * height * 3);
    if (picture.width == 0 || picture.height == 0)
        return out;
    for (int y = 0; y < height; ++y) {
        double sy = (y + 0.5) * picture.height / height - 0.5;
        int y0 = std::max(0, static_cast<int>(sy));
        int y1 = std::min(picture.height - 1, y0 + 1);
        double fy = std::clamp(sy - y0, 0.0, 1.0);
        for (int x = 0; x < width; ++x) {
            double sx = (x + 0.5) * picture.width / width - 0.5;
            int x0 = std::max(0, static_cast<int>(sx));
            int x1 = std::min(picture.width - 1, x0 + 1);
            double fx = std::clamp(sx - x0, 0.0, 1.0);
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int xx, int yy) {
                    return picture.rgb[(static_cast<size_t>(yy) * picture.width + xx) * 3 + c];
                };
                double v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                           (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
                out.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
                    static_cast<uint8_t>(v + 0.5);
            }
        }
    }
    return out;
}

std::vector<uint8_t> MergeQuantTables(const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> out(frame.begin(), frame.begin() + 2), tables;
    size_t pos = 2, first = 0;
    while (pos + 4 <= frame.size() && frame[pos] == 0xFF) {
        const uint8_t marker = frame[pos + 1];
        const size_t length = static_cast<size_t>(frame[pos + 2] << 8 | frame[pos + 3]);
        if (marker == 0xDB) {
            if (tables.empty())
                first = out.size();
            tables.insert(tables.end(), frame.begin() + pos + 4, frame.begin() + pos + 2 + length);
        } else {
            out.insert(out.end(), frame.begin() + pos, frame.begin() + pos + 2 + length);
        }
        pos += 2 + length;
        if (marker == 0xDA)
            break;
    }
    out.insert(out.end(), frame.begin() + pos, frame.end());
    if (!tables.empty()) {
        std::vector<uint8_t> dqt = {0xFF, 0xDB, static_cast<uint8_t>((tables.size() + 2) >> 8),
                                    static_cast<uint8_t>((tables.size() + 2) & 0xFF)};
        dqt.insert(dqt.end(), tables.begin(), tables.end());
        out.insert(out.begin() + static_cast<long>(first), dqt.begin(), dqt.end());
    }
    return out;
}

std::vector<uint8_t> EncodeJpeg(const Picture& picture, const JpegOptions& options) {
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
    // The chip sends no JFIF marker; its luma blocks pair up side by side.
    info.write_JFIF_header = FALSE;
    info.comp_info[0].h_samp_factor = options.grey ? 1 : 2;
    info.comp_info[0].v_samp_factor = 1;
    if (!options.grey) {
        info.comp_info[1].h_samp_factor = info.comp_info[2].h_samp_factor = 1;
        info.comp_info[1].v_samp_factor = info.comp_info[2].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    const size_t stride = options.grey ? picture.width : picture.width * 3u;
    const uint8_t* base = options.grey ? grey.data() : picture.rgb.data();
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPROW>(base + static_cast<size_t>(info.next_scanline) * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return MergeQuantTables(out);
}

std::vector<uint8_t> EncodeJpeg422(const Picture& picture, int quality) {
    JpegOptions options;
    options.quality = quality;
    return EncodeJpeg(picture, options);
}

} // namespace usbkm518_sim
