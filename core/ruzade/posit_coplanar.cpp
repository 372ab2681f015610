#include <crvobjrec/posit_coplanar.h>

#include "ruzade_log.h"

#include <crvmath/linear_algebra.h>
#include <crvmath/numeric.h>

#include <cmath>
#include <vector>

namespace Vudaviz {

namespace {

bool valid_points(const Matrix<double>& model_points, const Matrix<double>& image_points) {
    return model_points.rows == image_points.rows;
}

// The first r rows and c columns of m.
Matrix<double> top_left(const Matrix<double>& m, uint32_t r, uint32_t c) {
    Matrix<double> out(r, c, 0.0);
    if (out.data == nullptr || m.data == nullptr)
        return out;
    for (uint32_t i = 0; i < r && i < m.rows; ++i) {
        for (uint32_t j = 0; j < c && j < m.cols; ++j)
            out.data[i][j] = m.data[i][j];
    }
    return out;
}

Vector3 divided(const Vector3& v, double d) {
    return Vector3(v[0] / d, v[1] / d, v[2] / d);
}

Matrix3 with_rows(const Vector3& i, const Vector3& j, const Vector3& k) {
    return Matrix3(i[0], i[1], i[2], j[0], j[1], j[2], k[0], k[1], k[2]);
}

} // namespace

PositCoplanar::PositCoplanar(const Matrix<double>& model_points, const Matrix<double>& image_points,
                             const Vector2& origin_image, double focal_length, double pixel_noise,
                             bool remove_outliers)
    : _origin_image(origin_image), _f(focal_length), _pixel_noise(pixel_noise),
      _remove_outliers(remove_outliers) {
    if (valid_points(model_points, image_points)) {
        _model_points = model_points;
        _image_points = image_points;
        _n = model_points.rows;
    }
}

unsigned long PositCoplanar::set_points(const Matrix<double>& model_points,
                                        const Matrix<double>& image_points,
                                        const Vector2& origin_image) {
    if (!valid_points(model_points, image_points))
        return RESULT_INVALID_ARGUMENT;
    _model_points = model_points;
    _image_points = image_points;
    _origin_image = origin_image;
    _n = model_points.rows;
    return RESULT_SUCCESS;
}

unsigned long PositCoplanar::set_focal_length(double focal_length) {
    _f = focal_length;
    return RESULT_SUCCESS;
}

unsigned long PositCoplanar::set_pixel_noise(double pixel_noise) {
    _pixel_noise = pixel_noise;
    return RESULT_SUCCESS;
}

unsigned long PositCoplanar::set_camera_ref_frame(bool camera_ref_frame) {
    _camera_ref_frame = camera_ref_frame;
    return RESULT_SUCCESS;
}

unsigned long PositCoplanar::decompose_model(bool trace_failures) {
    Matrix<double> U, V;
    Vector<double> w;
    unsigned long result = svd(_model_points, &U, &w, &V);
    if (result != RESULT_SUCCESS) {
        LoggingCategoryPostfixed(&posit_coplanar_log()).trace("Failed to compute the SVD of mi.");
        return result;
    }
    // The plane's normal is the right singular vector of the smallest singular value; the
    // decomposition gives the vectors as the columns of V, its values unsorted.
    if (V.cols == 3 && V.rows == 3 && w.size == 3) {
        uint32_t smallest = 0;
        for (uint32_t c = 1; c < 3; ++c) {
            if (w.data[c] < w.data[smallest])
                smallest = c;
        }
        _u.set(V.data[0][smallest], V.data[1][smallest], V.data[2][smallest]);
    }
    result = pinvert(_model_points, U, w, V, &_object_matrix);
    if (result != RESULT_SUCCESS && trace_failures)
        LoggingCategoryPostfixed(&posit_coplanar_log())
            .trace("Failed to compute the pseudo-inverse of mi.");
    return result;
}

unsigned long PositCoplanar::compute_pose(Pose* best, Pose* second) {
    if (best == nullptr || second == nullptr)
        return RESULT_PRECONDITION_ERROR;
    if (_n <= 3) {
        LoggingCategoryPostfixed(&posit_coplanar_log())
            .trace("The PositCoplanar algorithm requires more than 3 points.");
        return RESULT_PRECONDITION_ERROR;
    }
    LoggingCategoryPostfixed(&posit_coplanar_log())
        .trace("Starting compute_pose with %d points", static_cast<int>(_n));

    unsigned long result = decompose_model(true);
    if (result != RESULT_SUCCESS)
        return result;

    const Vector<double> epsilon(_n, 0.0);
    Vector3 Ia, Ja, Ib, Jb;
    result = compute_solutions(epsilon, &Ia, &Ja, &Ib, &Jb);
    if (result != RESULT_SUCCESS) {
        LoggingCategoryPostfixed(&posit_coplanar_log())
            .trace("Failed to compute the initial solution for PositCoplanar.");
        return result;
    }

    result = refine_solution(Ia, Ja, best) | refine_solution(Ib, Jb, second);
    if (best->error > second->error)
        std::swap(*best, *second);
    if (result != RESULT_SUCCESS)
        LoggingCategoryPostfixed(&posit_coplanar_log())
            .trace("Failed to refine the initial solution for PositCoplanar.");

    if (_camera_ref_frame) {
        for (Pose* pose : {best, second}) {
            pose->rotation.transpose();
            pose->translation = (-pose->rotation) * pose->translation;
        }
    }
    LoggingCategoryPostfixed(&posit_coplanar_log())
        .trace("Ending compute_pose with %d points", static_cast<int>(_n));
    return result;
}

unsigned long PositCoplanar::compute_solutions(const Vector<double>& epsilon, Vector3* Ia,
                                               Vector3* Ja, Vector3* Ib, Vector3* Jb) const {
    if (Ia == nullptr || Ja == nullptr || Ib == nullptr || Jb == nullptr)
        return RESULT_PRECONDITION_ERROR;
    if (epsilon.size < _n || _image_points.data == nullptr || _object_matrix.data == nullptr)
        return RESULT_PRECONDITION_ERROR;
    Vector<double> xs(_n, 0.0), ys(_n, 0.0);
    for (uint32_t p = 0; p < _n; ++p) {
        xs.data[p] = (1.0 + epsilon.data[p]) * _image_points.data[p][0] - _origin_image[0];
        ys.data[p] = (1.0 + epsilon.data[p]) * _image_points.data[p][1] - _origin_image[1];
    }
    const Vector<double> i0 = _object_matrix * xs;
    const Vector<double> j0 = _object_matrix * ys;
    if (i0.size != 3 || j0.size != 3)
        return RESULT_PRECONDITION_ERROR;
    const Vector3 I0(i0.data), J0(j0.data);

    const double q = I0.dot(J0);
    const double delta = J0.dot(J0) - I0.dot(I0);
    const double m = (std::sqrt(delta * delta + 4.0 * q * q) - delta) * 0.5;
    if (double_equal(m, 0.0)) {
        LoggingCategoryPostfixed(&posit_coplanar_log())
            .trace("Computation singularity in PositCoplanar.");
        return RESULT_PRECONDITION_ERROR;
    }
    const double mu = std::sqrt(m);
    const double lambda = -q / mu;
    *Ia = I0 + _u * lambda;
    *Ja = J0 + _u * mu;
    *Ib = I0 - _u * lambda;
    *Jb = J0 - _u * mu;
    return RESULT_SUCCESS;
}

unsigned long PositCoplanar::compute_ijk(const Vector3& I, const Vector3& J, Vector3* i, Vector3* j,
                                         Vector3* k, double* Z0) const {
    if (i == nullptr || j == nullptr || k == nullptr || Z0 == nullptr)
        return RESULT_PRECONDITION_ERROR;
    double length_i = I.length();
    double length_j = J.length();
    if (length_i == 0.0)
        length_i = 1e-20;
    if (length_j == 0.0)
        length_j = 1e-20;
    *Z0 = _f / ((length_i + length_j) * 0.5);
    *i = divided(I, length_i);
    *j = divided(J, length_j);
    *k = i->cross(*j);
    return RESULT_SUCCESS;
}

double PositCoplanar::compute_error(const Vector3& i, const Vector3& j, const Vector3& k, double Z0,
                                    bool remove) {
    const bool removal = _remove_outliers && remove;
    const Vector3 T(_origin_image[0] / _f * Z0, _origin_image[1] / _f * Z0, Z0);
    const Matrix3 R = with_rows(i, j, k);

    std::vector<Vector3> camera(_n);
    for (uint32_t p = 0; p < _n; ++p) {
        camera[p] = R * Vector3(_model_points.data[p]) + T;
        if (camera[p][2] <= 0.0)
            return HUGE_VAL;
    }
    Vector<double> own_errors(removal ? _n : 0, 0.0);
    double sum = 0.0;
    for (uint32_t p = 0; p < _n; ++p) {
        const double rx = camera[p][0] / camera[p][2] * _f - _image_points.data[p][0];
        const double ry = camera[p][1] / camera[p][2] * _f - _image_points.data[p][1];
        const double squared = rx * rx + ry * ry;
        sum += squared;
        if (removal)
            own_errors.data[p] = std::sqrt(squared);
    }
    const double error = std::sqrt(sum / _n);
    if (removal) {
        LoggingCategoryPostfixed(&posit_coplanar_log())
            .trace("Calling remove_outliers() to get rid of outliers");
        remove_outliers(own_errors);
    }
    return error;
}

void PositCoplanar::remove_outliers(const Vector<double>& errors) {
    const uint32_t before = _n;
    if (errors.size < before || before == 0)
        return;
    const int n = static_cast<int>(before);
    auto rank = [&](int k) {
        std::vector<double> copy(errors.data, errors.data + before);
        return kth_smallest(copy.data(), n, k);
    };
    const double median = n % 2 == 1 ? rank(n / 2) : (rank(n / 2 - 1) + rank(n / 2)) / 2.0;
    const double threshold = median * 1.5444015444015444 * 3.0;

    uint32_t count = before;
    uint32_t kept = 0;
    for (uint32_t p = 0; p < before; ++p) {
        if (errors.data[p] > threshold && count >= 4) {
            --count;
            continue;
        }
        if (kept != p) {
            for (uint32_t c = 0; c < 3; ++c)
                _model_points.data[kept][c] = _model_points.data[p][c];
            for (uint32_t c = 0; c < 2; ++c)
                _image_points.data[kept][c] = _image_points.data[p][c];
        }
        ++kept;
    }
    LoggingCategoryPostfixed(&posit_coplanar_log())
        .trace("Removed %d points; %d points left (of %d)", static_cast<int>(before - kept),
               static_cast<int>(kept), static_cast<int>(before));
    if (kept == before)
        return;
    _n = kept;
    _model_points = top_left(_model_points, _n, 3);
    _image_points = top_left(_image_points, _n, 2);
    decompose_model(true);
}

unsigned long PositCoplanar::refine_solution(const Vector3& I, const Vector3& J, Pose* pose) {
    if (pose == nullptr)
        return RESULT_PRECONDITION_ERROR;
    const double threshold = _pixel_noise / _f;
    Vector3 i, j, k;
    double Z0 = 0.0;
    unsigned long result = compute_ijk(I, J, &i, &j, &k, &Z0);
    if (result != RESULT_SUCCESS) {
        LoggingCategoryPostfixed(&posit_coplanar_log()).trace("Failed to compute i, j, k, Z0");
        return result;
    }

    double previous_error = HUGE_VAL;
    int32_t iteration = 1;
    for (;;) {
        if (_n < 4) {
            LoggingCategoryPostfixed(&posit_coplanar_log())
                .trace("The Posit algorithm requires more than 3 points, but we've fallen below "
                       "4 by removing outliers (on iteration %d).",
                       iteration);
            return RESULT_PRECONDITION_ERROR;
        }
        Vector<double> epsilon(_n, 0.0);
        for (uint32_t p = 0; p < _n; ++p)
            epsilon.data[p] = Vector3(_model_points.data[p]).dot(k) / Z0;

        Vector3 Ia, Ja, Ib, Jb;
        result = compute_solutions(epsilon, &Ia, &Ja, &Ib, &Jb);
        if (result != RESULT_SUCCESS) {
            LoggingCategoryPostfixed(&posit_coplanar_log())
                .trace("Failed to refine solution at iteration %u.",
                       static_cast<unsigned>(iteration));
            return result;
        }
        Vector3 ia, ja, ka, ib, jb, kb;
        double Z0a = 0.0, Z0b = 0.0;
        const unsigned long ra = compute_ijk(Ia, Ja, &ia, &ja, &ka, &Z0a);
        const unsigned long rb = compute_ijk(Ib, Jb, &ib, &jb, &kb, &Z0b);
        if (ra != RESULT_SUCCESS || rb != RESULT_SUCCESS) {
            LoggingCategoryPostfixed(&posit_coplanar_log()).trace("Failed to compute i, j, k, Z0");
            return ra | rb;
        }
        const double error_a = compute_error(ia, ja, ka, Z0a, false);
        const double error_b = compute_error(ib, jb, kb, Z0b, iteration > 1);
        const double error = error_a < error_b ? error_a : error_b;

        if (double_equal(error, 0.0) || !(error < HUGE_VAL) ||
            std::fabs((error - previous_error) / error) < 0.001)
            break;
        if (error_a < error_b) {
            i = ia, j = ja, k = ka, Z0 = Z0a;
            previous_error = error_a;
        } else {
            i = ib, j = jb, k = kb, Z0 = Z0b;
            previous_error = error_b;
        }
        if (previous_error < threshold)
            break;
        if (++iteration > 60)
            break;
    }

    pose->rotation = with_rows(i, j, k);
    pose->translation.set(_origin_image[0] / _f * Z0, _origin_image[1] / _f * Z0, Z0);
    pose->iterations = iteration;
    pose->error = previous_error;
    return RESULT_SUCCESS;
}

float RuzAdeUtils::area_of_triangle(float x1, float y1, float x2, float y2, float x3, float y3) {
    auto side = [](double xa, double ya, double xb, double yb) {
        return std::sqrt((xb - xa) * (xb - xa) + (yb - ya) * (yb - ya));
    };
    const double a = side(x1, y1, x2, y2);
    const double b = side(x2, y2, x3, y3);
    const double c = side(x1, y1, x3, y3);
    const double s = (a + b + c) * 0.5;
    const double p = s * (s - a) * (s - b) * (s - c);
    return p > 0.0 ? static_cast<float>(std::sqrt(p)) : 0.0f;
}

float RuzAdeUtils::area_of_quadrilateral(const float corners[4][2]) {
    return area_of_triangle(corners[0][0], corners[0][1], corners[1][0], corners[1][1],
                            corners[2][0], corners[2][1]) +
           area_of_triangle(corners[2][0], corners[2][1], corners[3][0], corners[3][1],
                            corners[0][0], corners[0][1]);
}

} // namespace Vudaviz
