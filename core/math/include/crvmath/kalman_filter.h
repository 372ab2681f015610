#pragma once

#include "crvmath/matrix.h"

#include <crvbase/logging.h>

namespace Vudaviz {

// An extended Kalman filter over n state values and m measured values; the model comes as
// plain functions, the Jacobian functions return true to have their matrix taken as identity.
class CRVMATH_API KalmanFilter {
public:
    using FFun = Vector<double> (*)(Vector<double>& state, double t, double dt);
    using HFun = Vector<double> (*)(Vector<double>& state, double t, double dt, unsigned m);
    using JacFFun = bool (*)(Vector<double>& state, double t, double dt, Matrix<double>* F);
    using JacHFun = bool (*)(Vector<double>& state, double t, double dt, unsigned m,
                             Matrix<double>* H);
    using ErrorFun = Vector<double> (*)(Vector<double>& z, Vector<double>& predicted);

    KalmanFilter(unsigned n = 2, unsigned m = 2, FFun f = f_fun_default, HFun h = h_fun_default,
                 JacFFun jf = Jac_f_default, JacHFun jh = Jac_h_default,
                 ErrorFun e = error_fun_default);

    void set_f_fun(FFun f, unsigned = 0, unsigned = 0) { f_fun = f; }
    void set_h_fun(HFun h, unsigned = 0, unsigned = 0) { h_fun = h; }
    void set_Jac_f_fun(JacFFun f, unsigned = 0, unsigned = 0) { Jac_f_fun = f; }
    void set_Jac_h_fun(JacHFun f, unsigned = 0, unsigned = 0) { Jac_h_fun = f; }
    void set_error_fun(ErrorFun f, unsigned = 0, unsigned = 0) { error_fun = f; }

    void init_dimensions(unsigned n, unsigned m);
    void init_filter(Vector<double>& x0, Matrix<double>& P0, double t0);
    void set_Q(const Matrix<double>& q) { Q = q; }
    void set_R(const Matrix<double>& r) { R = r; }
    unsigned long get_state(Vector<double>* out) const;
    const Matrix<double>& get_P() const { return P; }
    double get_time() const { return time; }

    // Predicts to time t and corrects with z. RESULT_INVALID_ARGUMENT for a z of another
    // length, RESULT_PRECONDITION_ERROR for a null output, RESULT_FAILURE when the innovation
    // covariance cannot be inverted or a Jacobian taken as identity does not fit; the filter
    // is unchanged in all these cases.
    unsigned long compute_stats(Vector<double>& z, double t, Vector<double>* state_out,
                                Matrix<double>* P_out);

    VIZI_LOG_DECLARE(KalmanFilter)

protected:
    static Vector<double> f_fun_default(Vector<double>& state, double t, double dt);
    static Vector<double> h_fun_default(Vector<double>& state, double t, double dt, unsigned m);
    static bool Jac_f_default(Vector<double>& state, double t, double dt, Matrix<double>* F);
    static bool Jac_h_default(Vector<double>& state, double t, double dt, unsigned m,
                              Matrix<double>* H);
    static Vector<double> error_fun_default(Vector<double>& z, Vector<double>& predicted);

    FFun f_fun;
    HFun h_fun;
    JacFFun Jac_f_fun;
    JacHFun Jac_h_fun;
    ErrorFun error_fun;
    Matrix<double> Q;
    Matrix<double> R;
    Vector<double> state;
    Matrix<double> P;
    double time = 0.0;
    Vector<double> predicted_state;
    Matrix<double> predicted_P;
    Vector<double> predicted_measurement;
    bool f_is_identity = false;
    bool h_is_identity = false;
    unsigned n = 0;
    unsigned m = 0;
};

} // namespace Vudaviz
