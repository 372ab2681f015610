#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "convex_hull.h"
#include "match_internal.h"
#include "match_test_support.h"

namespace {

std::set<std::pair<float, float>> as_set(const float* p, uint32_t n) {
    std::set<std::pair<float, float>> s;
    for (uint32_t i = 0; i < n; ++i)
        s.insert({p[2 * i], p[2 * i + 1]});
    return s;
}

} // namespace

// The same vertices as OpenCV's hull, in counter-clockwise order (y up) from the lowest point,
// closed by the first point again.
TEST(ConvexHull, AgreesWithOpenCvOnRandomPointSets) {
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        const uint32_t n = 3 + rng() % 60;
        std::vector<float> pts(2 * (n + 2));
        std::vector<cv::Point2f> cvpts;
        std::uniform_real_distribution<float> u(-100, 100);
        for (uint32_t i = 0; i < n; ++i) {
            // Some rounds on a coarse grid, so that duplicates and collinear points occur.
            float x = u(rng), y = u(rng);
            if (round % 3 == 0) {
                x = std::round(x / 25) * 25;
                y = std::round(y / 25) * 25;
            }
            pts[2 * i] = x;
            pts[2 * i + 1] = y;
            cvpts.push_back({x, y});
        }
        std::vector<cv::Point2f> ref;
        cv::convexHull(cvpts, ref);
        const uint32_t m = VIZI_RuzadeComputeConvexHull(n, pts.data());
        ASSERT_GE(m, 2u);
        ASSERT_LE(m, n + 1);
        EXPECT_EQ(pts[0], pts[2 * (m - 1)]);
        EXPECT_EQ(pts[1], pts[2 * (m - 1) + 1]);
        // Every OpenCV vertex is ours; ours may keep points on an edge only where OpenCV drops
        // them.
        auto ours = as_set(pts.data(), m - 1);
        for (auto& p : ref)
            EXPECT_TRUE(ours.count({p.x, p.y})) << "round " << round;
        for (auto& [x, y] : ours)
            EXPECT_GE(cv::pointPolygonTest(ref, cv::Point2f(x, y), true), -1e-3) << round;
        // Counter-clockwise with y up: every turn is to the left or straight.
        for (uint32_t i = 0; i + 2 < m; ++i) {
            double cross = double(pts[2 * i + 2] - pts[2 * i]) * (pts[2 * i + 5] - pts[2 * i + 1]) -
                           double(pts[2 * i + 3] - pts[2 * i + 1]) * (pts[2 * i + 4] - pts[2 * i]);
            EXPECT_GE(cross, 0) << "round " << round;
        }
        if (round % 3) {
            EXPECT_EQ(ours.size(), ref.size()) << "round " << round;
        }
    }
}

TEST(ConvexHull, SmallAndDegenerateSets) {
    // A square with its centre: the four corners from the lowest-leftmost, then that corner again.
    float square[14] = {5, 5, 10, 10, 0, 10, 10, 0, 0, 0};
    ASSERT_EQ(VIZI_RuzadeComputeConvexHull(5, square), 5u);
    const float want[10] = {0, 0, 10, 0, 10, 10, 0, 10, 0, 0};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(square[i], want[i]) << i;

    // Fewer than three points: unchanged.
    float two[8] = {3, 4, 1, 2};
    EXPECT_EQ(VIZI_RuzadeComputeConvexHull(2, two), 2u);
    EXPECT_EQ(two[0], 3);
    EXPECT_EQ(two[3], 2);

    // Repeated points are reported once.
    float repeated[16] = {1, 1, 4, 1, 1, 1, 4, 1, 2, 3, 2, 3};
    ASSERT_EQ(VIZI_RuzadeComputeConvexHull(6, repeated), 4u);
    EXPECT_EQ(as_set(repeated, 3).size(), 3u);

    // A hull that does not fit the room given is refused, the points left as they were.
    ruzade::HullPoint tight[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(ruzade::compute_convex_hull(tight, 4, 4), 0u);
}

// Matches whose query keys lie apart fall into different groups; one inside an earlier group's
// hull joins it. The list comes back ordered by pairs.
TEST(ConvexHull, OverlappingMatchesAreGrouped) {
    std::vector<_VIZI_RuzadeKeypoint*> keys;
    uint8_t d[128] = {};
    auto key = [&](float x, float y) {
        keys.push_back(ruzade_test::make_keypoint(d, x, y));
        return keys.back();
    };
    auto match = [&](std::vector<std::pair<float, float>> pts) {
        auto* m = static_cast<_VIZI_RuzadeMatchList*>(calloc(1, sizeof(_VIZI_RuzadeMatchList)));
        m->pairs =
            static_cast<_VIZI_RuzadeMatchPair*>(calloc(pts.size(), sizeof(_VIZI_RuzadeMatchPair)));
        m->num_pairs = uint32_t(pts.size());
        for (size_t i = 0; i < pts.size(); ++i)
            m->pairs[i].query = key(pts[i].first, pts[i].second);
        return m;
    };
    _VIZI_RuzadeMatchList* a = match({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {50, 50}}); // 5 pairs
    _VIZI_RuzadeMatchList* b = match({{200, 0}, {300, 0}, {250, 80}});                    // apart
    _VIZI_RuzadeMatchList* c = match({{20, 20}, {60, 30}, {40, 70}, {30, 30}}); // inside a
    _VIZI_RuzadeMatchList* e = match({{100, 50}, {150, 50}});                   // touches a
    b->next = c;
    c->next = e;
    e->next = a;
    _VIZI_RuzadeMatchList* g = ruzade::ruzade_group_overlapping(b);
    ASSERT_EQ(g, a);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->next, b);
    EXPECT_EQ(b->next, e);
    EXPECT_EQ(a->user[0], 0u);
    EXPECT_EQ(c->user[0], 0u);
    EXPECT_EQ(b->user[0], 1u);
    EXPECT_EQ(e->user[0], 0u);
    for (auto* m : {a, b, c, e}) {
        free(m->pairs);
        free(m);
    }
    for (auto* k : keys)
        keypoint_unref(k);
}
