#include <crvbase/result_code.h>
#include <crvmath/kalman_filter.h>
#include <crvmath/multi_value.h>
#include <crvmath/particle_filter.h>
#include <crvmath/random.h>

#include "numpy_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

using namespace Vudaviz;

namespace {

TEST(Interval, PointCountsAndConversions) {
    struct Case {
        double start, step, end;
        uint32_t count;
    } cases[] = {{0, 0.1, 1, 11}, {0, 0.3, 1, 4}, {5, 0, 9, 1}, {5, -1, 0, 1}, {0, 1, 10, 11}};
    for (const Case& c : cases) {
        EXPECT_EQ(Interval(c.start, c.step, c.end).get_point_count(), c.count) << c.step;
    }
    const Interval i(0, 0.1, 1);
    EXPECT_EQ(i.real_to_index(0.25), 2u);
    EXPECT_NEAR(i.index_to_real(3), 0.3, 1e-15);
    EXPECT_TRUE(i == Interval(0, 0.1 + 2.220446049250313e-16, 1));
    EXPECT_FALSE(i == Interval(0, 0.1 + 1e-15, 1));
}

TEST(MultiValue, EveryAccessFormAgreesOnTheRowMajorIndex) {
    const Interval a(0, 1, 1), b(0, 1, 2);
    MultiValue grid(2, &a, &b);
    ASSERT_EQ(grid.get_raw_size(), 6u);
    for (unsigned long r = 0; r < 6; ++r) {
        EXPECT_EQ(grid.get_raw_value(r), 0.0);
    }
    grid.set_value(9.5, 1, 2);
    EXPECT_EQ(grid.get_raw_value(5), 9.5);
    const unsigned long idx[2] = {1, 2};
    EXPECT_EQ(grid.get_value(idx), 9.5);
    EXPECT_EQ(grid(1, 2), 9.5);
    grid(0, 1) = 4.0;
    EXPECT_EQ(grid.get_raw_value(1), 4.0);
    unsigned long out[2];
    grid.raw_index_to_indices(5, out);
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[1], 2u);
    unsigned long raw = 0;
    for (MultiValue::Iterator it = grid.begin(); it != grid.end(); ++it, ++raw) {
        it.get_current_indices(out);
        EXPECT_EQ(out[0] * 3 + out[1], raw);
    }
    EXPECT_EQ(raw, 6u);

    // Indices beyond their axis, or of the wrong number, never reach memory.
    grid.set_value(1.0, 2, 0);
    grid.set_value(1.0, 0, 3);
    grid.set_value(1.0, 0);
    EXPECT_EQ(grid.get_value(5, 5), 0.0);
    grid(7, 7) = 3.0;
    double sum = 0;
    for (MultiValue::ConstIterator it = static_cast<const MultiValue&>(grid).begin();
         it != static_cast<const MultiValue&>(grid).end(); ++it) {
        sum += it.get_value();
    }
    EXPECT_EQ(sum, 13.5);

    // A copy has its own values and its own end.
    MultiValue copy(grid);
    copy *= 2.0;
    EXPECT_EQ(grid.get_raw_value(5), 9.5);
    EXPECT_EQ(copy.end(), MultiValue::Iterator(&copy, copy.get_raw_data() + 6));
    copy += grid;
    EXPECT_EQ(copy.get_raw_value(5), 28.5);
    const Interval c(0, 1, 3);
    MultiValue other(2, &a, &c);
    copy += other;
    EXPECT_EQ(copy.get_raw_value(5), 28.5);
    EXPECT_FALSE(copy == other);
}

TEST(MultiValue, PrintsAxesThenNestedValues) {
    const Interval a(0, 1, 1);
    MultiValue grid(2, &a, &a);
    for (unsigned long r = 0; r < 4; ++r) {
        grid.set_raw_value(double(r + 1), r);
    }
    std::ostringstream text;
    grid.print(text);
    EXPECT_EQ(text.str(), "[ 0: 1: 1 ] [ 0: 1: 1 ] ( ( 1 2 ) ( 3 4 ) ) ");
}

// Constant velocity in 2-D (x, y, vx, vy), measured by range and bearing from the origin.
Vector<double> move(Vector<double>& s, double, double dt) {
    Vector<double> n(s);
    n.data[0] += dt * s.data[2];
    n.data[1] += dt * s.data[3];
    return n;
}
bool move_jacobian(Vector<double>&, double, double dt, Matrix<double>* F) {
    *F = Matrix<double>(4, 4, 0.0);
    for (int i = 0; i < 4; ++i) {
        F->data[i][i] = 1;
    }
    F->data[0][2] = F->data[1][3] = dt;
    return false;
}
Vector<double> range_bearing(Vector<double>& s, double, double, unsigned) {
    Vector<double> z(2);
    z.data[0] = std::hypot(s.data[0], s.data[1]);
    z.data[1] = std::atan2(s.data[1], s.data[0]);
    return z;
}
bool range_bearing_jacobian(Vector<double>& s, double, double, unsigned, Matrix<double>* H) {
    const double x = s.data[0], y = s.data[1], r2 = x * x + y * y, r = std::sqrt(r2);
    *H = Matrix<double>(2, 4, 0.0);
    H->data[0][0] = x / r;
    H->data[0][1] = y / r;
    H->data[1][0] = -y / r2;
    H->data[1][1] = x / r2;
    return false;
}

TEST(KalmanFilter, FollowsTheSameEquationsInNumpyStepByStep) {
    KalmanFilter ekf(4, 2, move, range_bearing, move_jacobian, range_bearing_jacobian);
    Matrix<double> Q(4, 4, 0.0), R(2, 2, 0.0), P0(4, 4, 0.0);
    for (int i = 0; i < 4; ++i) {
        Q.data[i][i] = 0.01;
        P0.data[i][i] = 1.0;
    }
    R.data[0][0] = 0.1;
    R.data[1][1] = 0.01;
    ekf.set_Q(Q);
    ekf.set_R(R);
    Vector<double> x0(4, 0.0);
    x0.data[0] = 10;
    x0.data[1] = 5;
    x0.data[2] = 1;
    ekf.init_filter(x0, P0, 0.0);
    std::vector<double> zs;
    for (int k = 1; k <= 6; ++k) {
        const double tx = 10 + 1.2 * k, ty = 5 - 0.4 * k;
        zs.push_back(std::hypot(tx, ty) + 0.05 * std::sin(k));
        zs.push_back(std::atan2(ty, tx) + 0.01 * std::cos(k));
    }
    const auto expected = numpy_eval(R"(x = x.reshape(6, 2)
s = np.array([10., 5, 1, 0]); P = np.eye(4); Q = np.eye(4) * 0.01; R = np.diag([0.1, 0.01])
res = []
for k, z in enumerate(x, 1):
    F = np.eye(4); F[0, 2] = F[1, 3] = 1.0
    s = F @ s; P = F @ P @ F.T + Q
    r2 = s[0]**2 + s[1]**2; r = np.sqrt(r2)
    h = np.array([r, np.arctan2(s[1], s[0])])
    H = np.array([[s[0]/r, s[1]/r, 0, 0], [-s[1]/r2, s[0]/r2, 0, 0]])
    S = H @ P @ H.T + R; K = P @ H.T @ np.linalg.inv(S)
    s = s + K @ (z - h); P = P - K @ H @ P
    res += list(s) + [P[0, 0], P[3, 3]]
out = res)",
                                     zs);
    ASSERT_TRUE(expected.has_value());
    Vector<double> state;
    Matrix<double> P;
    for (int k = 0; k < 6; ++k) {
        Vector<double> z(2);
        z.data[0] = zs[2 * k];
        z.data[1] = zs[2 * k + 1];
        ASSERT_EQ(ekf.compute_stats(z, k + 1.0, &state, &P), RESULT_SUCCESS);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(state.data[i], (*expected)[6 * k + i], 1e-9) << k;
        }
        EXPECT_NEAR(P.data[0][0], (*expected)[6 * k + 4], 1e-9);
        EXPECT_NEAR(P.data[3][3], (*expected)[6 * k + 5], 1e-9);
    }
}

TEST(KalmanFilter, ScalarCaseAndRefusalsLeaveTheFilterAsItWas) {
    KalmanFilter kf(1, 1);
    Vector<double> x0(1, 0.0), z(1, 2.0), state;
    Matrix<double> P0(1, 1, 1.0), P;
    kf.init_filter(x0, P0, 0.0);
    ASSERT_EQ(kf.compute_stats(z, 1.0, &state, &P), RESULT_SUCCESS);
    EXPECT_NEAR(state.data[0], 4.0 / 3.0, 1e-15);
    EXPECT_NEAR(P.data[0][0], 2.0 / 3.0, 1e-15);

    Vector<double> wrong(2, 1.0);
    EXPECT_EQ(kf.compute_stats(wrong, 2.0, &state, &P), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(kf.compute_stats(z, 2.0, nullptr, &P), RESULT_PRECONDITION_ERROR);
    // A zero covariance with zero noise cannot be inverted.
    KalmanFilter singular(1, 1);
    Matrix<double> zero(1, 1, 0.0);
    singular.set_Q(zero);
    singular.set_R(zero);
    singular.init_filter(x0, zero, 0.0);
    EXPECT_EQ(singular.compute_stats(z, 1.0, &state, &P), RESULT_FAILURE);
    // An identity measurement Jacobian cannot serve 2 states and 1 measure.
    KalmanFilter mismatch(2, 1);
    Vector<double> x2(2, 0.0), z1(1, 1.0);
    Matrix<double> P2(2, 2, 0.0);
    mismatch.init_filter(x2, P2, 0.0);
    EXPECT_EQ(mismatch.compute_stats(z1, 1.0, &state, &P), RESULT_FAILURE);
    Vector<double> after;
    kf.get_state(&after);
    EXPECT_NEAR(after.data[0], 4.0 / 3.0, 1e-15);
    EXPECT_EQ(kf.get_time(), 1.0);
    EXPECT_EQ(singular.get_time(), 0.0);
}

// Particles are doubles; each carries its value and weighs as given by a table.
class TestFilter : public ParticleFilterBase {
public:
    TestFilter(unsigned kept, unsigned fresh) : ParticleFilterBase(kept, fresh) {}
    ~TestFilter() override { cleanup(); }
    using ParticleFilterBase::particles;
    int live = 0;
    double next_fresh = 100.0;

protected:
    void* new_particle_base(void* init) override {
        ++live;
        return new double(*static_cast<double*>(init));
    }
    void* copy_particle_base(void* p) override {
        ++live;
        return new double(*static_cast<double*>(p));
    }
    double weigh_particle_base(void*, void*, void* p) override { return *static_cast<double*>(p); }
    double new_particle_from_data_base(void*, void*, void** slot) override {
        ++live;
        *slot = new double(next_fresh);
        return next_fresh;
    }
    void delete_particle_base(void* p) override {
        if (p != nullptr) {
            --live;
            delete static_cast<double*>(p);
        }
    }
    unsigned get_particle_dimension() override { return 1; }
    void get_particle_data_base(void* p, double* out) override { *out = *static_cast<double*>(p); }
};

TEST(ParticleFilter, ResamplesByCumulativeWeightHeaviestFirst) {
    TestFilter filter(3, 1);
    filter.advance_base(nullptr); // before initialisation: nothing
    double init = 1.0;
    filter.initialize_base(&init);
    filter.initialize_base(&init);
    EXPECT_EQ(filter.live, 4);
    // Weights 1, 2, 3 for the kept particles and 100 for the fresh one.
    *static_cast<double*>(filter.particles[1]) = 2.0;
    *static_cast<double*>(filter.particles[2]) = 3.0;
    random_seed(3);
    filter.advance_base(nullptr);
    EXPECT_EQ(filter.live, 4);
    // A Python replica of the draws on the library's generator.
    random_seed(3);
    std::multiset<double> expected;
    const double cumulative[4] = {1, 3, 6, 106}, values[4] = {1, 2, 3, 100};
    for (int d = 0; d < 4; ++d) {
        const double u = random_next() * 106.0 * 3.051850947599719e-5;
        int chosen = 3;
        for (int i = 0; i < 4; ++i) {
            if (cumulative[i] > u) {
                chosen = i;
                break;
            }
        }
        expected.insert(values[chosen]);
    }
    void* best[10];
    ASSERT_EQ(filter.get_best_particles_base(best, 10), 4u);
    std::multiset<double> drawn;
    for (int i = 0; i < 4; ++i) {
        drawn.insert(*static_cast<double*>(best[i]));
        if (i > 0) {
            EXPECT_GE(*static_cast<double*>(best[i - 1]), *static_cast<double*>(best[i]));
        }
    }
    EXPECT_EQ(drawn, expected);

    double medians[1];
    TestFilter three(3, 0);
    double one = 3.0;
    three.initialize_base(&one);
    *static_cast<double*>(three.particles[1]) = 1.0;
    *static_cast<double*>(three.particles[2]) = 2.0;
    three.get_medians(medians);
    EXPECT_EQ(medians[0], 2.0);
    TestFilter four(4, 0);
    four.initialize_base(&one);
    *static_cast<double*>(four.particles[0]) = 4.0;
    *static_cast<double*>(four.particles[1]) = 1.0;
    *static_cast<double*>(four.particles[3]) = 2.0;
    four.get_medians(medians);
    EXPECT_EQ(medians[0], 2.5);
    const double centre = 2.0;
    double spread[1];
    four.get_variances(&centre, spread);
    EXPECT_EQ(spread[0], 4.0 + 1.0 + 1.0 + 0.0);
}

} // namespace
