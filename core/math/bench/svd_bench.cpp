// Our decompositions beside OpenCV's on the same matrices, in the same run.
#include "crvmath/array_svd.h"
#include "crvmath/linear_algebra.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <random>
#include <vector>

namespace {

std::vector<double> random_values(int m, int n) {
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> values(size_t(m) * n);
    for (double& v : values) {
        v = value(gen);
    }
    return values;
}

void BM_dsvd(benchmark::State& state) {
    const int m = int(state.range(0)), n = int(state.range(1));
    const std::vector<double> a = random_values(m, n);
    std::vector<double> u(a.size()), w(n), v(size_t(n) * n);
    for (auto _ : state) {
        u = a;
        benchmark::DoNotOptimize(dsvd(u.data(), m, n, w.data(), v.data()));
    }
}

void BM_svd_matrix(benchmark::State& state) {
    const int m = int(state.range(0)), n = int(state.range(1));
    const std::vector<double> values = random_values(m, n);
    Vudaviz::Matrix<double> a, u, v;
    Vudaviz::Vector<double> w;
    a.assign(values.data(), m, n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Vudaviz::svd(a, &u, &w, &v));
    }
}

void BM_opencv_svd(benchmark::State& state) {
    const int m = int(state.range(0)), n = int(state.range(1));
    std::vector<double> values = random_values(m, n);
    const cv::Mat a(m, n, CV_64F, values.data());
    cv::Mat w, u, vt;
    for (auto _ : state) {
        cv::SVD::compute(a, w, u, vt);
        benchmark::DoNotOptimize(w.data);
    }
}

void BM_invert(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<double> values = random_values(n, n);
    Vudaviz::Matrix<double> a, inv;
    a.assign(values.data(), n, n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Vudaviz::invert(a, &inv));
    }
}

void BM_opencv_invert(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<double> values = random_values(n, n);
    const cv::Mat a(n, n, CV_64F, values.data());
    cv::Mat inv;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cv::invert(a, inv, cv::DECOMP_LU));
    }
}

} // namespace

BENCHMARK(BM_dsvd)->Args({8, 8})->Args({64, 32})->Args({200, 100});
BENCHMARK(BM_svd_matrix)->Args({8, 8})->Args({64, 32})->Args({200, 100});
BENCHMARK(BM_opencv_svd)->Args({8, 8})->Args({64, 32})->Args({200, 100});
BENCHMARK(BM_invert)->Arg(3)->Arg(8)->Arg(64);
BENCHMARK(BM_opencv_invert)->Arg(3)->Arg(8)->Arg(64);

BENCHMARK_MAIN();
