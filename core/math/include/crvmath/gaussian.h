#pragma once

#include "crvmath/matrix.h"

#include <crvbase/logging.h>

namespace Vudaviz {

class Configuration;

// A multivariate normal model: mean, full or diagonal covariance, and the derived values that
// make its log-density cheap. Stored in XML as a "Gaussian" element with attributes "data_dim"
// and "is_diagonal" and children "mu" and "sigma" holding number lists.
class CRVMATH_API Gaussian {
public:
    Gaussian();
    explicit Gaussian(unsigned int dim);
    Gaussian(const Gaussian& other);
    Gaussian& operator=(const Gaussian& other);

    // Resets every parameter: zero mean, identity covariance.
    Gaussian& set_dim(unsigned int dim);
    // Fewer than dim values are padded with zeros, with a warning.
    Gaussian& set_mean(const double* m, unsigned int n);
    Gaussian& set_mean(const Vector<double>& m);
    // diagonal: s holds the dim variances; otherwise dim x dim values row by row. A size other
    // than dim is refused with a warning.
    Gaussian& set_sigma(const double* s, unsigned int n, bool diagonal);
    Gaussian& set_sigma(const Matrix<double>& s, bool diagonal);

    unsigned int get_dim() const { return dim; }
    double get_mean_i(unsigned int i) const { return mean.data[i]; }
    double get_sigma_ij(unsigned int i, unsigned int j) const { return sigma.data[i][j]; }
    double get_inv_sigma_ij(unsigned int i, unsigned int j) const { return inv_sigma.data[i][j]; }
    double get_det_sigma() const { return det_sigma; }
    // -0.5 * ln(det), with ln of anything below 1e-300 taken as -1e10.
    double get_log_det_sigma() const { return log_det_term; }
    bool is_diagonal() const { return diagonal; }

    // Log-density of x, which holds dim values. A singular covariance is evaluated with the
    // identity inverse.
    double log_likelihood(const double* x, unsigned int n) const;
    // As above; a vector of another size gives -1e10 with a warning.
    double log_likelihood(const Vector<double>& x) const;
    // The log-density of each row of X.
    unsigned long log_likelihood(const Matrix<double>& X, Vector<double>* out) const;

    // A standard normal deviate by the polar method, from the library's generator.
    static double gauss();

    unsigned long read_gaussian(const char* path);
    unsigned long write_gaussian(const char* path);
    // The child "Gaussian" with attribute "id" = index under parent.
    unsigned long read_gaussian(Configuration cfg, const void* parent, unsigned int index);
    unsigned long write_gaussian(Configuration cfg, const void* parent, unsigned int index);

    VIZI_LOG_DECLARE(Gaussian)

protected:
    void init(unsigned int dim);
    void compute_determinant();
    void compute_inverse_covariance();
    void compute_internals();
    bool check_covariance();
    unsigned long read_gaussian(Configuration cfg, const void* key);
    unsigned long write_gaussian(Configuration cfg, const void* key);

    uint32_t dim = 1;
    Vector<double> mean;
    Matrix<double> sigma;
    Matrix<double> inv_sigma;
    double log_norm = 0.0;
    double det_sigma = 1.0;
    double log_det_term = 0.0;
    bool diagonal = false;
};

} // namespace Vudaviz
