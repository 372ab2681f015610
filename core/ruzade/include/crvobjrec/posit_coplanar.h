#pragma once

#include <crvmath/matrix.h>
#include <crvmath/matrix3.h>
#include <crvmath/vector2.h>
#include <crvmath/vector3.h>

#include <cmath>
#include <cstdint>

namespace Vudaviz {

// A camera pose of a planar model. Without inversion the rotation's rows are the camera axes
// i, j, k in model coordinates.
struct CRVOBJREC_API Pose {
    Matrix3 rotation;
    Vector3 translation;
    int32_t iterations = 0;
    // Root-mean-square reprojection error in image units.
    double error = HUGE_VAL;

    Pose() { rotation.zeros(); }
};

// Iterative coplanar pose estimation from n >= 4 model-plane points and their image positions:
// the two poses that coplanar points allow, each refined, best first.
class CRVOBJREC_API PositCoplanar {
public:
    // Points are taken only when both matrices have the same number of rows.
    PositCoplanar(const Matrix<double>& model_points, const Matrix<double>& image_points,
                  const Vector2& origin_image, double focal_length, double pixel_noise,
                  bool remove_outliers);
    PositCoplanar(const PositCoplanar& other) = default;
    PositCoplanar& operator=(const PositCoplanar& other) = default;
    virtual ~PositCoplanar() = default;

    unsigned long set_points(const Matrix<double>& model_points, const Matrix<double>& image_points,
                             const Vector2& origin_image);
    unsigned long set_focal_length(double focal_length);
    unsigned long set_pixel_noise(double pixel_noise);
    unsigned long set_camera_ref_frame(bool camera_ref_frame);

    // Fills both poses, best (lower error) first; the result is the OR of the two refinements'
    // codes, or an earlier failure's code.
    unsigned long compute_pose(Pose* best, Pose* second);

    uint32_t get_num_points() const { return _n; }
    const Vector3& get_plane_normal() const { return _u; }

protected:
    unsigned long compute_ijk(const Vector3& I, const Vector3& J, Vector3* i, Vector3* j,
                              Vector3* k, double* Z0) const;
    unsigned long compute_solutions(const Vector<double>& epsilon, Vector3* Ia, Vector3* Ja,
                                    Vector3* Ib, Vector3* Jb) const;
    unsigned long refine_solution(const Vector3& I, const Vector3& J, Pose* pose);
    double compute_error(const Vector3& i, const Vector3& j, const Vector3& k, double Z0,
                         bool remove);
    void remove_outliers(const Vector<double>& errors);

private:
    // Plane normal and pseudo-inverse of the current model points; a non-zero code on failure.
    unsigned long decompose_model(bool trace_failures);

    uint32_t _n = 0;
    Matrix<double> _model_points;  // n x 3
    Matrix<double> _object_matrix; // 3 x n
    Vector2 _origin_image;
    Matrix<double> _image_points; // n x 2
    double _f = 1.0;
    double _pixel_noise = 0.0;
    Vector3 _u;
    bool _camera_ref_frame = true;
    bool _remove_outliers = false;
};

// Area helpers of the recognition front.
class CRVOBJREC_API RuzAdeUtils {
public:
    static float area_of_triangle(float x1, float y1, float x2, float y2, float x3, float y3);
    static float area_of_quadrilateral(const float corners[4][2]);
};

} // namespace Vudaviz
