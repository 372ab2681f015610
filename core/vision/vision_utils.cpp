#include <crvmath/numeric.h>
#include <crvresource/camera_parameters.h>
#include <crvvision/vision_utils.h>

#include <cmath>

namespace Vudaviz {

VIZI_LOG_DEFINE(VisionUtils, "Vudaviz.Core.Vision.VisionUtils")

unsigned long VisionUtils::normalize_image_measurements(const Matrix<double>& pixels,
                                                        const CameraParameters& camera,
                                                        Matrix<double>* result) {
    double cx, cy, fx, fy, k[5];
    camera.get_camera_center(&cx, &cy);
    camera.get_focal_length_xy_pixels(&fx, &fy);
    camera.get_radial_distortion_quintic(k);
    return normalize_image_measurements(pixels, Vector2(cx, cy), Vector2(fx, fy), k,
                                        camera.get_alpha_c(), result);
}

unsigned long VisionUtils::normalize_image_measurements(const Matrix<double>& pixels,
                                                        const Vector2& centre, const Vector2& focal,
                                                        const double* distortion, double alpha,
                                                        Matrix<double>* result) {
    if (result == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    if (pixels.rows != 2) {
        VIZI_LOG(VisionUtils)
            .warn("Incorrect matrix size: %ux%u - expecting a 2xN matrix.", pixels.rows,
                  pixels.cols);
        return RESULT_PRECONDITION_ERROR;
    }
    const uint32_t n = pixels.cols;
    // Worked out beside the result, which is touched only once every point has a value.
    Matrix<double> points(2, n, 0.0);
    for (uint32_t i = 0; i < n && pixels.data != nullptr; ++i) {
        points.data[0][i] = (pixels.data[0][i] - centre[0]) / focal[0];
        points.data[1][i] = (pixels.data[1][i] - centre[1]) / focal[1];
        if (alpha != 0.0) {
            points.data[0][i] = points.data[0][i] - alpha * points.data[1][i];
        }
    }
    const double* k = distortion;
    const bool undistort =
        k != nullptr &&
        !double_equal(k[0] * k[0] + k[1] * k[1] + k[2] * k[2] + k[3] * k[3] + k[4] * k[4], 0.0);
    for (uint32_t i = 0; undistort && i < n; ++i) {
        const double xd = points.data[0][i], yd = points.data[1][i];
        double x = xd, y = yd;
        for (int iteration = 0; iteration < 25; ++iteration) {
            const double r2 = x * x + y * y;
            const double denominator = 1 + k[0] * r2 + k[1] * r2 * r2 + k[4] * r2 * r2 * r2;
            // A vanishing radial factor would turn the point into infinities.
            if (denominator == 0.0 || !std::isfinite(denominator)) {
                return RESULT_PRECONDITION_ERROR;
            }
            const double factor = 1 / denominator;
            const double tx = 2 * k[2] * x * y + k[3] * (r2 + 2 * x * x);
            const double ty = k[2] * (r2 + 2 * y * y) + 2 * k[3] * x * y;
            const double nx = (xd - tx) * factor;
            const double ny = (yd - ty) * factor;
            x = nx;
            y = ny;
        }
        points.data[0][i] = x;
        points.data[1][i] = y;
    }
    result->resize(2, n);
    for (uint32_t i = 0; i < n && result->data != nullptr && points.data != nullptr; ++i) {
        result->data[0][i] = points.data[0][i];
        result->data[1][i] = points.data[1][i];
    }
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
