#include "crvmath/gaussian_mixture.h"

#include "log_domain.h"
#include "model_files.h"

#include <crvbase/configuration.h>
#include <crvbase/result_code.h>
#include <crvmath/numeric.h>
#include <crvmath/parse_utils.h>

#include <cmath>
#include <cstring>

namespace Vudaviz {

VIZI_LOG_DEFINE(GaussianMixture, "Vudaviz.Core.Math.GaussianMixture")

GaussianMixture::GaussianMixture() {
    init(1, 1);
}

GaussianMixture::GaussianMixture(unsigned int M, unsigned int D) {
    init(M, D);
}

GaussianMixture::GaussianMixture(const GaussianMixture& other) {
    init(other.mixt_dim, other.data_dim);
    mixt_weights = other.mixt_weights;
    log_mixt_weights = other.log_mixt_weights;
    components = other.components;
}

GaussianMixture& GaussianMixture::operator=(const GaussianMixture& other) {
    if (this == &other) {
        return *this;
    }
    init(other.mixt_dim, other.data_dim);
    mixt_weights = other.mixt_weights;
    log_mixt_weights = other.log_mixt_weights;
    components = other.components;
    return *this;
}

void GaussianMixture::init(unsigned int M, unsigned int D) {
    mixt_dim = M;
    data_dim = D;
    mixt_weights.resize(M, 1.0 / M);
    log_mixt_weights.resize(M, floored_log(1.0 / M));
    components.clear();
    components.resize(M);
    for (Gaussian& g : components) {
        g.set_dim(D);
    }
}

GaussianMixture& GaussianMixture::set_mixt_dim(unsigned int M) {
    init(M, 1);
    return *this;
}

GaussianMixture& GaussianMixture::set_dim(unsigned int D) {
    data_dim = D;
    for (Gaussian& g : components) {
        g.set_dim(D);
    }
    return *this;
}

void GaussianMixture::set_training_parameters(double epsilon, double threshold, int level) {
    split_epsilon = epsilon;
    distortion_threshold = threshold;
    verbosity = level;
}

GaussianMixture& GaussianMixture::set_mixt_weight(unsigned int m, double w) {
    mixt_weights.data[m] = w;
    log_mixt_weights.data[m] = floored_log(w);
    return *this;
}

GaussianMixture& GaussianMixture::set_mixt_weight(const double* w, unsigned int) {
    for (unsigned m = 0; m < mixt_dim; ++m) {
        set_mixt_weight(m, w[m]);
    }
    check_mixt_weight();
    return *this;
}

GaussianMixture& GaussianMixture::set_mixt_weight(const Vector<double>& w) {
    mixt_weights = w;
    log_mixt_weights.resize(mixt_dim, 0.0);
    for (unsigned m = 0; m < mixt_dim && m < w.size; ++m) {
        log_mixt_weights.data[m] = floored_log(w.data[m]);
    }
    check_mixt_weight();
    return *this;
}

void GaussianMixture::check_mixt_weight() {
    double sum = 0.0;
    for (unsigned m = 0; m < mixt_dim; ++m) {
        sum += mixt_weights.data[m];
    }
    // Weights that sum to 0 cannot be brought to 1; dividing would make every weight NaN.
    if (double_equal(sum, 1.0) || sum == 0.0) {
        return;
    }
    const double scale = 1.0 / sum;
    for (unsigned m = 0; m < mixt_dim; ++m) {
        set_mixt_weight(m, mixt_weights.data[m] * scale);
    }
}

GaussianMixture& GaussianMixture::set_mean(unsigned int m, const double* mean, unsigned int n) {
    components[m].set_mean(mean, n);
    return *this;
}

GaussianMixture& GaussianMixture::set_mean(unsigned int m, const Vector<double>& mean) {
    components[m].set_mean(mean);
    return *this;
}

GaussianMixture& GaussianMixture::set_sigma(unsigned int m, const double* s, unsigned int n,
                                            bool diagonal) {
    components[m].set_sigma(s, n, diagonal);
    return *this;
}

GaussianMixture& GaussianMixture::set_sigma(unsigned int m, const Matrix<double>& s,
                                            bool diagonal) {
    components[m].set_sigma(s, diagonal);
    return *this;
}

GaussianMixture& GaussianMixture::set_gaussian(unsigned int m, const Gaussian& g) {
    components[m] = g;
    return *this;
}

double GaussianMixture::log_likelihood(const double* x, unsigned int n) {
    check_mixt_weight();
    if (mixt_dim == 1) {
        return components[0].log_likelihood(x, n);
    }
    unsigned m = 0;
    while (m < mixt_dim && double_equal(mixt_weights.data[m], 0.0)) {
        ++m;
    }
    if (m == mixt_dim) {
        return kLogFloor;
    }
    double sum = components[m].log_likelihood(x, n) + log_mixt_weights.data[m];
    for (++m; m < mixt_dim; ++m) {
        if (!double_equal(mixt_weights.data[m], 0.0)) {
            sum = log_add(sum, components[m].log_likelihood(x, n) + log_mixt_weights.data[m]);
        }
    }
    return sum;
}

double GaussianMixture::log_likelihood(const Vector<double>& x) {
    if (x.size != data_dim) {
        // A size mismatch must not pass for a likely value.
        VIZI_LOG(GaussianMixture)
            .warn("Data vector size (%u) differs from the dimensionality (%u)", x.size, data_dim);
        return kLogFloor;
    }
    return log_likelihood(x.data, x.size);
}

unsigned long GaussianMixture::log_likelihood(const Matrix<double>& X, Vector<double>* out) {
    if (out == nullptr || X.cols != data_dim) {
        return RESULT_INVALID_ARGUMENT;
    }
    out->resize(X.rows, 0.0);
    for (uint32_t r = 0; r < X.rows; ++r) {
        out->data[r] = log_likelihood(X.data[r], data_dim);
    }
    return RESULT_SUCCESS;
}

namespace {
template <class Equal>
bool same_mixture(const GaussianMixture& a, const GaussianMixture& b, Equal equal) {
    const unsigned D = a.get_data_dim();
    if (D != b.get_data_dim() || a.get_mixture_dim() != b.get_mixture_dim()) {
        return false;
    }
    for (unsigned m = 0; m < a.get_mixture_dim(); ++m) {
        if (!equal(a.get_mixt_weight(m), b.get_mixt_weight(m))) {
            return false;
        }
        for (unsigned i = 0; i < D; ++i) {
            if (!equal(a.get_mean_i(m, i), b.get_mean_i(m, i))) {
                return false;
            }
            for (unsigned j = 0; j < D; ++j) {
                if (!equal(a.get_sigma_ij(m, i, j), b.get_sigma_ij(m, i, j))) {
                    return false;
                }
            }
        }
    }
    return true;
}
} // namespace

bool GaussianMixture::operator==(const GaussianMixture& other) const {
    return same_mixture(*this, other, [](double a, double b) { return double_equal(a, b); });
}

bool GaussianMixture::compare(const GaussianMixture& other, double tolerance) const {
    return same_mixture(*this, other,
                        [tolerance](double a, double b) { return std::fabs(a - b) < tolerance; });
}

unsigned long GaussianMixture::write_gaussian_mixture(Configuration cfg, const void* key) {
    unsigned long result = cfg.set_value(key, nullptr, "data_dim", (unsigned long)data_dim, true);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(GaussianMixture).warn("Failed setting data dimensionality");
        return result;
    }
    result = cfg.set_value(key, nullptr, "mixt_dim", (unsigned long)mixt_dim, true);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(GaussianMixture).warn("Failed setting mixture dimensionality");
        return result;
    }
    const void* weights = cfg.create_sub_key(key, "mixture_weights", true);
    if (weights == nullptr) {
        VIZI_LOG(GaussianMixture).warn("Failed creating key for the mixture coeffs");
        return RESULT_FAILURE;
    }
    std::string text;
    result = ParseUtils::vector_double_to_string(mixt_weights, &text);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(GaussianMixture).warn("Failed converting the mixture coeffs to a string");
        return result;
    }
    result = cfg.set_value(weights, nullptr, "value", text.c_str(), true);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(GaussianMixture).warn("Failed saving the mixture coeffs");
        return result;
    }
    for (unsigned m = 0; m < mixt_dim; ++m) {
        result = components[m].write_gaussian(cfg, key, m);
        if (result != RESULT_SUCCESS) {
            VIZI_LOG(GaussianMixture).warn("Failed saving gaussian %d", m);
            return result;
        }
    }
    return RESULT_SUCCESS;
}

unsigned long GaussianMixture::write_gaussian_mixture(const char* path) {
    return write_model_file(path, "GaussianMixture", VIZI_LOG(GaussianMixture),
                            [this](Configuration& config, const void* key) {
                                return write_gaussian_mixture(config, key);
                            });
}

unsigned long GaussianMixture::write_gaussian_mixture(Configuration cfg, const void* parent,
                                                      unsigned int index) {
    return write_indexed_model(cfg, parent, "GaussianMixture", index, VIZI_LOG(GaussianMixture),
                               "Failed setting the gaussian mixture index",
                               [this](Configuration& config, const void* key) {
                                   return write_gaussian_mixture(config, key);
                               });
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): exported signature, kept by value
unsigned long GaussianMixture::read_gaussian_mixture(Configuration cfg, const void* key) {
    std::string text;
    unsigned long result = cfg.get_value(key, "mixture_weights", "value", &text);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(GaussianMixture).warn("Failed reading mixture weights");
        return result;
    }
    result = ParseUtils::parse_vector_double(text.c_str(), &mixt_weights);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(GaussianMixture).warn("Failed parsing mixture weights");
        return result;
    }
    if (mixt_weights.size != mixt_dim) {
        VIZI_LOG(GaussianMixture)
            .warn("Mismatch between the mixture weights size (%d) and the mixture "
                  "dimensionality(%d)",
                  mixt_weights.size, mixt_dim);
        return RESULT_FAILURE;
    }
    for (unsigned m = 0; m < mixt_dim; ++m) {
        log_mixt_weights.data[m] = floored_log(mixt_weights.data[m]);
    }
    for (unsigned m = 0; m < mixt_dim; ++m) {
        result = components[m].read_gaussian(cfg, key, m);
        if (result != RESULT_SUCCESS) {
            VIZI_LOG(GaussianMixture).warn("Failed reading gaussian %d", m);
            return result;
        }
    }
    return RESULT_SUCCESS;
}

namespace {
// A file's dimensions must agree with the lists it holds (weights, and the mean of component 0)
// before a mixture of that size is made.
bool check_mixture_shape(Configuration& cfg, const void* key, long M, long D,
                         std::atomic<LoggingCategory*>& log, const char* category) {
    unsigned weights = 0;
    if (M < 1 || !count_listed_values(cfg, key, "mixture_weights", &weights) ||
        (unsigned long)M != weights) {
        vizi_log_category(log, category)
            .warn("Mismatch between the mixture weights size (%d) and the mixture "
                  "dimensionality(%d)",
                  (int)weights, (int)M);
        return false;
    }
    unsigned means = 0;
    const void* first = find_indexed_child(cfg, key, "Gaussian", 0);
    if (D < 1 || first == nullptr || !count_listed_values(cfg, first, "mu", &means) ||
        (unsigned long)D != means || !model_size_fits(1, (uint64_t)M, (uint64_t)D)) {
        vizi_log_category(log, category)
            .warn("Mismatch between the mean size (%d) and the data dimensionality(%d)", (int)means,
                  (int)D);
        return false;
    }
    return true;
}
} // namespace

unsigned long GaussianMixture::read_gaussian_mixture(const char* path) {
    ModelFile file;
    unsigned long result =
        open_model_file(&file, path, "GaussianMixture", VIZI_LOG(GaussianMixture));
    if (result != RESULT_SUCCESS) {
        return result;
    }
    Configuration& cfg = file.cfg;
    const void* key = file.key;
    long D = 0;
    long M = 0;
    result = read_decimal(cfg, key, "data_dim", &D);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(GaussianMixture).warn("Failed reading data dimensionality");
        return result;
    }
    result = read_decimal(cfg, key, "mixt_dim", &M);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(GaussianMixture).warn("Failed reading mixture dimensionality");
        return result;
    }
    if (!check_mixture_shape(cfg, key, M, D, GaussianMixture__vizi_log,
                             GaussianMixture__vizi_log_category_name)) {
        return RESULT_FAILURE;
    }
    init((unsigned)M, (unsigned)D);
    result = read_gaussian_mixture(cfg, key);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(GaussianMixture).warn("Failed reading gaussian parameters from '%s'", path);
    }
    return result;
}

unsigned long GaussianMixture::read_gaussian_mixture(Configuration cfg, const void* parent,
                                                     unsigned int index) {
    const void* key =
        find_indexed_model(cfg, parent, "GaussianMixture", index, VIZI_LOG(GaussianMixture));
    if (key == nullptr) {
        return RESULT_FAILURE;
    }
    long D = 0;
    long M = 0;
    unsigned long result = read_decimal(cfg, key, "data_dim", &D);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(GaussianMixture).warn("Failed reading data dimensionality");
        return result;
    }
    if (D != (long)data_dim) {
        VIZI_LOG(GaussianMixture)
            .warn("Mismatch in data dimensionality original:%d read:%d", data_dim, (int)D);
        return RESULT_FAILURE;
    }
    result = read_decimal(cfg, key, "mixt_dim", &M);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(GaussianMixture).warn("Failed reading mixture dimensionality");
        return result;
    }
    if (!check_mixture_shape(cfg, key, M, D, GaussianMixture__vizi_log,
                             GaussianMixture__vizi_log_category_name)) {
        return RESULT_FAILURE;
    }
    init((unsigned)M, data_dim);
    result = read_gaussian_mixture(cfg, key);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(GaussianMixture).warn("Failed reading gaussian mixture parameters");
    }
    return result;
}

namespace {
void put_u32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out->push_back(char((v >> (8 * i)) & 0xFF));
    }
}

void put_double(std::string* out, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        out->push_back(char((bits >> (8 * i)) & 0xFF));
    }
}

uint32_t get_u32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

double get_double(const unsigned char* p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = bits << 8 | p[i];
    }
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
} // namespace

unsigned long GaussianMixture::bin_write_gaussian_mixture(const char* path) {
    std::string bytes;
    put_u32(&bytes, mixt_dim);
    put_u32(&bytes, data_dim);
    for (unsigned m = 0; m < mixt_dim; ++m) {
        put_double(&bytes, mixt_weights.data[m]);
        for (unsigned i = 0; i < data_dim; ++i) {
            put_double(&bytes, components[m].get_mean_i(i));
        }
        for (unsigned i = 0; i < data_dim; ++i) {
            put_double(&bytes, components[m].get_sigma_ij(i, i));
        }
    }
    if (path == nullptr || !write_whole_file(path, bytes)) {
        VIZI_LOG(GaussianMixture)
            .warn(" Cannot create an output file to save GMM: %s", path ? path : "(null)");
        return RESULT_IO_ERROR;
    }
    return RESULT_SUCCESS;
}

unsigned long GaussianMixture::bin_read_gaussian_mixture(const char* path) {
    std::string bytes;
    bool opened = false;
    const uint64_t limit = 8 + 8 * (kMaxModelDoubles + 1);
    const bool read = path != nullptr && read_whole_file(path, limit, &bytes, &opened);
    if (!opened) {
        VIZI_LOG(GaussianMixture)
            .warn(" Cannot open the input binary GMM file: %s", path ? path : "(null)");
        return RESULT_IO_ERROR;
    }
    // Nothing is changed unless the file holds exactly the mixture its header states.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const uint64_t M = bytes.size() >= 8 ? get_u32(p) : 0;
    const uint64_t D = bytes.size() >= 8 ? get_u32(p + 4) : 0;
    if (!read || !model_size_fits(1, M, D) || bytes.size() != 8 + M * 8 * (1 + 2 * D)) {
        VIZI_LOG(GaussianMixture)
            .warn("The binary GMM file %s does not hold the mixture its header states", path);
        return RESULT_IO_ERROR;
    }
    init(unsigned(M), unsigned(D));
    p += 8;
    std::vector<double> values(D);
    for (unsigned m = 0; m < M; ++m) {
        set_mixt_weight(m, get_double(p));
        p += 8;
        for (unsigned i = 0; i < D; ++i, p += 8) {
            values[i] = get_double(p);
        }
        components[m].set_mean(values.data(), unsigned(D));
        for (unsigned i = 0; i < D; ++i, p += 8) {
            values[i] = get_double(p);
        }
        components[m].set_sigma(values.data(), unsigned(D), true);
    }
    return RESULT_SUCCESS;
}

void GaussianMixture::take_trained(const std::vector<double>& weights, const Matrix<double>& means,
                                   const Matrix<double>& variances) {
    for (unsigned m = 0; m < mixt_dim; ++m) {
        set_mixt_weight(m, weights[m]);
        components[m].set_mean(means.data[m], data_dim);
        components[m].set_sigma(variances.data[m], data_dim, true);
    }
}

} // namespace Vudaviz
