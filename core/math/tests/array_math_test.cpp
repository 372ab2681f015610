#include "crvmath/array_math.h"

#include "numpy_oracle.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double pi = std::numbers::pi;

void expect_all_near(const double* ours, const std::vector<double>& theirs, double tolerance,
                     const std::string& what) {
    for (size_t i = 0; i < theirs.size(); ++i) {
        EXPECT_NEAR(ours[i], theirs[i], tolerance) << what << " element " << i;
    }
}

std::vector<double> shaped(int m, int n, const std::vector<double>& a) {
    std::vector<double> x = {double(m), double(n)};
    x.insert(x.end(), a.begin(), a.end());
    return x;
}

const char* const kUnpack = "A = x[2:].reshape(int(x[0]), int(x[1]))\n";

} // namespace

TEST(Rodrigues, MatrixAndJacobianAgreeWithOpenCV) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> component(-2.0, 2.0);
    for (int trial = 0; trial < 100; ++trial) {
        double r[3] = {component(gen), component(gen), component(gen)};
        if (trial == 0) {
            r[0] = 2e-8, r[1] = 0, r[2] = 0; // just above the small-angle switch
        }
        double R[9], J[27];
        rodrigues_to_matrix_with_derivs(r, R, J);
        double plain[9];
        rodrigues_to_matrix(r, plain);
        cv::Mat theirs, jacobian;
        cv::Rodrigues(cv::Mat(3, 1, CV_64F, r), theirs, jacobian);
        ASSERT_EQ(jacobian.rows, 3);
        ASSERT_EQ(jacobian.cols, 9);
        for (int i = 0; i < 9; ++i) {
            ASSERT_NEAR(R[i], theirs.at<double>(i / 3, i % 3), 1e-12);
            ASSERT_EQ(R[i], plain[i]);
            for (int c = 0; c < 3; ++c) {
                // OpenCV lays the derivative out as d(element) / d(r_c) at (c, element).
                ASSERT_NEAR(J[i * 3 + c], jacobian.at<double>(c, i), 1e-9)
                    << "trial " << trial << " element " << i << " component " << c;
            }
        }
        double back[3];
        rodrigues_to_vector(R, back);
        cv::Mat theirs_back;
        cv::Rodrigues(theirs, theirs_back);
        for (int i = 0; i < 3; ++i) {
            ASSERT_NEAR(back[i], theirs_back.at<double>(i), 1e-8);
        }
    }
}

TEST(Rodrigues, JacobianMatchesFiniteDifferences) {
    const double r[3] = {0.3, -1.1, 0.7};
    double R[9], J[27];
    rodrigues_to_matrix_with_derivs(r, R, J);
    const double h = 1e-6;
    for (int c = 0; c < 3; ++c) {
        double plus[3] = {r[0], r[1], r[2]}, minus[3] = {r[0], r[1], r[2]};
        plus[c] += h;
        minus[c] -= h;
        double Rp[9], Rm[9];
        rodrigues_to_matrix(plus, Rp);
        rodrigues_to_matrix(minus, Rm);
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(J[i * 3 + c], (Rp[i] - Rm[i]) / (2 * h), 1e-8);
        }
    }
    // Below the switch the fixed derivative of I + [r]x, which the exact one approaches.
    const double tiny[3] = {0, 0, 0};
    const double small[3] = {1.1e-8, 0, 0};
    double Jt[27], Js[27];
    rodrigues_to_matrix_with_derivs(tiny, R, Jt);
    rodrigues_to_matrix_with_derivs(small, R, Js);
    const double expected[27] = {0, 0,  0, 0, 0, -1, 0, 1, 0, 0, 0, 1, 0, 0,
                                 0, -1, 0, 0, 0, -1, 0, 1, 0, 0, 0, 0, 0};
    for (int i = 0; i < 27; ++i) {
        EXPECT_EQ(Jt[i], expected[i]) << i;
        EXPECT_NEAR(Js[i], expected[i], 1e-7) << i;
    }
}

TEST(Rodrigues, EdgeCases) {
    struct Case {
        double r[3];
        double R[9];
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {{1e-9, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {{0, 0, pi / 2}, {0, -1, 0, 1, 0, 0, 0, 0, 1}},
        {{pi, 0, 0}, {1, 0, 0, 0, -1, 0, 0, 0, -1}},
    };
    for (const Case& c : cases) {
        double R[9], r[3];
        rodrigues_to_matrix(c.r, R);
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(R[i], c.R[i], 1e-15);
        }
        rodrigues_to_vector(c.R, r);
        const bool small = vector_norm(c.r, 3) < 1e-8;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(r[i], small ? 0.0 : c.r[i], 1e-15);
        }
    }
    // A half turn whose trace rounding put just below -1 keeps a defined angle.
    const double rounded[9] = {1, 0, 0, 0, -1 - 3e-16, 0, 0, 0, -1 - 3e-16};
    double r[3];
    rodrigues_to_vector(rounded, r);
    EXPECT_NEAR(r[0], pi, 1e-7);
    EXPECT_FALSE(std::isnan(r[1]) || std::isnan(r[2]));
}

TEST(ArrayVectors, NormsProductsAndDistances) {
    const double a[3] = {1, 2, 2}, b[3] = {0, 1, 0};
    EXPECT_EQ(vector_norm(a, 3), 3.0);
    EXPECT_EQ(vector_norm(a, 0), 0.0);
    EXPECT_EQ(vector_dot(a, b, 3), 2.0);
    EXPECT_EQ(vector_dist(a, b, 3), std::sqrt(6.0));
    const double x[3] = {1, 0, 0};
    double c[3];
    vector_cross(x, b, c);
    EXPECT_EQ(std::vector<double>(c, c + 3), (std::vector<double>{0, 0, 1}));
    vector_cross(a, b, c);
    EXPECT_EQ(std::vector<double>(c, c + 3), (std::vector<double>{-2, 0, 1}));
}

TEST(ArrayMatrices, ProductsMatchNumpy) {
    // A is 2 x 3, B is 3 x 4, Bt (4 x 3) holds B^T, At (3 x 2) holds A^T.
    const std::vector<double> A = {1, 2, 3, -4, 5, 0.5};
    const std::vector<double> B = {1, 0, 2, -1, 3, 1, 0, 2, -2, 4, 1, 1};
    std::vector<double> Bt(12), At(6);
    matrix_transpose(B.data(), 3, 4, Bt.data());
    matrix_transpose(A.data(), 2, 3, At.data());
    std::vector<double> x = A;
    x.insert(x.end(), B.begin(), B.end());
    const auto reference =
        numpy_eval("A = x[:6].reshape(2, 3)\nB = x[6:].reshape(3, 4)\n"
                   "out = np.concatenate([np.ravel(A @ B), np.ravel(A.T @ A), np.ravel(B.T)])",
                   x);
    ASSERT_TRUE(reference.has_value()) << "numpy did not run";
    const std::vector<double> ab(reference->begin(), reference->begin() + 8);
    const std::vector<double> ata(reference->begin() + 8, reference->begin() + 17);
    const std::vector<double> bt(reference->begin() + 17, reference->end());

    std::vector<double> C(8);
    matrix_mult(A.data(), B.data(), 2, 3, 4, C.data());
    expect_all_near(C.data(), ab, 0, "A B");
    std::fill(C.begin(), C.end(), 0.0);
    matrix_mult_normal_transpose(A.data(), Bt.data(), 2, 3, 4, C.data());
    expect_all_near(C.data(), ab, 0, "A (Bt)^T");
    std::fill(C.begin(), C.end(), 0.0);
    matrix_mult_transpose_normal(At.data(), B.data(), 2, 3, 4, C.data());
    expect_all_near(C.data(), ab, 0, "(At)^T B");
    std::vector<double> S(9);
    matrix_symmetric_product(A.data(), 2, 3, S.data());
    expect_all_near(S.data(), ata, 0, "A^T A");
    expect_all_near(Bt.data(), bt, 0, "B^T");

    std::vector<double> sum(6), difference(6);
    matrix_add(A.data(), At.data(), 2, 3, sum.data());
    matrix_subtract(sum.data(), At.data(), 2, 3, difference.data());
    EXPECT_EQ(difference, A);
    matrix_add(sum.data(), sum.data(), 2, 3, sum.data()); // in place is allowed
    EXPECT_EQ(sum[0], 2 * (A[0] + At[0]));
    matrix_zero(sum.data(), 2, 3);
    EXPECT_EQ(sum, std::vector<double>(6, 0.0));
}

TEST(ArrayMatrices, TransposeInPlaceAndThreshold) {
    struct Case {
        int m, n;
    };
    // 300 x 200 goes through a temporary beyond the on-stack bound.
    for (Case c : {Case{2, 3}, Case{3, 3}, Case{1, 5}, Case{5, 1}, Case{300, 200}}) {
        std::vector<double> a(c.m * c.n);
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = double(i);
        }
        std::vector<double> expected(a.size());
        matrix_transpose(a.data(), c.m, c.n, expected.data());
        matrix_transpose_inplace(a.data(), c.m, c.n);
        EXPECT_EQ(a, expected) << c.m << "x" << c.n;
    }
    std::vector<double> t = {0.5, -0.5, 0.49, -0.49, 2, -2};
    matrix_threshold(t.data(), 2, 3, 0.5);
    EXPECT_EQ(t, (std::vector<double>{0.5, -0.5, 0, 0, 2, -2}));
}

TEST(ArrayMatrices, InversePseudoInverseAndConditionMatchNumpy) {
    std::mt19937 gen(8);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    std::vector<double> square(16);
    for (double& v : square) {
        v = value(gen);
    }
    std::vector<double> inverse(16);
    matrix_invert(square.data(), 4, inverse.data());
    auto reference =
        numpy_eval(std::string(kUnpack) + "out = np.linalg.inv(A)", shaped(4, 4, square));
    ASSERT_TRUE(reference.has_value()) << "numpy did not run";
    expect_all_near(inverse.data(), *reference, 1e-10, "inverse");
    reference = numpy_eval(std::string(kUnpack) + "out = np.linalg.cond(A)", shaped(4, 4, square));
    ASSERT_TRUE(reference.has_value());
    EXPECT_NEAR(matrix_cond(square.data(), 4, 4), (*reference)[0], 1e-9 * (*reference)[0]);

    struct Case {
        int m, n;
        std::vector<double> a;
    };
    const Case cases[] = {
        {3, 2, {1, 2, 3, 4, 5, 7}},                     // full column rank
        {2, 2, {1, 0, 0, 0}},                           // its own pseudo-inverse
        {4, 3, {1, 2, 3, 4, 5, 9, -1, 0, -1, 2, 2, 4}}, // rank 2
        {2, 3, {1, 2, 3, 4, 5, 6}},                     // wider than tall
    };
    for (const Case& c : cases) {
        std::vector<double> p(c.m * c.n);
        matrix_pinvert(c.a.data(), c.m, c.n, p.data());
        reference =
            numpy_eval(std::string(kUnpack) + "out = np.linalg.pinv(A, rcond=min(A.shape) * 1e-7)",
                       shaped(c.m, c.n, c.a));
        ASSERT_TRUE(reference.has_value());
        expect_all_near(p.data(), *reference, 1e-10,
                        std::to_string(c.m) + "x" + std::to_string(c.n));
    }
    const double one_zero[4] = {1, 0, 0, 0};
    double p[4];
    matrix_pinvert(one_zero, 2, 2, p);
    EXPECT_EQ(std::vector<double>(p, p + 4), (std::vector<double>{1, 0, 0, 0}));
    const double eye[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_DOUBLE_EQ(matrix_cond(eye, 3, 3), 1.0);
    const double wide[6] = {1, 0, 0, 0, 2, 0};
    EXPECT_DOUBLE_EQ(matrix_cond(wide, 2, 3), 2.0);
}

TEST(ArrayMatrices, FailedDecompositionGivesNaNNotGarbage) {
    const double bad[4] = {1, NAN, 3, 4};
    double out[4] = {0, 0, 0, 0};
    testing::internal::CaptureStderr();
    matrix_invert(bad, 2, out);
    matrix_pinvert(bad, 2, 2, out + 0);
    const double cond = matrix_cond(bad, 2, 2);
    testing::internal::GetCapturedStderr();
    for (double v : out) {
        EXPECT_TRUE(std::isnan(v));
    }
    EXPECT_TRUE(std::isnan(cond));
}
