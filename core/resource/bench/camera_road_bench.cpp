// The frame road of Teach mode: a camera frame copied into an RGB24 image (copy_buffer),
// reduced by max(width, height) / 320 (down_sample) and cut to 320 x 240 (crop), beside the
// same road through OpenCV (copyTo, resize with INTER_AREA, a region copied out).

#include <crvresource/image.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <random>
#include <vector>

using namespace Vudaviz;

namespace {

struct Frame {
    unsigned width, height, factor;
    std::vector<unsigned char> bytes;
};

const Frame& frame_of(int index) {
    static std::vector<Frame> frames = [] {
        std::vector<Frame> out;
        const unsigned sizes[][2] = {{640, 480}, {1600, 1200}, {2048, 1536}};
        std::mt19937 rng(1);
        for (const auto& s : sizes) {
            Frame f{s[0], s[1], std::max(s[0], s[1]) / 320, {}};
            f.bytes.resize(size_t(s[0]) * s[1] * 3);
            for (auto& b : f.bytes) {
                b = static_cast<unsigned char>(rng());
            }
            out.push_back(std::move(f));
        }
        return out;
    }();
    return frames[size_t(index)];
}

void label(benchmark::State& state, const Frame& f) {
    state.SetLabel(std::to_string(f.width) + "x" + std::to_string(f.height));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}

void BM_Road(benchmark::State& state) {
    const Frame& f = frame_of(int(state.range(0)));
    Image image;
    for (auto _ : state) {
        image.copy_buffer(f.width, f.height, FORMAT_RGB24, f.bytes.data(), FORMAT_RGB24);
        image.down_sample(f.factor, f.factor, false);
        image.crop(0, 0, 320, 240);
        benchmark::DoNotOptimize(image.get_raw_data());
    }
    label(state, f);
}

void BM_RoadOpenCv(benchmark::State& state) {
    const Frame& f = frame_of(int(state.range(0)));
    const cv::Mat source(int(f.height), int(f.width), CV_8UC3,
                         const_cast<unsigned char*>(f.bytes.data()));
    cv::Mat copy, reduced, cropped;
    for (auto _ : state) {
        source.copyTo(copy);
        cv::resize(copy, reduced, cv::Size(int(f.width / f.factor), int(f.height / f.factor)), 0, 0,
                   cv::INTER_AREA);
        cropped = reduced(cv::Rect(0, 0, 320, 240)).clone();
        benchmark::DoNotOptimize(cropped.data);
    }
    label(state, f);
}

void BM_CopyBuffer(benchmark::State& state) {
    const Frame& f = frame_of(int(state.range(0)));
    Image image;
    for (auto _ : state) {
        image.copy_buffer(f.width, f.height, FORMAT_RGB24, f.bytes.data(), FORMAT_RGB24);
        benchmark::DoNotOptimize(image.get_raw_data());
    }
    label(state, f);
}

void BM_CopyBufferOpenCv(benchmark::State& state) {
    const Frame& f = frame_of(int(state.range(0)));
    const cv::Mat source(int(f.height), int(f.width), CV_8UC3,
                         const_cast<unsigned char*>(f.bytes.data()));
    cv::Mat copy;
    for (auto _ : state) {
        source.copyTo(copy);
        benchmark::DoNotOptimize(copy.data);
    }
    label(state, f);
}

// Reduction alone, from a frame image into a second image.
template <ColorFormat format> void BM_DownSample(benchmark::State& state) {
    const Frame& f = frame_of(int(state.range(0)));
    const Image frame(f.width, f.height, format, f.bytes.data(), format);
    Image reduced;
    for (auto _ : state) {
        frame.down_sample_copy(f.factor, f.factor, &reduced, false);
        benchmark::DoNotOptimize(reduced.get_raw_data());
    }
    label(state, f);
}

void BM_DownSampleOpenCv(benchmark::State& state) {
    const Frame& f = frame_of(int(state.range(0)));
    const cv::Mat source(int(f.height), int(f.width), CV_8UC3,
                         const_cast<unsigned char*>(f.bytes.data()));
    cv::Mat reduced;
    for (auto _ : state) {
        cv::resize(source, reduced, cv::Size(int(f.width / f.factor), int(f.height / f.factor)), 0,
                   0, cv::INTER_AREA);
        benchmark::DoNotOptimize(reduced.data);
    }
    label(state, f);
}

void BM_Crop(benchmark::State& state) {
    const Frame& f = frame_of(int(state.range(0)));
    const Image frame(f.width, f.height, FORMAT_RGB24, f.bytes.data());
    Image cropped;
    for (auto _ : state) {
        frame.crop_copy(0, 0, 320, 240, &cropped);
        benchmark::DoNotOptimize(cropped.get_raw_data());
    }
    label(state, f);
}

void BM_CropOpenCv(benchmark::State& state) {
    const Frame& f = frame_of(int(state.range(0)));
    const cv::Mat source(int(f.height), int(f.width), CV_8UC3,
                         const_cast<unsigned char*>(f.bytes.data()));
    cv::Mat cropped;
    for (auto _ : state) {
        cropped = source(cv::Rect(0, 0, 320, 240)).clone();
        benchmark::DoNotOptimize(cropped.data);
    }
    label(state, f);
}

} // namespace

BENCHMARK(BM_Road)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoadOpenCv)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyBuffer)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyBufferOpenCv)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
// RGB24 takes the direct path; three full planes (YUV) go pixel by pixel through the format's
// accessors, which shows what the direct path saves.
BENCHMARK_TEMPLATE(BM_DownSample, FORMAT_RGB24)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_DownSample, FORMAT_YUV)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DownSampleOpenCv)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Crop)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CropOpenCv)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
