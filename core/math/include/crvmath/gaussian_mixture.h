#pragma once

#include "crvmath/gaussian.h"

#include <vector>

namespace Vudaviz {

// A weighted sum of Gaussians of one data dimension, evaluated in the log domain. Stored in XML
// as a "GaussianMixture" element (attributes "data_dim", "mixt_dim", child "mixture_weights",
// indexed "Gaussian" children) or in a binary file of weights, means and variances.
class CRVMATH_API GaussianMixture {
public:
    GaussianMixture();
    GaussianMixture(unsigned int mixt_dim, unsigned int data_dim);
    GaussianMixture(const GaussianMixture& other);
    GaussianMixture& operator=(const GaussianMixture& other);

    // Resets the whole mixture to M components of dimension 1.
    GaussianMixture& set_mixt_dim(unsigned int M);
    // Resets every component to dimension D; the weights stay.
    GaussianMixture& set_dim(unsigned int D);
    void set_training_parameters(double split_epsilon, double distortion_threshold, int verbosity);

    GaussianMixture& set_mixt_weight(unsigned int m, double w);
    GaussianMixture& set_mixt_weight(const double* w, unsigned int n);
    GaussianMixture& set_mixt_weight(const Vector<double>& w);

    GaussianMixture& set_mean(unsigned int m, const double* mean, unsigned int n);
    GaussianMixture& set_mean(unsigned int m, const Vector<double>& mean);
    GaussianMixture& set_sigma(unsigned int m, const double* s, unsigned int n, bool diagonal);
    GaussianMixture& set_sigma(unsigned int m, const Matrix<double>& s, bool diagonal);
    GaussianMixture& set_gaussian(unsigned int m, const Gaussian& g);

    unsigned int get_mixture_dim() const { return mixt_dim; }
    unsigned int get_data_dim() const { return data_dim; }
    double get_mixt_weight(unsigned int m) const { return mixt_weights.data[m]; }
    double get_mean_i(unsigned int m, unsigned int i) const { return components[m].get_mean_i(i); }
    double get_sigma_ij(unsigned int m, unsigned int i, unsigned int j) const {
        return components[m].get_sigma_ij(i, j);
    }
    const Gaussian& get_gaussian(unsigned int m) const { return components[m]; }

    // Log-likelihood of x. The weights are brought to sum 1 first (not when they sum to 0: then
    // every weight counts as 0 and the result is -1e10). A vector of another size than the data
    // dimension gives -1e10 with a warning.
    double log_likelihood(const Vector<double>& x);
    double log_likelihood(const double* x, unsigned int n);
    unsigned long log_likelihood(const Matrix<double>& X, Vector<double>* out);

    // Equal shapes and weights, means and covariances by double_equal (scaled by this side).
    bool operator==(const GaussianMixture& other) const;
    // The same walk with |a - b| < tolerance.
    bool compare(const GaussianMixture& other, double tolerance) const;

    unsigned long read_gaussian_mixture(const char* path);
    unsigned long write_gaussian_mixture(const char* path);
    unsigned long read_gaussian_mixture(Configuration cfg, const void* parent, unsigned int index);
    unsigned long write_gaussian_mixture(Configuration cfg, const void* parent, unsigned int index);
    // M, D, then per component its weight, mean and diagonal variances, little-endian doubles.
    unsigned long bin_read_gaussian_mixture(const char* path);
    unsigned long bin_write_gaussian_mixture(const char* path);

    // Binary-splitting vector quantisation into M = 2^n diagonal components; a centre needs more
    // than min_count members.
    unsigned long compute_vector_quantization(Matrix<double>& X, int min_count);
    // One expectation-maximisation step towards X (diagonal components).
    unsigned long compute_em(Matrix<double>& X);

    VIZI_LOG_DECLARE(GaussianMixture)

protected:
    void init(unsigned int M, unsigned int D);
    void check_mixt_weight();
    unsigned long read_gaussian_mixture(Configuration cfg, const void* key);
    unsigned long write_gaussian_mixture(Configuration cfg, const void* key);
    // Replaces weights and components with a trained diagonal model.
    void take_trained(const std::vector<double>& weights, const Matrix<double>& means,
                      const Matrix<double>& variances);

    uint32_t mixt_dim = 1;
    uint32_t data_dim = 1;
    Vector<double> mixt_weights;
    Vector<double> log_mixt_weights;
    std::vector<Gaussian> components;
    double split_epsilon = 0.01;
    double distortion_threshold = 0.001;
    int32_t verbosity = 0;
};

} // namespace Vudaviz
