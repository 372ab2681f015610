#pragma once

#include <cmath>

// Golub-Reinsch singular value decomposition shared by the matrix-class and plain-array forms.
// Both keep their own order of floating-point operations, chosen by SvdRules.
namespace Vudaviz::svd_detail {

struct SvdRules {
    // Divide by the column/row scale and by h through a reciprocal during the reduction.
    bool reciprocal_reduction;
    // In the cancellation, scale e[i] by c and stop at the first negligible f (instead of
    // skipping that element and going on).
    bool cancellation_stops;
};

inline double pythag(double a, double b) {
    const double at = std::fabs(a);
    const double bt = std::fabs(b);
    if (at > bt) {
        const double ct = bt / at;
        return at * std::sqrt(1.0 + ct * ct);
    }
    if (bt == 0.0) {
        return 0.0;
    }
    const double ct = at / bt;
    return bt * std::sqrt(1.0 + ct * ct);
}

inline double sign_of(double a, double b) {
    return b >= 0.0 ? std::fabs(a) : -std::fabs(a);
}

// The update that every accumulation step makes on columns from .. n-1 of a matrix: for each
// column j, s_j = the sum over k = sum_begin .. sum_end-1 of x(k) * col(k, j), in increasing k
// from 0.0; f_j = factor(s_j); then col(k, j) += f_j * pivot(k) for k = update_begin ..
// update_end-1. One column's update touches no other column's sum, so four columns go at a time
// with four sums in flight; each column still gets its own operations in its own order.
template <class Real, class X, class Col, class Factor, class Pivot>
inline void update_columns(int from, int n, int sum_begin, int sum_end, int update_begin,
                           int update_end, X x, Col col, Factor factor, Pivot pivot) {
    int j = from;
    for (; j + 4 <= n; j += 4) {
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        for (int k = sum_begin; k < sum_end; ++k) {
            const double xk = static_cast<double>(x(k));
            for (int c = 0; c < 4; ++c) {
                s[c] += xk * col(k, j + c);
            }
        }
        double f[4];
        for (int c = 0; c < 4; ++c) {
            f[c] = factor(s[c]);
        }
        for (int k = update_begin; k < update_end; ++k) {
            const Real p = pivot(k);
            for (int c = 0; c < 4; ++c) {
                col(k, j + c) += static_cast<Real>(f[c] * p);
            }
        }
    }
    for (; j < n; ++j) {
        double s = 0.0;
        for (int k = sum_begin; k < sum_end; ++k) {
            s += static_cast<double>(x(k)) * col(k, j);
        }
        const double f = factor(s);
        for (int k = update_begin; k < update_end; ++k) {
            col(k, j) += static_cast<Real>(f * pivot(k));
        }
    }
}

// a (m x n, m >= n) is overwritten by U, w gets the n singular values (unsorted, >= 0), v (n x n)
// gets V. work holds n doubles. Returns false when a value does not converge in 30 sweeps.
template <class Real>
bool golub_reinsch(Real* a_data, int m, int n, Real* w, Real* v_data, double* work,
                   const SvdRules& rules) {
    auto a = [a_data, n](int i, int j) -> Real& { return a_data[i * n + j]; };
    auto v = [v_data, n](int i, int j) -> Real& { return v_data[i * n + j]; };
    auto divide = [&rules](double x, double d) {
        return rules.reciprocal_reduction ? x * (1.0 / d) : x / d;
    };

    double g = 0.0, scale = 0.0, anorm = 0.0;
    int l = 0;
    // Householder reduction to bidiagonal form.
    for (int i = 0; i < n; ++i) {
        l = i + 1;
        work[i] = scale * g;
        double s = 0.0;
        g = scale = 0.0;
        if (i < m) {
            for (int k = i; k < m; ++k) {
                scale += std::fabs(static_cast<double>(a(k, i)));
            }
            if (scale != 0.0) {
                for (int k = i; k < m; ++k) {
                    a(k, i) = static_cast<Real>(divide(a(k, i), scale));
                    s += static_cast<double>(a(k, i)) * a(k, i);
                }
                double f = a(i, i);
                g = -sign_of(std::sqrt(s), f);
                const double h = f * g - s;
                a(i, i) = static_cast<Real>(f - g);
                if (i != n - 1) {
                    const auto column_i = [&](int k) { return a(k, i); };
                    update_columns<Real>(
                        l, n, i, m, i, m, column_i, a, [&](double sum) { return divide(sum, h); },
                        column_i);
                }
                for (int k = i; k < m; ++k) {
                    a(k, i) = static_cast<Real>(a(k, i) * scale);
                }
            }
        }
        w[i] = static_cast<Real>(scale * g);
        g = s = scale = 0.0;
        if (i < m && i != n - 1) {
            for (int k = l; k < n; ++k) {
                scale += std::fabs(static_cast<double>(a(i, k)));
            }
            if (scale != 0.0) {
                for (int k = l; k < n; ++k) {
                    a(i, k) = static_cast<Real>(divide(a(i, k), scale));
                    s += static_cast<double>(a(i, k)) * a(i, k);
                }
                const double f = a(i, l);
                g = -sign_of(std::sqrt(s), f);
                const double h = f * g - s;
                a(i, l) = static_cast<Real>(f - g);
                for (int k = l; k < n; ++k) {
                    work[k] = divide(a(i, k), h);
                }
                if (i != m - 1) {
                    for (int j = l; j < m; ++j) {
                        s = 0.0;
                        for (int k = l; k < n; ++k) {
                            s += static_cast<double>(a(j, k)) * a(i, k);
                        }
                        for (int k = l; k < n; ++k) {
                            a(j, k) += static_cast<Real>(s * work[k]);
                        }
                    }
                }
                for (int k = l; k < n; ++k) {
                    a(i, k) = static_cast<Real>(a(i, k) * scale);
                }
            }
        }
        const double row_norm = std::fabs(static_cast<double>(w[i])) + std::fabs(work[i]);
        if (row_norm > anorm) {
            anorm = row_norm;
        }
    }

    // Accumulation of the right-hand transformations.
    for (int i = n - 1; i >= 0; --i) {
        if (i < n - 1) {
            if (g != 0.0) {
                for (int j = l; j < n; ++j) {
                    // Two divisions avoid an underflow.
                    v(j, i) = static_cast<Real>((static_cast<double>(a(i, j)) / a(i, l)) / g);
                }
                update_columns<Real>(
                    l, n, l, n, l, n, [&](int k) { return a(i, k); }, v,
                    [](double sum) { return sum; }, [&](int k) { return v(k, i); });
            }
            for (int j = l; j < n; ++j) {
                v(i, j) = v(j, i) = 0;
            }
        }
        v(i, i) = 1;
        g = work[i];
        l = i;
    }

    // Accumulation of the left-hand transformations.
    for (int i = n - 1; i >= 0; --i) {
        l = i + 1;
        g = w[i];
        for (int j = l; j < n; ++j) {
            a(i, j) = 0;
        }
        if (g != 0.0) {
            g = 1.0 / g;
            if (i != n - 1) {
                const auto column_i = [&](int k) { return a(k, i); };
                update_columns<Real>(
                    l, n, l, m, i, m, column_i, a, [&](double sum) { return (sum / a(i, i)) * g; },
                    column_i);
            }
            for (int j = i; j < m; ++j) {
                a(j, i) = static_cast<Real>(a(j, i) * g);
            }
        } else {
            for (int j = i; j < m; ++j) {
                a(j, i) = 0;
            }
        }
        a(i, i) += 1;
    }

    // Diagonalisation of the bidiagonal form.
    for (int k = n - 1; k >= 0; --k) {
        for (int sweeps = 0;; ++sweeps) {
            bool cancel = true;
            int split = k;
            for (; split >= 0; --split) {
                // work[0] is 0, so the search ends at 0; the explicit test keeps a NaN from
                // reading before the arrays.
                if (split == 0 || std::fabs(work[split]) + anorm == anorm) {
                    cancel = false;
                    break;
                }
                if (std::fabs(static_cast<double>(w[split - 1])) + anorm == anorm) {
                    break;
                }
            }
            l = split;
            if (cancel) {
                const int nm = l - 1;
                double c = 0.0, s = 1.0;
                for (int i = l; i <= k; ++i) {
                    const double f = s * work[i];
                    if (rules.cancellation_stops) {
                        work[i] = c * work[i];
                    }
                    if (std::fabs(f) + anorm == anorm) {
                        if (rules.cancellation_stops) {
                            break;
                        }
                        continue;
                    }
                    g = w[i];
                    double h = pythag(f, g);
                    w[i] = static_cast<Real>(h);
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    for (int j = 0; j < m; ++j) {
                        const double y = a(j, nm);
                        const double z = a(j, i);
                        a(j, nm) = static_cast<Real>(y * c + z * s);
                        a(j, i) = static_cast<Real>(z * c - y * s);
                    }
                }
            }
            double z = w[k];
            if (l == k) {
                if (z < 0.0) {
                    w[k] = static_cast<Real>(-z);
                    for (int j = 0; j < n; ++j) {
                        v(j, k) = -v(j, k);
                    }
                }
                break;
            }
            if (sweeps == 30) {
                return false;
            }
            // Shift from the bottom 2 x 2 minor.
            double x = w[l];
            const int nm = k - 1;
            double y = w[nm];
            g = work[nm];
            double h = work[k];
            double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = pythag(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + sign_of(g, f))) - h)) / x;
            // Next QR transformation.
            double c = 1.0, s = 1.0;
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = work[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = pythag(f, h);
                work[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y = y * c;
                for (int r = 0; r < n; ++r) {
                    const double vx = v(r, j);
                    const double vz = v(r, i);
                    v(r, j) = static_cast<Real>(vx * c + vz * s);
                    v(r, i) = static_cast<Real>(vz * c - vx * s);
                }
                z = pythag(f, h);
                w[j] = static_cast<Real>(z);
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int r = 0; r < m; ++r) {
                    const double ay = a(r, j);
                    const double az = a(r, i);
                    a(r, j) = static_cast<Real>(ay * c + az * s);
                    a(r, i) = static_cast<Real>(az * c - ay * s);
                }
            }
            work[l] = 0.0;
            work[k] = f;
            w[k] = static_cast<Real>(x);
        }
    }
    return true;
}

} // namespace Vudaviz::svd_detail
