#pragma once

#include <crvbase/logging.h>
#include <crvmath/matrix.h>
#include <crvmath/vector2.h>

namespace Vudaviz {

class CameraParameters;

// Static helpers of the vision filters.
class CRVVISION_API VisionUtils {
public:
    // Pixel measurements (a 2 x N matrix: row 0 the columns, row 1 the rows) into normalised,
    // undistorted camera coordinates, with the camera's intrinsics and distortion.
    static unsigned long normalize_image_measurements(const Matrix<double>& pixels,
                                                      const CameraParameters& camera,
                                                      Matrix<double>* result);
    // The same with explicit intrinsics; distortion (k1, k2, p1, p2, k3) may be null.
    // RESULT_PRECONDITION_ERROR, result untouched, for a null result, a matrix that is not
    // 2 x N, or a point whose radial factor vanishes during undistortion.
    static unsigned long normalize_image_measurements(const Matrix<double>& pixels,
                                                      const Vector2& centre, const Vector2& focal,
                                                      const double* distortion, double alpha,
                                                      Matrix<double>* result);

    VIZI_LOG_DECLARE(VisionUtils)
};

} // namespace Vudaviz
