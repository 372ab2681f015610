#include <crvbase/configuration.h>
#include <crvbase/result_code.h>
#include <crvbase/xml_config_source.h>
#include <crvmath/gaussian.h>
#include <crvmath/random.h>

#include "numpy_oracle.h"
#include "stats_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

using namespace Vudaviz;
using stats_test::TempDir;

namespace {

// Covariances of the sizes the models use, made positive definite as A Aᵀ + I.
Matrix<double> spd(unsigned D, unsigned seed) {
    random_seed(seed);
    Matrix<double> a(D, D, 0.0), s(D, D, 0.0);
    for (unsigned i = 0; i < D; ++i) {
        for (unsigned j = 0; j < D; ++j) {
            a.data[i][j] = random_next() / 32768.0 - 0.5;
        }
    }
    for (unsigned i = 0; i < D; ++i) {
        for (unsigned j = 0; j < D; ++j) {
            for (unsigned k = 0; k < D; ++k) {
                s.data[i][j] += a.data[i][k] * a.data[j][k];
            }
        }
        s.data[i][i] += 1.0;
    }
    return s;
}

TEST(Gaussian, LogDensityMatchesScipyForDiagonalAndFullCovariances) {
    for (unsigned D : {1u, 2u, 3u, 5u}) {
        for (bool diagonal : {true, false}) {
            SCOPED_TRACE(std::to_string(D) + (diagonal ? " diagonal" : " full"));
            Matrix<double> s = spd(D, 7 + D);
            Gaussian g(D);
            std::vector<double> mean(D), x(D);
            for (unsigned i = 0; i < D; ++i) {
                mean[i] = 0.3 * i - 1.0;
                x[i] = 0.7 * i + 0.2;
            }
            g.set_mean(mean.data(), D);
            if (diagonal) {
                std::vector<double> v(D);
                for (unsigned i = 0; i < D; ++i) {
                    v[i] = s.data[i][i];
                }
                g.set_sigma(v.data(), D, true);
            } else {
                g.set_sigma(s, false);
            }
            std::vector<double> input = {double(D)};
            input.insert(input.end(), mean.begin(), mean.end());
            input.insert(input.end(), x.begin(), x.end());
            for (unsigned i = 0; i < D; ++i) {
                for (unsigned j = 0; j < D; ++j) {
                    input.push_back(diagonal && i != j ? 0.0 : s.data[i][j]);
                }
            }
            const auto expected = numpy_eval(
                "from scipy.stats import multivariate_normal\n"
                "D = int(x[0]); m = x[1:1+D]; p = x[1+D:1+2*D]; S = x[1+2*D:].reshape(D, D)\n"
                "out = [multivariate_normal(m, S).logpdf(p)]",
                input);
            ASSERT_TRUE(expected.has_value());
            Vector<double> point(D);
            std::copy(x.begin(), x.end(), point.data);
            EXPECT_NEAR(g.log_likelihood(x.data(), D), (*expected)[0], 1e-10);
            EXPECT_NEAR(g.log_likelihood(point), (*expected)[0], 1e-10);
        }
    }
}

TEST(Gaussian, SingularAndWrongSizedInputsStayFiniteAndQuiet) {
    Gaussian fresh(3);
    const double origin[3] = {0, 0, 0};
    EXPECT_NEAR(fresh.log_likelihood(origin, 3), -1.5 * std::log(2 * M_PI), 1e-12);

    // A zero variance: the identity stands in for the inverse in both forms.
    Gaussian g(3);
    const double variances[3] = {1, 0, 1};
    g.set_sigma(variances, 3, true);
    EXPECT_EQ(g.get_inv_sigma_ij(1, 1), 1.0);
    EXPECT_EQ(g.get_log_det_sigma(), 5e9);
    Vector<double> x(3, 1.0);
    EXPECT_TRUE(std::isfinite(g.log_likelihood(x)));
    EXPECT_EQ(g.log_likelihood(x), g.log_likelihood(x.data, 3));

    auto log = stats_test::warnings_of("Vudaviz.Core.Math.Gaussian");
    Vector<double> short_point(2, 0.0);
    EXPECT_EQ(g.log_likelihood(short_point), -1e10);
    Matrix<double> small(2, 2, 0.0);
    g.set_sigma(small, false);
    EXPECT_EQ(g.get_sigma_ij(1, 1), 0.0);
    EXPECT_EQ(g.get_sigma_ij(0, 0), 1.0);
    const double two[2] = {5, 6};
    g.set_mean(two, 2);
    EXPECT_EQ(g.get_mean_i(2), 0.0);
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], "Wrong covariance matrix size (2x2). It should be (3x3)");
    EXPECT_EQ(messages[2], "Mean vector size (2) smaller than current dimensionality (3)");

    // A full covariance with zero off-diagonals gives the diagonal model's value.
    Gaussian full(3), diag(3);
    Matrix<double> s(3, 3, 0.0);
    s.data[0][0] = 2;
    s.data[1][1] = 3;
    s.data[2][2] = 4;
    full.set_sigma(s, false);
    const double d[3] = {2, 3, 4};
    diag.set_sigma(d, 3, true);
    EXPECT_NEAR(full.log_likelihood(x), diag.log_likelihood(x), 1e-14);
}

TEST(Gaussian, GaussFollowsThePolarMethodOnTheLibrarysGenerator) {
    random_seed(2024);
    std::vector<double> ours;
    for (int i = 0; i < 200; ++i) {
        ours.push_back(Gaussian::gauss());
    }
    // The same generator and method written again in Python.
    bool ok = false;
    const std::string text = stats_test::run_python(R"(import math
state = 2024
def draw():
    global state
    state = (state * 214013 + 2531011) & 0xFFFFFFFF
    return (state >> 16) & 0x7FFF
out = []
spare = None
while len(out) < 200:
    if spare is not None:
        out.append(spare); spare = None; continue
    while True:
        x = 2.0 * (draw() * 3.0517578125e-5) - 1.0
        y = 2.0 * (draw() * 3.0517578125e-5) - 1.0
        s = y * y + x * x
        if not (s >= 1.0 or s == 0.0):
            break
    f = math.sqrt(-2.0 * math.log(s) / s)
    spare = x * f
    out.append(y * f)
print(' '.join(repr(v) for v in out))
)",
                                                    {}, &ok);
    ASSERT_TRUE(ok);
    const std::vector<double> expected = stats_test::numbers_in(text);
    ASSERT_EQ(expected.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i], expected[i]) << i;
    }
}

// The second deviate of a pair belongs to the sequence: a reseeded run starts afresh whatever
// was drawn before, also after an odd number of draws.
TEST(Gaussian, ReseedingStartsTheDeviatesAfresh) {
    random_seed(31);
    const double first[4] = {Gaussian::gauss(), Gaussian::gauss(), Gaussian::gauss(),
                             Gaussian::gauss()};
    for (int before : {1, 3, 0}) {
        SCOPED_TRACE(std::to_string(before) + " draws before the seed");
        for (int i = 0; i < before; ++i)
            Gaussian::gauss();
        random_seed(31);
        for (double expected : first)
            EXPECT_EQ(expected, Gaussian::gauss());
    }
}

// Threads drawing at once share one sequence: together they get exactly the deviates one
// thread would, none twice and none lost.
TEST(Gaussian, ThreadsDrawingAtOnceShareTheSequence) {
    constexpr int kThreads = 4, kEach = 5000;
    random_seed(77);
    std::vector<double> alone(kThreads * kEach);
    for (double& value : alone)
        value = Gaussian::gauss();
    random_seed(77);
    std::vector<std::vector<double>> drawn(kThreads, std::vector<double>(kEach));
    std::vector<std::thread> threads;
    for (auto& mine : drawn)
        threads.emplace_back([&mine] {
            for (double& value : mine)
                value = Gaussian::gauss();
        });
    for (auto& thread : threads)
        thread.join();
    std::vector<double> together;
    for (const auto& mine : drawn)
        together.insert(together.end(), mine.begin(), mine.end());
    std::sort(alone.begin(), alone.end());
    std::sort(together.begin(), together.end());
    EXPECT_EQ(alone, together);
}

TEST(GaussianFile, RoundTripsThroughXmlThatOtherToolsRead) {
    TempDir dir("gaussian");
    Gaussian g(3);
    const double mean[3] = {1.5, -2.25, 3};
    g.set_mean(mean, 3);
    g.set_sigma(spd(3, 5), false);
    const std::string path = dir.file("full.xml");
    ASSERT_EQ(g.write_gaussian(path.c_str()), RESULT_SUCCESS);
    ASSERT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
    bool ok = false;
    const std::string text = stats_test::run_python(
        "import sys, xml.etree.ElementTree as ET\n"
        "r = ET.parse(sys.argv[1]).getroot()\n"
        "print(r.tag, r.get('data_dim'), r.get('is_diagonal'), [c.tag for c in r],"
        " len(r.find('sigma').get('value').split(',')))\n",
        {path}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(text, "Gaussian 3 no ['mu', 'sigma'] 9\n");

    Gaussian back(1);
    ASSERT_EQ(back.read_gaussian(path.c_str()), RESULT_SUCCESS);
    ASSERT_EQ(back.get_dim(), 3u);
    EXPECT_FALSE(back.is_diagonal());
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_NEAR(back.get_mean_i(i), mean[i], 1e-6);
        for (unsigned j = 0; j < 3; ++j) {
            EXPECT_NEAR(back.get_sigma_ij(i, j), g.get_sigma_ij(i, j), 1e-6);
        }
    }
    Vector<double> x(3, 0.5);
    EXPECT_NEAR(back.log_likelihood(x), g.log_likelihood(x), 1e-5);
}

TEST(GaussianFile, IndexedGaussiansAreFoundByTheirIdAndAMissingOneIsNamed) {
    TempDir dir("gaussian-indexed");
    const std::string path = dir.file("models.xml");
    XmlConfigSource source;
    ASSERT_EQ(
        source.create_source(XmlConfigSource::CREATE_FILE_PATH_AS_GIVEN, path.c_str(), "Models"),
        RESULT_SUCCESS);
    Configuration cfg(source);
    const void* models = cfg.find_key("Models");
    ASSERT_NE(models, nullptr);
    for (unsigned index : {0u, 3u}) {
        Gaussian g(2);
        const double mean[2] = {double(index), -1.0};
        g.set_mean(mean, 2);
        ASSERT_EQ(g.write_gaussian(cfg, models, index), RESULT_SUCCESS);
    }
    Gaussian third(2);
    ASSERT_EQ(third.read_gaussian(cfg, models, 3), RESULT_SUCCESS);
    EXPECT_EQ(third.get_mean_i(0), 3.0);

    const struct {
        const char* name;
        bool write;
        const void* parent;
        unsigned index;
        const char* message;
    } cases[] = {
        {"read without a parent", false, nullptr, 0, "Null ConfigKey for parent"},
        {"write without a parent", true, nullptr, 0, "Null ConfigKey for parent"},
        {"read of a missing id", false, models, 1, "Failed on getting key 'Gaussian' with 'id=1'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = stats_test::warnings_of("Vudaviz.Core.Math.Gaussian");
        Gaussian g(2);
        EXPECT_EQ(c.write ? g.write_gaussian(cfg, c.parent, c.index)
                          : g.read_gaussian(cfg, c.parent, c.index),
                  RESULT_FAILURE);
        EXPECT_EQ(log.messages(), std::vector<std::string>{c.message});
    }
}

struct BadFile {
    const char* name;
    const char* xml;
    const char* message;
};

TEST(GaussianFile, UntrustedDimensionsAreCheckedBeforeAnythingIsMade) {
    const BadFile cases[] = {
        {"zero",
         R"(<Gaussian data_dim="0" is_diagonal="yes"><mu value=""/><sigma value=""/></Gaussian>)",
         "Mismatch between the mean size (0) and the data dimensionality(0)"},
        {"negative",
         R"(<Gaussian data_dim="-1" is_diagonal="yes"><mu value="1"/><sigma value="1"/></Gaussian>)",
         "Mismatch between the mean size (1) and the data dimensionality(-1)"},
        {"huge",
         R"(<Gaussian data_dim="4000000000" is_diagonal="yes"><mu value="1"/><sigma value="1"/></Gaussian>)",
         nullptr},
        {"covariance",
         R"(<Gaussian data_dim="3" is_diagonal="no"><mu value="1, 2, 3"/><sigma value="1, 0, 0, 1"/></Gaussian>)",
         "Mismatch between the covariance size (4) and the data dimensionality(3)"},
        {"sign",
         R"(<Gaussian data_dim="1" is_diagonal="no"><mu value="-x"/><sigma value="1"/></Gaussian>)",
         "Failed reading the mean"},
    };
    TempDir dir("gaussian-bad");
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".xml");
        stats_test::write_bytes(path, c.xml);
        auto log = stats_test::warnings_of("Vudaviz.Core.Math.Gaussian");
        Gaussian g(2);
        EXPECT_EQ(g.read_gaussian(path.c_str()), RESULT_FAILURE);
        const auto messages = log.messages();
        ASSERT_FALSE(messages.empty());
        if (c.message != nullptr) {
            EXPECT_EQ(messages[0], c.message);
        }
    }
}

} // namespace
