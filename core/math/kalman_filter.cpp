#include "crvmath/kalman_filter.h"

#include "small_matrix.h"

#include <crvbase/result_code.h>
#include <crvmath/numeric.h>

#include <cmath>

namespace Vudaviz {

VIZI_LOG_DEFINE(KalmanFilter, "Vudaviz.Core.Math.KalmanFilter")

namespace {
Matrix<double> identity(unsigned size) {
    Matrix<double> I(size, size, 0.0);
    for (unsigned i = 0; i < size; ++i) {
        I.data[i][i] = 1.0;
    }
    return I;
}

Matrix<double> transposed(const Matrix<double>& a) {
    Matrix<double> t(a);
    t.transpose();
    return t;
}

Matrix<double> sum(const Matrix<double>& a, const Matrix<double>& b, double sign) {
    Matrix<double> r(a);
    for (uint32_t i = 0; i < r.rows; ++i) {
        for (uint32_t j = 0; j < r.cols; ++j) {
            r.data[i][j] += sign * b.data[i][j];
        }
    }
    return r;
}

bool same_shape(const Matrix<double>& a, uint32_t rows, uint32_t cols) {
    return a.rows == rows && a.cols == cols && (a.data != nullptr || rows * cols == 0);
}
} // namespace

KalmanFilter::KalmanFilter(unsigned n_, unsigned m_, FFun f, HFun h, JacFFun jf, JacHFun jh,
                           ErrorFun e)
    : f_fun(f), h_fun(h), Jac_f_fun(jf), Jac_h_fun(jh), error_fun(e) {
    init_dimensions(n_, m_);
}

void KalmanFilter::init_dimensions(unsigned n_, unsigned m_) {
    n = n_;
    m = m_;
    Q = identity(n);
    R = identity(m);
    if (state.size != n) {
        state.resize(n, 0.0);
    }
    if (predicted_state.size != n) {
        predicted_state.resize(n, 0.0);
    }
    if (!same_shape(P, n, n)) {
        P = Matrix<double>(n, n, 0.0);
    }
    if (!same_shape(predicted_P, n, n)) {
        predicted_P = Matrix<double>(n, n, 0.0);
    }
    if (predicted_measurement.size != m) {
        predicted_measurement.resize(m, 0.0);
    }
}

void KalmanFilter::init_filter(Vector<double>& x0, Matrix<double>& P0, double t0) {
    state = x0;
    P = P0;
    time = t0;
}

unsigned long KalmanFilter::get_state(Vector<double>* out) const {
    if (out == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    *out = state;
    return RESULT_SUCCESS;
}

Vector<double> KalmanFilter::f_fun_default(Vector<double>& s, double, double) {
    return s;
}

Vector<double> KalmanFilter::h_fun_default(Vector<double>& s, double, double, unsigned) {
    return s;
}

bool KalmanFilter::Jac_f_default(Vector<double>& s, double, double, Matrix<double>* F) {
    *F = identity(s.size);
    return true;
}

bool KalmanFilter::Jac_h_default(Vector<double>& s, double, double, unsigned, Matrix<double>* H) {
    *H = identity(s.size);
    return true;
}

Vector<double> KalmanFilter::error_fun_default(Vector<double>& z, Vector<double>& predicted) {
    Vector<double> e(z);
    for (uint32_t i = 0; i < e.size && i < predicted.size; ++i) {
        e.data[i] -= predicted.data[i];
    }
    return e;
}

unsigned long KalmanFilter::compute_stats(Vector<double>& z, double t, Vector<double>* state_out,
                                          Matrix<double>* P_out) {
    LoggingCategoryPostfixed(&VIZI_LOG(KalmanFilter)).trace(">> compute_stats ()");
    if (z.size != m) {
        return RESULT_INVALID_ARGUMENT;
    }
    if (state_out == nullptr || P_out == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    const double dt = t - time;
    // Everything is worked out in locals and stored only once the step is known to succeed.
    Matrix<double> F(n, n, 0.0);
    Matrix<double> H(m, n, 0.0);
    Vector<double> x_pred = f_fun(state, t, dt);
    const bool f_identity = Jac_f_fun(x_pred, t, dt, &F);
    Matrix<double> P_pred = f_identity ? sum(P, Q, 1.0) : sum((F * P) * transposed(F), Q, 1.0);
    Vector<double> z_pred = h_fun(x_pred, t, dt, m);
    const bool h_identity = Jac_h_fun(x_pred, t, dt, m, &H);
    if (x_pred.size != n || z_pred.size != m || (h_identity && m != n) ||
        (!h_identity && !same_shape(H, m, n)) || (!f_identity && !same_shape(F, n, n))) {
        VIZI_LOG(KalmanFilter)
            .warn("The model's functions do not fit %u states and %u measures", n, m);
        return RESULT_FAILURE;
    }
    Matrix<double> S, K;
    Matrix<double> Ht;
    if (h_identity) {
        S = sum(P_pred, R, 1.0);
    } else {
        Ht = transposed(H);
        S = sum((H * P_pred) * Ht, R, 1.0);
    }
    const double det = small_matrix_determinant(S);
    if (double_equal(det, 0.0) || !std::isfinite(det)) {
        VIZI_LOG(KalmanFilter).warn("The innovation covariance is singular");
        return RESULT_FAILURE;
    }
    Matrix<double> S_inv;
    small_matrix_inverse(S, &S_inv);
    K = h_identity ? P_pred * S_inv : (P_pred * Ht) * S_inv;
    Vector<double> innovation = error_fun(z, z_pred);
    const Vector<double> correction = K * innovation;
    Vector<double> x_new(x_pred);
    for (uint32_t i = 0; i < n && i < correction.size; ++i) {
        x_new.data[i] += correction.data[i];
    }
    const Matrix<double> P_new =
        h_identity ? sum(P_pred, K * P_pred, -1.0) : sum(P_pred, (K * H) * P_pred, -1.0);

    predicted_state = x_pred;
    predicted_P = P_pred;
    predicted_measurement = z_pred;
    f_is_identity = f_identity;
    h_is_identity = h_identity;
    state = x_new;
    P = P_new;
    time = t;
    *state_out = state;
    *P_out = P;
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
