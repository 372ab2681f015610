// The main program's recognition road (page pictures trained into a database file, loaded into
// a fresh database, each camera frame recognised with the program's acceptance rule) beside
// OpenCV's SIFT, FLANN k-d trees, the 0.8 ratio test and a RANSAC homography per page, on the
// same pictures in the same run, single thread. Prints views recognised, false matches and the
// median milliseconds per frame (finding the keypoints plus matching).
#include "page_picture.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

page_road::Score run_opencv() {
    const std::vector<page_road::View> views = page_road::read_views();
    const std::vector<std::string> pages = page_road::page_names(views);
    auto sift = cv::SIFT::create();
    std::vector<std::vector<cv::KeyPoint>> page_keypoints(pages.size());
    std::vector<cv::Mat> rows;
    std::vector<int> owner, first;
    for (size_t p = 0; p < pages.size(); ++p) {
        cv::Mat descriptors;
        sift->detectAndCompute(page_road::grey_page_picture(pages[p]), cv::noArray(),
                               page_keypoints[p], descriptors);
        first.push_back(static_cast<int>(owner.size()));
        owner.insert(owner.end(), descriptors.rows, static_cast<int>(p));
        rows.push_back(descriptors);
    }
    cv::Mat train;
    cv::vconcat(rows, train);
    cv::flann::Index index(train, cv::flann::KDTreeIndexParams(4));

    page_road::Score score;
    for (const page_road::View& view : views) {
        const cv::Mat frame =
            cv::imread(page_road::page_file("queries/" + view.file), cv::IMREAD_GRAYSCALE);
        const auto start = std::chrono::steady_clock::now();
        std::vector<cv::KeyPoint> keypoints;
        cv::Mat descriptors;
        sift->detectAndCompute(frame, cv::noArray(), keypoints, descriptors);
        const double finding_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        std::string found;
        if (!descriptors.empty()) {
            cv::Mat indices, distances;
            index.knnSearch(descriptors, indices, distances, 2, cv::flann::SearchParams(64));
            std::vector<std::vector<cv::Point2f>> from(pages.size()), to(pages.size());
            for (int i = 0; i < descriptors.rows; ++i) {
                // Squared distances: 0.8 on the distances themselves.
                if (distances.at<float>(i, 0) >= 0.64f * distances.at<float>(i, 1))
                    continue;
                const int j = indices.at<int>(i, 0), p = owner[j];
                from[p].push_back(page_keypoints[p][j - first[p]].pt);
                to[p].push_back(keypoints[i].pt);
            }
            int best = 9;
            for (size_t p = 0; p < pages.size(); ++p) {
                if (from[p].size() < 10)
                    continue;
                std::vector<uint8_t> inliers;
                const cv::Mat h = cv::findHomography(from[p], to[p], cv::RANSAC, 3.0, inliers);
                const int n = h.empty() ? 0 : cv::countNonZero(inliers);
                if (n > best) {
                    best = n;
                    found = pages[p];
                }
            }
        }
        score.add(
            view, found,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count(),
            finding_ms);
    }
    return score;
}

void print(const char* who, const page_road::Score& score) {
    std::printf("%-8s views recognised %d of %d, false matches %d, median %.1f ms per frame "
                "(finding the keypoints %.1f ms)\n",
                who, score.recognised, score.views, score.false_matches, score.median_ms(),
                score.median_finding_ms());
}

} // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    // With --frames every frame's outcome is printed as well.
    const bool frames = argc > 1 && std::string(argv[1]) == "--frames";
    const std::string ndb =
        (std::filesystem::temp_directory_path() / "bench_page_road.ndb").string();
    unsigned long result = 1;
    const page_road::Score ours = page_road::run(
        ndb, &result, [frames](const page_road::View& view, const page_road::Outcome& o) {
            if (frames)
                std::printf("%-18s page %-8s found %-8s keypoints %4u best %-12s with %3u "
                            "features, %.1f ms\n",
                            view.file.c_str(), view.page.c_str(), o.label.c_str(), o.keypoints,
                            o.best_label.c_str(), o.best_features, o.milliseconds);
        });
    std::filesystem::remove(ndb);
    if (result != Vudaviz::RESULT_SUCCESS) {
        std::printf("the road failed with result %lu\n", result);
        return 1;
    }
    const page_road::Score theirs = run_opencv();
    print("front", ours);
    print("opencv", theirs);
    return 0;
}
