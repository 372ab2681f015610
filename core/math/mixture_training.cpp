#include "crvmath/gaussian_mixture.h"

#include "log_domain.h"

#include <crvbase/result_code.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace Vudaviz {

namespace {
constexpr double kFarAway = 1e12;
constexpr int kPassLimit = 200;

double squared_distance(const double* a, const double* b, unsigned D) {
    double d = 0.0;
    for (unsigned j = 0; j < D; ++j) {
        const double t = a[j] - b[j];
        d += t * t;
    }
    return d;
}

// Nearest of the first K centres (ties to the lower index); `best` keeps its value when every
// centre lies 1e12 or more away. Returns the distance found, or 1e12.
double nearest(const double* row, const Matrix<double>& centres, unsigned K, unsigned D,
               int* best) {
    double bound = kFarAway;
    for (unsigned k = 0; k < K; ++k) {
        const double d = squared_distance(row, centres.data[k], D);
        if (d < bound) {
            bound = d;
            *best = int(k);
        }
    }
    return bound;
}

void print_centres(const Matrix<double>& centres, unsigned K, unsigned D) {
    for (unsigned k = 0; k < K; ++k) {
        for (unsigned j = 0; j < D; ++j) {
            std::printf("%f ", centres.data[k][j]);
        }
        std::printf("\n");
    }
}
} // namespace

unsigned long GaussianMixture::compute_vector_quantization(Matrix<double>& X, int min_count) {
    const unsigned D = data_dim;
    const unsigned M = mixt_dim;
    const unsigned N = X.rows;
    if (X.cols != D) {
        VIZI_LOG(GaussianMixture)
            .warn("Dimensionality mismatch between the Gaussian Mixture (%u) and the data (%d)", D,
                  (int)X.cols);
        return RESULT_PRECONDITION_ERROR;
    }
    if (M == 0 || (M & (M - 1)) != 0) {
        VIZI_LOG(GaussianMixture).warn("The size of mixture (%u) is not a 2**n", M);
        return RESULT_PRECONDITION_ERROR;
    }
    if (N == 0 || X.data == nullptr) {
        // No rows: there is no mean to start from.
        VIZI_LOG(GaussianMixture).warn("No training data");
        return RESULT_PRECONDITION_ERROR;
    }
    if (verbosity > 30) {
        for (unsigned r = 0; r < N; ++r) {
            for (unsigned j = 0; j < D; ++j) {
                std::fprintf(stderr, "%f ", X.data[r][j]);
            }
            std::fprintf(stderr, "\n");
        }
    }

    Matrix<double> centres(M, D, 0.0);
    Matrix<double> acc(M, D, 0.0);
    std::vector<double> weights(M, 0.0);
    std::vector<int> assignment(N, 0);
    std::vector<int> counts(M, 0);

    for (unsigned r = 0; r < N; ++r) {
        for (unsigned j = 0; j < D; ++j) {
            centres.data[0][j] += X.data[r][j];
        }
    }
    for (unsigned j = 0; j < D; ++j) {
        centres.data[0][j] /= N;
    }
    double total = 0.0;
    for (unsigned r = 0; r < N; ++r) {
        total += squared_distance(X.data[r], centres.data[0], D);
        if (verbosity > 20) {
            std::fprintf(stderr, "frm=%d distort=%.2f\n", r, total);
        }
    }
    double previous = total / (double(D) * N);
    for (unsigned r = 0; r < N; ++r) {
        for (unsigned j = 0; j < D; ++j) {
            const double t = X.data[r][j] - centres.data[0][j];
            acc.data[0][j] += t * t;
        }
    }
    for (unsigned j = 0; j < D; ++j) {
        acc.data[0][j] /= N;
    }
    weights[0] = 1.0;
    if (M == 1) {
        take_trained(weights, centres, acc);
        return RESULT_SUCCESS;
    }

    const double f = 1.0 + split_epsilon;
    unsigned K = 1;
    while (K < M) {
        for (unsigned i = 0; i < K; ++i) {
            for (unsigned j = 0; j < D; ++j) {
                centres.data[K + i][j] = f * centres.data[i][j];
            }
        }
        K *= 2;
        if (verbosity >= 2) {
            print_centres(centres, K, D);
        }
        for (int pass = 0;; ++pass) {
            if (pass > kPassLimit) {
                VIZI_LOG(GaussianMixture).warn("No converge after 200 loops. Exiting.");
                return RESULT_FAILURE;
            }
            for (unsigned k = 0; k < K; ++k) {
                counts[k] = 0;
                for (unsigned j = 0; j < D; ++j) {
                    acc.data[k][j] = 0.0;
                }
            }
            total = 0.0;
            int chosen = 0;
            for (unsigned r = 0; r < N; ++r) {
                total += nearest(X.data[r], centres, K, D, &chosen);
                assignment[r] = chosen;
                ++counts[chosen];
                for (unsigned j = 0; j < D; ++j) {
                    acc.data[chosen][j] += X.data[r][j];
                }
            }
            const double distortion = total / (double(D) * N);
            if (pass >= 1 && (distortion == 0.0 || std::fabs((previous - distortion) / previous) <
                                                       distortion_threshold)) {
                break;
            }
            previous = distortion;

            std::vector<unsigned> deficient;
            for (unsigned k = 0; k < K; ++k) {
                if (counts[k] > min_count) {
                    for (unsigned j = 0; j < D; ++j) {
                        acc.data[k][j] /= counts[k];
                    }
                } else {
                    deficient.push_back(k);
                }
            }
            if (verbosity > 1) {
                std::fprintf(stderr, "Number of centers having not enough data: %d\n",
                             (int)deficient.size());
            }
            if (deficient.empty()) {
                for (unsigned k = 0; k < K; ++k) {
                    for (unsigned j = 0; j < D; ++j) {
                        centres.data[k][j] = acc.data[k][j];
                    }
                }
                continue;
            }
            // Re-seed each starved centre from the most populated one: the donor's mean moved
            // out by f for the starved centre and in by f for the donor, written into the
            // codebook so that the next pass splits the donor's members between them.
            std::vector<int> remaining(counts.begin(), counts.begin() + K);
            for (unsigned kk : deficient) {
                int donor = -1;
                int most = 0;
                for (unsigned k = 0; k < K; ++k) {
                    if (remaining[k] > most) {
                        most = remaining[k];
                        donor = int(k);
                    }
                }
                if (donor < 0) {
                    continue;
                }
                remaining[donor] = 0;
                // A donor that was itself starved still holds the sum of its members.
                const double divisor = counts[donor] > min_count ? 1.0 : counts[donor];
                for (unsigned j = 0; j < D; ++j) {
                    if (verbosity > 1) {
                        std::fprintf(stderr, "kk=%d cwd=%d dim=%d var1=%f var2=%f\n", kk, donor, j,
                                     acc.data[kk][j], acc.data[donor][j]);
                    }
                    const double donor_mean = acc.data[donor][j] / divisor;
                    centres.data[kk][j] = donor_mean * f;
                    centres.data[donor][j] = donor_mean / f;
                    if (verbosity > 0) {
                        std::fprintf(stderr, "KK=%d CWD=%d DIM=%d var1=%f var2=%f\n", kk, donor, j,
                                     centres.data[kk][j], centres.data[donor][j]);
                    }
                }
            }
            // The next pass must not end the level on an unchanged distortion.
            previous = kFarAway;
        }
    }

    int starved = 0;
    for (unsigned k = 0; k < M; ++k) {
        if (counts[k] <= min_count) {
            ++starved;
        }
    }
    if (starved > 0) {
        VIZI_LOG(GaussianMixture).warn("There are %d classes having insufficient data", starved);
        return RESULT_FAILURE;
    }

    for (unsigned k = 0; k < M; ++k) {
        counts[k] = 0;
        for (unsigned j = 0; j < D; ++j) {
            acc.data[k][j] = 0.0;
        }
    }
    int chosen = 0;
    for (unsigned r = 0; r < N; ++r) {
        nearest(X.data[r], centres, M, D, &chosen);
        ++counts[chosen];
        for (unsigned j = 0; j < D; ++j) {
            const double t = X.data[r][j] - centres.data[chosen][j];
            acc.data[chosen][j] += t * t;
        }
    }
    for (unsigned k = 0; k < M; ++k) {
        for (unsigned j = 0; j < D; ++j) {
            acc.data[k][j] = counts[k] > 0 ? acc.data[k][j] / counts[k] : 0.0;
        }
        weights[k] = double(counts[k]) / N;
    }
    if (verbosity >= 2) {
        print_centres(centres, M, D);
        for (unsigned r = 0; r < N; ++r) {
            std::printf("frm=%d clustered=%d\n", r, assignment[r]);
        }
    }
    take_trained(weights, centres, acc);
    return RESULT_SUCCESS;
}

unsigned long GaussianMixture::compute_em(Matrix<double>& X) {
    const unsigned D = data_dim;
    const unsigned M = mixt_dim;
    const unsigned N = X.rows;
    if (X.cols != D) {
        VIZI_LOG(GaussianMixture)
            .warn("Dimensionality mistmatch between the Gaussian Mixture (%u) and the data (%d)", D,
                  (int)X.cols);
        return RESULT_PRECONDITION_ERROR;
    }
    if (N == 0 || X.data == nullptr) {
        VIZI_LOG(GaussianMixture).warn("No training data");
        return RESULT_PRECONDITION_ERROR;
    }
    Matrix<double> ll(M, N, 0.0);
    for (unsigned k = 0; k < M; ++k) {
        for (unsigned n = 0; n < N; ++n) {
            ll.data[k][n] = components[k].log_likelihood(X.data[n], D);
        }
    }
    Matrix<double> resp(M, N, 0.0);
    for (unsigned k = 0; k < M; ++k) {
        for (unsigned n = 0; n < N; ++n) {
            double L = ll.data[k][n];
            for (unsigned j = 0; j < M; ++j) {
                if (j != k) {
                    L = log_add(L, ll.data[j][n]);
                }
            }
            resp.data[k][n] = ll.data[k][n] - L;
        }
    }
    std::vector<double> weights(M, 0.0);
    Matrix<double> means(M, D, 0.0);
    Matrix<double> variances(M, D, 0.0);
    std::vector<bool> vanished(M, false);
    for (unsigned k = 0; k < M; ++k) {
        double S = resp.data[k][0];
        for (unsigned n = 1; n < N; ++n) {
            S = log_add(S, resp.data[k][n]);
        }
        weights[k] = floored_exp(S) / N;
        double mass = 0.0;
        for (unsigned j = 0; j < D; ++j) {
            double m = 0.0;
            double s = 0.0;
            for (unsigned n = 0; n < N; ++n) {
                const double e = floored_exp(resp.data[k][n] - S);
                m += e * X.data[n][j];
                s += e * X.data[n][j] * X.data[n][j];
                mass += e;
            }
            means.data[k][j] = m;
            variances.data[k][j] = s - m * m;
        }
        // A component no row belongs to keeps its shape with weight 0, rather than collapsing
        // to a zero-variance point at the origin.
        vanished[k] = weights[k] == 0.0 || mass == 0.0;
    }
    for (unsigned k = 0; k < M; ++k) {
        set_mixt_weight(k, vanished[k] ? 0.0 : weights[k]);
        if (!vanished[k]) {
            components[k].set_mean(means.data[k], D);
            components[k].set_sigma(variances.data[k], D, true);
        }
    }
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
