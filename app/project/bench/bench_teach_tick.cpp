// The Teach tick from a 640 × 480 camera frame (frame copy, reduction into the recognition slot,
// recognition, page lookup) against a database trained from the eight shared pages, over the
// shared camera views. Prints the median and 95th-percentile milliseconds and the views
// recognised beside the tick's 700 ms period, and beside OpenCV's SIFT, FLANN and a RANSAC
// homography per page on the same views in the same run.
#include "project/page_recognizer.h"
#include "project/path_helpers.h"
#include "project/project_xml.h"
#include "project/rx_trainer.h"

#include "page_picture.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// A camera view as the sample grabber delivers a 640 × 480 frame: bottom-up, blue first.
cv::Mat frame_of(const page_road::View& view) {
    cv::Mat frame = cv::imread(page_road::page_file("queries/" + view.file));
    cv::resize(frame, frame, cv::Size(640, 480), 0, 0, cv::INTER_LINEAR);
    cv::flip(frame, frame, 0);
    return frame;
}

// OpenCV's road on the same 320 × 240 views: SIFT, FLANN k-d trees, the 0.8 ratio test and a
// RANSAC homography per page with at least 10 inliers.
page_road::Score opencv_road(const std::vector<page_road::View>& views,
                             const std::vector<std::string>& pages) {
    auto sift = cv::SIFT::create();
    std::vector<std::vector<cv::KeyPoint>> page_keypoints(pages.size());
    std::vector<cv::Mat> rows;
    std::vector<int> owner, first;
    for (size_t p = 0; p < pages.size(); ++p) {
        cv::Mat descriptors;
        sift->detectAndCompute(page_road::grey_page_picture(pages[p]), cv::noArray(),
                               page_keypoints[p], descriptors);
        first.push_back(int(owner.size()));
        owner.insert(owner.end(), descriptors.rows, int(p));
        rows.push_back(descriptors);
    }
    cv::Mat train;
    cv::vconcat(rows, train);
    cv::flann::Index index(train, cv::flann::KDTreeIndexParams(4));
    page_road::Score score;
    for (const page_road::View& view : views) {
        const cv::Mat grey =
            cv::imread(page_road::page_file("queries/" + view.file), cv::IMREAD_GRAYSCALE);
        const auto start = Clock::now();
        std::vector<cv::KeyPoint> keypoints;
        cv::Mat descriptors;
        sift->detectAndCompute(grey, cv::noArray(), keypoints, descriptors);
        std::string found;
        if (!descriptors.empty()) {
            cv::Mat indices, distances;
            index.knnSearch(descriptors, indices, distances, 2, cv::flann::SearchParams(64));
            std::vector<std::vector<cv::Point2f>> from(pages.size()), to(pages.size());
            for (int i = 0; i < descriptors.rows; ++i) {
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
                if (n > best)
                    best = n, found = pages[p];
            }
        }
        score.add(view, found, ms_since(start));
    }
    return score;
}

} // namespace

int main() {
    cv::setNumThreads(1);
    const std::vector<page_road::View> views = page_road::read_views();
    const std::vector<std::string> pages = page_road::page_names(views);

    // The project: its pages' pictures and a database trained from them as a save trains it.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "bench_teach_tick";
    std::filesystem::create_directories(folder / "Image");
    std::filesystem::create_directories(folder / "DB");
    CProjectXml xml;
    xml.CreateProject("Bench", "Bench.ndb", FromNativePath(folder.string()));
    CRXTrainer trainer;
    const std::string database = FromNativePath((folder / "DB" / "Bench.ndb").string());
    std::filesystem::remove(FileSystemPath(database));
    trainer.LoadDatabase(database);
    for (const std::string& page : pages) {
        const std::filesystem::path picture = folder / "Image" / (page + ".jpg");
        std::filesystem::copy_file(page_road::page_file("models/" + page + ".jpg"), picture,
                                   std::filesystem::copy_options::overwrite_existing);
        xml.AddFileInfo(FromNativePath(picture.string()));
        if (trainer.Train(FromNativePath(picture.string()), page + ".jpg") != 0) {
            std::printf("training %s failed\n", page.c_str());
            return 1;
        }
    }
    trainer.ReleaseDatabase();

    CPageRecognizer recognizer;
    if (!recognizer.LoadDatabase(database)) {
        std::printf("the database does not load\n");
        return 1;
    }
    const cv::Mat* current = nullptr;
    recognizer.SetFrameSource([&current](int* width, int* height, BYTE** bits) {
        const size_t size = current->total() * 3;
        *bits = new BYTE[size];
        std::memcpy(*bits, current->data, size);
        *width = current->cols;
        *height = current->rows;
        return 1;
    });

    page_road::Score score;
    for (const page_road::View& view : views) {
        const cv::Mat frame = frame_of(view);
        current = &frame;
        const auto start = Clock::now();
        recognizer.CaptureFrame(0);
        std::string label;
        std::string found;
        if (recognizer.Recognize(0, label) > 1) {
            for (int i = 0; i < xml.GetFileInfoCount(); ++i)
                if (GetFileNameFromPath(xml.GetCameraImageFullPath(i)) == label)
                    found = GetFileTitleFromPath(label);
        }
        score.add(view, found, ms_since(start));
    }
    const page_road::Score theirs = opencv_road(views, pages);
    std::filesystem::remove_all(folder);

    const double period = 700;
    std::printf("Teach tick (640 x 480): median %.1f ms, 95th percentile %.1f ms of the %.0f ms "
                "period (%.1f %%); views recognised %d of %d, false matches %d\n",
                score.median_ms(), percentile(score.milliseconds, 0.95), period,
                100 * percentile(score.milliseconds, 0.95) / period, score.recognised, score.views,
                score.false_matches);
    std::printf("OpenCV SIFT + FLANN + RANSAC per view: median %.1f ms, 95th percentile %.1f ms; "
                "views recognised %d of %d, false matches %d\n",
                theirs.median_ms(), percentile(theirs.milliseconds, 0.95), theirs.recognised,
                theirs.views, theirs.false_matches);
    return 0;
}
