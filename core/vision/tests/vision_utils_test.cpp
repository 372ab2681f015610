#include "conversion_test_support.h"
#include "log_recorder.h"

#include <crvresource/camera_parameters.h>
#include <crvvision/vision_utils.h>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <string>
#include <vector>

using namespace Vudaviz;

namespace {

Matrix<double> measurements(const std::vector<std::pair<double, double>>& points) {
    Matrix<double> m(2, uint32_t(points.size()), 0.0);
    for (size_t i = 0; i < points.size(); ++i) {
        m.data[0][i] = points[i].first;
        m.data[1][i] = points[i].second;
    }
    return m;
}

} // namespace

TEST(VisionUtils, RefusesWhatIsNotATwoRowMatrix) {
    test_support::LogRecorder log("Vudaviz.Core.Vision.VisionUtils");
    Matrix<double> result(2, 1, 42.0);
    const Vector2 c(0, 0), f(1, 1);
    for (const auto& shape : {std::pair{3u, 4u}, std::pair{1u, 4u}}) {
        Matrix<double> wrong(shape.first, shape.second, 1.0);
        EXPECT_EQ(VisionUtils::normalize_image_measurements(wrong, c, f, nullptr, 0, &result),
                  RESULT_PRECONDITION_ERROR);
        EXPECT_TRUE(log.contains("Incorrect matrix size: " + std::to_string(shape.first) +
                                 "x4 - "
                                 "expecting a 2xN matrix."));
    }
    EXPECT_EQ(result.rows, 2u);
    EXPECT_EQ(result.cols, 1u);
    EXPECT_EQ(result.data[0][0], 42.0);
    EXPECT_EQ(VisionUtils::normalize_image_measurements(measurements({{1, 2}}), c, f, nullptr, 0,
                                                        nullptr),
              RESULT_PRECONDITION_ERROR);

    Matrix<double> none(2, 0, 0.0);
    EXPECT_EQ(VisionUtils::normalize_image_measurements(none, c, f, nullptr, 0, &result),
              RESULT_SUCCESS);
    EXPECT_EQ(result.rows, 2u);
    EXPECT_EQ(result.cols, 0u);
}

TEST(VisionUtils, WithoutDistortionOnlyCentreFocalAndSkewApply) {
    const Matrix<double> pixels = measurements({{100, 50}, {320, 240}, {0, 480}});
    const double zero[5] = {0, 0, 0, 0, 0};
    Matrix<double> result(2, 3, 0.0);
    double* storage = result.data[0];
    ASSERT_EQ(VisionUtils::normalize_image_measurements(pixels, Vector2(320, 240),
                                                        Vector2(500, 400), zero, 0, &result),
              RESULT_SUCCESS);
    EXPECT_EQ(result.data[0], storage); // a result of the right shape keeps its storage
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(result.data[0][i], (pixels.data[0][i] - 320) / 500);
        EXPECT_EQ(result.data[1][i], (pixels.data[1][i] - 240) / 400);
    }
    Matrix<double> reshaped(3, 3, 0.0);
    ASSERT_EQ(VisionUtils::normalize_image_measurements(pixels, Vector2(320, 240),
                                                        Vector2(500, 400), nullptr, 0.1, &reshaped),
              RESULT_SUCCESS);
    ASSERT_EQ(reshaped.rows, 2u);
    for (uint32_t i = 0; i < 3; ++i) {
        const double y = (pixels.data[1][i] - 240) / 400;
        EXPECT_EQ(reshaped.data[0][i], (pixels.data[0][i] - 320) / 500 - 0.1 * y);
        EXPECT_EQ(reshaped.data[1][i], y);
    }
}

TEST(VisionUtils, UndistortsLikeOpenCvAndInvertsTheModel) {
    test_support::ScratchDir dir;
    test_support::write_text(
        dir.file("cam-intrinsic.xml"),
        "<Intrinsic-Calibration-Oulu><focal-lengths-in-pixels>520 515</focal-lengths-in-pixels>"
        "<principal-point>322 241</principal-point>"
        "<distortion>-0.25 0.08 0.0015 -0.001 -0.01</distortion></Intrinsic-Calibration-Oulu>");
    test_support::write_text(dir.file("cam-extrinsic.xml"),
                             "<Extrinsic-Calibration></Extrinsic-Calibration>");
    CameraParameters* camera = new CameraParameters();
    ASSERT_EQ(camera->load_intrinsic_and_extrinsic_parameters(dir.file("cam").c_str()),
              RESULT_SUCCESS);
    double kc[5];
    camera->get_radial_distortion_quintic(kc);
    const cv::Matx33d K(520, 0, 322, 0, 515, 241, 0, 0, 1);
    const cv::Mat dist(1, 5, CV_64F, kc);

    const std::vector<cv::Point3d> ideal = {
        {0, 0, 1}, {0.2, -0.1, 1}, {-0.35, 0.25, 1}, {0.3, 0.3, 1}, {-0.1, -0.4, 1}};
    std::vector<cv::Point2d> distorted;
    cv::projectPoints(ideal, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), K, dist, distorted);
    std::vector<cv::Point2d> reference;
    cv::undistortPoints(distorted, reference, K, dist, cv::noArray(), cv::noArray(),
                        cv::TermCriteria(cv::TermCriteria::COUNT, 25, 0));

    Matrix<double> pixels(2, uint32_t(distorted.size()), 0.0);
    for (size_t i = 0; i < distorted.size(); ++i) {
        pixels.data[0][i] = distorted[i].x;
        pixels.data[1][i] = distorted[i].y;
    }
    Matrix<double> result;
    ASSERT_EQ(VisionUtils::normalize_image_measurements(pixels, *camera, &result), RESULT_SUCCESS);
    for (size_t i = 0; i < distorted.size(); ++i) {
        EXPECT_NEAR(result.data[0][i], reference[i].x, 1e-12);
        EXPECT_NEAR(result.data[1][i], reference[i].y, 1e-12);
        EXPECT_NEAR(result.data[0][i], ideal[i].x, 1e-6);
        EXPECT_NEAR(result.data[1][i], ideal[i].y, 1e-6);
    }
    camera->remove_ref();
}

TEST(VisionUtils, AVanishingRadialFactorIsRefused) {
    const double k[5] = {-1, 0, 0, 0, 0};
    Matrix<double> result(2, 1, 42.0);
    // Normalised (1, 0) makes 1 + k1 r^2 zero.
    EXPECT_EQ(VisionUtils::normalize_image_measurements(measurements({{5, 0}, {110, 0}}),
                                                        Vector2(10, 0), Vector2(100, 100), k, 0,
                                                        &result),
              RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(result.cols, 1u);
    EXPECT_EQ(result.data[0][0], 42.0);
}
