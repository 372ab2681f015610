// Geometric model descriptors handed out by the matcher exports.
#pragma once

#include "ruzade/ruzade.h"

extern "C" {

// Parameters are doubles in (x, y) order; absent operations are null.
struct _VIZI_RuzadeGeometricModel {
    const char* name;
    uint32_t num_params;
    uint32_t residual_components; // 2
    // {unused, unused, scale, angle, tx, ty} -> parameters
    void (*pose_from)(const double in[6], double* params);
    // Residual (x' - predicted x', y' - predicted y') and its two Jacobian rows (2 x num_params).
    void (*residual)(double x, double y, double x2, double y2, const double* params,
                     double residual[2], double* jacobian);
    void (*normalise)(double* params);
    uint32_t count_a; // 2
    void (*decompose)(const double* params, double* scale, double* angle);
    // Keypoint scale and orientation under a decomposed pose, at position (x, y).
    void (*predict_keypoint)(const double* params, double pose_scale, double pose_angle, double x,
                             double y, double scale, double orientation, double* scale_out,
                             double* orientation_out);
    double (*determinant)(const double* params);
    double (*condition)(const double* params);
    void (*transform)(const double* params, double x, double y, double* x_out, double* y_out);
    void (*recentre)(double* params, double w1, double h1, double w2, double h2);
    // Whether an iterative fit goes on after `iteration` given its nine latest values.
    int (*iteration_test)(uint32_t iteration, const double* values);
    uint32_t count_b; // 1
    uint32_t reserved[3];
};

} // extern "C"
