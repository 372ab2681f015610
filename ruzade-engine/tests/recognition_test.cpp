// End to end on the shared page pictures: pages trained as the program trains them, every
// camera view recognised, poses checked against known warps.
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <cstdio>
#include <map>

#include "match_test_support.h"

using namespace ruzade_test;

namespace {

struct Features {
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
};

Features sift_features(const cv::Mat& picture) {
    static cv::Ptr<cv::SIFT> sift = cv::SIFT::create();
    Features f;
    sift->detectAndCompute(picture, cv::noArray(), f.keypoints, f.descriptors);
    return f;
}

struct Trained {
    DatabasePtr db{VIZI_ruzade_database_new(nullptr)};
    std::vector<ListPtr> lists;
    std::vector<cv::Mat> pictures;
    std::vector<Features> features; // OpenCV's, for the reference outlines
};

Trained& trained() {
    static Trained t = [] {
        Trained t;
        for (size_t i = 0; i < page_names().size(); ++i) {
            cv::Mat pic = load_model_picture(page_names()[i]);
            t.pictures.push_back(pic);
            t.features.push_back(sift_features(pic));
            t.lists.push_back(extract(pic));
            VIZI_ruzade_database_add(t.db.get(), t.lists.back().get(),
                                     reinterpret_cast<void*>(i + 1), nullptr);
        }
        return t;
    }();
    return t;
}

std::string page_of(const _VIZI_RuzadeMatchList* m) {
    auto i = reinterpret_cast<uintptr_t>(VIZI_ruzade_model_get_user_data(m->model));
    return page_names()[i - 1];
}

// Where the page lies in a view, found independently with OpenCV: SIFT, ratio test, RANSAC
// homography; empty when it cannot tell.
std::vector<cv::Point2f> reference_outline(const cv::Mat& page, const Features& page_features,
                                           const cv::Mat& view) {
    const Features view_features = sift_features(view);
    const std::vector<cv::KeyPoint>& kp1 = page_features.keypoints;
    const std::vector<cv::KeyPoint>& kp2 = view_features.keypoints;
    const cv::Mat& d1 = page_features.descriptors;
    const cv::Mat& d2 = view_features.descriptors;
    if (d1.empty() || d2.empty())
        return {};
    cv::BFMatcher bf;
    std::vector<std::vector<cv::DMatch>> knn;
    bf.knnMatch(d1, d2, knn, 2);
    std::vector<cv::Point2f> a, b;
    for (auto& m : knn)
        if (m.size() == 2 && m[0].distance < 0.8f * m[1].distance) {
            a.push_back(kp1[m[0].queryIdx].pt);
            b.push_back(kp2[m[0].trainIdx].pt);
        }
    if (a.size() < 10)
        return {};
    std::vector<uint8_t> inliers;
    cv::Mat H = cv::findHomography(a, b, cv::RANSAC, 3.0, inliers);
    if (H.empty() || cv::countNonZero(inliers) < 10)
        return {};
    std::vector<cv::Point2f> corners = {
        {0, 0}, {float(page.cols), 0}, {float(page.cols), float(page.rows)}, {0, float(page.rows)}};
    // Pixel corners in OpenCV's centre-based coordinates sit half a pixel off.
    for (auto& c : corners)
        c -= cv::Point2f(0.5f, 0.5f);
    std::vector<cv::Point2f> out;
    cv::perspectiveTransform(corners, out, H);
    for (auto& c : out)
        c += cv::Point2f(0.5f, 0.5f);
    // A homography that folds the page or shrinks it to a speck is no reference.
    if (!cv::isContourConvex(out) || cv::contourArea(out) < 1000)
        return {};
    return out;
}

} // namespace

TEST(Recognition, EveryViewOfThePagesAndNoFalseMatch) {
    Trained& t = trained();
    ASSERT_EQ(VIZI_ruzade_database_get_num_models(t.db.get()), page_names().size());
    int views = 0, compared = 0, recognised = 0, false_matches = 0, negatives = 0,
        clean_negatives = 0;
    for (const TruthRow& row : read_truth()) {
        cv::Mat view = load_query_picture(row.file);
        ASSERT_FALSE(view.empty()) << row.file;
        ListPtr q = extract(view);
        MatchPtr matches(VIZI_ruzade_database_match(t.db.get(), q.get(), nullptr));
        if (row.page == "-") {
            ++negatives;
            if (!matches)
                ++clean_negatives;
            else
                ++false_matches;
            continue;
        }
        ++views;
        if (!matches)
            continue;
        const std::string found = page_of(matches.get());
        if (found != row.page) {
            ++false_matches;
            ADD_FAILURE() << row.file << " shows " << row.page << " but " << found << " came first";
            continue;
        }
        // Further matches may place the page again (repeated patterns), never another page.
        for (const _VIZI_RuzadeMatchList* m = matches->next; m; m = m->next) {
            if (page_of(m) == row.page)
                continue;
            ++false_matches;
            ADD_FAILURE() << row.file << " shows " << row.page << " but also matched "
                          << page_of(m);
        }
        ++recognised;
        // The outline lies where an independent homography puts the page.
        size_t index =
            std::find(page_names().begin(), page_names().end(), row.page) - page_names().begin();
        std::vector<cv::Point2f> ref =
            reference_outline(t.pictures[index], t.features[index], view);
        if (ref.empty())
            continue;
        ++compared;
        double worst = 0;
        for (int c = 0; c < 4; ++c)
            worst = std::max(worst, double(std::hypot(matches->outline[2 * c] - ref[c].x,
                                                      matches->outline[2 * c + 1] - ref[c].y)));
        EXPECT_LT(worst, 0.12 * std::hypot(view.cols, view.rows)) << row.file;
    }
    std::printf(
        "views recognised %d of %d (outline checked on %d), false matches %d, views without a page "
        "left unmatched %d of %d\n",
        recognised, views, compared, false_matches, clean_negatives, negatives);
    EXPECT_EQ(false_matches, 0);
    EXPECT_EQ(clean_negatives, negatives);
    EXPECT_GE(recognised, 23);
    EXPECT_GE(compared, 15);
}
