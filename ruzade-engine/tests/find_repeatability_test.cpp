// Keypoints found again after a rotation or a reduction of the picture land where the original
// ones map to; the share is set beside OpenCV's SIFT measured the same way in the same run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include <opencv2/features2d.hpp>

#include "find_test_support.h"

namespace {

// A keypoint in the convention where pixel k covers [k, k + 1).
struct Point {
    double x, y, scale;
};

std::vector<Point> ours(const cv::Mat& grey) {
    std::vector<Point> points;
    for (const find_test::Key& k : find_test::find_b8(grey, nullptr))
        points.push_back({k.x, k.y, k.scale});
    return points;
}

std::vector<Point> theirs(const cv::Mat& grey) {
    std::vector<cv::KeyPoint> keys;
    cv::SIFT::create()->detect(grey, keys);
    std::vector<Point> points;
    // OpenCV puts pixel centres on integers.
    for (const cv::KeyPoint& k : keys)
        points.push_back({k.pt.x + 0.5, k.pt.y + 0.5, k.size});
    return points;
}

// A picture and the map from the original's coordinates into it.
struct View {
    const char* name;
    cv::Mat picture;
    cv::Matx23d map; // on coordinates with pixel centres at k + 0.5
    double scale;
};

std::vector<View> views_of(const cv::Mat& grey) {
    std::vector<View> views;
    const double w = grey.cols, h = grey.rows;
    {
        cv::Mat r;
        cv::rotate(grey, r, cv::ROTATE_90_CLOCKWISE);
        views.push_back({"rotated 90", r, cv::Matx23d(0, -1, h, 1, 0, 0), 1.0});
    }
    {
        // 37 degrees about the centre, on a canvas that holds the whole page.
        const double a = 37.0 * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
        const double nw = std::ceil(w * c + h * s), nh = std::ceil(w * s + h * c);
        const cv::Matx23d m(c, -s, nw / 2 - c * w / 2 + s * h / 2, s, c,
                            nh / 2 - s * w / 2 - c * h / 2);
        // warpAffine works on integer pixel centres: shift by half a pixel on both sides.
        const cv::Matx23d cv_m(c, -s, m(0, 2) + 0.5 * (c - s) - 0.5, s, c,
                               m(1, 2) + 0.5 * (s + c) - 0.5);
        cv::Mat r;
        cv::warpAffine(grey, r, cv_m, cv::Size(int(nw), int(nh)), cv::INTER_LINEAR,
                       cv::BORDER_CONSTANT, cv::Scalar(0));
        views.push_back({"rotated 37", r, m, 1.0});
    }
    {
        cv::Mat r;
        cv::resize(grey, r, cv::Size(), 0.7, 0.7, cv::INTER_AREA);
        const double fx = double(r.cols) / w, fy = double(r.rows) / h;
        views.push_back({"scaled 0.7", r, cv::Matx23d(fx, 0, 0, 0, fy, 0), 0.7});
    }
    return views;
}

// Share of the original keypoints that map well inside the view and have a keypoint of the view
// within 1.5 pixels at a scale within a factor of sqrt(1.5) of the mapped scale.
double repeatability(const std::vector<Point>& original, const std::vector<Point>& found,
                     const View& v) {
    const double margin = 10;
    const double scale_tolerance = std::log(1.5) / 2;
    int considered = 0, repeated = 0;
    for (const Point& p : original) {
        const double x = v.map(0, 0) * p.x + v.map(0, 1) * p.y + v.map(0, 2);
        const double y = v.map(1, 0) * p.x + v.map(1, 1) * p.y + v.map(1, 2);
        if (x < margin || y < margin || x > v.picture.cols - margin || y > v.picture.rows - margin)
            continue;
        ++considered;
        for (const Point& q : found) {
            if (std::hypot(q.x - x, q.y - y) <= 1.5 &&
                std::fabs(std::log(q.scale / (p.scale * v.scale))) <= scale_tolerance) {
                ++repeated;
                break;
            }
        }
    }
    return considered ? double(repeated) / considered : 0.0;
}

TEST(FindRepeatability, KeypointsReturnAfterRotationAndScalingAboutAsOftenAsOpenCvs) {
    cv::setNumThreads(1);
    const char* pages[] = {"models/blox.jpg", "models/coins.jpg", "models/textR.jpg",
                           "models/logo.jpg"};
    double our_sum = 0, their_sum = 0;
    int n = 0;
    for (const char* page : pages) {
        const cv::Mat grey = find_test::load_grey(page);
        ASSERT_FALSE(grey.empty()) << page;
        const std::vector<Point> our_original = ours(grey);
        const std::vector<Point> their_original = theirs(grey);
        ASSERT_GT(our_original.size(), 30u) << page;
        for (const View& v : views_of(grey)) {
            const double a = repeatability(our_original, ours(v.picture), v);
            const double b = repeatability(their_original, theirs(v.picture), v);
            std::printf("%-18s %-11s ours %.2f (%zu keys)  OpenCV SIFT %.2f (%zu keys)\n", page,
                        v.name, a, our_original.size(), b, their_original.size());
            // Every view of every page must find a fair share again, not only the average.
            EXPECT_GT(a, 0.2) << page << " " << v.name;
            our_sum += a;
            their_sum += b;
            ++n;
        }
    }
    std::printf("mean repeatability: ours %.3f, OpenCV SIFT %.3f\n", our_sum / n, their_sum / n);
    // One difference picture per level (scale step 1.5) finds a little less again than three
    // layers per octave; a misplaced coordinate or a broken level would drop far lower.
    EXPECT_GT(our_sum / n, 0.5);
    EXPECT_GT(our_sum / n, 0.8 * their_sum / n);
}

} // namespace
