// Kernel speed: portable against SSE2 against AVX2 for the descriptor distances (128, 36 and
// 32 bytes) and the image kernels, with OpenCV's equivalents measured in the same run.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine_internal.h"
#include "kernel_reference.h"
#include "kernel_variants.h"

namespace {

struct Variant {
    const char* name;
    KernelTable table;
};

std::vector<Variant> variants() {
    std::vector<Variant> out;
    KernelTable reference;
    kernel_table_fill_reference(&reference);
    out.push_back({"portable", reference});
    const unsigned features = cpu_simd_features();
    if (features & kSimdSse2) {
        KernelTable t;
        kernel_table_build(&t, kSimdMmx | kSimdSse | kSimdSse2, nullptr);
        out.push_back({"sse2", t});
    }
    if (features & kSimdAvx2) {
        KernelTable t;
        kernel_table_build(&t, features, nullptr);
        out.push_back({"avx2", t});
    }
    return out;
}

// A batch of 16-byte aligned descriptor records, as keypoints hold them.
struct Batch {
    std::vector<uint8_t> storage;
    std::vector<const uint8_t*> candidates;
    const uint8_t* query;
    Batch(uint32_t length, uint32_t count) {
        const uint32_t record = ((length + 4 + 15) / 16) * 16;
        storage.resize(size_t(record) * (count + 1) + 16);
        uint8_t* base = reinterpret_cast<uint8_t*>(
            (reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t(15));
        std::mt19937 rng(7);
        for (uint32_t i = 0; i <= count; ++i) {
            uint8_t* d = base + size_t(record) * i;
            uint32_t magnitude = 0;
            for (uint32_t j = 0; j < length; ++j) {
                d[j] = static_cast<uint8_t>(rng() & 0x7F);
                magnitude += d[j] * d[j];
            }
            std::memcpy(d + ((length + 3) & ~3u), &magnitude, 4);
            if (i == 0)
                query = d;
            else
                candidates.push_back(d);
        }
    }
};

constexpr uint32_t kBatch = 256;

void many(benchmark::State& state, KernelMany kernel, uint32_t length) {
    Batch batch(length, kBatch);
    std::vector<uint32_t> results(kBatch);
    for (auto _ : state) {
        kernel(batch.query, kBatch, batch.candidates.data(), results.data(), length);
        benchmark::DoNotOptimize(results.data());
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void pairwise_128(benchmark::State& state, KernelSqdistFixed kernel) {
    Batch batch(128, kBatch);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const uint8_t* c : batch.candidates)
            sum += kernel(batch.query, c);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void opencv_norm(benchmark::State& state, uint32_t length) {
    Batch batch(length, kBatch);
    const cv::Mat q(1, int(length), CV_8U, const_cast<uint8_t*>(batch.query));
    std::vector<cv::Mat> c;
    for (const uint8_t* p : batch.candidates)
        c.emplace_back(1, int(length), CV_8U, const_cast<uint8_t*>(p));
    for (auto _ : state) {
        double sum = 0;
        for (const cv::Mat& m : c)
            sum += cv::norm(q, m, cv::NORM_L2SQR);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

constexpr uint32_t kWidth = 640, kHeight = 480;
const uint16_t kWeights[4] = {1966, 6881, 14549, 18743};

struct Picture {
    uint32_t stride = ((2 * kWidth + 15) / 16) * 16;
    std::vector<uint16_t> a, b, out;
    Picture() : a(kHeight * stride / 2), b(a.size()), out(a.size()) {
        std::mt19937 rng(9);
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = uint16_t(rng() % 32641), b[i] = uint16_t(rng() % 32641);
    }
};

void smooth(benchmark::State& state, KernelSmooth kernel) {
    Picture p;
    for (auto _ : state) {
        kernel(p.a.data(), p.out.data(), p.stride, kWidth, kHeight, kWeights);
        benchmark::DoNotOptimize(p.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void difference(benchmark::State& state, KernelDifference kernel) {
    Picture p;
    for (auto _ : state) {
        kernel(p.a.data(), p.b.data(), p.out.data(), p.stride, kWidth, kHeight);
        benchmark::DoNotOptimize(p.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void gradient(benchmark::State& state, KernelGradientMap kernel) {
    Picture p;
    std::vector<uint16_t> magnitudes(size_t(kWidth - 1) * (kHeight - 1)), bins(magnitudes.size());
    for (auto _ : state) {
        kernel(p.a.data(), p.stride, kWidth - 1, kHeight - 1, magnitudes.data(), bins.data());
        benchmark::DoNotOptimize(magnitudes.data());
    }
    state.SetItemsProcessed(state.iterations() * (kWidth - 1) * (kHeight - 1));
}

// OpenCV's separable filter with the same seven taps on 16-bit samples, one direction.
void opencv_smooth(benchmark::State& state, bool vertical) {
    Picture p;
    cv::Mat src(int(kHeight), int(kWidth), CV_16S, p.a.data(), p.stride);
    cv::Mat dst(int(kHeight), int(kWidth), CV_16S, p.out.data(), p.stride);
    cv::Mat taps(1, 7, CV_32F);
    const float t[7] = {1966, 6881, 14549, 18743, 14549, 6881, 1966};
    for (int i = 0; i < 7; ++i)
        taps.at<float>(i) = t[i] / 65536.0f;
    const cv::Mat one = (cv::Mat_<float>(1, 1) << 1.0f);
    for (auto _ : state) {
        cv::sepFilter2D(src, dst, CV_16S, vertical ? one : taps, vertical ? taps : one,
                        cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(p.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void opencv_difference(benchmark::State& state) {
    Picture p;
    cv::Mat a(int(kHeight), int(kWidth), CV_16U, p.a.data(), p.stride);
    cv::Mat b(int(kHeight), int(kWidth), CV_16U, p.b.data(), p.stride);
    cv::Mat d(int(kHeight), int(kWidth), CV_16S, p.out.data(), p.stride);
    for (auto _ : state) {
        cv::subtract(a, b, d, cv::noArray(), CV_16S);
        benchmark::DoNotOptimize(p.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void register_all() {
    cv::setNumThreads(1);
    for (const Variant& v : variants()) {
        const std::string n = v.name;
        const KernelTable& t = v.table;
        benchmark::RegisterBenchmark(("sqdist_128/" + n).c_str(), pairwise_128, t.sqdist_128);
        for (uint32_t length : {128u, 36u, 32u}) {
            benchmark::RegisterBenchmark(
                ("sqdist_many_" + std::to_string(length) + "/" + n).c_str(), many, t.sqdist_many,
                length);
        }
        benchmark::RegisterBenchmark(("sqdist_many_magnitudes_128/" + n).c_str(), many,
                                     t.sqdist_many_magnitudes, 128u);
        benchmark::RegisterBenchmark(("dot_many_128/" + n).c_str(), many, t.dot_many, 128u);
        benchmark::RegisterBenchmark(("smooth_horizontal_640x480/" + n).c_str(), smooth,
                                     t.smooth_horizontal);
        benchmark::RegisterBenchmark(("smooth_vertical_640x480/" + n).c_str(), smooth,
                                     t.smooth_vertical);
        benchmark::RegisterBenchmark(("difference_640x480/" + n).c_str(), difference, t.difference);
        benchmark::RegisterBenchmark(("gradient_map_640x480/" + n).c_str(), gradient,
                                     t.gradient_map);
    }
    for (uint32_t length : {128u, 36u, 32u}) {
        benchmark::RegisterBenchmark(
            ("sqdist_many_" + std::to_string(length) + "/opencv_norm").c_str(), opencv_norm,
            length);
    }
    benchmark::RegisterBenchmark("smooth_horizontal_640x480/opencv_sepFilter2D", opencv_smooth,
                                 false);
    benchmark::RegisterBenchmark("smooth_vertical_640x480/opencv_sepFilter2D", opencv_smooth, true);
    benchmark::RegisterBenchmark("difference_640x480/opencv_subtract", opencv_difference);
}

} // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
