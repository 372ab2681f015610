#include "crvmath/array_svd.h"

#include "numpy_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<double> random_values(size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    std::vector<double> values(count);
    for (double& v : values) {
        v = value(gen);
    }
    return values;
}

// U diag(w) V^T, and how far U^T U and V^T V are from the identity.
template <class Real>
void check_decomposition(const std::vector<Real>& a, const std::vector<Real>& u,
                         const std::vector<Real>& w, const std::vector<Real>& v, unsigned m,
                         unsigned n, double tolerance) {
    for (unsigned i = 0; i < m; ++i) {
        for (unsigned j = 0; j < n; ++j) {
            double sum = 0.0;
            for (unsigned k = 0; k < n; ++k) {
                sum += double(u[i * n + k]) * w[k] * v[j * n + k];
            }
            ASSERT_NEAR(sum, a[i * n + j], tolerance) << m << "x" << n;
        }
    }
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = 0; j < n; ++j) {
            double utu = 0.0, vtv = 0.0;
            for (unsigned k = 0; k < m; ++k) {
                utu += double(u[k * n + i]) * u[k * n + j];
            }
            for (unsigned k = 0; k < n; ++k) {
                vtv += double(v[k * n + i]) * v[k * n + j];
            }
            if (w[i] > 0 && w[j] > 0) {
                ASSERT_NEAR(utu, i == j ? 1.0 : 0.0, tolerance);
            }
            ASSERT_NEAR(vtv, i == j ? 1.0 : 0.0, tolerance);
        }
    }
    for (unsigned k = 1; k < n; ++k) {
        ASSERT_GE(w[k - 1], w[k]) << "not in decreasing order";
    }
    for (unsigned k = 0; k < n; ++k) {
        ASSERT_GE(w[k], 0);
    }
}

} // namespace

TEST(ArraySvd, DoubleMatchesNumpyAndIsSorted) {
    struct Shape {
        unsigned m, n;
    };
    // 90 x 70 needs temporaries beyond the on-stack bound.
    for (Shape s : {Shape{4, 2}, Shape{6, 6}, Shape{7, 3}, Shape{90, 70}}) {
        const std::vector<double> a = random_values(s.m * s.n, s.m * 100 + s.n);
        std::vector<double> u = a, w(s.n), v(s.n * s.n);
        ASSERT_EQ(dsvd(u.data(), s.m, s.n, w.data(), v.data()), 1);
        check_decomposition(a, u, w, v, s.m, s.n, 1e-11);
        std::vector<double> x = {double(s.m), double(s.n)};
        x.insert(x.end(), a.begin(), a.end());
        const auto reference = numpy_eval(
            "out = np.linalg.svd(x[2:].reshape(int(x[0]), int(x[1])), compute_uv=False)", x);
        ASSERT_TRUE(reference.has_value()) << "numpy did not run";
        ASSERT_EQ(reference->size(), s.n);
        for (unsigned k = 0; k < s.n; ++k) {
            EXPECT_NEAR(w[k], (*reference)[k], 1e-11);
        }
    }
}

TEST(ArraySvd, FloatKeepsFloatPrecision) {
    const std::vector<double> source = random_values(5 * 3, 3);
    const std::vector<float> a(source.begin(), source.end());
    std::vector<float> u = a, w(3), v(9);
    ASSERT_EQ(fsvd(u.data(), 5, 3, w.data(), v.data()), 1);
    check_decomposition(a, u, w, v, 5, 3, 2e-6);
}

TEST(ArraySvd, DiagonalNegativeAndZeroInputs) {
    std::vector<double> a = {1, 0, 0, 0, -3, 0, 0, 0, 2};
    const std::vector<double> original = a;
    std::vector<double> w(3), v(9);
    ASSERT_EQ(dsvd(a.data(), 3, 3, w.data(), v.data()), 1);
    EXPECT_EQ(w, (std::vector<double>{3, 2, 1}));
    // Columns are the matching unit vectors up to sign; the sign of -3 went into U or V.
    const int axis[3] = {1, 2, 0};
    for (int k = 0; k < 3; ++k) {
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(std::fabs(a[r * 3 + k]), r == axis[k] ? 1.0 : 0.0);
            EXPECT_EQ(std::fabs(v[r * 3 + k]), r == axis[k] ? 1.0 : 0.0);
        }
    }
    check_decomposition(original, a, w, v, 3, 3, 1e-15);

    std::vector<double> zeros(4 * 2, 0.0), wz(2, 9.0), vz(4);
    EXPECT_EQ(dsvd(zeros.data(), 4, 2, wz.data(), vz.data()), 1);
    EXPECT_EQ(wz, (std::vector<double>{0, 0}));
}

TEST(ArraySvd, WideInputIsRefusedUntouched) {
    std::vector<double> a = {1, 2, 3, 4, 5, 6}, w = {7, 7, 7}, v(9, 8.0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dsvd(a.data(), 2, 3, w.data(), v.data()), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "#rows must be > #cols \n");
    EXPECT_EQ(a, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(w, (std::vector<double>{7, 7, 7}));
    EXPECT_EQ(v, std::vector<double>(9, 8.0));
    std::vector<float> af(6, 1.0f), wf(3), vf(9);
    testing::internal::CaptureStderr();
    EXPECT_EQ(fsvd(af.data(), 2, 3, wf.data(), vf.data()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "#rows must be > #cols \n");
}

TEST(ArraySvd, NonFiniteInputFailsWithoutRunningOffTheArrays) {
    std::vector<double> a = {1, NAN, 3, 4, 5, 6}, w(2), v(4);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dsvd(a.data(), 3, 2, w.data(), v.data()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No convergence after 30,000! iterations \n");
}

TEST(ArraySvdSort, ReordersColumnsWithTheirValues) {
    // u columns and v columns tagged by their value so that moves can be followed.
    std::vector<double> w = {1, 4, 2, 3};
    std::vector<double> u(2 * 4), v(4 * 4);
    for (int r = 0; r < 2; ++r) {
        for (int k = 0; k < 4; ++k) {
            u[r * 4 + k] = w[k] * 10 + r;
        }
    }
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 4; ++k) {
            v[r * 4 + k] = w[k] * 100 + r;
        }
    }
    dsvd_sort_results(u.data(), 2, 4, w.data(), v.data());
    EXPECT_EQ(w, (std::vector<double>{4, 3, 2, 1}));
    for (int k = 0; k < 4; ++k) {
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(u[r * 4 + k], w[k] * 10 + r);
        }
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(v[r * 4 + k], w[k] * 100 + r);
        }
    }
    const std::vector<double> u_before = u, v_before = v;
    dsvd_sort_results(u.data(), 2, 4, w.data(), v.data());
    EXPECT_EQ(u, u_before);
    EXPECT_EQ(v, v_before);

    std::vector<float> wf = {2, 5}, uf = {2, 5}, vf = {2, 5, 2, 5};
    fsvd_sort_results(uf.data(), 1, 2, wf.data(), vf.data());
    EXPECT_EQ(wf, (std::vector<float>{5, 2}));
    EXPECT_EQ(uf, (std::vector<float>{5, 2}));
    EXPECT_EQ(vf, (std::vector<float>{5, 2, 5, 2}));
}
