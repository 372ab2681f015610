// A 640 x 480 camera frame decoded to planes by the driver's decoder, beside libjpeg-turbo's
// raw decode of the same frame, in the same run.
#include "jpeg/jpeg_decoder.h"

#include "usbkm518/simulated_camera.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <vector>

namespace {

const std::vector<uint8_t>& Frame() {
    static const std::vector<uint8_t> frame =
        usbkm518_sim::EncodeJpeg422(usbkm518_sim::TestPattern(640, 480), 85);
    return frame;
}

void DriverDecoder(benchmark::State& state) {
    JpegDecoderContext c{};
    if (!JpegDecoderInit(&c)) {
        state.SkipWithError("no memory");
        return;
    }
    const std::vector<uint8_t>& frame = Frame();
    for (auto _ : state) {
        c.input = frame.data();
        c.input_length = static_cast<ULONG>(frame.size());
        JpegParseMarkers(&c);
        JpegDecodeFrame(&c);
        benchmark::DoNotOptimize(c.luma[0]);
    }
    JpegDecoderFree(&c);
}
BENCHMARK(DriverDecoder)->Unit(benchmark::kMillisecond);

void LibjpegTurbo(benchmark::State& state) {
    const std::vector<uint8_t>& frame = Frame();
    std::vector<uint8_t> y(640 * 480), cb(320 * 480), cr(320 * 480);
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, frame.data(), static_cast<unsigned long>(frame.size()));
        jpeg_read_header(&info, TRUE);
        info.raw_data_out = TRUE;
        jpeg_start_decompress(&info);
        for (int row = 0; row < 480; row += 8) {
            JSAMPROW yr[8], cbr[8], crr[8];
            for (int i = 0; i < 8; ++i) {
                yr[i] = &y[(row + i) * 640];
                cbr[i] = &cb[(row + i) * 320];
                crr[i] = &cr[(row + i) * 320];
            }
            JSAMPARRAY arrays[3] = {yr, cbr, crr};
            jpeg_read_raw_data(&info, arrays, 8);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(y[0]);
    }
}
BENCHMARK(LibjpegTurbo)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
