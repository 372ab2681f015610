#include <crvbase/result_code.h>
#include <crvmath/gaussian_mixture.h>
#include <crvmath/random.h>

#include "numpy_oracle.h"
#include "stats_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Vudaviz;
using stats_test::TempDir;

namespace {

// Three diagonal components in two dimensions, weights 0.2, 0.3, 0.5.
GaussianMixture three_components() {
    GaussianMixture g(3, 2);
    const double means[3][2] = {{0, 0}, {3, 1}, {-2, 4}};
    const double vars[3][2] = {{1, 2}, {0.5, 0.5}, {3, 1}};
    const double w[3] = {0.2, 0.3, 0.5};
    for (unsigned m = 0; m < 3; ++m) {
        g.set_mean(m, means[m], 2);
        g.set_sigma(m, vars[m], 2, true);
    }
    g.set_mixt_weight(w, 3);
    return g;
}

TEST(GaussianMixture, LogLikelihoodIsTheLogSumOfWeightedDensities) {
    GaussianMixture g = three_components();
    const double x[2] = {0.5, 1.5};
    const auto expected = numpy_eval(
        "from scipy.stats import multivariate_normal as N\nfrom scipy.special import logsumexp\n"
        "p = [0.5, 1.5]\n"
        "out = [logsumexp([N([0,0], np.diag([1,2])).logpdf(p), N([3,1], "
        "np.diag([.5,.5])).logpdf(p),"
        " N([-2,4], np.diag([3,1])).logpdf(p)], b=[0.2, 0.3, 0.5])]",
        {});
    ASSERT_TRUE(expected.has_value());
    EXPECT_NEAR(g.log_likelihood(x, 2), (*expected)[0], 1e-12);

    Matrix<double> X(2, 2, 0.5);
    X.data[0][1] = 1.5;
    Vector<double> out;
    ASSERT_EQ(g.log_likelihood(X, &out), RESULT_SUCCESS);
    EXPECT_EQ(out.data[0], g.log_likelihood(x, 2));
    Matrix<double> wrong(1, 3, 0.0);
    EXPECT_EQ(g.log_likelihood(wrong, &out), RESULT_INVALID_ARGUMENT);
}

TEST(GaussianMixture, WeightEdgeCases) {
    const double x[2] = {0.1, 0.2};
    // One component: exactly its density.
    GaussianMixture single(1, 2);
    Gaussian alone(2);
    EXPECT_EQ(single.log_likelihood(x, 2), alone.log_likelihood(x, 2));

    // Weights 2, 2 are brought to 0.5 at the first evaluation; weights that sum to 0 are
    // left as they are and evaluate to the floor, never NaN.
    GaussianMixture g(2, 2);
    g.set_mixt_weight(0u, 2.0).set_mixt_weight(1u, 2.0);
    g.log_likelihood(x, 2);
    EXPECT_EQ(g.get_mixt_weight(0), 0.5);
    g.set_mixt_weight(0u, 0.0).set_mixt_weight(1u, 0.0);
    EXPECT_EQ(g.log_likelihood(x, 2), -1e10);
    EXPECT_EQ(g.get_mixt_weight(1), 0.0);

    // A point of the wrong size is refused with the floor, not a likely-looking 4.0.
    auto log = stats_test::warnings_of("Vudaviz.Core.Math.GaussianMixture");
    Vector<double> short_point(1, 0.0);
    EXPECT_EQ(three_components().log_likelihood(short_point), -1e10);
    EXPECT_EQ(log.messages().size(), 1u);

    GaussianMixture reset(3, 3);
    reset.set_mixt_dim(4);
    EXPECT_EQ(reset.get_mixture_dim(), 4u);
    EXPECT_EQ(reset.get_gaussian(3).get_dim(), 1u);
}

TEST(GaussianMixture, CompareUsesAStrictToleranceAndEqualityTheScaledOne) {
    GaussianMixture a(2, 1), b(2, 1), c(2, 1);
    const double wb[2] = {0.55, 0.45};
    const double wc[2] = {0.75, 0.25};
    b.set_mixt_weight(wb, 2);
    c.set_mixt_weight(wc, 2);
    EXPECT_TRUE(a.compare(b, 0.1));
    EXPECT_FALSE(a.compare(c, 0.1));
    EXPECT_TRUE(a == GaussianMixture(2, 1));
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a == GaussianMixture(2, 2));
}

TEST(GaussianMixtureFile, XmlNestsTheGaussiansAndReadsBack) {
    TempDir dir("mixture");
    GaussianMixture g = three_components();
    const std::string path = dir.file("gmm.xml");
    ASSERT_EQ(g.write_gaussian_mixture(path.c_str()), RESULT_SUCCESS);
    ASSERT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
    bool ok = false;
    const std::string text = stats_test::run_python(
        "import sys, xml.etree.ElementTree as ET\n"
        "r = ET.parse(sys.argv[1]).getroot()\n"
        "print(r.tag, r.get('data_dim'), r.get('mixt_dim'), r.find('mixture_weights').get('value'),"
        " [(c.tag, c.get('id'), c.get('is_diagonal')) for c in r.findall('Gaussian')])\n",
        {path}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(text, "GaussianMixture 2 3 0.200000, 0.300000, 0.500000 [('Gaussian', '0', 'yes'), "
                    "('Gaussian', '1', 'yes'), ('Gaussian', '2', 'yes')]\n");
    GaussianMixture back;
    ASSERT_EQ(back.read_gaussian_mixture(path.c_str()), RESULT_SUCCESS);
    EXPECT_TRUE(back.compare(g, 1e-6));
}

TEST(GaussianMixtureFile, BinaryLayoutMatchesPythonStructBothWays) {
    TempDir dir("mixture-bin");
    GaussianMixture g(2, 3);
    const double m0[3] = {1, 2, 3}, m1[3] = {-1, 0.5, 8};
    const double v0[3] = {0.25, 1, 4}, v1[3] = {2, 3, 5};
    const double w[2] = {0.4, 0.6};
    g.set_mean(0, m0, 3).set_mean(1, m1, 3).set_sigma(0, v0, 3, true).set_sigma(1, v1, 3, true);
    g.set_mixt_weight(w, 2);
    const std::string ours = dir.file("ours.bin");
    ASSERT_EQ(g.bin_write_gaussian_mixture(ours.c_str()), RESULT_SUCCESS);
    const std::string theirs = dir.file("theirs.bin");
    bool ok = false;
    stats_test::run_python(
        "import struct, sys\nopen(sys.argv[1], 'wb').write(struct.pack('<II', 2, 3) +"
        " struct.pack('<7d', 0.4, 1, 2, 3, 0.25, 1, 4) + struct.pack('<7d', 0.6, -1, 0.5, 8, 2, 3, "
        "5))\n",
        {theirs}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(stats_test::read_bytes(ours).size(), 120u);
    EXPECT_EQ(stats_test::read_bytes(ours), stats_test::read_bytes(theirs));
    GaussianMixture back(1, 1);
    ASSERT_EQ(back.bin_read_gaussian_mixture(theirs.c_str()), RESULT_SUCCESS);
    EXPECT_TRUE(back == g);
    EXPECT_TRUE(back.get_gaussian(1).is_diagonal());
}

TEST(GaussianMixtureFile, LyingOrBrokenFilesChangeNothing) {
    TempDir dir("mixture-bad");
    const std::string good = dir.file("good.bin");
    GaussianMixture g = three_components();
    ASSERT_EQ(g.bin_write_gaussian_mixture(good.c_str()), RESULT_SUCCESS);
    const std::string bytes = stats_test::read_bytes(good);
    auto with_header = [&](uint32_t M, uint32_t D) {
        std::string b = bytes;
        std::memcpy(&b[0], &M, 4);
        std::memcpy(&b[4], &D, 4);
        return b;
    };
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"header only", bytes.substr(0, 8)},
        {"truncated", bytes.substr(0, bytes.size() - 1)},
        {"over-long", bytes + "x"},
        {"zero components", with_header(0, 2)},
        {"zero dimension", with_header(3, 0)},
        {"claims more components", with_header(4, 2)},
        {"claims four billion", with_header(0xFFFFFFFFu, 0xFFFFFFFFu)},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        const std::string path = dir.file("bad.bin");
        stats_test::write_bytes(path, content);
        GaussianMixture target = three_components();
        EXPECT_EQ(target.bin_read_gaussian_mixture(path.c_str()), RESULT_IO_ERROR);
        EXPECT_TRUE(target == three_components());
    }
    auto log = stats_test::warnings_of("Vudaviz.Core.Math.GaussianMixture");
    const std::string nowhere = dir.file("no/such/dir/gmm.bin");
    EXPECT_EQ(g.bin_write_gaussian_mixture(nowhere.c_str()), RESULT_IO_ERROR);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{" Cannot create an output file to save GMM: " + nowhere});

    const char* xml_cases[] = {
        R"(<GaussianMixture data_dim="2" mixt_dim="4000000000"><mixture_weights value="1"/></GaussianMixture>)",
        R"(<GaussianMixture data_dim="2" mixt_dim="2"><mixture_weights value="0.5, 0.5, 0"/></GaussianMixture>)",
        R"(<GaussianMixture data_dim="-1" mixt_dim="1"><mixture_weights value="1"/><Gaussian id="0" data_dim="-1"><mu value="1"/></Gaussian></GaussianMixture>)",
    };
    for (const char* xml : xml_cases) {
        SCOPED_TRACE(xml);
        const std::string path = dir.file("bad.xml");
        stats_test::write_bytes(path, xml);
        GaussianMixture target = three_components();
        EXPECT_EQ(target.read_gaussian_mixture(path.c_str()), RESULT_FAILURE);
        EXPECT_TRUE(target == three_components());
    }
}

// Two tight clusters of 50 points around (0, 0) and (10, 10).
Matrix<double> two_clusters() {
    Matrix<double> X(100, 2, 0.0);
    random_seed(99);
    for (unsigned r = 0; r < 100; ++r) {
        const double centre = r < 50 ? 0.0 : 10.0;
        X.data[r][0] = centre + (random_next() / 32768.0 - 0.5) * 0.4;
        X.data[r][1] = centre + (random_next() / 32768.0 - 0.5) * 0.4;
    }
    return X;
}

TEST(MixtureTraining, QuantisationFindsTheClustersThatNumpySees) {
    Matrix<double> X = two_clusters();
    GaussianMixture g(2, 2);
    g.set_training_parameters(0.01, 0.001, 0);
    ASSERT_EQ(g.compute_vector_quantization(X, 5), RESULT_SUCCESS);
    std::vector<double> flat(X.data[0], X.data[0] + 200);
    const auto expected = numpy_eval("X = x.reshape(100, 2); a, b = X[:50], X[50:]\n"
                                     "out = [a.mean(0), b.mean(0), a.var(0), b.var(0)]",
                                     flat);
    ASSERT_TRUE(expected.has_value());
    // The overall mean and 1.01 times it start the two centres; the lower cluster is nearer
    // to the first.
    for (unsigned j = 0; j < 2; ++j) {
        EXPECT_NEAR(g.get_mean_i(0, j), (*expected)[j], 1e-12);
        EXPECT_NEAR(g.get_mean_i(1, j), (*expected)[2 + j], 1e-12);
        EXPECT_NEAR(g.get_sigma_ij(0, j, j), (*expected)[4 + j], 1e-12);
        EXPECT_NEAR(g.get_sigma_ij(1, j, j), (*expected)[6 + j], 1e-12);
    }
    EXPECT_EQ(g.get_mixt_weight(0), 0.5);
    EXPECT_EQ(g.get_mixt_weight(1), 0.5);
}

TEST(MixtureTraining, QuantiserRefusals) {
    Matrix<double> X = two_clusters();
    struct Case {
        unsigned M, D;
        int min_count;
        unsigned long result;
    } cases[] = {
        {3, 2, 5, RESULT_PRECONDITION_ERROR},
        {0, 2, 5, RESULT_PRECONDITION_ERROR},
        {2, 3, 5, RESULT_PRECONDITION_ERROR},
        {2, 2, 50, RESULT_FAILURE},
        {1, 2, 5, RESULT_SUCCESS},
        {8, 2, 1, RESULT_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.M) + " " + std::to_string(c.D));
        GaussianMixture g(c.M, c.D);
        GaussianMixture before = g;
        EXPECT_EQ(g.compute_vector_quantization(X, c.min_count), c.result);
        if (c.result != RESULT_SUCCESS) {
            EXPECT_TRUE(g == before);
        }
    }
    Matrix<double> none(0, 2, 0.0);
    GaussianMixture g(2, 2);
    EXPECT_EQ(g.compute_vector_quantization(none, 0), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(g.compute_em(none), RESULT_PRECONDITION_ERROR);

    // Data centred on the origin: the split gives two equal centres, every row goes to the
    // first, and re-seeding from it must still separate the clusters.
    Matrix<double> centred = two_clusters();
    for (unsigned r = 0; r < 100; ++r) {
        centred.data[r][0] -= 5.0;
        centred.data[r][1] -= 5.0;
    }
    GaussianMixture split(2, 2);
    split.set_training_parameters(0.01, 0.001, 0);
    ASSERT_EQ(split.compute_vector_quantization(centred, 5), RESULT_SUCCESS);
    EXPECT_NEAR(std::fabs(split.get_mean_i(0, 0) - split.get_mean_i(1, 0)), 10.0, 0.2);
}

TEST(MixtureTraining, OneEmStepEqualsScikitLearns) {
    Matrix<double> X = two_clusters();
    GaussianMixture g(2, 2);
    const double m0[2] = {1, 2}, m1[2] = {8, 7};
    const double v0[2] = {2, 3}, v1[2] = {4, 1.5};
    g.set_mean(0, m0, 2).set_mean(1, m1, 2).set_sigma(0, v0, 2, true).set_sigma(1, v1, 2, true);
    ASSERT_EQ(g.compute_em(X), RESULT_SUCCESS);
    std::vector<double> flat(X.data[0], X.data[0] + 200);
    const auto expected = numpy_eval(
        "from sklearn.mixture import GaussianMixture as G\n"
        "X = x.reshape(100, 2)\n"
        "g = G(2, covariance_type='diag', max_iter=1, reg_covar=0, weights_init=[0.5, 0.5],"
        " means_init=[[1, 2], [8, 7]], precisions_init=1 / np.array([[2, 3], [4, 1.5]]))\n"
        "import warnings; warnings.simplefilter('ignore'); g.fit(X)\n"
        "out = np.concatenate([g.weights_, np.ravel(g.means_), np.ravel(g.covariances_)])",
        flat);
    ASSERT_TRUE(expected.has_value());
    const std::vector<double>& e = *expected;
    for (unsigned m = 0; m < 2; ++m) {
        EXPECT_NEAR(g.get_mixt_weight(m), e[m], 1e-12);
        for (unsigned j = 0; j < 2; ++j) {
            EXPECT_NEAR(g.get_mean_i(m, j), e[2 + 2 * m + j], 1e-9);
            EXPECT_NEAR(g.get_sigma_ij(m, j, j), e[6 + 2 * m + j], 1e-9);
        }
    }

    // Equal components share every row: weights 0.5 and the data's mean and variance.
    GaussianMixture equal(2, 2);
    ASSERT_EQ(equal.compute_em(X), RESULT_SUCCESS);
    EXPECT_NEAR(equal.get_mixt_weight(0), 0.5, 1e-12);
    EXPECT_NEAR(equal.get_mean_i(1, 0), equal.get_mean_i(0, 0), 1e-12);

    // A component far from every row keeps its shape with weight 0.
    GaussianMixture far(2, 2);
    const double away[2] = {1e6, 1e6};
    const double tiny[2] = {1e-4, 1e-4};
    far.set_mean(1, away, 2).set_sigma(1, tiny, 2, true);
    ASSERT_EQ(far.compute_em(X), RESULT_SUCCESS);
    EXPECT_EQ(far.get_mixt_weight(1), 0.0);
    EXPECT_EQ(far.get_mean_i(1, 0), 1e6);
    EXPECT_EQ(far.get_sigma_ij(1, 1, 1), 1e-4);
    EXPECT_NEAR(far.get_mixt_weight(0), 1.0, 1e-12);

    Matrix<double> wrong(3, 3, 0.0);
    EXPECT_EQ(g.compute_em(wrong), RESULT_PRECONDITION_ERROR);
}

} // namespace
