#include "crvmath/pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>

using namespace Vudaviz;

namespace {
constexpr double pi = std::numbers::pi;
}

TEST(Pose2D, ComposeWrapsTheHeading) {
    struct Case {
        double a, b, heading;
    };
    const Case cases[] = {
        {3, 0.5, 3.5 - 2 * pi}, {pi / 2, pi / 2, pi}, {-3, -0.5, -3.5 + 2 * pi}, {0.25, 0.5, 0.75}};
    for (const Case& c : cases) {
        EXPECT_NEAR((Pose2D(0, 0, c.a) * Pose2D(0, 0, c.b)).theta, c.heading, 1e-15);
    }
    EXPECT_EQ((Pose2D(0, 0, pi / 2) * Pose2D(0, 0, pi / 2)).theta, pi); // exactly pi stays
    const Pose2D p = Pose2D(1, 2, pi / 2) * Pose2D(3, 0, 0);
    EXPECT_NEAR(p.x, 1, 1e-15);
    EXPECT_NEAR(p.y, 5, 1e-15);
}

TEST(Pose2D, InverseUndoes) {
    std::mt19937 gen(4);
    std::uniform_real_distribution<double> coord(-10, 10), angle(-pi, pi);
    for (int trial = 0; trial < 50; ++trial) {
        const Pose2D p(coord(gen), coord(gen), angle(gen));
        const Pose2D identity = p * p.inv();
        EXPECT_NEAR(identity.x, 0, 1e-13);
        EXPECT_NEAR(identity.y, 0, 1e-13);
        EXPECT_NEAR(identity.theta, 0, 1e-15);
    }
    const Pose2D a(0, 0, 0), b(3, 4, 0);
    EXPECT_EQ(a.distance_to(b), 5.0);
    EXPECT_EQ(a.angle_to(b), std::atan2(4.0, 3.0));
    EXPECT_EQ(b.vector2(), Vector2(3, 4));
    EXPECT_EQ(b.position_vector(), Vector3(3, 4, 0));
}

TEST(Pose2D, FromArraysOfAnyLength) {
    const double values[] = {1.5, -2, 0.25, 99};
    struct Case {
        int count;
        Pose2DT expected;
    };
    const Case cases[] = {
        {4, {1.5, -2, 0.25, 99}}, {3, {1.5, -2, 0.25, 0}}, {2, {1.5, -2, 0, 0}}, {0, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        const DoubleArray array(values, c.count);
        const Pose2D plain(array);
        const Pose2DT timed(array);
        EXPECT_EQ(plain.x, c.expected.x);
        EXPECT_EQ(plain.y, c.expected.y);
        EXPECT_EQ(plain.theta, c.expected.theta);
        EXPECT_EQ(timed.theta, c.expected.theta);
        EXPECT_EQ(timed.timestamp, c.expected.timestamp) << c.count << " elements";
    }
    // Through the virtual table a timed pose lists its timestamp, a covariance pose does not.
    std::unique_ptr<Pose2D> timed = std::make_unique<Pose2DT>(1, 2, 3, 4);
    std::unique_ptr<Pose2D> cov_timed =
        std::make_unique<PoseCov2DT>(Pose2DT(1, 2, 3, 4)); // deleted through the base
    EXPECT_EQ(timed->double_array().size(), 4u);
    EXPECT_EQ(timed->double_array()[3], 4.0);
    EXPECT_EQ(cov_timed->double_array().size(), 3u);
}

TEST(PoseCov2D, PropagatesCovariance) {
    PoseCov2D a(Pose2D(1, 2, pi / 2));
    const double cov_a[9] = {0.1, 0.01, 0, 0.01, 0.2, 0.02, 0, 0.02, 0.05};
    a.set_xyh_covariance(cov_a);
    PoseCov2D b(Pose2D(3, 1, 0.3));
    const PoseCov2D zero_b = b;
    // J1 = [[1, 0, -s bx - c by], [0, 1, c bx - s by], [0, 0, 1]] with c = 0, s = 1.
    const double j13 = -1 * 3 - 0 * 1, j23 = 0 * 3 - 1 * 1;
    const PoseCov2D only_first = a * zero_b;
    const double* c = only_first.get_xyh_covariance();
    EXPECT_NEAR(c[0], 0.1 + 2 * j13 * 0 + j13 * j13 * 0.05, 1e-15);
    EXPECT_NEAR(c[1], 0.01 + j13 * 0.02 + j23 * 0 + j13 * j23 * 0.05, 1e-15);
    EXPECT_NEAR(c[4], 0.2 + 2 * j23 * 0.02 + j23 * j23 * 0.05, 1e-15);
    EXPECT_NEAR(c[8], 0.05, 1e-15);
    EXPECT_NEAR(only_first.x, 0.0, 1e-15);
    EXPECT_NEAR(only_first.y, 5.0, 1e-15);

    const PoseCov2D none = PoseCov2D(Pose2D(1, 1, 1)) * PoseCov2D(Pose2D(2, 2, 2));
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(none.get_xyh_covariance()[i], 0.0);
    }
    // The second covariance turns with the first heading: J2 = rotation by pi/2.
    const double cov_b[9] = {0.3, 0, 0, 0, 0.0, 0, 0, 0, 0.07};
    b.set_xyh_covariance(cov_b);
    const PoseCov2D only_second = PoseCov2D(Pose2D(0, 0, pi / 2)) * b;
    EXPECT_NEAR(only_second.get_xyh_covariance()[0], 0.0, 1e-15);
    EXPECT_NEAR(only_second.get_xyh_covariance()[4], 0.3, 1e-15);
    EXPECT_NEAR(only_second.get_xyh_covariance()[8], 0.07, 1e-15);
}

TEST(PoseCov2DT, CarriesTheLaterTimestamp) {
    const PoseCov2DT five(PoseCov2D(Pose2D(1, 0, 0)), 5);
    const PoseCov2DT three(PoseCov2D(Pose2D(0, 1, 0)), 3);
    EXPECT_EQ((five * three).timestamp, 5.0);
    EXPECT_EQ((three * five).timestamp, 5.0);
    const PoseCov2D plain(Pose2D(2, 2, 0));
    EXPECT_EQ((three * plain).timestamp, 3.0);
    EXPECT_EQ((plain * three).timestamp, 3.0);
    EXPECT_EQ((plain * three).x, 2.0);
    EXPECT_EQ((plain * three).y, 3.0);
}

TEST(PoseCov2D, PrintsWithPointsWhateverTheStreamLocale) {
    PoseCov2D p(Pose2D(1.5, -2, 0.25));
    const double cov[9] = {1, 0.5, 0, 0.5, 2, 0, 0, 0, 0.125};
    p.set_xyh_covariance(cov);
    struct CommaDecimal : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    std::ostringstream out;
    out.imbue(std::locale(std::locale::classic(), new CommaDecimal));
    p.print(out);
    EXPECT_EQ(out.str(), "{x,y,th: 1.5,-2,0.25}\nCovariance:\n\t1, 0.5, 0\n\t0.5, 2, 0\n"
                         "\t0, 0, 0.125\n");
}

TEST(Pose3D, PlanarRoundTripAndComposition) {
    for (double theta : {-3.0, -1.0, 0.0, 0.5, 3.1}) {
        const Pose3D spatial(Pose2D(1, 2, theta));
        Pose2D back;
        double tilt = -1, z = -1;
        back.from_3d(spatial, &tilt, &z);
        EXPECT_NEAR(back.x, 1, 1e-15);
        EXPECT_NEAR(back.y, 2, 1e-15);
        EXPECT_NEAR(back.theta, theta, 1e-12);
        EXPECT_EQ(tilt, 0.0);
        EXPECT_EQ(z, 0.0);
        EXPECT_NEAR(Pose2D(spatial).theta, theta, 1e-12);
    }
    const Pose3D a(Vector3(1, 2, 3), Matrix3(EulerAngles(0.3, -0.4, 1.0)));
    const Pose3D b(Vector3(-1, 0.5, 2), Matrix3(EulerAngles(-1.2, 0.1, 0.2)));
    const Vector3 v(0.3, 0.7, -2);
    EXPECT_EQ((a * b) * v, a * (b * v));
    EXPECT_EQ(a.inv() * (a * v), v);
    EXPECT_TRUE(a * a.inv() == Pose3D());
    EXPECT_FALSE(a == b);
}
