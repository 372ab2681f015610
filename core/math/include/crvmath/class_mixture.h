#pragma once

#include "crvmath/gaussian_mixture.h"

#include <vector>

namespace Vudaviz {

// A classifier: one Gaussian mixture per class, all of one data dimension, with a prior per
// class. Stored in XML as a "ClassMixture" element (attributes "data_dim", "class_dim", child
// "prior", indexed "GaussianMixture" children).
class CRVMATH_API ClassMixture {
public:
    ClassMixture();
    ClassMixture(unsigned int class_dim, unsigned int mixt_dim, unsigned int data_dim);
    ClassMixture(const ClassMixture& other);
    ClassMixture& operator=(const ClassMixture& other);

    void clear();
    ClassMixture& set_class_dim(unsigned int C);
    ClassMixture& set_dim(unsigned int D);
    ClassMixture& set_mixt_dim(unsigned int c, unsigned int M);

    ClassMixture& set_prior(unsigned int c, double p);
    ClassMixture& set_prior(const double* p, unsigned int n);
    ClassMixture& set_prior(const Vector<double>& p);

    ClassMixture& set_mean(unsigned int c, unsigned int m, const double* mean, unsigned int n);
    ClassMixture& set_mean(unsigned int c, unsigned int m, const Vector<double>& mean);
    ClassMixture& set_sigma(unsigned int c, unsigned int m, const double* s, unsigned int n,
                            bool diagonal);
    ClassMixture& set_sigma(unsigned int c, unsigned int m, const Matrix<double>& s, bool diagonal);
    ClassMixture& set_gaussian(unsigned int c, unsigned int m, const Gaussian& g);
    ClassMixture& set_gaussian_mixture(unsigned int c, const GaussianMixture& g);
    ClassMixture& set_mixt_weight(unsigned int c, unsigned int m, double w);
    ClassMixture& set_mixt_weight(unsigned int c, const double* w, unsigned int n);
    ClassMixture& set_mixt_weight(unsigned int c, const Vector<double>& w);

    unsigned int get_class_dim() const { return class_dim; }
    unsigned int get_data_dim() const { return data_dim; }
    unsigned int get_mixture_dim(unsigned int c) const { return mixtures[c].get_mixture_dim(); }
    double get_prior(unsigned int c) const { return prior.data[c]; }
    double get_mean_i(unsigned int c, unsigned int m, unsigned int i) const {
        return mixtures[c].get_mean_i(m, i);
    }
    double get_sigma_ij(unsigned int c, unsigned int m, unsigned int i, unsigned int j) const {
        return mixtures[c].get_sigma_ij(m, i, j);
    }
    double get_mixt_weight_m(unsigned int c, unsigned int m) const {
        return mixtures[c].get_mixt_weight(m);
    }

    // Per class ln(prior) + the mixture's log-likelihood (-1e10 for a prior of 0).
    unsigned long log_likelihood_nonormal(const double* x, unsigned int n, Vector<double>* out);
    unsigned long log_likelihood_nonormal(const Vector<double>& x, Vector<double>* out);
    // The same, normalised into log posteriors.
    unsigned long log_likelihood(const double* x, unsigned int n, Vector<double>* out);
    unsigned long log_likelihood(const Vector<double>& x, Vector<double>* out);
    unsigned long log_likelihood(const Matrix<double>& X, Matrix<double>* out);

    unsigned long read_class_mixture(const char* path);
    unsigned long write_class_mixture(const char* path);

    VIZI_LOG_DECLARE(ClassMixture)

protected:
    void init(unsigned int C, unsigned int M, unsigned int D);
    void check_prior();
    unsigned long normalize_lkhd(Vector<double>* values);
    unsigned long write_class_mixture(Configuration cfg, const void* key);
    template <class Point>
    unsigned long per_class(const Point& x, unsigned int n, Vector<double>* out);

    uint32_t class_dim = 1;
    uint32_t data_dim = 1;
    Vector<double> prior;
    Vector<double> log_prior;
    std::vector<GaussianMixture> mixtures;
};

} // namespace Vudaviz
