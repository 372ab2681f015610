// Coplanar pose estimation against OpenCV's planar solver, and the area helpers.
#include "log_capture.h"

#include <crvobjrec/posit_coplanar.h>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <random>
#include <vector>

using namespace Vudaviz;

namespace {

constexpr double kFocal = 800.0;

// A planar target of n points seen by a known pose, projected with optional pixel noise.
struct Scene {
    cv::Matx33d R;
    cv::Vec3d t;
    std::vector<cv::Point3d> model;
    std::vector<cv::Point2d> image; // relative to the principal point

    Scene(const cv::Vec3d& rvec, const cv::Vec3d& tvec, int n, double noise, unsigned seed)
        : t(tvec) {
        cv::Rodrigues(rvec, R);
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> spread(-60.0, 60.0);
        std::normal_distribution<double> jitter(0.0, noise > 0 ? noise : 1.0);
        for (int i = 0; i < n; ++i) {
            const cv::Point3d p(spread(random), spread(random), 0.0);
            model.push_back(p);
            const cv::Vec3d c = R * cv::Vec3d(p.x, p.y, p.z) + t;
            cv::Point2d q(kFocal * c[0] / c[2], kFocal * c[1] / c[2]);
            if (noise > 0)
                q += cv::Point2d(jitter(random), jitter(random));
            image.push_back(q);
        }
    }

    Matrix<double> model_matrix() const {
        Matrix<double> m(static_cast<uint32_t>(model.size()), 3, 0.0);
        for (size_t i = 0; i < model.size(); ++i) {
            m.data[i][0] = model[i].x;
            m.data[i][1] = model[i].y;
            m.data[i][2] = model[i].z;
        }
        return m;
    }
    Matrix<double> image_matrix() const {
        Matrix<double> m(static_cast<uint32_t>(image.size()), 2, 0.0);
        for (size_t i = 0; i < image.size(); ++i) {
            m.data[i][0] = image[i].x;
            m.data[i][1] = image[i].y;
        }
        return m;
    }
    // Where the model's origin is seen: the projection of the translation.
    Vector2 origin_image() const { return Vector2(kFocal * t[0] / t[2], kFocal * t[1] / t[2]); }

    // OpenCV's planar pose of the same correspondences.
    void opencv_pose(cv::Matx33d* rotation, cv::Vec3d* translation) const {
        const cv::Point2d centre(320.0, 240.0);
        std::vector<cv::Point2d> pixels;
        for (const cv::Point2d& q : image)
            pixels.push_back(q + centre);
        const cv::Matx33d K(kFocal, 0, centre.x, 0, kFocal, centre.y, 0, 0, 1);
        cv::Vec3d rvec;
        ASSERT_TRUE(cv::solvePnP(model, pixels, K, cv::noArray(), rvec, *translation, false,
                                 cv::SOLVEPNP_IPPE));
        cv::Rodrigues(rvec, *rotation);
    }
};

cv::Matx33d to_cv(const Matrix3& m) {
    return cv::Matx33d(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1],
                       m[2][2]);
}

// Angle of the rotation that takes one rotation to the other, in degrees.
double angle_between(const cv::Matx33d& a, const cv::Matx33d& b) {
    cv::Vec3d r;
    cv::Rodrigues(a.t() * b, r);
    return cv::norm(r) * 180.0 / M_PI;
}

double rms_reprojection(const Scene& s, const cv::Matx33d& R, const cv::Vec3d& t) {
    double sum = 0;
    for (size_t i = 0; i < s.model.size(); ++i) {
        const cv::Vec3d c = R * cv::Vec3d(s.model[i].x, s.model[i].y, s.model[i].z) + t;
        const cv::Point2d d = cv::Point2d(kFocal * c[0] / c[2], kFocal * c[1] / c[2]) - s.image[i];
        sum += d.dot(d);
    }
    return std::sqrt(sum / s.model.size());
}

struct PoseCase {
    const char* name;
    cv::Vec3d rvec;
    cv::Vec3d tvec;
    double noise;
};

const PoseCase kPoseCases[] = {
    {"tilted", {0.35, -0.2, 0.1}, {10.0, -5.0, 400.0}, 0.0},
    {"strongly tilted", {0.8, 0.3, -0.6}, {-20.0, 15.0, 350.0}, 0.0},
    {"turned in plane", {0.1, 0.25, 2.0}, {0.0, 30.0, 500.0}, 0.0},
    {"tilted, noisy", {0.4, 0.3, 0.2}, {5.0, 5.0, 300.0}, 0.5},
    {"far, noisy", {-0.3, 0.45, 1.0}, {25.0, -10.0, 900.0}, 0.3},
};

TEST(PositCoplanar, BestPoseAgreesWithOpenCVsPlanarSolver) {
    for (const PoseCase& c : kPoseCases) {
        SCOPED_TRACE(c.name);
        const Scene scene(c.rvec, c.tvec, 20, c.noise, 7);
        PositCoplanar posit(scene.model_matrix(), scene.image_matrix(), scene.origin_image(),
                            kFocal, 0.01, false);
        posit.set_camera_ref_frame(false);
        Pose best, second;
        ASSERT_EQ(posit.compute_pose(&best, &second), RESULT_SUCCESS);
        EXPECT_LE(best.error, second.error);
        EXPECT_GE(best.iterations, 1);

        cv::Matx33d cv_rotation;
        cv::Vec3d cv_translation;
        scene.opencv_pose(&cv_rotation, &cv_translation);
        const cv::Matx33d ours = to_cv(best.rotation);
        const cv::Vec3d our_translation(best.translation[0], best.translation[1],
                                        best.translation[2]);
        const double tolerance_degrees = c.noise > 0 ? 1.0 : 0.05;
        EXPECT_LT(angle_between(ours, cv_rotation), tolerance_degrees);
        EXPECT_LT(cv::norm(our_translation - cv_translation), c.tvec[2] * 0.01);
        if (c.noise == 0) {
            EXPECT_LT(angle_between(ours, scene.R), 0.05);
            EXPECT_LT(best.error, 0.01);
        }
        // Our refined pose fits the measurements about as well as OpenCV's.
        const double our_rms = rms_reprojection(scene, ours, our_translation);
        EXPECT_NEAR(our_rms, best.error, 1e-6 + best.error * 1e-6);
        EXPECT_LT(our_rms, rms_reprojection(scene, cv_rotation, cv_translation) * 1.2 + 0.01);
    }
}

TEST(PositCoplanar, CameraReferenceFrameGivesTheInversePose) {
    const PoseCase& c = kPoseCases[1];
    const Scene scene(c.rvec, c.tvec, 16, 0.0, 3);
    PositCoplanar posit(scene.model_matrix(), scene.image_matrix(), scene.origin_image(), kFocal,
                        0.01, false);
    Pose direct_best, direct_second, inverse_best, inverse_second;
    PositCoplanar copy(posit);
    ASSERT_EQ(posit.compute_pose(&inverse_best, &inverse_second), RESULT_SUCCESS);
    copy.set_camera_ref_frame(false);
    ASSERT_EQ(copy.compute_pose(&direct_best, &direct_second), RESULT_SUCCESS);

    const cv::Matx33d R = to_cv(direct_best.rotation);
    const cv::Vec3d t(direct_best.translation[0], direct_best.translation[1],
                      direct_best.translation[2]);
    const cv::Vec3d centre = -(R.t() * t);
    EXPECT_LT(angle_between(to_cv(inverse_best.rotation), R.t()), 1e-9);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(inverse_best.translation[i], centre[i], 1e-6);
    EXPECT_EQ(inverse_best.error, direct_best.error);
}

TEST(PositCoplanar, TooFewPointsOrOutputsAreRefusedAndLeaveThePosesAlone) {
    LogCapture log("Vudaviz.Core.RuzAde.PositCoplanar");
    const Scene three(kPoseCases[0].rvec, kPoseCases[0].tvec, 3, 0.0, 1);
    PositCoplanar posit(three.model_matrix(), three.image_matrix(), three.origin_image(), kFocal,
                        0.01, false);
    Pose best, second;
    best.iterations = 42;
    EXPECT_EQ(posit.compute_pose(&best, &second), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(log.traces("The PositCoplanar algorithm requires more than 3 points."), 1u);
    EXPECT_EQ(best.iterations, 42);
    EXPECT_TRUE(std::isinf(second.error));

    const Scene scene(kPoseCases[0].rvec, kPoseCases[0].tvec, 8, 0.0, 1);
    PositCoplanar enough(scene.model_matrix(), scene.image_matrix(), scene.origin_image(), kFocal,
                         0.01, false);
    EXPECT_EQ(enough.compute_pose(nullptr, &second), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(enough.compute_pose(&best, nullptr), RESULT_PRECONDITION_ERROR);

    // Point sets whose row counts differ are not taken.
    EXPECT_EQ(enough.set_points(scene.model_matrix(), three.image_matrix(), scene.origin_image()),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(enough.get_num_points(), 8u);
    PositCoplanar mismatched(scene.model_matrix(), three.image_matrix(), scene.origin_image(),
                             kFocal, 0.01, false);
    EXPECT_EQ(mismatched.get_num_points(), 0u);
    EXPECT_EQ(mismatched.compute_pose(&best, &second), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(
        mismatched.set_points(three.model_matrix(), three.image_matrix(), three.origin_image()),
        RESULT_SUCCESS);
    EXPECT_EQ(mismatched.get_num_points(), 3u);
}

TEST(PositCoplanar, OutliersAreDroppedWhenAllowed) {
    const PoseCase& c = kPoseCases[3];
    Scene scene(c.rvec, c.tvec, 24, 0.3, 11);
    // Three correspondences are plainly wrong.
    for (int i : {2, 9, 17})
        scene.image[i] += cv::Point2d(40.0, -35.0);
    struct Case {
        bool remove;
        bool expect_removal;
    };
    double errors[2] = {0, 0};
    for (const Case& run : {Case{false, false}, Case{true, true}}) {
        LogCapture log("Vudaviz.Core.RuzAde.PositCoplanar");
        PositCoplanar posit(scene.model_matrix(), scene.image_matrix(), scene.origin_image(),
                            kFocal, 0.01, run.remove);
        posit.set_camera_ref_frame(false);
        Pose best, second;
        posit.compute_pose(&best, &second);
        EXPECT_EQ(log.traces("Calling remove_outliers() to get rid of outliers") > 0,
                  run.expect_removal);
        if (run.expect_removal) {
            EXPECT_EQ(log.traces("Removed 3 points; 21 points left (of 24)"), 1u);
            EXPECT_EQ(posit.get_num_points(), 21u);
            EXPECT_EQ(log.traces("Ending compute_pose with 21 points"), 1u);
        } else {
            EXPECT_EQ(posit.get_num_points(), 24u);
        }
        errors[run.remove] = angle_between(to_cv(best.rotation), scene.R);
    }
    EXPECT_LT(errors[1], errors[0]) << "dropping the wrong points gives a truer pose";
    EXPECT_LT(errors[1], 1.0);
}

// Reaches the protected steps.
class PositProbe : public PositCoplanar {
public:
    using PositCoplanar::compute_error;
    using PositCoplanar::compute_ijk;
    using PositCoplanar::PositCoplanar;
};

TEST(PositCoplanar, ASolutionWithAPointBehindTheCameraHasInfiniteError) {
    const Scene scene(kPoseCases[0].rvec, kPoseCases[0].tvec, 6, 0.0, 5);
    PositProbe probe(scene.model_matrix(), scene.image_matrix(), scene.origin_image(), kFocal, 0.01,
                     false);
    const Vector3 i(scene.R(0, 0), scene.R(0, 1), scene.R(0, 2));
    const Vector3 j(scene.R(1, 0), scene.R(1, 1), scene.R(1, 2));
    const Vector3 k(scene.R(2, 0), scene.R(2, 1), scene.R(2, 2));
    EXPECT_LT(probe.compute_error(i, j, k, scene.t[2], false), 1e-9);
    EXPECT_TRUE(std::isinf(probe.compute_error(i, j, k, -scene.t[2], false)));
    // A depth so small that the plane's near side lies behind the camera.
    EXPECT_TRUE(std::isinf(probe.compute_error(i, j, k, 1.0, false)));

    Vector3 ri, rj, rk;
    double Z0 = 0;
    ASSERT_EQ(probe.compute_ijk(Vector3(2, 0, 0), Vector3(0, 0, 0), &ri, &rj, &rk, &Z0),
              RESULT_SUCCESS);
    EXPECT_DOUBLE_EQ(Z0, kFocal / 1.0) << "a zero length counts as 1e-20";
    EXPECT_EQ(probe.compute_ijk(Vector3(1, 0, 0), Vector3(0, 1, 0), nullptr, &rj, &rk, &Z0),
              RESULT_PRECONDITION_ERROR);
}

TEST(PositCoplanar, APlaneFacingTheCameraSquarelyIsASingularStart) {
    // Seen square-on, the plane's two image axes are already orthogonal and of equal length:
    // the two solutions cannot be told apart.
    LogCapture log("Vudaviz.Core.RuzAde.PositCoplanar");
    const Scene scene({0.0, 0.0, 0.0}, {0.0, 0.0, 400.0}, 9, 0.0, 13);
    PositCoplanar posit(scene.model_matrix(), scene.image_matrix(), scene.origin_image(), kFocal,
                        0.01, false);
    Pose best, second;
    best.iterations = second.iterations = -1;
    EXPECT_EQ(posit.compute_pose(&best, &second), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(log.traces("Computation singularity in PositCoplanar."), 1u);
    EXPECT_EQ(log.traces("Failed to compute the initial solution for PositCoplanar."), 1u);
    EXPECT_EQ(best.iterations, -1);
    EXPECT_EQ(second.iterations, -1);
}

TEST(PositCoplanar, AreasOfTrianglesAndQuadrilaterals) {
    struct Triangle {
        float p[6];
        float area;
    };
    const Triangle triangles[] = {
        {{0, 0, 4, 0, 0, 3}, 6.0f},
        {{0, 0, 1, 1, 2, 2}, 0.0f},
        {{1, 1, 1, 1, 1, 1}, 0.0f},
        {{-2, -1, 3, -1, 0, 4}, 12.5f},
    };
    for (const Triangle& t : triangles)
        EXPECT_NEAR(RuzAdeUtils::area_of_triangle(t.p[0], t.p[1], t.p[2], t.p[3], t.p[4], t.p[5]),
                    t.area, 1e-5);
    const float square[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_NEAR(RuzAdeUtils::area_of_quadrilateral(square), 1.0f, 1e-6);
    const float trapezoid[4][2] = {{0, 0}, {4, 0}, {3, 2}, {1, 2}};
    EXPECT_NEAR(RuzAdeUtils::area_of_quadrilateral(trapezoid), 6.0f, 1e-5);
}

} // namespace
