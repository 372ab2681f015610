// Keypoint extraction per camera frame (320 x 240): our finder beside OpenCV's SIFT, one thread,
// in the same run. Prints the median milliseconds and keypoints per frame of each, and our time
// over OpenCV's, with the processor's kernels and with the portable ones.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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
    cv::Ptr<cv::SIFT> sift = cv::SIFT::create();
    const Figure theirs = measure(frames, rounds, [&](const cv::Mat& f) {
        std::vector<cv::KeyPoint> keys;
        cv::Mat descriptors;
        sift->detectAndCompute(f, cv::noArray(), keys, descriptors);
        return keys.size();
    });
    const Figure fast = measure(frames, rounds, ours);
    // The same searches on the portable kernels alone.
    const KernelTable active = kernel_table;
    kernel_table = kernel_table_reference;
    const Figure portable = measure(frames, rounds, ours);
    kernel_table = active;

    std::printf("%zu frames of %dx%d, %d rounds, one thread\n", frames.size(), frames[0].cols,
                frames[0].rows, rounds);
    std::printf("%-26s %10s %14s %12s\n", "", "median ms", "keys/frame", "ours/OpenCV");
    std::printf("%-26s %10.2f %14.1f %12s\n", "OpenCV SIFT", theirs.median_ms,
                theirs.keys_per_frame, "");
    std::printf("%-26s %10.2f %14.1f %12.2f\n", "ours (processor kernels)", fast.median_ms,
                fast.keys_per_frame, fast.median_ms / theirs.median_ms);
    std::printf("%-26s %10.2f %14.1f %12.2f\n", "ours (portable kernels)", portable.median_ms,
                portable.keys_per_frame, portable.median_ms / theirs.median_ms);
    return 0;
}
