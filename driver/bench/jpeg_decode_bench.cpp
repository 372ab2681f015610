// A 640 x 480 camera frame decoded to planes by the driver's decoder, beside libjpeg-turbo's
// raw decode of the same frame, in the same run.
#include "jpeg/jpeg_decoder.h"

#include "usbkm518/simulated_camera.h"

#include "tests/jpeg_test_util.h"

#include <benchmark/benchmark.h>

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
    for (auto _ : state) {
        jpeg_test::Planes planes = jpeg_test::DecodeRaw(frame);
        benchmark::DoNotOptimize(planes.y[0]);
    }
}
BENCHMARK(LibjpegTurbo)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
