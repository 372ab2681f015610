#include "crvmath/euler_angles.h"
#include "crvmath/matrix3.h"
#include "crvmath/vector3.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <string>

using namespace Vudaviz;

namespace {

constexpr double pi = std::numbers::pi;

using M = std::array<double, 9>;

M product(const M& a, const M& b) {
    M c{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                c[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
            }
        }
    }
    return c;
}

// Rz(yaw) * Ry(pitch) * Rx(roll) from the elementary rotations.
M rotation_product(double yaw, double pitch, double roll) {
    const M rz = {std::cos(yaw), -std::sin(yaw), 0, std::sin(yaw), std::cos(yaw), 0, 0, 0, 1};
    const M ry = {std::cos(pitch),  0, std::sin(pitch), 0, 1, 0,
                  -std::sin(pitch), 0, std::cos(pitch)};
    const M rx = {1, 0, 0, 0, std::cos(roll), -std::sin(roll), 0, std::sin(roll), std::cos(roll)};
    return product(product(rz, ry), rx);
}

void expect_matrix_near(const Matrix3& m, const M& expected, double tolerance) {
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(m.get_data()[i], expected[i], tolerance) << "element " << i;
    }
}

} // namespace

TEST(Vector3, NormalizeAndLength) {
    Vector3 zero;
    EXPECT_EQ(zero.normalize(), 0.0);
    EXPECT_EQ(zero, Vector3(0, 0, 0));
    Vector3 v(3, 0, 4);
    EXPECT_EQ(v.lengthsquared(), 25.0);
    EXPECT_EQ(v.normalize(), 5.0);
    EXPECT_DOUBLE_EQ(v[0], 0.6);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_DOUBLE_EQ(v[2], 0.8);
    EXPECT_FALSE(static_cast<bool>(Vector3()));
    EXPECT_TRUE(static_cast<bool>(Vector3(0, NAN, 0)));
    EXPECT_TRUE(static_cast<bool>(Vector3(0, 0, -1e-300)));
}

TEST(Vector3, ArithmeticAndProducts) {
    const Vector3 a(1, 2, 3), b(-4, 5, 0.5);
    EXPECT_EQ(a + b, Vector3(-3, 7, 3.5));
    EXPECT_EQ(a - b, Vector3(5, -3, 2.5));
    EXPECT_EQ(-a, Vector3(-1, -2, -3));
    EXPECT_EQ(a * 2.0, 2.0 * a);
    EXPECT_EQ(dot(a, b), -4 + 10 + 1.5);
    EXPECT_EQ(cross(a, b), Vector3(2 * 0.5 - 3 * 5, 3 * -4 - 1 * 0.5, 1 * 5 - 2 * -4));
    EXPECT_EQ(cross(Vector3(1, 0, 0), Vector3(0, 1, 0)), Vector3(0, 0, 1));
    const double raw[3] = {7, 8, 9};
    Vector3 c;
    c.set(raw);
    EXPECT_EQ(c, Vector3(7, 8, 9));
    c.set(static_cast<const double*>(nullptr)); // ignored
    EXPECT_EQ(c, Vector3(7, 8, 9));
}

TEST(Vector3, OrderIsExactLessTolerantEqual) {
    struct Case {
        Vector3 a, b;
        bool less;
    };
    const Case cases[] = {
        {{1, 5, 5}, {1 + 1e-9, 0, 0}, true}, // x slightly below decides, though double_equal
        {{1 + 1e-9, 0, 0}, {1, 5, 5}, true}, // x "equal", then y decides
        {{1, 0, 5}, {1, 0, 6}, true},        {{1, 0, 6}, {1, 0, 5}, false},
        {{2, 0, 0}, {1, 9, 9}, false},       {{1, 2, 3}, {1, 2, 3}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a < c.b, c.less) << c.a[0] << "," << c.a[1] << "," << c.a[2];
    }
}

TEST(Vector3, DirectionToEulerAngles) {
    struct Case {
        Vector3 d;
        EulerAngles expected;
    };
    const Case cases[] = {
        {{0, 0, 1}, {0, -pi / 2, 0}},   {{0, 0, -1}, {0, pi / 2, 0}},
        {{0, 0, 0}, {0, -pi / 2, 0}},   {{0, 2, 2}, {pi / 2, -pi / 4, 0}},
        {{0, -1, 0}, {-pi / 2, 0, 0}},  {{1, 1, 0}, {pi / 4, 0, 0}},
        {{-1, 0, 1}, {pi, -pi / 4, 0}},
    };
    for (const Case& c : cases) {
        const EulerAngles e = c.d;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(e[i], c.expected[i], 1e-12)
                << "direction " << c.d[0] << "," << c.d[1] << "," << c.d[2] << " angle " << i;
        }
        // The angles turn the x axis back into the direction.
        if (c.d) {
            Vector3 unit = c.d;
            unit.normalize();
            const Vector3 back = e;
            EXPECT_NEAR((back - unit).length(), 0.0, 1e-12);
        }
    }
}

TEST(EulerAngles, EqualityWrapsAndBoolIsAlwaysTrue) {
    EXPECT_EQ(EulerAngles(0, 0, 0), EulerAngles(2 * pi, 0, 0));
    EXPECT_EQ(EulerAngles(0.1, -0.2, 3), EulerAngles(0.1 - 4 * pi, -0.2 + 2 * pi, 3));
    EXPECT_NE(EulerAngles(0, 0, 0), EulerAngles(0, 1e-6, 0));
    EXPECT_TRUE(static_cast<bool>(EulerAngles(0, 0, 0)));
}

TEST(EulerAngles, BoundAngles) {
    struct Case {
        double in, out;
    };
    const Case cases[] = {{3 * pi / 2, -pi / 2},
                          {-3 * pi / 2, pi / 2},
                          {7 * pi / 2, -pi / 2},
                          {pi, pi},
                          {-pi, -pi},
                          {0.5, 0.5},
                          {-13.0, -13.0 + 4 * pi}};
    for (const Case& c : cases) {
        EulerAngles e(c.in, c.in, c.in);
        e.bound_angles();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(e[i], c.out, 1e-12) << c.in;
        }
    }
}

TEST(EulerAngles, MatrixMatchesIndependentProductAndRoundTrips) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> yaw(-pi + 1e-3, pi - 1e-3), pitch(-1.5, 1.5);
    for (int trial = 0; trial < 200; ++trial) {
        const EulerAngles angles(yaw(gen), pitch(gen), yaw(gen));
        const Matrix3 r(angles);
        expect_matrix_near(r, rotation_product(angles[0], angles[1], angles[2]), 1e-14);
        // Over the full range another triple of the same rotation may be found first
        // (yaw + pi, pi - pitch, roll + pi); the rotation itself comes back.
        const EulerAngles back(r);
        expect_matrix_near(Matrix3(back), rotation_product(angles[0], angles[1], angles[2]), 1e-9);
        // With |yaw| below pi/2 the first candidate is the original triple.
        const EulerAngles narrow(angles[0] / 2, angles[1], angles[2]);
        const EulerAngles narrow_back{Matrix3(narrow)};
        for (int i = 0; i < 3; ++i) {
            ASSERT_NEAR(narrow_back[i], narrow[i], 1e-8) << "trial " << trial << " angle " << i;
        }
    }
    const EulerAngles known(Matrix3(EulerAngles(0.3, -0.2, 0.1)));
    EXPECT_NEAR(known[0], 0.3, 1e-12);
    EXPECT_NEAR(known[1], -0.2, 1e-12);
    EXPECT_NEAR(known[2], 0.1, 1e-12);
}

TEST(EulerAngles, GimbalLockAndNoSolution) {
    // R(2,0) = -1: pitch pi/2, roll 0, the yaw carries yaw + roll.
    const M locked_up = rotation_product(0.4, pi / 2, 0.0);
    const EulerAngles up{Matrix3(locked_up.data())};
    EXPECT_NEAR(up[0], 0.4, 1e-9);
    EXPECT_NEAR(up[1], pi / 2, 1e-12);
    EXPECT_EQ(up[2], 0.0);
    const EulerAngles down{Matrix3(rotation_product(-0.7, -pi / 2, 0.0).data())};
    EXPECT_NEAR(down[0], -0.7, 1e-9);
    EXPECT_NEAR(down[1], -pi / 2, 1e-12);
    EXPECT_EQ(down[2], 0.0);

    testing::internal::CaptureStderr();
    const EulerAngles none{Matrix3(2, 0, 0, 0, 2, 0, 0, 0, 2)};
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Problem: found no solutions when computing Euler Angles"),
              std::string::npos)
        << log;
    EXPECT_EQ(none[0], 0.0);
    EXPECT_EQ(none[1], 0.0);
    EXPECT_EQ(none[2], 0.0);
}

TEST(EulerAngles, AxesAreTheColumns) {
    const EulerAngles angles(0.5, -0.3, 1.2);
    const Matrix3 r(angles);
    Vector3 x, z;
    angles.to_axis(&x, nullptr, &z);
    EXPECT_EQ(x, Vector3(r[0][0], r[1][0], r[2][0]));
    EXPECT_EQ(z, Vector3(r[0][2], r[1][2], r[2][2]));
    EXPECT_EQ(static_cast<Vector3>(angles), x);
}

TEST(Matrix3, SetTakesColumnsAndProductsFollowConvention) {
    const Matrix3 m(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 10));
    EXPECT_EQ(m, Matrix3(1, 4, 7, 2, 5, 8, 3, 6, 10));
    EXPECT_EQ(m[1][2], 8.0);
    const Vector3 v(1, -1, 2);
    EXPECT_EQ(m * v, Vector3(1 - 4 + 14, 2 - 5 + 16, 3 - 6 + 20));
    EXPECT_EQ(v * m, Vector3(1 - 2 + 6, 4 - 5 + 12, 7 - 8 + 20));
    const Matrix3 square = m * m;
    EXPECT_EQ(square[0][0], 1 * 1 + 4 * 2 + 7 * 3);
    EXPECT_EQ(square[2][1], 3 * 4 + 6 * 5 + 10 * 6);
    EXPECT_EQ(m.det(), 1 * (5 * 10 - 8 * 6) - 2 * (4 * 10 - 6 * 7) + 3 * (4 * 8 - 5 * 7));
    Matrix3 t = m;
    t.transpose();
    EXPECT_EQ(t, Matrix3(1, 2, 3, 4, 5, 6, 7, 8, 10));
    EXPECT_EQ(-m, m * -1.0);
    Matrix3 eye;
    eye.eye();
    EXPECT_TRUE(eye.is_eye());
    EXPECT_FALSE(m.is_eye());
}

TEST(Matrix3, CopiesGetTheirOwnRowPointers) {
    Matrix3 original(1, 2, 3, 4, 5, 6, 7, 8, 9);
    Matrix3 copy(original);
    Matrix3 assigned;
    assigned = original;
    original[1][1] = -50;
    for (Matrix3* m : {&copy, &assigned}) {
        EXPECT_EQ((*m)[1][1], 5.0);
        EXPECT_EQ(&(*m)[0][0], m->get_data());
        EXPECT_EQ(&(*m)[2][0], m->get_data() + 6);
    }
    Matrix3 returned = [&] { return original * 1.0; }();
    EXPECT_EQ(&returned[1][0], returned.get_data() + 3);
}

TEST(Matrix3, Inverse) {
    const Matrix3 m(2, 0, 1, 1, 3, 0, 0, 1, 4);
    Matrix3 inv;
    ASSERT_EQ(m.inverse(&inv), 0u);
    Matrix3 eye;
    eye.eye();
    EXPECT_EQ(m * inv, eye);
    EXPECT_EQ(inv * m, eye);
    EXPECT_EQ(m.inverse(nullptr), 3u);

    const Matrix3 zero_row(1, 2, 3, 0, 0, 0, 4, 5, 6);
    Matrix3 untouched(9, 9, 9, 9, 9, 9, 9, 9, 9);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zero_row.inv(&untouched), 3u);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("The matrix is not invertible"), std::string::npos) << log;
    EXPECT_TRUE(untouched == Matrix3(9, 9, 9, 9, 9, 9, 9, 9, 9));
}

TEST(Matrix3, RotationVectorAgreesWithOpenCV) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> component(-1.7, 1.7);
    for (int trial = 0; trial < 100; ++trial) {
        const Vector3 r(component(gen), component(gen), component(gen));
        const Matrix3 ours(r);
        cv::Mat theirs;
        cv::Rodrigues(cv::Mat(3, 1, CV_64F, const_cast<double*>(r.get_data())), theirs);
        for (int i = 0; i < 9; ++i) {
            ASSERT_NEAR(ours.get_data()[i], theirs.at<double>(i / 3, i % 3), 1e-12);
        }
        Vector3 back;
        ours.get_rotation_vector(&back);
        cv::Mat theirs_back;
        cv::Rodrigues(theirs, theirs_back);
        for (int i = 0; i < 3; ++i) {
            ASSERT_NEAR(back[i], theirs_back.at<double>(i), 1e-9);
            ASSERT_NEAR(back[i], r[i], 1e-9);
        }
        EXPECT_EQ(Vector3(ours), back);
    }
}

TEST(Matrix3, RotationVectorEdgeCases) {
    EXPECT_TRUE(Matrix3(Vector3(0, 0, 1e-9)).is_eye());
    Vector3 r(5, 5, 5);
    Matrix3 eye;
    eye.eye();
    eye.get_rotation_vector(&r);
    EXPECT_EQ(r, Vector3(0, 0, 0));
    const Matrix3 half_turn_x(1, 0, 0, 0, -1, 0, 0, 0, -1);
    half_turn_x.get_rotation_vector(&r);
    EXPECT_NEAR(r[0], pi, 1e-12);
    EXPECT_EQ(r[1], 0.0);
    EXPECT_EQ(r[2], 0.0);
    // Rounding can push the trace of a half turn just below -1; the angle stays defined.
    const Matrix3 rounded(1, 0, 0, 0, -1 - 4e-16, 0, 0, 0, -1 - 4e-16);
    rounded.get_rotation_vector(&r);
    EXPECT_FALSE(std::isnan(r[0]) || std::isnan(r[1]) || std::isnan(r[2]));
    EXPECT_NEAR(r[0], pi, 1e-7);
}
