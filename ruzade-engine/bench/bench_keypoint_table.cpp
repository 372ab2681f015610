// The keypoint table's k-d tree beside OpenCV's FLANN k-d forest, on descriptors found in the
// shared page pictures (grown to the larger sizes by small perturbations of them).
#include <benchmark/benchmark.h>

#include <opencv2/flann.hpp>

#include <random>

#include "match_test_support.h"

using namespace ruzade_test;

namespace {

struct Corpus {
    std::vector<_VIZI_RuzadeKeypoint*> keys;    // table keys, up to the largest size
    std::vector<_VIZI_RuzadeKeypoint*> queries; // keys of the camera views
    cv::Mat key_rows, query_rows;               // the same as float rows for FLANN
};

const Corpus& corpus() {
    static Corpus c = [] {
        Corpus c;
        std::vector<_VIZI_RuzadeKeypoint*> found;
        for (const std::string& name : page_names()) {
            ListPtr l = extract(load_model_picture(name));
            for (auto* k : list_keys(l.get())) {
                keypoint_ref(k);
                found.push_back(k);
            }
        }
        for (const TruthRow& row : read_truth()) {
            ListPtr l = extract(load_query_picture(row.file));
            for (auto* k : list_keys(l.get())) {
                keypoint_ref(k);
                c.queries.push_back(k);
            }
        }
        std::mt19937 rng(3);
        c.keys = found;
        while (c.keys.size() < 150000) {
            const _VIZI_RuzadeKeypoint* src = found[rng() % found.size()];
            uint8_t d[128];
            for (int i = 0; i < 128; ++i)
                d[i] = uint8_t(std::clamp(int(src->descriptor[i]) + int(rng() % 9) - 4, 0, 255));
            c.keys.push_back(make_keypoint(d, src->x, src->y, src->scale, src->orientation));
        }
        auto rows = [](const std::vector<_VIZI_RuzadeKeypoint*>& v) {
            cv::Mat m(int(v.size()), 128, CV_32F);
            for (size_t i = 0; i < v.size(); ++i)
                for (int j = 0; j < 128; ++j)
                    m.at<float>(int(i), j) = v[i]->descriptor[j];
            return m;
        };
        c.key_rows = rows(c.keys);
        c.query_rows = rows(c.queries);
        return c;
    }();
    return c;
}

struct TableDeleter {
    void operator()(_VIZI_RuzadeKeypointTable* t) const { VIZI_ruzade_keypoint_table_destroy(t); }
};
using TablePtr = std::unique_ptr<_VIZI_RuzadeKeypointTable, TableDeleter>;

TablePtr make_table(size_t n) {
    TablePtr t(VIZI_ruzade_keypoint_table_new(nullptr, nullptr));
    for (size_t i = 0; i < n; ++i)
        VIZI_ruzade_keypoint_table_insert(t.get(), corpus().keys[i], nullptr);
    return t;
}

void BM_TableBuild(benchmark::State& state) {
    TablePtr t = make_table(size_t(state.range(0)));
    for (auto _ : state) {
        // An insertion marks the tree stale; the refresh then rebuilds it whole.
        VIZI_ruzade_keypoint_table_insert(t.get(), corpus().keys[0], nullptr);
        benchmark::DoNotOptimize(VIZI_ruzade_keypoint_table_maybe_refresh(t.get()));
    }
}

void BM_FlannBuild(benchmark::State& state) {
    cv::Mat rows = corpus().key_rows.rowRange(0, int(state.range(0)));
    for (auto _ : state) {
        cv::flann::Index index(rows, cv::flann::KDTreeIndexParams(4));
        benchmark::DoNotOptimize(index.getAlgorithm());
    }
}

void BM_TableLookup(benchmark::State& state) {
    TablePtr t = make_table(size_t(state.range(0)));
    VIZI_ruzade_keypoint_table_maybe_refresh(t.get());
    _VIZI_RuzadeKeypointLookupOptions o{uint32_t(state.range(1)), 8323200, 9};
    _VIZI_RuzadeKeypointLookupResult r[2];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(VIZI_ruzade_keypoint_table_lookup(
            t.get(), corpus().queries[i++ % corpus().queries.size()], 2, r, &o));
    }
}

void BM_FlannLookup(benchmark::State& state) {
    cv::Mat rows = corpus().key_rows.rowRange(0, int(state.range(0)));
    cv::flann::Index index(rows, cv::flann::KDTreeIndexParams(4));
    cv::Mat indices(1, 2, CV_32S), dists(1, 2, CV_32F);
    size_t i = 0;
    for (auto _ : state) {
        cv::Mat q = corpus().query_rows.row(int(i++ % corpus().queries.size()));
        index.knnSearch(q, indices, dists, 2, cv::flann::SearchParams(64));
        benchmark::DoNotOptimize(indices.data);
    }
}

} // namespace

BENCHMARK(BM_TableBuild)->Arg(10000)->Arg(50000)->Arg(150000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlannBuild)->Arg(10000)->Arg(50000)->Arg(150000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableLookup)
    ->Args({10000, 200})
    ->Args({10000, 400})
    ->Args({150000, 200})
    ->Args({150000, 400})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlannLookup)->Arg(10000)->Arg(150000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
