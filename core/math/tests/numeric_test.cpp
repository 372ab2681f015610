#include "crvmath/numeric.h"
#include "crvmath/random.h"

#include <crvbase/array.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

using namespace Vudaviz;

TEST(DoubleEqual, TolerancesAndAsymmetry) {
    struct Case {
        double a, b;
        bool equal;
    };
    const Case cases[] = {
        {0.0, 0.0, true},
        {1e-14, -1e-14, true}, // both under the absolute floor
        {0.0, 1e-12, false},
        {1e-12, 0.0, false},
        {1e6, 1e6 + 0.05, true}, // 0.05 <= 1e-7 * 1e6
        {1e6, 1e6 + 0.2, false},
        {1.0, NAN, false},
        {NAN, NAN, false},
        {100.0, 100.0 + 9e-6, true},
        {1e-6, 1e-6 + 2e-13, false},
        {1e-6 + 2e-13, 1e-6, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(double_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    }
}

TEST(DoubleEqual, AsymmetricPair) {
    // |a - b| = 1e-7 * 1.0 exactly at a = 1; with b first the bound shrinks below it.
    const double a = 1.0;
    const double b = 1.0 - 1e-7;
    EXPECT_TRUE(double_equal(a, b));
    EXPECT_FALSE(double_equal(b, a));
}

TEST(KthSmallest, SelectsInPlace) {
    struct Case {
        int k;
        double expected;
    };
    const Case cases[] = {{0, 1.0}, {1, 2.0}, {2, 3.0}, {3, 4.0}, {4, 5.0}};
    for (const Case& c : cases) {
        std::vector<double> values = {5, 1, 4, 2, 3};
        EXPECT_EQ(kth_smallest(values.data(), 5, c.k), c.expected) << "k = " << c.k;
        EXPECT_EQ(values[c.k], c.expected);
        for (int i = 0; i < c.k; ++i) {
            EXPECT_LE(values[i], c.expected);
        }
        for (int i = c.k + 1; i < 5; ++i) {
            EXPECT_GE(values[i], c.expected);
        }
    }
}

TEST(KthSmallest, OutOfRangeLeavesValuesAlone) {
    for (int k : {5, 6, -1, -100}) {
        std::vector<double> values = {5, 1, 4, 2, 3};
        EXPECT_EQ(kth_smallest(values.data(), 5, k), 0.0) << "k = " << k;
        EXPECT_EQ(values, (std::vector<double>{5, 1, 4, 2, 3}));
    }
    double single = 7.5;
    EXPECT_EQ(kth_smallest(&single, 1, 0), 7.5);
    std::vector<double> same(9, 2.25);
    EXPECT_EQ(kth_smallest(same.data(), 9, 4), 2.25);
}

TEST(KthSmallest, AgreesWithSortingOnShuffledData) {
    random_seed(7);
    for (int trial = 0; trial < 50; ++trial) {
        const int n = 1 + random_next() % 40;
        std::vector<double> values(n);
        for (double& v : values) {
            v = random_next() % 10; // many repeats
        }
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const int k = random_next() % n;
        EXPECT_EQ(kth_smallest(values.data(), n, k), sorted[k]);
    }
}

TEST(Round, HalvesAwayFromZero) {
    struct Case {
        double x, expected;
    };
    const Case cases[] = {{2.5, 3.0},
                          {-2.5, -3.0},
                          {2.4999, 2.0},
                          {-0.5, -1.0},
                          {-0.4, 0.0},
                          {0.5, 1.0},
                          {1e9 + 0.5, 1e9 + 1},
                          {-1e9 - 0.5, -1e9 - 1},
                          {3e9 + 0.5, 3e9 + 1},
                          {-3e9 - 0.5, -3e9 - 1},
                          // one step past the truncated value leaves the 32-bit range
                          {2147483647.5, 2147483648.0},
                          {-2147483648.5, -2147483649.0}};
    for (const Case& c : cases) {
        EXPECT_EQ(Vudaviz::round(c.x), c.expected) << c.x;
        EXPECT_EQ(Vudaviz::roundf(static_cast<float>(c.x)), static_cast<float>(c.expected)) << c.x;
    }
    // -0.4 gives +0.0 (through the integer), not -0.0.
    EXPECT_FALSE(std::signbit(Vudaviz::round(-0.4)));
    // The C library's own functions are untouched: ::round(-0.4) keeps its sign.
    EXPECT_TRUE(std::signbit(::round(-0.4)));
}

TEST(ParsePiExpressions, EvaluatesLeftToRight) {
    constexpr double pi = std::numbers::pi;
    struct Case {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"pi/2", 1.5707963267948966},
        {"180d", pi},
        {"-pi", -pi},
        {"-pi/4", -pi / 4},
        {"90d", pi / 2},
        {"45d*2", pi / 2},
        {"pi*3/4", 3 * pi / 4},
        {"1+2*3", 9.0},
        {"2pi", 2.0},
        {"1 + 2", 1.0},
        {"1+ 2", 3.0},
        {"x", 0.0},
        {"", 0.0},
        {"2.5e1-5", 20.0},
        {"3+", 3.0},
        {"1-pi", 1 - pi},
        {"8/2/2", 2.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(parse_pi_expressions(c.text), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(parse_pi_expressions(nullptr), 0.0);
}

TEST(ParsePiExpressions, ReadsNumbersInTheCLocaleWhateverTheProgramsLocale) {
    // Build a locale whose decimal separator is a comma in a private directory.
    const std::string dir = std::string(QK_TEST_BINARY_DIR) + "/locales";
    const std::string command = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                                "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        GTEST_SKIP() << "localedef could not build de_DE (package locales missing)";
    }
    setenv("LOCPATH", dir.c_str(), 1);
    const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    ASSERT_NE(set, nullptr);
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    const double value = parse_pi_expressions("1.5+0.25");
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    EXPECT_EQ(value, 1.75);
}

TEST(Random, GeneratesTheFifteenBitSequence) {
    // state = state * 214013 + 2531011, output bits 16..30; seed 1 starts 41, 18467, 6334.
    random_seed(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int e : expected) {
        EXPECT_EQ(random_next(), e);
    }
    random_seed(12345);
    uint32_t state = 12345;
    for (int i = 0; i < 1000; ++i) {
        state = state * 214013u + 2531011u;
        const int v = random_next();
        ASSERT_EQ(v, static_cast<int>((state >> 16) & 0x7FFF));
        ASSERT_GE(v, 0);
        ASSERT_LE(v, RANDOM_MAX);
    }
}

TEST(DoubleArrayEqual, ComparesSizesThenElements) {
    const double three[] = {1.0, 2.0, 3.0};
    const double three_close[] = {1.0 + 1e-9, 2.0, 3.0 - 1e-8};
    const double three_far[] = {1.0, 2.0, 3.1};
    DoubleArray empty_a, empty_b;
    DoubleArray a(three, 3), close(three_close, 3), far(three_far, 3), two(three, 2);
    EXPECT_TRUE(double_array_equal(empty_a, empty_b));
    EXPECT_TRUE(double_array_equal(a, close));
    EXPECT_FALSE(double_array_equal(a, far));
    EXPECT_FALSE(double_array_equal(two, a));
    EXPECT_FALSE(double_array_equal(a, two));
}
