// Matching on synthetic keys and on pictures warped by known transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "match_internal.h"
#include "match_test_support.h"

using namespace ruzade_test;

namespace {

// One page warped by a known affine transform (in the engine's pixel convention) must give it
// back as its pose. The keys come from OpenCV's finder, so that this measures the matching
// alone.
struct Warp {
  const char* page;
  double angle_deg, scale, shear, tx, ty;
};

}  // namespace

TEST(Match, PoseOfAKnownAffineWarp) {
  const Warp warps[] = {
      {"textR", 0, 1.0, 0, 0, 0},
      {"textR", 20, 0.8, 0, 40, 30},
      {"blox", -35, 0.7, 0.1, 60, 40},
      {"coins", 90, 0.9, 0, 280, 10},
      {"textR", 0, 0.5, 0, 0, 0},
      {"textR", 0, 1.0, 0, 10, 5},
      {"blox", 0, 0.7, 0, 0, 0},
  };
  for (const Warp& w : warps) {
    cv::Mat page = load_model_picture(w.page);
    ASSERT_FALSE(page.empty());
    const double a = w.angle_deg * CV_PI / 180;
    // x' = A x + t on pixel-centre coordinates of OpenCV; the engine's coordinates are half a
    // pixel further on.
    cv::Matx22d A(w.scale * std::cos(a), -w.scale * std::sin(a) + w.shear, w.scale * std::sin(a), w.scale * std::cos(a));
    cv::Mat M = (cv::Mat_<double>(2, 3) << A(0, 0), A(0, 1), w.tx, A(1, 0), A(1, 1), w.ty);
    cv::Mat view;
    cv::warpAffine(page, view, M, cv::Size(320, 240), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(128));
    ListPtr model = extract(page);
    ListPtr query = extract(view);
    DatabasePtr db(VIZI_ruzade_database_new(nullptr));
    ASSERT_TRUE(VIZI_ruzade_database_add(db.get(), model.get(), nullptr, nullptr));
    MatchPtr m(VIZI_ruzade_database_match(db.get(), query.get(), nullptr));
    ASSERT_TRUE(m) << w.page << " " << w.angle_deg;
    const double tx = w.tx + 0.5 - (A(0, 0) + A(0, 1)) * 0.5, ty = w.ty + 0.5 - (A(1, 0) + A(1, 1)) * 0.5;
    const double want[6] = {A(0, 0), A(0, 1), tx, A(1, 0), A(1, 1), ty};
    for (int i : {0, 1, 3, 4}) EXPECT_NEAR(m->pose[i], want[i], 0.02) << w.page << " " << w.angle_deg << " parameter " << i;
    // Translation is best judged where the keys are: at the page's centre.
    const double cx = page.cols / 2.0, cy = page.rows / 2.0;
    EXPECT_NEAR(m->pose[0] * cx + m->pose[1] * cy + m->pose[2], want[0] * cx + want[1] * cy + want[2], 1.5) << w.page;
    EXPECT_NEAR(m->pose[3] * cx + m->pose[4] * cy + m->pose[5], want[3] * cx + want[4] * cy + want[5], 1.5) << w.page;
    EXPECT_EQ(m->flags & 1, 1u);
    EXPECT_GT(m->num_pairs, 10u);
  }
}
