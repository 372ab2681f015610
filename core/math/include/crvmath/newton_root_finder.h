#pragma once

#include "crvmath/matrix.h"

namespace Vudaviz {

// Least-squares roots of m equations in n unknowns by Gauss-Newton steps with a forward
// difference Jacobian.
class CRVMATH_API NewtonRootFinder {
public:
    class CRVMATH_API Func {
    public:
        // Writes f(x) into f; a non-zero result code stops the solver.
        virtual unsigned long evaluate(const Vector<double>& x, Vector<double>* f) = 0;
        virtual ~Func();
    };

    // 0 when the steps converged before max_iterations, 1 when the limit was reached,
    // RESULT_PRECONDITION_ERROR for a null x, or evaluate's own code. At least one step is made.
    // Only the first min(size of tolerance, n) components are compared with it.
    unsigned long find_root(Func& f, const Vector<double>& x0, const Vector<double>& tolerance,
                            unsigned max_iterations, Vector<double>* x, Vector<double>* fx,
                            Matrix<double>* jacobian, unsigned* iterations);

    // The rotation and translation (tx, ty, theta) that carry the columns of a (2 x N) onto
    // those of b: find_root's result, or RESULT_PRECONDITION_ERROR when a and b are not both
    // 2 x N.
    static unsigned long find_rigid_transform(const Matrix<double>& a, const Matrix<double>& b,
                                              const Vector<double>& tolerance,
                                              unsigned max_iterations, Vector<double>* result);

protected:
    unsigned long jacobian(Func& f, const Vector<double>& x, Vector<double>* fx, Matrix<double>* J,
                           double step);
};

} // namespace Vudaviz
