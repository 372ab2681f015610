#include <crvbase/result_code.h>
#include <crvmath/newton_root_finder.h>
#include <crvmath/random.h>

#include "numpy_oracle.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Vudaviz;

namespace {

// f(x) = A x - b for a 5 x 3 system of full column rank.
class Linear : public NewtonRootFinder::Func {
public:
    unsigned long evaluate(const Vector<double>& x, Vector<double>* f) override {
        f->resize(5, 0.0);
        for (int r = 0; r < 5; ++r) {
            double s = -b[r];
            for (int c = 0; c < 3; ++c) {
                s += A[r][c] * x.data[c];
            }
            f->data[r] = s;
        }
        ++calls;
        return fail_after > 0 && calls >= fail_after ? RESULT_IO_ERROR : RESULT_SUCCESS;
    }
    double A[5][3] = {{1, 2, 0}, {0, 1, 1}, {3, 0, 1}, {1, 1, 1}, {2, -1, 4}};
    double b[5] = {1, 2, 3, 4, 5};
    int calls = 0;
    int fail_after = 0;
};

class Spy : public NewtonRootFinder {
public:
    using NewtonRootFinder::jacobian;
};

TEST(NewtonRootFinder, LinearSystemConvergesToTheLeastSquaresSolution) {
    Linear f;
    NewtonRootFinder finder;
    Vector<double> x0(3, 0.0), tolerance(3, 1e-9), x;
    unsigned iterations = 0;
    ASSERT_EQ(finder.find_root(f, x0, tolerance, 10, &x, nullptr, nullptr, &iterations),
              RESULT_SUCCESS);
    EXPECT_EQ(iterations, 2u);
    std::vector<double> input;
    for (auto& row : f.A) {
        input.insert(input.end(), row, row + 3);
    }
    input.insert(input.end(), f.b, f.b + 5);
    const auto expected =
        numpy_eval("out = np.linalg.lstsq(x[:15].reshape(5, 3), x[15:], rcond=None)[0]", input);
    ASSERT_TRUE(expected.has_value());
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(x.data[k], (*expected)[k], 1e-7);
    }

    struct Case {
        unsigned max_iterations;
        uint32_t tolerance_size;
        unsigned long result;
        unsigned iterations;
    } cases[] = {{1, 3, RESULT_FAILURE, 1},
                 {0, 3, RESULT_FAILURE, 1},
                 {10, 0, RESULT_SUCCESS, 1},
                 {10, 1, RESULT_SUCCESS, 2}};
    for (const Case& c : cases) {
        Vector<double> tol(c.tolerance_size, 1e-9);
        EXPECT_EQ(finder.find_root(f, x0, tol, c.max_iterations, &x, nullptr, nullptr, &iterations),
                  c.result);
        EXPECT_EQ(iterations, c.iterations);
    }
    EXPECT_EQ(finder.find_root(f, x0, tolerance, 10, nullptr, nullptr, nullptr, nullptr),
              RESULT_PRECONDITION_ERROR);
    Linear failing;
    failing.fail_after = 2;
    EXPECT_EQ(finder.find_root(failing, x0, tolerance, 10, &x, nullptr, nullptr, nullptr),
              RESULT_IO_ERROR);
}

TEST(NewtonRootFinder, ForwardDifferenceStepGrowsWithTheValue) {
    Linear f;
    Spy spy;
    Vector<double> x(3, 0.0), fx;
    x.data[1] = 1000.0;
    Matrix<double> J;
    ASSERT_EQ(spy.jacobian(f, x, &fx, &J, 0.0001), RESULT_SUCCESS);
    ASSERT_EQ(J.rows, 5u);
    ASSERT_EQ(J.cols, 3u);
    EXPECT_NEAR(J.data[4][2], 4.0, 1e-6);
    EXPECT_NEAR(J.data[0][1], 2.0, 1e-6);
    EXPECT_EQ(spy.jacobian(f, x, nullptr, &J, 0.0001), RESULT_PRECONDITION_ERROR);
}

Matrix<double> moved(const Matrix<double>& a, double angle, double tx, double ty, double noise) {
    Matrix<double> b(a);
    for (uint32_t i = 0; i < a.cols; ++i) {
        const double x = a.data[0][i], y = a.data[1][i];
        b.data[0][i] = std::cos(angle) * x - std::sin(angle) * y + tx +
                       noise * (random_next() / 32768.0 - 0.5);
        b.data[1][i] = std::sin(angle) * x + std::cos(angle) * y + ty +
                       noise * (random_next() / 32768.0 - 0.5);
    }
    return b;
}

TEST(NewtonRootFinder, RigidTransformEqualsAKabschFitAndScalesWithTheData) {
    random_seed(5);
    Matrix<double> a(2, 20, 0.0);
    for (uint32_t i = 0; i < 20; ++i) {
        a.data[0][i] = random_next() / 1000.0 - 16;
        a.data[1][i] = random_next() / 1000.0 - 16;
    }
    const Matrix<double> b = moved(a, 0.3, 5, -2, 0.2);
    Vector<double> tolerance(3, 1e-10), result;
    ASSERT_EQ(NewtonRootFinder::find_rigid_transform(a, b, tolerance, 50, &result), RESULT_SUCCESS);
    std::vector<double> input(a.data[0], a.data[0] + 40);
    input.insert(input.end(), b.data[0], b.data[0] + 40);
    const auto expected =
        numpy_eval("A = x[:40].reshape(2, 20); B = x[40:].reshape(2, 20)\n"
                   "ca, cb = A.mean(1, keepdims=True), B.mean(1, keepdims=True)\n"
                   "U, S, Vt = np.linalg.svd((B - cb) @ (A - ca).T)\n"
                   "R = U @ np.diag([1, np.linalg.det(U @ Vt)]) @ Vt\n"
                   "t = cb - R @ ca\nout = [t[0, 0], t[1, 0], np.arctan2(R[1, 0], R[0, 0])]",
                   input);
    ASSERT_TRUE(expected.has_value());
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(result.data[k], (*expected)[k], 1e-6);
    }

    Matrix<double> big_a(a), big_b(b);
    for (Matrix<double>* m : {&big_a, &big_b}) {
        for (uint32_t i = 0; i < 40; ++i) {
            m->data[0][i] *= 1000;
        }
    }
    Vector<double> big;
    NewtonRootFinder::find_rigid_transform(big_a, big_b, tolerance, 50, &big);
    EXPECT_NEAR(big.data[0], 1000 * result.data[0], 1e-3);
    EXPECT_NEAR(big.data[2], result.data[2], 1e-9);

    // Refusals and the degenerate set: a code, never a division by zero.
    Matrix<double> three_rows(3, 20, 1.0), zeros(2, 4, 0.0);
    EXPECT_EQ(NewtonRootFinder::find_rigid_transform(three_rows, three_rows, tolerance, 5, &big),
              RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(NewtonRootFinder::find_rigid_transform(a, zeros, tolerance, 5, &big),
              RESULT_PRECONDITION_ERROR);
    ASSERT_EQ(NewtonRootFinder::find_rigid_transform(zeros, zeros, tolerance, 5, &big),
              RESULT_SUCCESS);
    EXPECT_FALSE(std::isnan(big.data[0]));
    EXPECT_EQ(NewtonRootFinder::find_rigid_transform(a, b, tolerance, 1, &big), RESULT_FAILURE);
}

} // namespace
