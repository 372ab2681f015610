#include "crvmath/linear_algebra.h"

#include "numpy_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace Vudaviz;

namespace {

Matrix<double> from_rows(uint32_t rows, uint32_t cols, const std::vector<double>& values) {
    Matrix<double> m;
    m.assign(values.data(), rows, cols);
    return m;
}

std::vector<double> flat(const Matrix<double>& m) {
    return std::vector<double>(m.data[0], m.data[0] + m.rows * m.cols);
}

Matrix<double> random_matrix(uint32_t rows, uint32_t cols, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    std::vector<double> values(rows * cols);
    for (double& v : values) {
        v = value(gen);
    }
    return from_rows(rows, cols, values);
}

// The numpy program's input: rows, cols, then the elements.
std::vector<double> with_shape(const Matrix<double>& m) {
    std::vector<double> x = {double(m.rows), double(m.cols)};
    const std::vector<double> e = flat(m);
    x.insert(x.end(), e.begin(), e.end());
    return x;
}

const char* const kUnpack = "A = x[2:].reshape(int(x[0]), int(x[1]))\n";

void expect_all_near(const std::vector<double>& ours, const std::vector<double>& theirs,
                     double tolerance, const std::string& what) {
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_NEAR(ours[i], theirs[i], tolerance) << what << " element " << i;
    }
}

std::string captured_warnings(const std::function<void()>& action) {
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(Svd, ReconstructsAndMatchesNumpy) {
    std::vector<Matrix<double>> inputs = {random_matrix(6, 4, 1), random_matrix(5, 5, 2),
                                          random_matrix(3, 1, 3),
                                          // rank 2: the third column is the sum of the others
                                          from_rows(4, 3, {1, 2, 3, 4, 5, 9, -1, 0, -1, 2, 2, 4}),
                                          // a zero column
                                          from_rows(3, 2, {1, 0, 2, 0, 3, 0})};
    for (const Matrix<double>& a : inputs) {
        const std::string what = std::to_string(a.rows) + "x" + std::to_string(a.cols);
        Matrix<double> u, v;
        Vector<double> w;
        ASSERT_EQ(svd(a, &u, &w, &v), 0u) << what;
        ASSERT_EQ(u.rows, a.rows);
        ASSERT_EQ(u.cols, a.cols);
        ASSERT_EQ(w.size, a.cols);
        ASSERT_EQ(v.rows, a.cols);
        ASSERT_EQ(v.cols, a.cols);
        const uint32_t n = a.cols;
        for (uint32_t i = 0; i < a.rows; ++i) {
            for (uint32_t j = 0; j < n; ++j) {
                double sum = 0.0;
                for (uint32_t k = 0; k < n; ++k) {
                    sum += u.data[i][k] * w.data[k] * v.data[j][k];
                }
                EXPECT_NEAR(sum, a.data[i][j], 1e-12) << what;
            }
        }
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t j = 0; j < n; ++j) {
                double vtv = 0.0;
                for (uint32_t k = 0; k < n; ++k) {
                    vtv += v.data[k][i] * v.data[k][j];
                }
                EXPECT_NEAR(vtv, i == j ? 1.0 : 0.0, 1e-12) << what;
            }
        }
        std::vector<double> values(w.data, w.data + n);
        for (double s : values) {
            EXPECT_GE(s, 0.0);
        }
        std::sort(values.rbegin(), values.rend());
        const auto reference = numpy_eval(
            std::string(kUnpack) + "out = np.linalg.svd(A, compute_uv=False)", with_shape(a));
        ASSERT_TRUE(reference.has_value()) << "numpy did not run";
        expect_all_near(values, *reference, 1e-12, what);
    }
}

TEST(Svd, LeavesTheValuesUnsortedAndRefusesWideMatrices) {
    const Matrix<double> diagonal = from_rows(3, 3, {1, 0, 0, 0, 3, 0, 0, 0, 2});
    Matrix<double> u, v;
    Vector<double> w;
    ASSERT_EQ(svd(diagonal, &u, &w, &v), 0u);
    EXPECT_EQ(std::vector<double>(w.data, w.data + 3), (std::vector<double>{1, 3, 2}));

    Matrix<double> untouched(1, 1, 42.0);
    std::string log =
        captured_warnings([&] { EXPECT_EQ(svd(random_matrix(2, 3, 4), &untouched, &w, &v), 4u); });
    EXPECT_EQ(untouched.data[0][0], 42.0);
    EXPECT_NE(log.find("fewer rows"), std::string::npos) << log;
    EXPECT_EQ(svd(diagonal, nullptr, &w, &v), 3u);
    EXPECT_EQ(svd(diagonal, &u, nullptr, &v), 3u);
    EXPECT_EQ(svd(diagonal, &u, &w, nullptr), 3u);
}

TEST(Pinvert, RankDeficientMatchesNumpy) {
    const std::vector<Matrix<double>> inputs = {
        from_rows(4, 3, {1, 2, 3, 4, 5, 9, -1, 0, -1, 2, 2, 4}),
        from_rows(3, 3, {1, 2, 3, 2, 4, 6, 1, 0, 1}),
        random_matrix(5, 2, 9),
    };
    for (const Matrix<double>& a : inputs) {
        Matrix<double> p;
        ASSERT_EQ(pinvert(a, &p), 0u);
        ASSERT_EQ(p.rows, a.cols);
        ASSERT_EQ(p.cols, a.rows);
        const auto reference =
            numpy_eval(std::string(kUnpack) + "out = np.linalg.pinv(A, rcond=min(A.shape) * 1e-7)",
                       with_shape(a));
        ASSERT_TRUE(reference.has_value());
        expect_all_near(flat(p), *reference, 1e-10, "pinv");
    }
    EXPECT_EQ(pinvert(inputs[0], nullptr), 3u);
}

TEST(Pinvert, ThresholdFollowsTheLargestValueWhereverItStands) {
    // A = diag(1e-9, 1, 2) given as an unsorted decomposition with the tiny value first.
    const Matrix<double> a = from_rows(3, 3, {1e-9, 0, 0, 0, 1, 0, 0, 0, 2});
    const Matrix<double> eye = from_rows(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    Vector<double> w(3);
    w.data[0] = 1e-9;
    w.data[1] = 1;
    w.data[2] = 2;
    Matrix<double> p;
    ASSERT_EQ(pinvert(a, eye, w, eye, &p), 0u);
    const auto reference =
        numpy_eval(std::string(kUnpack) + "out = np.linalg.pinv(A, rcond=3e-7)", with_shape(a));
    ASSERT_TRUE(reference.has_value());
    expect_all_near(flat(p), *reference, 1e-12, "pinv");
    EXPECT_EQ(p.data[0][0], 0.0); // 1e-9 is below 3 * 2 * 1e-7, not kept as 1e9
    EXPECT_EQ(p.data[2][2], 0.5);
}

TEST(Pinvert, WrongDecompositionSizesAreRefused) {
    const Matrix<double> a = random_matrix(4, 3, 5);
    Matrix<double> u, v;
    Vector<double> w;
    ASSERT_EQ(svd(a, &u, &w, &v), 0u);
    Matrix<double> p(2, 2, 7.0);
    const Matrix<double> wrong_u = random_matrix(3, 3, 6);
    const std::string log =
        captured_warnings([&] { EXPECT_EQ(pinvert(a, wrong_u, w, v, &p), 4u); });
    EXPECT_NE(log.find("Improper SVD argument sizes to pinvert()."), std::string::npos) << log;
    EXPECT_EQ(p.rows, 2u);
    EXPECT_EQ(p.data[1][1], 7.0);
    EXPECT_EQ(pinvert(a, u, w, v, nullptr), 3u);
}

TEST(Lu, PivotsOnScaledRowsLastEqualRowWins) {
    struct Case {
        std::vector<double> a;
        std::vector<double> lu;
        std::vector<int> index;
        int parity;
    };
    const Case cases[] = {
        // Equal scaled candidates 2/2 and 4/4: the later row is taken.
        {{2, 1, 4, 3}, {4, 3, 0.5, -0.5}, {1, 1}, -1},
        // A singular matrix: the zero pivot is replaced by 1e-13.
        {{1, 2, 2, 4}, {2, 4, 0.5, 1e-13}, {1, 1}, -1},
        // Scaling prefers row 1 (3/3 = 1) over row 0 (1/100).
        {{1, 100, 3, 1}, {3, 1, 1.0 / 3, 100 - 1.0 / 3}, {1, 1}, -1},
        {{4, 1, 2, 3}, {4, 1, 0.5, 2.5}, {0, 1}, 1},
    };
    for (const Case& c : cases) {
        Matrix<double> lu_out;
        Vector<int> index;
        int parity = 0;
        ASSERT_EQ(lu(from_rows(2, 2, c.a), &lu_out, &index, &parity), 0u);
        expect_all_near(flat(lu_out), c.lu, 1e-15, "LU");
        EXPECT_EQ(std::vector<int>(index.data, index.data + 2), c.index);
        EXPECT_EQ(parity, c.parity);
    }
}

TEST(Lu, Failures) {
    Matrix<double> out;
    Vector<int> index;
    int parity;
    const std::string log = captured_warnings([&] {
        EXPECT_EQ(lu(from_rows(2, 2, {1, 2, 0, 0}), &out, &index, &parity), 1u);
    });
    EXPECT_NE(log.find("The matrix is singular"), std::string::npos) << log;
    EXPECT_EQ(lu(random_matrix(2, 3, 1), &out, &index, &parity), 4u);
    EXPECT_EQ(lu(random_matrix(2, 2, 1), nullptr, &index, &parity), 3u);
    EXPECT_EQ(lu(random_matrix(2, 2, 1), &out, nullptr, &parity), 3u);
    EXPECT_EQ(lu(random_matrix(2, 2, 1), &out, &index, nullptr), 3u);
}

TEST(Invert, MatchesNumpy) {
    // Up to 8 x 8 the decomposition stays on the stack; 12 x 12 takes the heap.
    for (uint32_t n : {1u, 3u, 6u, 8u, 12u}) {
        const Matrix<double> a = random_matrix(n, n, 20 + n);
        Matrix<double> inv;
        ASSERT_EQ(invert(a, &inv), 0u);
        const auto reference =
            numpy_eval(std::string(kUnpack) + "out = np.linalg.inv(A)", with_shape(a));
        ASSERT_TRUE(reference.has_value());
        expect_all_near(flat(inv), *reference, 1e-10, "inverse");
    }
}

// Singular matrices get the pseudo-inverse, whether the determinant test sees them or only the
// zero pivot that the decomposition replaced; a zero row fails in the decomposition. 3 x 3
// matrices take a decomposition compiled for their size and are reached the same way.
TEST(Invert, SingularMatrices) {
    const char* const kFallback =
        "The matrix is singular to machine precission. Using the pseudo-inverse instead.";
    const char* const kLuFailed = "Failed computing the LU decomposition of the matrix";
    struct Case {
        const char* what;
        uint32_t n;
        std::vector<double> a;
        unsigned long result;
        const char* warning;   // null: none expected
        const char* reference; // what numpy gives for the output, or null
        double tolerance;
    };
    const Case cases[] = {
        {"determinant -2e-14, below the test",
         2,
         {0.1, 0.2, 0.2, 0.4},
         0,
         kFallback,
         "np.linalg.pinv(A)",
         1e-10},
        {"determinant -2e-13 from the replaced pivot",
         2,
         {1, 2, 2, 4},
         0,
         kFallback,
         "np.linalg.pinv(A)",
         1e-10},
        {"large singular", 2, {10, 20, 20, 40}, 0, kFallback, "np.linalg.pinv(A)", 1e-10},
        {"3 x 3 of rank two, small",
         3,
         {0.1, 0.2, 0.3, 0.2, 0.4, 0.6, 0.3, 0.5, 0.7},
         0,
         kFallback,
         "np.linalg.pinv(A)",
         1e-10},
        {"3 x 3 of rank two",
         3,
         {1, 2, 3, 2, 4, 6, 3, 5, 7},
         0,
         kFallback,
         "np.linalg.pinv(A)",
         1e-10},
        {"4 x 4 of rank three",
         4,
         {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 0, 1},
         0,
         kFallback,
         "np.linalg.pinv(A)",
         1e-10},
        {"nearly singular is still inverted",
         2,
         {1, 2, 2, 4.001},
         0,
         nullptr,
         "np.linalg.inv(A)",
         1e-6},
        {"2 x 2 with a zero row", 2, {1, 2, 0, 0}, 1, kLuFailed, nullptr, 0},
        {"3 x 3 with a zero row", 3, {1, 2, 3, 0, 0, 0, 4, 5, 6}, 1, kLuFailed, nullptr, 0},
    };
    for (const Case& c : cases) {
        const Matrix<double> a = from_rows(c.n, c.n, c.a);
        Matrix<double> inv;
        const std::string log =
            captured_warnings([&] { EXPECT_EQ(invert(a, &inv), c.result) << c.what; });
        if (c.warning) {
            EXPECT_NE(log.find(c.warning), std::string::npos) << c.what << ": " << log;
        } else {
            EXPECT_EQ(log.find("singular"), std::string::npos) << c.what << ": " << log;
        }
        if (c.reference) {
            const auto reference =
                numpy_eval(std::string(kUnpack) + "out = " + c.reference, with_shape(a));
            ASSERT_TRUE(reference.has_value());
            expect_all_near(flat(inv), *reference, c.tolerance, c.what);
        }
    }
    Matrix<double> inv;
    EXPECT_EQ(invert(from_rows(2, 2, {0.1, 0.2, 0.2, 0.4}), nullptr), 3u);
    EXPECT_EQ(invert(random_matrix(2, 3, 1), &inv), 4u);
}

TEST(MatrixMultiply, ProductAndMismatch) {
    const Matrix<double> a = from_rows(2, 3, {1, 2, 3, 4, 5, 6});
    const Matrix<double> b = from_rows(3, 2, {7, 8, 9, 10, 11, 12});
    Matrix<double> c(9, 9, 0.0);
    ASSERT_EQ(matrix_multiply(a, b, &c), 0u);
    EXPECT_EQ(flat(c), (std::vector<double>{58, 64, 139, 154}));
    Matrix<double> untouched(1, 1, 5.0);
    EXPECT_EQ(matrix_multiply(a, a, &untouched), 3u);
    EXPECT_EQ(untouched.rows, 1u);
    EXPECT_EQ(untouched.data[0][0], 5.0);
    EXPECT_EQ(matrix_multiply(a, b, nullptr), 3u);

    Matrix<double> square = from_rows(2, 2, {1, 2, 3, 4});
    ASSERT_EQ(matrix_multiply(square, square, &square), 0u); // output is also both operands
    EXPECT_EQ(flat(square), (std::vector<double>{7, 10, 15, 22}));
}
