// The driver's linear resize beside OpenCV's linear resize, on the frame path's sizes: YUY2
// pixel pairs as four-channel pixels (640 x 480 to 1280 x 960 and 160 x 120 to 176 x 144) and a
// decoded plane as one channel (640 x 480 to 800 x 600).
#include "image/image_library.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <random>
#include <vector>

namespace {

struct Case {
    int channels, width, height, out_width, out_height;
};

const Case kCases[] = {
    {4, 320, 480, 640, 960}, // 640 x 480 YUY2 to 1280 x 960
    {4, 80, 120, 88, 144},   // 160 x 120 YUY2 to 176 x 144
    {1, 640, 480, 800, 600}, // a luma plane
};

std::vector<uint8_t> Picture(const Case& c) {
    std::vector<uint8_t> bytes(static_cast<size_t>(c.width) * c.height * c.channels);
    std::mt19937 random(1);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

void Ours(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    auto source = Picture(c);
    std::vector<uint8_t> out(static_cast<size_t>(c.out_width) * c.out_height * c.channels);
    auto call = c.channels == 1 ? ippiResize_8u_C1R : ippiResize_8u_C4R;
    const double fx = static_cast<double>(c.out_width) / c.width;
    const double fy = static_cast<double>(c.out_height) / c.height;
    for (auto _ : state) {
        IppStatus status = call(source.data(), {c.width, c.height}, c.width * c.channels,
                                {0, 0, c.width, c.height}, out.data(), c.out_width * c.channels,
                                {c.out_width, c.out_height}, fx, fy, IPPI_INTER_LINEAR);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * c.out_width * c.out_height);
}

void OpenCv(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    auto source = Picture(c);
    cv::Mat in(c.height, c.width, CV_8UC(c.channels), source.data());
    cv::Mat out(c.out_height, c.out_width, CV_8UC(c.channels));
    for (auto _ : state) {
        cv::resize(in, out, out.size(), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations() * c.out_width * c.out_height);
}

BENCHMARK(Ours)->DenseRange(0, 2);
BENCHMARK(OpenCv)->DenseRange(0, 2);

} // namespace

BENCHMARK_MAIN();
