#include <crvbase/result_code.h>
#include <crvmath/class_mixture.h>
#include <crvmath/class_mixture_cache.h>

#include "numpy_oracle.h"
#include "stats_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Vudaviz;
using stats_test::TempDir;

namespace {

// Two classes in two dimensions: class 0 one component around (2, 2), class 1 two components
// around (8, 3) and (5, 9); priors 0.25 and 0.75.
ClassMixture two_classes() {
    ClassMixture model(2, 1, 2);
    model.set_mixt_dim(1, 2);
    model.set_dim(2);
    const double a[2] = {2, 2}, b[2] = {8, 3}, c[2] = {5, 9};
    const double va[2] = {1, 2}, vb[2] = {2, 1}, vc[2] = {3, 3};
    model.set_mean(0, 0, a, 2).set_sigma(0, 0, va, 2, true);
    model.set_mean(1, 0, b, 2).set_sigma(1, 0, vb, 2, true);
    model.set_mean(1, 1, c, 2).set_sigma(1, 1, vc, 2, true);
    const double w[2] = {0.4, 0.6};
    model.set_mixt_weight(1, w, 2);
    const double p[2] = {0.25, 0.75};
    model.set_prior(p, 2);
    return model;
}

TEST(ClassMixture, ValuesMatchScipyAndPosteriorsSumToOne) {
    ClassMixture model = two_classes();
    const double x[2] = {4, 4};
    Vector<double> raw, posterior;
    ASSERT_EQ(model.log_likelihood_nonormal(x, 2, &raw), RESULT_SUCCESS);
    ASSERT_EQ(model.log_likelihood(x, 2, &posterior), RESULT_SUCCESS);
    const auto expected = numpy_eval(
        "from scipy.stats import multivariate_normal as N\nfrom scipy.special import logsumexp\n"
        "p = [4, 4]\n"
        "c0 = np.log(0.25) + N([2, 2], np.diag([1, 2])).logpdf(p)\n"
        "c1 = np.log(0.75) + logsumexp([N([8, 3], np.diag([2, 1])).logpdf(p),"
        " N([5, 9], np.diag([3, 3])).logpdf(p)], b=[0.4, 0.6])\n"
        "L = logsumexp([c0, c1])\nout = [c0, c1, c0 - L, c1 - L]",
        {});
    ASSERT_TRUE(expected.has_value());
    for (unsigned c = 0; c < 2; ++c) {
        EXPECT_NEAR(raw.data[c], (*expected)[c], 1e-12);
        EXPECT_NEAR(posterior.data[c], (*expected)[2 + c], 1e-12);
    }

    Matrix<double> X(3, 2, 4.0), out;
    ASSERT_EQ(model.log_likelihood(X, &out), RESULT_SUCCESS);
    ASSERT_EQ(out.rows, 3u);
    ASSERT_EQ(out.cols, 2u);
    EXPECT_EQ(out.data[2][1], posterior.data[1]);
    EXPECT_EQ(model.log_likelihood(X, nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(ClassMixture, PriorEdgeCases) {
    const double x[2] = {1, 1};
    // Equal classes with equal priors: ln 1/2 each.
    ClassMixture equal(2, 1, 2);
    Vector<double> out;
    equal.log_likelihood(x, 2, &out);
    EXPECT_NEAR(out.data[0], std::log(0.5), 1e-12);
    EXPECT_NEAR(out.data[1], std::log(0.5), 1e-12);

    // A prior of 0 gives the floor before normalising and adds nothing to the sum.
    ClassMixture zero = two_classes();
    zero.set_prior(0u, 0.0).set_prior(1u, 1.0);
    zero.log_likelihood_nonormal(x, 2, &out);
    EXPECT_EQ(out.data[0], -1e10);
    const double unnormalised = out.data[1];
    zero.log_likelihood(x, 2, &out);
    EXPECT_EQ(out.data[0], -1e10 - unnormalised);

    // Priors summing to 0 are not divided into NaN.
    zero.set_prior(1u, 0.0);
    zero.log_likelihood_nonormal(x, 2, &out);
    EXPECT_EQ(out.data[0], -1e10);
    EXPECT_EQ(out.data[1], -1e10);

    ClassMixture single(1, 1, 2);
    Vector<double> raw;
    single.log_likelihood_nonormal(x, 2, &raw);
    single.log_likelihood(x, 2, &out);
    EXPECT_EQ(out.data[0], raw.data[0]);
}

TEST(ClassMixtureFile, NestsMixturesAndGaussiansAndReadsBack) {
    TempDir dir("class-mixture");
    ClassMixture model = two_classes();
    const std::string path = dir.file("classes.xml");
    ASSERT_EQ(model.write_class_mixture(path.c_str()), RESULT_SUCCESS);
    ASSERT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
    bool ok = false;
    const std::string text = stats_test::run_python(
        "import sys, xml.etree.ElementTree as ET\n"
        "r = ET.parse(sys.argv[1]).getroot()\n"
        "print(r.tag, r.get('data_dim'), r.get('class_dim'), r.find('prior').get('value'),"
        " [(m.get('id'), m.get('mixt_dim'), [g.get('id') for g in m.findall('Gaussian')])"
        " for m in r.findall('GaussianMixture')])\n",
        {path}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(text, "ClassMixture 2 2 0.250000, 0.750000 [('0', '1', ['0']), ('1', '2', ['0', "
                    "'1'])]\n");
    ClassMixture back;
    ASSERT_EQ(back.read_class_mixture(path.c_str()), RESULT_SUCCESS);
    ASSERT_EQ(back.get_class_dim(), 2u);
    ASSERT_EQ(back.get_mixture_dim(1), 2u);
    EXPECT_NEAR(back.get_mean_i(1, 1, 1), 9.0, 1e-6);
    EXPECT_NEAR(back.get_mixt_weight_m(1, 1), 0.6, 1e-6);

    const char* bad[] = {
        R"(<ClassMixture data_dim="2" class_dim="2"><prior value="0.2, 0.3, 0.5"/></ClassMixture>)",
        R"(<ClassMixture data_dim="2" class_dim="0"><prior value=""/></ClassMixture>)",
        R"(<ClassMixture data_dim="4000000000" class_dim="1"><prior value="1"/><GaussianMixture id="0" data_dim="1" mixt_dim="1"><Gaussian id="0"><mu value="1"/></Gaussian></GaussianMixture></ClassMixture>)",
    };
    for (const char* xml : bad) {
        SCOPED_TRACE(xml);
        const std::string bad_path = dir.file("bad.xml");
        stats_test::write_bytes(bad_path, xml);
        ClassMixture target = two_classes();
        EXPECT_EQ(target.read_class_mixture(bad_path.c_str()), RESULT_FAILURE);
        EXPECT_EQ(target.get_class_dim(), 2u);
        EXPECT_EQ(target.get_mixture_dim(1), 2u);
    }
}

TEST(ClassMixtureCache, BitsEqualTheDirectDecisionAtEveryPoint) {
    ClassMixture model = two_classes();
    const double threshold = -6.0;
    ClassMixtureCache cache(model, -2, -1, 12, 11, threshold);
    ASSERT_TRUE(cache.is_filled());
    Vector<double> values;
    int set = 0;
    for (int y = -1; y < 11; ++y) {
        for (int x = -2; x < 12; ++x) {
            const double p[2] = {double(x), double(y)};
            model.log_likelihood_nonormal(p, 2, &values);
            for (int c = 0; c < 2; ++c) {
                EXPECT_EQ(cache.log_likelihood(x, y, c), values.data[c] > threshold);
                set += values.data[c] > threshold;
            }
            EXPECT_FALSE(cache.log_likelihood(x, y, 32));
            EXPECT_FALSE(cache.log_likelihood(x, y, -1));
        }
    }
    EXPECT_GT(set, 0);

    // More than 32 classes, or points the model cannot take: no table.
    ClassMixture many(33, 1, 2);
    EXPECT_FALSE(cache.set_cache(many, 0, 0, 4, 3, 0.0));
    EXPECT_EQ(cache.get_width(), 0);
    ClassMixture three_d(2, 1, 3);
    EXPECT_FALSE(cache.set_cache(three_d, 0, 0, 4, 3, 0.0));
    EXPECT_FALSE(cache.is_filled());

    // A threshold above every value leaves every word 0.
    ClassMixtureCache none(model, 0, 0, 4, 3, 1e9);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(none.get_element(x, y), 0u);
        }
    }
}

TEST(ClassMixtureCache, FileMatchesPythonStructAndRefusesLyingFiles) {
    TempDir dir("cache");
    ClassMixture model = two_classes();
    ClassMixtureCache cache(model, 1, 2, 5, 5, -8.0);
    const std::string ours = dir.file("ours.cache");
    ASSERT_EQ(cache.write_class_mixture_cache(ours.c_str()), 0u);
    std::string words;
    for (int y = 2; y < 5; ++y) {
        for (int x = 1; x < 5; ++x) {
            words += std::to_string(cache.get_element(x, y)) + ",";
        }
    }
    const std::string theirs = dir.file("theirs.cache");
    bool ok = false;
    stats_test::run_python("import struct, sys\nopen(sys.argv[1], 'wb').write(struct.pack('<5id',"
                           " 1, 2, 5, 5, 2, -8.0) + struct.pack('<12I', " +
                               words + "))\n",
                           {theirs}, &ok);
    ASSERT_TRUE(ok);
    const std::string bytes = stats_test::read_bytes(ours);
    EXPECT_EQ(bytes.size(), 76u);
    EXPECT_EQ(bytes, stats_test::read_bytes(theirs));
    ClassMixtureCache back;
    ASSERT_EQ(back.read_class_mixture_cache(theirs.c_str()), 0u);
    EXPECT_EQ(back.get_minx(), 1);
    EXPECT_EQ(back.get_maxy(), 5);
    EXPECT_EQ(back.get_class_dim(), 2);
    EXPECT_EQ(back.get_threshold(), -8.0);
    for (int y = 2; y < 5; ++y) {
        for (int x = 1; x < 5; ++x) {
            EXPECT_EQ(back.get_element(x, y), cache.get_element(x, y));
        }
    }

    auto header = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t classes) {
        std::string b = bytes;
        const int32_t fields[5] = {x0, y0, x1, y1, classes};
        std::memcpy(&b[0], fields, sizeof fields);
        return b;
    };
    const std::pair<const char*, std::string> cases[] = {
        {"short header", bytes.substr(0, 20)},
        {"truncated words", bytes.substr(0, 75)},
        {"over-long", bytes + "xxxx"},
        {"reversed extent", header(5, 2, 1, 5, 2)},
        {"claims a huge table", header(-2000000000, -2000000000, 2000000000, 2000000000, 2)},
        {"33 classes", header(1, 2, 5, 5, 33)},
        {"negative classes", header(1, 2, 5, 5, -1)},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        const std::string path = dir.file("bad.cache");
        stats_test::write_bytes(path, content);
        ClassMixtureCache target(model, 0, 0, 2, 2, 0.5);
        const unsigned long word = target.get_element(1, 1);
        EXPECT_EQ(target.read_class_mixture_cache(path.c_str()), 1u);
        EXPECT_EQ(target.get_maxx(), 2);
        EXPECT_EQ(target.get_threshold(), 0.5);
        EXPECT_EQ(target.get_element(1, 1), word);
    }
    EXPECT_EQ(back.read_class_mixture_cache(dir.file("absent").c_str()), 1u);
    EXPECT_EQ(cache.write_class_mixture_cache(dir.file("no/dir/x").c_str()), 1u);
}

} // namespace
