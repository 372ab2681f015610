// The exported geometric model descriptors: their shape, and what each operation does to poses
// and points.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "verify.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using Model = _VIZI_RuzadeGeometricModel;

const Model* affine() {
    return VIZI_ruzade_matcher_affine_new();
}
const Model* similarity() {
    return VIZI_ruzade_matcher_similarity_new();
}
const Model* homography() {
    return VIZI_ruzade_matcher_homography_new();
}

// The pose of scale s turned by t and moved by (tx, ty), through the descriptor.
std::vector<double> pose(const Model* model, double s, double t, double tx, double ty) {
    const double in[6] = {0, 0, s, t, tx, ty};
    std::vector<double> p(model->num_params);
    model->pose_from(in, p.data());
    return p;
}

TEST(GeometricModels, EachDescriptorHasItsShapeAndOperations) {
    const struct {
        const Model* (*get)();
        const char* name;
        uint32_t params;
        bool normalise, determinant, condition, recentre;
    } cases[] = {
        {VIZI_ruzade_matcher_affine_new, "affine", 6, false, true, true, true},
        {VIZI_ruzade_matcher_similarity_new, "similarity", 4, false, true, true, true},
        {VIZI_ruzade_matcher_homography_new, "homography", 9, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Model* model = c.get();
        ASSERT_NE(nullptr, model);
        EXPECT_EQ(model, c.get()) << "one static descriptor, never freed";
        EXPECT_EQ(std::string(c.name), model->name);
        EXPECT_EQ(c.params, model->num_params);
        EXPECT_EQ(2u, model->residual_components);
        EXPECT_EQ(2u, model->count_a);
        EXPECT_EQ(1u, model->count_b);
        for (uint32_t word : model->reserved)
            EXPECT_EQ(0u, word);
        EXPECT_NE(nullptr, model->pose_from);
        EXPECT_NE(nullptr, model->residual);
        EXPECT_NE(nullptr, model->decompose);
        EXPECT_NE(nullptr, model->predict_keypoint);
        EXPECT_NE(nullptr, model->transform);
        EXPECT_NE(nullptr, model->iteration_test);
        EXPECT_EQ(c.normalise, model->normalise != nullptr);
        EXPECT_EQ(c.determinant, model->determinant != nullptr);
        EXPECT_EQ(c.condition, model->condition != nullptr);
        EXPECT_EQ(c.recentre, model->recentre != nullptr);
    }
}

// A pose made from scale, angle and shift moves points the same way in all three descriptors,
// and the residual is what is left between a point and its prediction.
TEST(GeometricModels, APoseFromScaleAndAngleMovesPointsAlike) {
    const double s = 1.7, t = 0.6, tx = 12.5, ty = -4;
    for (const Model* model : {affine(), similarity(), homography()}) {
        SCOPED_TRACE(model->name);
        const std::vector<double> p = pose(model, s, t, tx, ty);
        for (const auto& [x, y] : {std::pair{0.0, 0.0}, {10.0, 3.0}, {-7.0, 25.0}}) {
            const double ex = s * (std::cos(t) * x + std::sin(t) * y) + tx;
            const double ey = s * (-std::sin(t) * x + std::cos(t) * y) + ty;
            double px = 0, py = 0;
            model->transform(p.data(), x, y, &px, &py);
            EXPECT_NEAR(ex, px, 1e-12);
            EXPECT_NEAR(ey, py, 1e-12);
            double r[2];
            model->residual(x, y, ex + 0.25, ey - 2, p.data(), r, nullptr);
            EXPECT_NEAR(0.25, r[0], 1e-12);
            EXPECT_NEAR(-2, r[1], 1e-12);
        }
    }
}

// The Jacobian rows are the derivatives of the predicted point by each parameter.
TEST(GeometricModels, TheJacobianIsTheDerivativeOfThePrediction) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> any(-2, 2), small(-0.001, 0.001);
    for (const Model* model : {affine(), similarity(), homography()}) {
        SCOPED_TRACE(model->name);
        const uint32_t n = model->num_params;
        for (int round = 0; round < 5; ++round) {
            std::vector<double> p(n);
            for (double& v : p)
                v = any(rng);
            if (n == 9) {
                p[6] = small(rng);
                p[7] = small(rng);
                p[8] = 1 + small(rng);
            }
            const double x = 30 * any(rng), y = 30 * any(rng);
            double r[2];
            std::vector<double> jacobian(2 * n);
            model->residual(x, y, 0, 0, p.data(), r, jacobian.data());
            for (uint32_t k = 0; k < n; ++k) {
                const double h = 1e-6;
                std::vector<double> up = p, down = p;
                up[k] += h;
                down[k] -= h;
                double ux, uy, dx, dy;
                model->transform(up.data(), x, y, &ux, &uy);
                model->transform(down.data(), x, y, &dx, &dy);
                const double scale = 1 + std::abs(jacobian[k]) + std::abs(jacobian[n + k]);
                EXPECT_NEAR((ux - dx) / (2 * h), jacobian[k], 1e-5 * scale) << "x by " << k;
                EXPECT_NEAR((uy - dy) / (2 * h), jacobian[n + k], 1e-5 * scale) << "y by " << k;
            }
        }
    }
}

TEST(GeometricModels, DeterminantAndConditionOfTheLinearPart) {
    const std::vector<double> turned = pose(affine(), 2, 0.3, 5, 6);
    EXPECT_NEAR(4, affine()->determinant(turned.data()), 1e-12);
    EXPECT_NEAR(1, affine()->condition(turned.data()), 1e-6) << "a turn keeps its shape";
    const struct {
        std::vector<double> p;
        double determinant, condition;
    } cases[] = {
        {{2, 0, 0, 0, 0.5, 0}, 1, 0.25}, // squeezed four to one
        {{0, 1, 0, -1, 0, 0}, 1, 1},     // a quarter turn
        {{1, 2, 0, 2, 4, 0}, 0, 0},      // flattened to a line
        {{-1, 0, 0, 0, 1, 0}, -1, 1},    // mirrored
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.determinant, affine()->determinant(c.p.data()), 1e-12);
        EXPECT_NEAR(c.condition, affine()->condition(c.p.data()), 1e-6);
    }
    const std::vector<double> similar = pose(similarity(), 3, 1.1, 0, 0);
    EXPECT_NEAR(9, similarity()->determinant(similar.data()), 1e-12);
    EXPECT_EQ(1.0, similarity()->condition(similar.data()));
}

TEST(GeometricModels, NormalisingAHomographyKeepsWhatItDoes) {
    std::vector<double> p = {2, 0.5, 30, -0.4, 1.5, 12, 0.001, -0.002, 1.3};
    const std::vector<double> before = p;
    homography()->normalise(p.data());
    double norm = 0;
    for (double v : p)
        norm += v * v;
    EXPECT_NEAR(1, norm, 1e-12);
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {40.0, -15.0}}) {
        double bx, by, ax, ay;
        homography()->transform(before.data(), x, y, &bx, &by);
        homography()->transform(p.data(), x, y, &ax, &ay);
        EXPECT_NEAR(bx, ax, 1e-9);
        EXPECT_NEAR(by, ay, 1e-9);
    }
}

// The scale of a pose comes back from its decomposition, and for the affine and homography
// descriptors the angle is the direction that the pose turns the x axis to.
TEST(GeometricModels, DecompositionGivesBackScaleAndTurn) {
    for (const double t : {0.0, 0.6, -2.5, 3.0}) {
        SCOPED_TRACE(t);
        for (const Model* model : {affine(), similarity(), homography()}) {
            SCOPED_TRACE(model->name);
            const std::vector<double> p = pose(model, 1.8, t, 7, -3);
            double scale = 0, angle = 0;
            model->decompose(p.data(), &scale, &angle);
            EXPECT_NEAR(1.8, scale, 1e-12);
            if (model == similarity())
                continue;
            double ox, oy, ux, uy;
            model->transform(p.data(), 0, 0, &ox, &oy);
            model->transform(p.data(), 1, 0, &ux, &uy);
            EXPECT_NEAR(std::atan2(uy - oy, ux - ox), angle, 1e-12);
        }
    }
}

TEST(GeometricModels, PredictedKeypointsTurnWithinHalfACircleAndScale) {
    const struct {
        double orientation, turn, expected;
    } turns[] = {{1.0, 0.5, 1.5}, {3.0, 0.5, 3.5 - 2 * kPi}, {-3.0, -0.5, -3.5 + 2 * kPi}};
    for (const auto& c : turns) {
        for (const Model* model : {affine(), similarity()}) {
            const std::vector<double> p = pose(model, 1, 0, 0, 0);
            double scale = 0, orientation = 0;
            model->predict_keypoint(p.data(), 2.5, c.turn, 100, 50, 4, c.orientation, &scale,
                                    &orientation);
            EXPECT_NEAR(c.expected, orientation, 1e-12) << model->name;
            EXPECT_NEAR(10, scale, 1e-12) << model->name;
        }
    }
    // A homography scales further by the depth w at the keypoint.
    const std::vector<double> h = {1, 0, 0, 0, 1, 0, 0.001, 0.002, 1};
    double scale = 0, orientation = 0;
    homography()->predict_keypoint(h.data(), 2.5, 0.5, 100, 50, 4, 1.0, &scale, &orientation);
    EXPECT_NEAR(10 / 1.2, scale, 1e-12);
    EXPECT_NEAR(1.5, orientation, 1e-12);
}

// Re-centring turns a pose between centred coordinates into one between corner coordinates:
// a point of the source, counted from its corner, lands where the old pose put it, counted
// from the corner of the target.
TEST(GeometricModels, RecentringMovesThePoseBetweenCorners) {
    const double w1 = 320, h1 = 240, w2 = 640, h2 = 480;
    for (const Model* model : {affine(), similarity()}) {
        SCOPED_TRACE(model->name);
        const std::vector<double> centred = pose(model, 1.5, 0.4, 6, -9);
        std::vector<double> cornered = centred;
        model->recentre(cornered.data(), w1, h1, w2, h2);
        for (const auto& [x, y] : {std::pair{0.0, 0.0}, {-100.0, 50.0}, {33.0, 77.0}}) {
            double cx, cy, kx, ky;
            model->transform(centred.data(), x, y, &cx, &cy);
            model->transform(cornered.data(), x + w1 / 2, y + h1 / 2, &kx, &ky);
            EXPECT_NEAR(cx + w2 / 2, kx, 1e-9);
            EXPECT_NEAR(cy + h2 / 2, ky, 1e-9);
        }
    }
}

TEST(GeometricModels, OnlyTheHomographyIteratesWhileItsStepIsLarge) {
    const struct {
        uint32_t iteration;
        double squared_norm; // of the nine values
        int homography;
    } cases[] = {{0, 0.2, 1}, {9, 0.2, 1}, {10, 0.2, 0}, {3, 0.09, 0}, {3, 0.11, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.iteration) + " " + std::to_string(c.squared_norm));
        std::vector<double> nine(9, 0.0);
        nine[0] = nine[8] = std::sqrt(c.squared_norm / 2);
        EXPECT_EQ(c.homography, homography()->iteration_test(c.iteration, nine.data()));
        EXPECT_EQ(0, affine()->iteration_test(c.iteration, nine.data()));
        EXPECT_EQ(0, similarity()->iteration_test(c.iteration, nine.data()));
    }
}

} // namespace
