// Frames per second of our decoder beside libjpeg-turbo on the same 4:2:2 frames, in one run:
// ours to each output layout (packed YUV, B G R and B G R A in both conversion sets, 16-bit RGB);
// TurboJPEG's tjDecompress2 to BGR (default, and fast DCT with fast
// upsampling); libjpeg's jpeg_read_scanlines to BGR and jpeg_read_raw_data.
#include <benchmark/benchmark.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <turbojpeg.h>

#include <string>
#include <vector>

#include "../tests/frames.h"
#include "framedec/framedec.h"

namespace {

using framedec_test::Bytes;

struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{640, 480}, {1600, 1200}};

const Bytes& frame_for(int index) {
    static Bytes frames[2];
    Bytes& f = frames[index];
    if (f.empty()) {
        framedec_test::EncodeOptions o;
        o.quality = 85;
        f = framedec_test::encode_frame(
            framedec_test::page_picture("robot.jpg", kSizes[index].width, kSizes[index].height), o);
    }
    return f;
}

void label(benchmark::State& state) {
    const Size s = kSizes[state.range(0)];
    state.SetLabel(std::to_string(s.width) + "x" + std::to_string(s.height));
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void ours(benchmark::State& state, uint32_t four, int bpp) {
    const Size s = kSizes[state.range(0)];
    const Bytes& f = frame_for(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out(static_cast<size_t>(s.width) * s.height * bpp);
    uint32_t stream = 0;
    for (auto _ : state) {
        const int32_t ok =
            DecompressBuffer_MJPG(f.data(), static_cast<uint32_t>(f.size()), out.data(),
                                  s.width * bpp, s.width, s.height, 0, four, 0, &stream);
        benchmark::DoNotOptimize(ok);
    }
    label(state);
}

void turbo(benchmark::State& state, int flags) {
    const Size s = kSizes[state.range(0)];
    const Bytes& f = frame_for(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out(static_cast<size_t>(s.width) * s.height * 3);
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        const int r = tjDecompress2(handle, f.data(), static_cast<unsigned long>(f.size()),
                                    out.data(), s.width, 0, s.height, TJPF_BGR, flags);
        benchmark::DoNotOptimize(r);
    }
    tjDestroy(handle);
    label(state);
}

void libjpeg(benchmark::State& state, bool raw) {
    const Size s = kSizes[state.range(0)];
    const Bytes& f = frame_for(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out(static_cast<size_t>(s.width + 16) * (s.height + 16) * 3);
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    for (auto _ : state) {
        jpeg_mem_src(&info, f.data(), static_cast<unsigned long>(f.size()));
        jpeg_read_header(&info, TRUE);
        if (raw) {
            info.raw_data_out = TRUE;
            info.dct_method = JDCT_ISLOW;
            jpeg_start_decompress(&info);
            const size_t luma_pitch = info.comp_info[0].width_in_blocks * 8;
            const size_t chroma_pitch = info.comp_info[1].width_in_blocks * 8;
            uint8_t* planes[3] = {out.data(), out.data() + luma_pitch * (s.height + 16),
                                  out.data() + (luma_pitch + chroma_pitch) * (s.height + 16)};
            while (info.output_scanline < info.output_height) {
                JSAMPROW rows[3][8];
                JSAMPARRAY arrays[3] = {rows[0], rows[1], rows[2]};
                for (int c = 0; c < 3; ++c)
                    for (int r = 0; r < 8; ++r)
                        rows[c][r] = planes[c] + (info.output_scanline + r) *
                                                     (c == 0 ? luma_pitch : chroma_pitch);
                jpeg_read_raw_data(&info, arrays, 8);
            }
        } else {
            info.out_color_space = JCS_EXT_BGR;
            jpeg_start_decompress(&info);
            while (info.output_scanline < info.output_height) {
                JSAMPROW row = out.data() + static_cast<size_t>(info.output_scanline) * s.width * 3;
                jpeg_read_scanlines(&info, &row, 1);
            }
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    label(state);
}

// Our decoder to each output layout: its FourCC and bytes per pixel.
struct Layout {
    const char* name;
    uint32_t four;
    int bpp;
};
constexpr Layout kLayouts[] = {
    {"YUY2", 0x32595559, 2},           {"UYVY", 0x59565955, 2}, {"BGR", 0x33524742, 3},
    {"BGR_LevelsKept", 0x33726762, 3}, {"BGR4", 0x34524742, 4}, {"BGR4_LevelsKept", 0x34726762, 4},
    {"R555", 0x35353552, 2},           {"R565", 0x35363552, 2},
};

// Each case at each frame size.
void add(const std::string& name, auto run, auto... arguments) {
    benchmark::RegisterBenchmark(name.c_str(), run, arguments...)
        ->DenseRange(0, 1)
        ->Unit(benchmark::kMillisecond);
}

[[maybe_unused]] const bool registered = [] {
    for (const Layout& l : kLayouts)
        add(std::string("BM_Ours_") + l.name, ours, l.four, l.bpp);
    add("BM_TurboJpeg_BGR", turbo, 0);
    add("BM_TurboJpeg_BGR_FastDct_FastUpsample", turbo, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE);
    add("BM_Libjpeg_ReadScanlines_BGR", libjpeg, false);
    add("BM_Libjpeg_ReadRawData", libjpeg, true);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
