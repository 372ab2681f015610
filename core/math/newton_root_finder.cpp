#include "crvmath/newton_root_finder.h"

#include <crvbase/result_code.h>
#include <crvmath/linear_algebra.h>

#include <cmath>

namespace Vudaviz {

NewtonRootFinder::Func::~Func() = default;

namespace {
// Residuals of R(theta) * source + t - target, x residuals first.
class PoseAlignFunc : public NewtonRootFinder::Func {
public:
    PoseAlignFunc(const Matrix<double>& t, const Matrix<double>& s) : target(t), source(s) {}
    unsigned long evaluate(const Vector<double>& x, Vector<double>* f) override {
        const double c = std::cos(x.data[2]), s = std::sin(x.data[2]);
        const uint32_t N = source.cols;
        f->resize(2 * N, 0.0);
        for (uint32_t i = 0; i < N; ++i) {
            const double sx = source.data[0][i], sy = source.data[1][i];
            f->data[i] = (c * sx + -s * sy) + x.data[0] - target.data[0][i];
            f->data[N + i] = (s * sx + c * sy) + x.data[1] - target.data[1][i];
        }
        return RESULT_SUCCESS;
    }

    Matrix<double> target;
    Matrix<double> source;
};
} // namespace

unsigned long NewtonRootFinder::jacobian(Func& f, const Vector<double>& x, Vector<double>* fx,
                                         Matrix<double>* J, double step) {
    if (fx == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    unsigned long result = f.evaluate(x, fx);
    if (result != RESULT_SUCCESS) {
        return result;
    }
    const uint32_t m = fx->size;
    const uint32_t n = x.size;
    // Sized once: the same matrix the column-by-column growth would give.
    if (J->rows != m || J->cols != n || J->data == nullptr) {
        J->resize(m, n, 0.0);
    }
    Vector<double> shifted(x);
    Vector<double> fh;
    for (uint32_t i = 0; i < n; ++i) {
        const double h = (std::fabs(x.data[i]) + 1.0) * step;
        shifted.data[i] = x.data[i] + h;
        result = f.evaluate(shifted, &fh);
        shifted.data[i] = x.data[i];
        if (result != RESULT_SUCCESS) {
            return result;
        }
        for (uint32_t r = 0; r < m && r < fh.size; ++r) {
            J->data[r][i] = (fh.data[r] - fx->data[r]) / h;
        }
    }
    return RESULT_SUCCESS;
}

unsigned long NewtonRootFinder::find_root(Func& f, const Vector<double>& x0,
                                          const Vector<double>& tolerance, unsigned max_iterations,
                                          Vector<double>* x, Vector<double>* fx,
                                          Matrix<double>* jacobian_out, unsigned* iterations) {
    if (x == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    Vector<double> current(x0);
    Vector<double> local_fx;
    Matrix<double> local_J;
    Vector<double>* F = fx != nullptr ? fx : &local_fx;
    Matrix<double>* J = jacobian_out != nullptr ? jacobian_out : &local_J;
    unsigned count = 0;
    for (;;) {
        const unsigned long result = jacobian(f, current, F, J, 0.0001);
        if (result != RESULT_SUCCESS) {
            return result;
        }
        Matrix<double> Jt(*J);
        Jt.transpose();
        Matrix<double> normal_inverse;
        pinvert(Jt * *J, &normal_inverse);
        const Vector<double> d = (normal_inverse * Jt) * *F;
        bool converged = true;
        const uint32_t compared = std::min(tolerance.size, current.size);
        for (uint32_t k = 0; k < current.size && k < d.size; ++k) {
            current.data[k] -= d.data[k];
        }
        for (uint32_t k = 0; k < compared; ++k) {
            if (!(k < d.size && std::fabs(d.data[k]) < tolerance.data[k])) {
                converged = false;
            }
        }
        ++count;
        if (converged || count >= max_iterations) {
            break;
        }
    }
    *x = current;
    if (iterations != nullptr) {
        *iterations = count;
    }
    return count < max_iterations ? RESULT_SUCCESS : RESULT_FAILURE;
}

unsigned long NewtonRootFinder::find_rigid_transform(const Matrix<double>& a,
                                                     const Matrix<double>& b,
                                                     const Vector<double>& tolerance,
                                                     unsigned max_iterations,
                                                     Vector<double>* result) {
    if (result == nullptr || a.rows != 2 || b.rows != 2 || a.cols != b.cols || a.cols == 0 ||
        a.data == nullptr || b.data == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    const uint32_t N = a.cols;
    double largest = 0.0;
    for (const Matrix<double>* m : {&a, &b}) {
        for (uint32_t i = 0; i < N; ++i) {
            largest = std::max(largest, std::hypot(m->data[0][i], m->data[1][i]));
        }
    }
    // Every point at the origin: nothing to scale by.
    const double s = largest > 0.0 ? 0.1 * largest : 1.0;
    Matrix<double> source(a), target(b);
    for (Matrix<double>* m : {&source, &target}) {
        for (uint32_t r = 0; r < 2; ++r) {
            for (uint32_t i = 0; i < N; ++i) {
                m->data[r][i] /= s;
            }
        }
    }
    PoseAlignFunc func(target, source);
    Vector<double> x0(a.rows + 1, 0.0);
    NewtonRootFinder finder;
    const unsigned long found =
        finder.find_root(func, x0, tolerance, max_iterations, result, nullptr, nullptr, nullptr);
    if (result->size >= 2) {
        result->data[0] *= s;
        result->data[1] *= s;
    }
    return found;
}

} // namespace Vudaviz
