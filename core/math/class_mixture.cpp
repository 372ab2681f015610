#include "crvmath/class_mixture.h"

#include "log_domain.h"
#include "model_files.h"

#include <crvbase/configuration.h>
#include <crvbase/result_code.h>
#include <crvmath/numeric.h>
#include <crvmath/parse_utils.h>

namespace Vudaviz {

VIZI_LOG_DEFINE(ClassMixture, "Vudaviz.Core.Math.ClassMixture")

ClassMixture::ClassMixture() {
    init(1, 1, 1);
}

ClassMixture::ClassMixture(unsigned int C, unsigned int M, unsigned int D) {
    init(C, M, D);
}

ClassMixture::ClassMixture(const ClassMixture& other)
    : class_dim(other.class_dim), data_dim(other.data_dim), prior(other.prior),
      log_prior(other.log_prior), mixtures(other.mixtures) {}

ClassMixture& ClassMixture::operator=(const ClassMixture& other) {
    if (this != &other) {
        class_dim = other.class_dim;
        data_dim = other.data_dim;
        prior = other.prior;
        log_prior = other.log_prior;
        mixtures = other.mixtures;
    }
    return *this;
}

void ClassMixture::init(unsigned int C, unsigned int M, unsigned int D) {
    class_dim = C;
    data_dim = D;
    prior.resize(C, 1.0 / C);
    log_prior.resize(C, floored_log(1.0 / C));
    mixtures.clear();
    mixtures.resize(C);
    for (GaussianMixture& g : mixtures) {
        g.set_mixt_dim(M);
        g.set_dim(D);
    }
}

void ClassMixture::clear() {
    init(1, 1, 1);
}

ClassMixture& ClassMixture::set_class_dim(unsigned int C) {
    init(C, 1, 1);
    return *this;
}

ClassMixture& ClassMixture::set_dim(unsigned int D) {
    data_dim = D;
    for (GaussianMixture& g : mixtures) {
        g.set_dim(D);
    }
    return *this;
}

ClassMixture& ClassMixture::set_mixt_dim(unsigned int c, unsigned int M) {
    mixtures[c].set_mixt_dim(M);
    return *this;
}

ClassMixture& ClassMixture::set_prior(unsigned int c, double p) {
    prior.data[c] = p;
    log_prior.data[c] = floored_log(p);
    return *this;
}

ClassMixture& ClassMixture::set_prior(const double* p, unsigned int) {
    for (unsigned c = 0; c < class_dim; ++c) {
        set_prior(c, p[c]);
    }
    check_prior();
    return *this;
}

ClassMixture& ClassMixture::set_prior(const Vector<double>& p) {
    prior = p;
    log_prior.resize(class_dim, 0.0);
    for (unsigned c = 0; c < class_dim && c < p.size; ++c) {
        log_prior.data[c] = floored_log(p.data[c]);
    }
    check_prior();
    return *this;
}

void ClassMixture::check_prior() {
    double sum = 0.0;
    for (unsigned c = 0; c < class_dim; ++c) {
        sum += prior.data[c];
    }
    // Priors that sum to 0 cannot be brought to 1; dividing would make every prior NaN.
    if (double_equal(sum, 1.0) || sum == 0.0) {
        return;
    }
    const double scale = 1.0 / sum;
    for (unsigned c = 0; c < class_dim; ++c) {
        set_prior(c, prior.data[c] * scale);
    }
}

ClassMixture& ClassMixture::set_mean(unsigned int c, unsigned int m, const double* mean,
                                     unsigned int n) {
    mixtures[c].set_mean(m, mean, n);
    return *this;
}

ClassMixture& ClassMixture::set_mean(unsigned int c, unsigned int m, const Vector<double>& mean) {
    mixtures[c].set_mean(m, mean);
    return *this;
}

ClassMixture& ClassMixture::set_sigma(unsigned int c, unsigned int m, const double* s,
                                      unsigned int n, bool diagonal) {
    mixtures[c].set_sigma(m, s, n, diagonal);
    return *this;
}

ClassMixture& ClassMixture::set_sigma(unsigned int c, unsigned int m, const Matrix<double>& s,
                                      bool diagonal) {
    mixtures[c].set_sigma(m, s, diagonal);
    return *this;
}

ClassMixture& ClassMixture::set_gaussian(unsigned int c, unsigned int m, const Gaussian& g) {
    mixtures[c].set_gaussian(m, g);
    return *this;
}

ClassMixture& ClassMixture::set_gaussian_mixture(unsigned int c, const GaussianMixture& g) {
    mixtures[c] = g;
    return *this;
}

ClassMixture& ClassMixture::set_mixt_weight(unsigned int c, unsigned int m, double w) {
    mixtures[c].set_mixt_weight(m, w);
    return *this;
}

ClassMixture& ClassMixture::set_mixt_weight(unsigned int c, const double* w, unsigned int n) {
    mixtures[c].set_mixt_weight(w, n);
    return *this;
}

ClassMixture& ClassMixture::set_mixt_weight(unsigned int c, const Vector<double>& w) {
    mixtures[c].set_mixt_weight(w);
    return *this;
}

namespace {
double mixture_value(GaussianMixture& g, const double* x, unsigned int n) {
    return g.log_likelihood(x, n);
}
double mixture_value(GaussianMixture& g, const Vector<double>& x, unsigned int) {
    return g.log_likelihood(x);
}
} // namespace

template <class Point>
unsigned long ClassMixture::per_class(const Point& x, unsigned int n, Vector<double>* out) {
    check_prior();
    if (out->size != class_dim) {
        out->resize(class_dim, kLogFloor);
    }
    for (unsigned c = 0; c < class_dim; ++c) {
        out->data[c] = double_equal(prior.data[c], 0.0)
                           ? kLogFloor
                           : mixture_value(mixtures[c], x, n) + log_prior.data[c];
    }
    return RESULT_SUCCESS;
}

unsigned long ClassMixture::log_likelihood_nonormal(const double* x, unsigned int n,
                                                    Vector<double>* out) {
    return per_class(x, n, out);
}

unsigned long ClassMixture::log_likelihood_nonormal(const Vector<double>& x, Vector<double>* out) {
    return per_class(x, x.size, out);
}

unsigned long ClassMixture::normalize_lkhd(Vector<double>* values) {
    if (class_dim == 1) {
        return RESULT_SUCCESS;
    }
    double L = values->data[0];
    for (unsigned c = 1; c < class_dim; ++c) {
        L = log_add(L, values->data[c]);
    }
    for (unsigned c = 0; c < class_dim; ++c) {
        values->data[c] -= L;
    }
    return RESULT_SUCCESS;
}

unsigned long ClassMixture::log_likelihood(const double* x, unsigned int n, Vector<double>* out) {
    per_class(x, n, out);
    return normalize_lkhd(out);
}

unsigned long ClassMixture::log_likelihood(const Vector<double>& x, Vector<double>* out) {
    per_class(x, x.size, out);
    return normalize_lkhd(out);
}

unsigned long ClassMixture::log_likelihood(const Matrix<double>& X, Matrix<double>* out) {
    if (out == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    out->resize(X.rows, class_dim);
    Vector<double> row(class_dim, kLogFloor);
    for (uint32_t r = 0; r < X.rows; ++r) {
        const unsigned long result = log_likelihood(X.data[r], data_dim, &row);
        if (result != RESULT_SUCCESS) {
            return result;
        }
        for (unsigned c = 0; c < class_dim; ++c) {
            out->data[r][c] = row.data[c];
        }
    }
    return RESULT_SUCCESS;
}

unsigned long ClassMixture::write_class_mixture(Configuration cfg, const void* key) {
    unsigned long result = cfg.set_value(key, nullptr, "data_dim", (unsigned long)data_dim, true);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(ClassMixture).warn("Failed setting data dimensionality");
        return result;
    }
    result = cfg.set_value(key, nullptr, "class_dim", (unsigned long)class_dim, true);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(ClassMixture).warn("Failed setting class dimensionality");
        return result;
    }
    const void* prior_key = cfg.create_sub_key(key, "prior", true);
    if (prior_key == nullptr) {
        VIZI_LOG(ClassMixture).warn("Failed creating key for the prior");
        return RESULT_FAILURE;
    }
    std::string text;
    result = ParseUtils::vector_double_to_string(prior, &text);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(ClassMixture).warn("Failed converting the prior to a string");
        return result;
    }
    result = cfg.set_value(prior_key, nullptr, "value", text.c_str(), true);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(ClassMixture).warn("Failed saving the prior");
        return result;
    }
    for (unsigned c = 0; c < class_dim; ++c) {
        result = mixtures[c].write_gaussian_mixture(cfg, key, c);
        if (result != RESULT_SUCCESS) {
            VIZI_LOG(ClassMixture).warn("Failed saving gaussian mixture %d", c);
            return result;
        }
    }
    return RESULT_SUCCESS;
}

unsigned long ClassMixture::write_class_mixture(const char* path) {
    return write_model_file(path, "ClassMixture", VIZI_LOG(ClassMixture),
                            [this](Configuration& config, const void* key) {
                                return write_class_mixture(config, key);
                            });
}

unsigned long ClassMixture::read_class_mixture(const char* path) {
    ModelFile file;
    unsigned long result = open_model_file(&file, path, "ClassMixture", VIZI_LOG(ClassMixture));
    if (result != RESULT_SUCCESS) {
        return result;
    }
    Configuration& cfg = file.cfg;
    const void* key = file.key;
    long D = 0;
    long C = 0;
    result = read_decimal(cfg, key, "data_dim", &D);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(ClassMixture).warn("Failed reading data dimensionality");
        return result;
    }
    result = read_decimal(cfg, key, "class_dim", &C);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(ClassMixture).warn("Failed reading class dimensionality");
        return result;
    }
    // The file is untrusted: the class count must agree with its prior list and the dimension
    // with the first mean it holds before a model of that size is made.
    unsigned priors = 0;
    if (C < 1 || !count_listed_values(cfg, key, "prior", &priors) || (unsigned long)C != priors) {
        VIZI_LOG(ClassMixture)
            .warn("Mismatch between the prior size (%d) and the class dimensionality(%d)",
                  (int)priors, (int)C);
        return RESULT_FAILURE;
    }
    const void* first_mixture = find_indexed_child(cfg, key, "GaussianMixture", 0);
    const void* first =
        first_mixture ? find_indexed_child(cfg, first_mixture, "Gaussian", 0) : nullptr;
    unsigned means = 0;
    if (D < 1 || first == nullptr || !count_listed_values(cfg, first, "mu", &means) ||
        (unsigned long)D != means || !model_size_fits((uint64_t)C, 1, (uint64_t)D)) {
        VIZI_LOG(ClassMixture)
            .warn("Mismatch between the mean size (%d) and the data dimensionality(%d)", (int)means,
                  (int)D);
        return RESULT_FAILURE;
    }
    // All classes' components together must stay within the size a file may ask for.
    uint64_t components = 0;
    for (long c = 0; c < C; ++c) {
        const void* mixture = find_indexed_child(cfg, key, "GaussianMixture", unsigned(c));
        long M = 0;
        if (mixture != nullptr && read_decimal(cfg, mixture, "mixt_dim", &M) == RESULT_SUCCESS &&
            M > 0) {
            components += uint64_t(M);
        }
    }
    if (!model_size_fits(1, components > 0 ? components : 1, (uint64_t)D)) {
        VIZI_LOG(ClassMixture).warn("The class mixture in '%s' is too large to be read", path);
        return RESULT_FAILURE;
    }
    init((unsigned)C, 1, (unsigned)D);
    std::string text;
    result = cfg.get_value(key, "prior", "value", &text);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(ClassMixture).warn("Failed reading prior");
        return result;
    }
    result = ParseUtils::parse_vector_double(text.c_str(), &prior);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(ClassMixture).warn("Failed parsing prior");
        return result;
    }
    for (unsigned c = 0; c < class_dim; ++c) {
        log_prior.data[c] = floored_log(prior.data[c]);
    }
    for (unsigned c = 0; c < class_dim; ++c) {
        result = mixtures[c].read_gaussian_mixture(cfg, key, c);
        if (result != RESULT_SUCCESS) {
            VIZI_LOG(ClassMixture).warn("Failed reading gaussian mixture %d", c);
            return result;
        }
    }
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
