#include "crvmath/gaussian.h"

#include "log_domain.h"
#include "model_files.h"
#include "small_matrix.h"

#include <crvbase/array.h>
#include <crvbase/configuration.h>
#include <crvbase/result_code.h>
#include <crvmath/numeric.h>
#include <crvmath/parse_utils.h>
#include <crvmath/random.h>

#include <cmath>
#include <cstdlib>

namespace Vudaviz {

VIZI_LOG_DEFINE(Gaussian, "Vudaviz.Core.Math.Gaussian")

namespace {
constexpr double kTwoPi = 6.283185307179586;
} // namespace

Gaussian::Gaussian() {
    init(1);
}

Gaussian::Gaussian(unsigned int d) {
    init(d);
}

Gaussian::Gaussian(const Gaussian& other) {
    init(other.dim);
    mean = other.mean;
    sigma = other.sigma;
    diagonal = other.diagonal;
    compute_determinant();
    compute_inverse_covariance();
}

Gaussian& Gaussian::operator=(const Gaussian& other) {
    if (this == &other) {
        return *this;
    }
    init(other.dim);
    mean = other.mean;
    sigma = other.sigma;
    diagonal = other.diagonal;
    compute_determinant();
    compute_inverse_covariance();
    return *this;
}

void Gaussian::init(unsigned int d) {
    dim = d;
    mean.resize(d, 0.0);
    sigma.resize(d, d, 0.0);
    for (unsigned i = 0; i < d; ++i) {
        sigma.data[i][i] = 1.0;
    }
    inv_sigma = sigma;
    log_norm = std::log(kTwoPi) * d * -0.5;
    det_sigma = 1.0;
    log_det_term = 0.0;
    diagonal = false;
}

Gaussian& Gaussian::set_dim(unsigned int d) {
    init(d);
    return *this;
}

Gaussian& Gaussian::set_mean(const double* m, unsigned int n) {
    if (n < dim) {
        VIZI_LOG(Gaussian).warn("Mean vector size (%d) smaller than current dimensionality (%d)", n,
                                dim);
    }
    for (unsigned i = 0; i < dim; ++i) {
        mean.data[i] = i < n ? m[i] : 0.0;
    }
    return *this;
}

Gaussian& Gaussian::set_mean(const Vector<double>& m) {
    return set_mean(m.data, m.size);
}

Gaussian& Gaussian::set_sigma(const double* s, unsigned int n, bool diag) {
    if (n != dim) {
        VIZI_LOG(Gaussian).warn("Wrong covariance matrix size (%dx%d). It should be (%dx%d)", n, n,
                                dim, dim);
        return *this;
    }
    diagonal = diag;
    if (diag) {
        sigma.resize(dim, dim, 0.0);
        for (unsigned i = 0; i < dim; ++i) {
            sigma.data[i][i] = s[i];
        }
    } else if (sigma.data == nullptr || s != sigma.data[0]) {
        sigma.resize(dim, dim);
        std::copy(s, s + size_t(dim) * dim, sigma.data[0]);
    }
    compute_determinant();
    compute_inverse_covariance();
    return *this;
}

Gaussian& Gaussian::set_sigma(const Matrix<double>& s, bool diag) {
    if (s.rows != dim) {
        VIZI_LOG(Gaussian).warn("Wrong covariance matrix size (%dx%d). It should be (%dx%d)",
                                s.rows, s.rows, dim, dim);
        return *this;
    }
    diagonal = diag;
    sigma = s;
    compute_determinant();
    compute_inverse_covariance();
    return *this;
}

void Gaussian::compute_determinant() {
    if (diagonal) {
        double det = 1.0;
        double sum = 0.0;
        for (unsigned i = 0; i < dim; ++i) {
            det *= sigma.data[i][i];
            sum += floored_log(sigma.data[i][i]);
        }
        det_sigma = det;
        log_det_term = -0.5 * sum;
    } else {
        det_sigma = small_matrix_determinant(sigma);
        log_det_term = -0.5 * floored_log(det_sigma);
    }
}

bool Gaussian::check_covariance() {
    if (!diagonal) {
        return !double_equal(det_sigma, 0.0);
    }
    for (unsigned i = 0; i < dim; ++i) {
        if (double_equal(sigma.data[i][i], 0.0)) {
            return false;
        }
    }
    return true;
}

void Gaussian::compute_inverse_covariance() {
    inv_sigma.resize(dim, dim, 0.0);
    for (unsigned i = 0; i < dim; ++i) {
        inv_sigma.data[i][i] = 1.0;
    }
    if (!check_covariance()) {
        return;
    }
    if (diagonal) {
        for (unsigned i = 0; i < dim; ++i) {
            inv_sigma.data[i][i] = 1.0 / sigma.data[i][i];
        }
    } else {
        small_matrix_inverse(sigma, &inv_sigma);
    }
}

void Gaussian::compute_internals() {
    compute_determinant();
    compute_inverse_covariance();
}

double Gaussian::log_likelihood(const double* x, unsigned int) const {
    const double* mu = mean.data;
    double q = 0.0;
    if (diagonal || dim == 1) {
        for (unsigned i = 0; i < dim; ++i) {
            const double d = x[i] - mu[i];
            q += d * d * inv_sigma.data[i][i];
        }
    } else if (dim == 2) {
        const double d0 = x[0] - mu[0];
        const double d1 = x[1] - mu[1];
        double* const* inv = inv_sigma.data;
        q = d1 * d1 * inv[1][1] + d0 * d0 * inv[0][0] + 2.0 * inv[0][1] * d0 * d1;
    } else {
        Vector<double> d(dim);
        for (unsigned i = 0; i < dim; ++i) {
            d.data[i] = x[i] - mu[i];
        }
        const Vector<double> product = inv_sigma * d;
        for (unsigned i = 0; i < dim; ++i) {
            q += d.data[i] * product.data[i];
        }
    }
    return (log_det_term + log_norm) - q * 0.5;
}

double Gaussian::log_likelihood(const Vector<double>& x) const {
    if (x.size != dim) {
        // A size mismatch must not pass for a likely value.
        VIZI_LOG(Gaussian).warn("Data vector size (%u) differs from the dimensionality (%u)",
                                x.size, dim);
        return kLogFloor;
    }
    return log_likelihood(x.data, x.size);
}

unsigned long Gaussian::log_likelihood(const Matrix<double>& X, Vector<double>* out) const {
    if (out == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    out->resize(X.rows, 0.0);
    for (uint32_t r = 0; r < X.rows; ++r) {
        out->data[r] = log_likelihood(X.data[r], dim);
    }
    return RESULT_SUCCESS;
}

double Gaussian::gauss() {
    return random_gaussian();
}

unsigned long Gaussian::write_gaussian(Configuration cfg, const void* key) {
    unsigned long result = cfg.set_value(key, nullptr, "data_dim", (unsigned long)dim, true);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Gaussian).warn("Failed setting data dimensionality");
        return result;
    }
    result = cfg.set_value(key, nullptr, "is_diagonal", diagonal ? "yes" : "no", true);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Gaussian).warn("Failed setting if the covariance is diagonal");
        return result;
    }
    const void* mu = cfg.create_sub_key(key, "mu", true);
    if (mu == nullptr) {
        VIZI_LOG(Gaussian).warn("Failed creating key for the mean");
        return RESULT_FAILURE;
    }
    std::string text;
    result = ParseUtils::vector_double_to_string(mean, &text);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Gaussian).warn("Failed converting the mean to a string");
        return result;
    }
    result = cfg.set_value(mu, nullptr, "value", text.c_str(), true);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Gaussian).warn("Failed saving the mean");
        return result;
    }
    const void* cov = cfg.create_sub_key(key, "sigma", true);
    if (cov == nullptr) {
        VIZI_LOG(Gaussian).warn("Failed creating key for the covariance");
        return RESULT_FAILURE;
    }
    if (diagonal) {
        Vector<double> variances(dim);
        for (unsigned i = 0; i < dim; ++i) {
            variances.data[i] = sigma.data[i][i];
        }
        result = ParseUtils::vector_double_to_string(variances, &text);
    } else {
        result = ParseUtils::matrix_double_to_string(sigma, &text);
    }
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Gaussian).warn("Failed converting the covariance to a string");
        return result;
    }
    result = cfg.set_value(cov, nullptr, "value", text.c_str(), true);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Gaussian).warn("Failed saving the covariance");
        return result;
    }
    return RESULT_SUCCESS;
}

unsigned long Gaussian::write_gaussian(const char* path) {
    return write_model_file(
        path, "Gaussian", VIZI_LOG(Gaussian),
        [this](Configuration& config, const void* key) { return write_gaussian(config, key); });
}

unsigned long Gaussian::write_gaussian(Configuration cfg, const void* parent, unsigned int index) {
    return write_indexed_model(
        cfg, parent, "Gaussian", index, VIZI_LOG(Gaussian), "Failed setting the gaussian index",
        [this](Configuration& config, const void* key) { return write_gaussian(config, key); });
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): exported signature, kept by value
unsigned long Gaussian::read_gaussian(Configuration cfg, const void* key) {
    std::string text;
    unsigned long result = cfg.get_value(key, nullptr, "is_diagonal", &text);
    if (result == RESULT_SUCCESS) {
        if (text == "yes") {
            diagonal = true;
        }
    } else if (result != RESULT_NOT_FOUND) {
        VIZI_LOG(Gaussian).warn("Failed reading if the covariance is diagonal");
        return result;
    }
    result = cfg.get_value(key, "mu", "value", &text);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Gaussian).warn("Failed reading the mean");
        return result;
    }
    result = ParseUtils::parse_vector_double(text.c_str(), &mean);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Gaussian).warn("Failed parsing the mean");
        return result;
    }
    if (mean.size != dim) {
        VIZI_LOG(Gaussian).warn(
            "Mismatch between the mean size (%d) and the data dimensionality(%d)", mean.size, dim);
        return RESULT_FAILURE;
    }
    result = cfg.get_value(key, "sigma", "value", &text);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Gaussian).warn("Failed reading the covariance");
        return result;
    }
    DoubleArray values;
    result = ParseUtils::parse_double_array(text.c_str(), &values);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Gaussian).warn("Failed parsing the covariance");
        return result;
    }
    const size_t wanted = diagonal ? dim : size_t(dim) * dim;
    if (values.size() != wanted) {
        VIZI_LOG(Gaussian).warn(
            "Mismatch between the covariance size (%d) and the data dimensionality(%d)",
            values.size(), dim);
        return RESULT_FAILURE;
    }
    sigma.resize(dim, dim, 0.0);
    if (diagonal) {
        for (unsigned i = 0; i < dim; ++i) {
            sigma.data[i][i] = values[i];
        }
    } else {
        std::copy(static_cast<const double*>(values.data()),
                  static_cast<const double*>(values.data()) + wanted, sigma.data[0]);
    }
    compute_internals();
    return RESULT_SUCCESS;
}

unsigned long Gaussian::read_gaussian(const char* path) {
    ModelFile file;
    unsigned long result = open_model_file(&file, path, "Gaussian", VIZI_LOG(Gaussian));
    if (result != RESULT_SUCCESS) {
        return result;
    }
    Configuration& cfg = file.cfg;
    const void* key = file.key;
    long d = 0;
    result = read_decimal(cfg, key, "data_dim", &d);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Gaussian).warn("Failed reading data dimensionality");
        return result;
    }
    // The file is untrusted: its dimension must agree with the mean it holds before a model
    // of that size is made.
    unsigned listed = 0;
    if (!count_listed_values(cfg, key, "mu", &listed)) {
        VIZI_LOG(Gaussian).warn("Failed reading the mean");
        return RESULT_FAILURE;
    }
    if (d < 1 || (unsigned long)d != listed || !model_size_fits(1, 1, (uint64_t)d)) {
        VIZI_LOG(Gaussian).warn(
            "Mismatch between the mean size (%d) and the data dimensionality(%d)", listed, (int)d);
        return RESULT_FAILURE;
    }
    init((unsigned)d);
    result = read_gaussian(cfg, key);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Gaussian).warn("Failed reading gaussian parameters from '%s'", path);
    }
    return result;
}

unsigned long Gaussian::read_gaussian(Configuration cfg, const void* parent, unsigned int index) {
    const void* key = find_indexed_model(cfg, parent, "Gaussian", index, VIZI_LOG(Gaussian));
    if (key == nullptr) {
        return RESULT_FAILURE;
    }
    long d = 0;
    unsigned long result = read_decimal(cfg, key, "data_dim", &d);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Gaussian).warn("Failed reading data dimensionality");
        return result;
    }
    if (d != (long)dim) {
        VIZI_LOG(Gaussian).warn("Mismatch in data dimensionality original:%d read:%d", dim, (int)d);
        return RESULT_FAILURE;
    }
    init(dim);
    result = read_gaussian(cfg, key);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Gaussian).warn("Failed reading gaussian parameters");
    }
    return result;
}

} // namespace Vudaviz
