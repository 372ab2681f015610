#include <crvmath/geometry3d.h>
#include <crvmath/random.h>

#include "numpy_oracle.h"
#include "stats_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Vudaviz;

namespace {

struct SegmentCase {
    const char* what;
    Vector3 a, b;
};

// The same segment-plane-triangle test written with numpy: crossing point, then barycentric
// coordinates with a small tolerance for edges.
TEST(Triangle, SegmentTestsAgreeWithNumpy) {
    Triangle t(Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(0, 4, 0));
    const SegmentCase cases[] = {
        {"through the face", {1, 1, -1}, {1, 1, 1}},
        {"through an edge", {2, 0, -1}, {2, 0, 1}},
        {"through a corner", {4, 0, -2}, {4, 0, 3}},
        {"ending on the plane inside", {1, 1, 2}, {1, 1, 0}},
        {"ending on the plane outside", {5, 5, 2}, {5, 5, 0}},
        {"crossing the plane outside", {3, 3, -1}, {3, 3, 1}},
        {"both ends above", {1, 1, 1}, {1, 1, 3}},
        {"slanted through", {0.5, 0.5, -1}, {1.5, 2, 1}},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto expected = numpy_eval(
            "a, b = x[:3], x[3:6]\nP = np.array([[0, 0, 0], [4, 0, 0], [0, 4, 0]], float)\n"
            "n = np.cross(P[0] - P[1], P[0] - P[2])\nd1, d2 = (P[0] - a) @ n, (P[0] - b) @ n\n"
            "hit = 0\nX = np.zeros(3)\n"
            "if not (d1 * d2 > 0) and d1 != d2:\n"
            "    X = a + d1 / (d1 - d2) * (b - a)\n"
            "    T = np.array([P[1] - P[0], P[2] - P[0]]).T[:2]\n"
            "    u, v = np.linalg.solve(T, (X - P[0])[:2])\n"
            "    hit = int(u >= -1e-12 and v >= -1e-12 and u + v <= 1 + 1e-12)\n"
            "out = [hit, *X]",
            {c.a[0], c.a[1], c.a[2], c.b[0], c.b[1], c.b[2]});
        ASSERT_TRUE(expected.has_value());
        const bool hit = (*expected)[0] != 0.0;
        test_support::LogRecording log("Vudaviz.Core.Math.Triangle", LoggingPriority::TRACE);
        EXPECT_EQ(t.line_intersect_test(Line(c.a, c.b)), hit);
        bool found = !hit;
        const Vector3 at = t.line_intersect_point(Line(c.a, c.b), &found);
        EXPECT_EQ(found, hit);
        if (hit) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(at[k], (*expected)[1 + k], 1e-12);
            }
        }
        const bool same_side = std::string(c.what) == "both ends above";
        // A miss leaves a trace line per call, except when both ends lie on one side.
        EXPECT_EQ(log.messages().size(), hit || same_side ? 0u : 2u);
        if (!hit && !same_side) {
            EXPECT_EQ(log.messages()[0].rfind("line_intersect_test:: no intersection found", 0),
                      0u);
        }
    }
    // A triangle without area never gives NaN or a hit.
    Triangle flat(Vector3(0, 0, 0), Vector3(1, 1, 1), Vector3(2, 2, 2));
    bool found = true;
    const Vector3 at = flat.line_intersect_point(Line(-1, 0, 0, 1, 0, 0), &found);
    EXPECT_FALSE(found);
    EXPECT_FALSE(std::isnan(at[0]));
    EXPECT_FALSE(flat.line_intersect_test(Line(-1, 0, 0, 1, 0, 0)));

    const double four[4] = {1, 2, 3, 4};
    Triangle partial(four, 4);
    EXPECT_EQ(partial.one(), Vector3(1, 2, 3));
    EXPECT_EQ(partial.two(), Vector3(4, 0, 0));
    EXPECT_EQ(partial.three(), Vector3(0, 0, 0));
}

TEST(Box, ContainsItsBoundsAndMeetsSegmentsOnTheFirstFaceInOrder) {
    Box unit;
    EXPECT_TRUE(unit.point_inside_box(Vector3(0.5, 0.5, 0.5)));
    EXPECT_TRUE(unit.point_inside_box(Vector3(1, 1, 1)));
    EXPECT_FALSE(unit.point_inside_box(Vector3(1.0000001, 0.5, 0.5)));

    Box box(0, 0, 0, 2, 4, 6, 0, 0, 0);
    EXPECT_EQ(box[0], Vector3(-1, -2, -3));
    EXPECT_EQ(box[7], Vector3(1, 2, 3));
    Line through(-5, 0, 0, 5, 0, 0);
    EXPECT_TRUE(box.line_intersect_test(through));
    bool found = false;
    EXPECT_EQ(box.line_intersect_point(through, &found), Vector3(-1, 0, 0));
    EXPECT_TRUE(found);

    test_support::LogRecording log("Vudaviz.Core.Math.Box", LoggingPriority::TRACE);
    Line beside(-5, 10, 0, 5, 10, 0);
    EXPECT_FALSE(box.line_intersect_test(beside));
    ASSERT_FALSE(log.messages().empty());
    EXPECT_EQ(log.messages().back().rfind("line_intersect_test:: no intersection found.", 0), 0u);

    Box same(0, 0, 0, 2, 4, 6, 7, 8, 9);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(same[i], box[i]);
    }
}

TEST(PointSet, CopiesOwnTheirPointsAndCompareWithTolerance) {
    PointSet a(3, 1.5);
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(a[2], Vector3(0, 0, 0));
    a[1] = Vector3(1, 2, 3);
    a.resize(3);
    EXPECT_EQ(a[1], Vector3(1, 2, 3));
    PointSet b;
    b = a;
    PointSet c(a);
    a.resize(0);
    EXPECT_EQ(b.size(), 3u);
    EXPECT_EQ(b[1], Vector3(1, 2, 3));
    c.set_timestamp(1.5 + 1e-12);
    EXPECT_TRUE(b == c);
    b.resize(4);
    EXPECT_EQ(b[1], Vector3(0, 0, 0));
    EXPECT_FALSE(b == c);
}

TEST(SphericalPoint, ConvertsWithPitchDownward) {
    const Vector3 side = SphericalPoint(2, M_PI / 2, 0);
    EXPECT_NEAR(side[0], 0, 1e-12);
    EXPECT_NEAR(side[1], 2, 1e-12);
    const Vector3 down = SphericalPoint(1, 0, M_PI / 2);
    EXPECT_NEAR(down[2], -1, 1e-12);
    const Vector3 none = SphericalPoint();
    EXPECT_EQ(none, Vector3(0, 0, 0));
}

TEST(DhToTrans, EqualsTheProductOfTheFourElementaryTransforms) {
    random_seed(17);
    for (int i = 0; i < 10; ++i) {
        DHParams p;
        p.theta = random_next() / 5000.0 - 3;
        p.d = random_next() / 3000.0 - 5;
        p.a = random_next() / 3000.0 - 5;
        p.alpha = random_next() / 5000.0 - 3;
        Matrix3 R;
        Vector3 t;
        dh_to_trans(p, &R, &t);
        const auto expected = numpy_eval(
            "th, d, a, al = x\nc, s, ca, sa = np.cos(th), np.sin(th), np.cos(al), np.sin(al)\n"
            "Rz = np.array([[c, -s, 0, 0], [s, c, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])\n"
            "Tz = np.eye(4); Tz[2, 3] = d\nTx = np.eye(4); Tx[0, 3] = a\n"
            "Rx = np.array([[1, 0, 0, 0], [0, ca, -sa, 0], [0, sa, ca, 0], [0, 0, 0, 1]])\n"
            "out = Rz @ Tz @ Tx @ Rx",
            {p.theta, p.d, p.a, p.alpha});
        ASSERT_TRUE(expected.has_value());
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(R[r][c], (*expected)[4 * r + c], 1e-12);
            }
            EXPECT_NEAR(t[r], (*expected)[4 * r + 3], 1e-12);
        }
    }
    Matrix3 R;
    Vector3 t;
    dh_to_trans(DHParams{0, 1, 2, 0}, &R, &t);
    EXPECT_EQ(t, Vector3(2, 0, 1));
    EXPECT_EQ(R[1][1], 1.0);
}

} // namespace
