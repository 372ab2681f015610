#include "crvmath/matrix2.h"
#include "crvmath/vector2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

using namespace Vudaviz;

TEST(Vector2, RotateTurnsByMinusTheAngle) {
    struct Case {
        Vector2 v;
        double angle;
        Vector2 expected;
    };
    const double pi = std::numbers::pi;
    const Case cases[] = {
        {{1, 0}, pi / 2, {0, -1}},
        {{0, 1}, pi / 2, {1, 0}},
        {{1, 1}, pi, {-1, -1}},
        {{2, 0}, -pi / 2, {0, 2}},
    };
    for (const Case& c : cases) {
        Vector2 v = c.v;
        v.rotate(c.angle);
        EXPECT_NEAR(v[0], c.expected[0], 1e-15);
        EXPECT_NEAR(v[1], c.expected[1], 1e-15);
    }
}

TEST(Vector2, ArithmeticAndTolerantEquality) {
    const Vector2 a(3, 4), b(-1, 2);
    EXPECT_EQ(a.norm(), 5.0);
    EXPECT_EQ(a.dot(b), 5.0);
    EXPECT_EQ(a + b, Vector2(2, 6));
    EXPECT_EQ(a - b, Vector2(4, 2));
    EXPECT_EQ(-a, Vector2(-3, -4));
    EXPECT_EQ(2.0 * a, a * 2.0);
    EXPECT_TRUE(Vector2(1, 1e-14) == Vector2(1, 0));
    EXPECT_FALSE(Vector2(1, 1e-9) == Vector2(1, 0));
}

TEST(Matrix2, ColumnsDeterminantInverse) {
    const Matrix2 m(Vector2(1, 2), Vector2(3, 4));
    EXPECT_EQ(m[0][0], 1.0);
    EXPECT_EQ(m[0][1], 3.0);
    EXPECT_EQ(m[1][0], 2.0);
    EXPECT_EQ(m[1][1], 4.0);
    EXPECT_EQ(m.det(), -2.0);
    Matrix2 inv;
    ASSERT_EQ(m.inverse(&inv), 0u);
    EXPECT_EQ(inv, Matrix2(-2, 1.5, 1, -0.5));
    Matrix2 eye;
    eye.eye();
    EXPECT_TRUE((m * inv).is_eye());
    EXPECT_EQ(m * Vector2(1, 1), Vector2(4, 6));
    Matrix2 t = m;
    t.transpose();
    EXPECT_EQ(t, Matrix2(1, 2, 3, 4));
    EXPECT_EQ(m.inverse(nullptr), 3u);

    Matrix2 untouched(7, 7, 7, 7);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Matrix2(1, 2, 2, 4).inv(&untouched), 3u);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("The matrix is not invertible"), std::string::npos) << log;
    EXPECT_TRUE(untouched == Matrix2(7, 7, 7, 7));
}

TEST(Matrix2, CopiesGetTheirOwnRowPointers) {
    Matrix2 original(1, 2, 3, 4);
    const Matrix2 copy(original);
    Matrix2 assigned;
    assigned = original;
    original[1][0] = 99;
    EXPECT_EQ(copy[1][0], 3.0);
    EXPECT_EQ(assigned[1][0], 3.0);
    EXPECT_EQ(&copy[1][0], &copy[0][0] + 2);
    EXPECT_NE(&copy[0][0], &original[0][0]);
}
