// Keypoint extraction per camera frame (320 x 240): our finder beside OpenCV's SIFT (one thread)
// in the same run. Prints the median milliseconds and keypoints per frame of each, and our time
// over OpenCV's: with the processor's kernels on one, two and four threads, and with the portable
// kernels on one.
//
//   bench_extract [folder [rounds]]           the comparison
//   bench_extract --ours [folder [rounds]]    our finder alone, threads from VUDAVIZ_THREADS
//   bench_extract --hash [folder]             a hash of every keypoint list, all fields bit for
//                                             bit, at 1, 2 and 4 threads and with a few options
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>

#include "../../core/base/tests/test_data.h"
#include "engine_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figure {
    double median_ms;
    double keys_per_frame;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

template <typename Extract>
Figure measure(const std::vector<cv::Mat>& frames, int rounds, Extract extract) {
    std::vector<double> times;
    double keys = 0;
    for (const cv::Mat& f : frames)
        extract(f); // warm up caches, tables and pools
    for (int r = 0; r < rounds; ++r) {
        for (const cv::Mat& f : frames) {
            const auto start = Clock::now();
            const size_t n = extract(f);
            times.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (r == 0)
                keys += double(n);
        }
    }
    return {median(times), keys / double(frames.size())};
}

// FNV-1a over every field of every keypoint, in list order.
struct Hash {
    uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    }
    void list(const _VIZI_RuzadeKeypointList* l) {
        if (!l) {
            bytes("null", 4);
            return;
        }
        bytes(&l->count, sizeof l->count);
        for (const _VIZI_RuzadeKeypointListEntry* e = l->first; e; e = e->next) {
            const _VIZI_RuzadeKeypoint* kp = e->keypoint;
            const uint32_t length = keypoint_descriptor_length(kp->type);
            // Every field the finder sets (the reserved bytes are left as they were).
            bytes(&kp->x,
                  offsetof(_VIZI_RuzadeKeypoint, reserved_pad) - offsetof(_VIZI_RuzadeKeypoint, x));
            bytes(&kp->dip, sizeof kp->dip);
            bytes(kp->descriptor, descriptor_magnitude_offset(length) + (length ? 4 : 0));
        }
    }
};

int print_hashes(const std::vector<cv::Mat>& frames) {
    _VIZI_RuzadeFindKeyOptions* plain = VIZI_ruzade_find_key_options_new();
    _VIZI_RuzadeFindKeyOptions* single = VIZI_ruzade_find_key_options_new();
    VIZI_ruzade_find_key_set_option(single, "upsample", 0);
    _VIZI_RuzadeFindKeyOptions* sub = VIZI_ruzade_find_key_options_new();
    VIZI_ruzade_find_key_set_option(sub, "subsample", 1);
    VIZI_ruzade_find_key_set_option(sub, "magnification-scale-b16", 3 << 16);
    _VIZI_RuzadeFindKeyOptions* capped = VIZI_ruzade_find_key_options_new();
    VIZI_ruzade_find_key_set_option(capped, "max-keypoints", 300);
    const struct {
        const char* name;
        const _VIZI_RuzadeFindKeyOptions* options;
    } variants[] = {{"defaults", nullptr},
                    {"no-upsample", single},
                    {"subsample", sub},
                    {"max-300", capped},
                    {"record", plain}};
    for (const char* threads : {"1", "2", "4"}) {
        setenv("VUDAVIZ_THREADS", threads, 1);
        for (const auto& v : variants) {
            Hash h;
            for (const cv::Mat& f : frames) {
                _VIZI_RuzadeKeypointList* list = VIZI_ruzade_keypoint_list_find_b8(
                    f.cols, f.rows, f.data, static_cast<uint32_t>(f.step), v.options);
                h.list(list);
                if (list)
                    VIZI_ruzade_keypoint_list_unref(list);
            }
            std::printf("threads %s %-12s %016llx\n", threads, v.name, (unsigned long long)h.h);
        }
    }
    for (auto* o : {plain, single, sub, capped})
        VIZI_ruzade_find_key_options_destroy(o);
    return 0;
}

size_t ours(const cv::Mat& f) {
    _VIZI_RuzadeKeypointList* list = VIZI_ruzade_keypoint_list_find_b8(
        f.cols, f.rows, f.data, static_cast<uint32_t>(f.step), nullptr);
    const size_t n = list ? VIZI_ruzade_keypoint_list_get_size(list) : 0;
    if (list)
        VIZI_ruzade_keypoint_list_unref(list);
    return n;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode;
    if (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
        mode = argv[1];
        ++argv;
        --argc;
    }
    const std::string dir = argc > 1 ? argv[1] : test_support::test_data_dir() + "/pages/queries";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<std::string> paths;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".jpg")
            paths.push_back(e.path().string());
    std::sort(paths.begin(), paths.end());
    std::vector<cv::Mat> frames;
    for (const std::string& p : paths) {
        cv::Mat grey = cv::imread(p, cv::IMREAD_GRAYSCALE);
        if (!grey.empty())
            frames.push_back(grey);
    }
    if (frames.empty()) {
        std::fprintf(stderr, "no pictures in %s\n", dir.c_str());
        return 1;
    }

    cv::setNumThreads(1);
    VIZI_ruzade_key_init();
    if (mode == "--hash")
        return print_hashes(frames);
    if (mode == "--ours") {
        const Figure f = measure(frames, rounds, ours);
        // Each frame's best time as well: on a busy machine it varies less than the median.
        std::vector<double> best(frames.size(), 1e30);
        for (int r = 0; r < rounds; ++r)
            for (size_t i = 0; i < frames.size(); ++i) {
                const auto start = Clock::now();
                ours(frames[i]);
                best[i] = std::min(
                    best[i],
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        std::printf(
            "ours: median %.2f ms, mean of each frame's best %.2f ms, %.1f keys per frame\n",
            f.median_ms, std::accumulate(best.begin(), best.end(), 0.0) / double(frames.size()),
            f.keys_per_frame);
        return 0;
    }
    cv::Ptr<cv::SIFT> sift = cv::SIFT::create();
    const Figure theirs = measure(frames, rounds, [&](const cv::Mat& f) {
        std::vector<cv::KeyPoint> keys;
        cv::Mat descriptors;
        sift->detectAndCompute(f, cv::noArray(), keys, descriptors);
        return keys.size();
    });
    Figure fast[3];
    const char* counts[3] = {"1", "2", "4"};
    for (int i = 0; i < 3; ++i) {
        setenv("VUDAVIZ_THREADS", counts[i], 1);
        fast[i] = measure(frames, rounds, ours);
    }
    // The same searches on the portable kernels alone.
    setenv("VUDAVIZ_THREADS", "1", 1);
    const KernelTable active = kernel_table;
    kernel_table = kernel_table_reference;
    const Figure portable = measure(frames, rounds, ours);
    kernel_table = active;

    std::printf("%zu frames of %dx%d, %d rounds\n", frames.size(), frames[0].cols, frames[0].rows,
                rounds);
    std::printf("%-26s %10s %14s %12s\n", "", "median ms", "keys/frame", "ours/OpenCV");
    std::printf("%-26s %10.2f %14.1f %12s\n", "OpenCV SIFT", theirs.median_ms,
                theirs.keys_per_frame, "");
    for (int i = 0; i < 3; ++i) {
        const std::string name =
            std::string("ours (") + counts[i] + " thread" + (i ? "s" : "") + ")";
        std::printf("%-26s %10.2f %14.1f %12.2f\n", name.c_str(), fast[i].median_ms,
                    fast[i].keys_per_frame, fast[i].median_ms / theirs.median_ms);
    }
    std::printf("%-26s %10.2f %14.1f %12.2f\n", "ours (portable, 1 thread)", portable.median_ms,
                portable.keys_per_frame, portable.median_ms / theirs.median_ms);
    return 0;
}
