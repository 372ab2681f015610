#include <cmath>

#include "match_internal.h"
#include "verify.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double wrap_angle(double a) {
    if (a < -kPi)
        a += 2 * kPi;
    if (a > kPi)
        a -= 2 * kPi;
    return a;
}

void affine_decompose(const double* p, double* scale, double* angle) {
    *scale = std::sqrt(std::hypot(p[0], p[1]) * std::hypot(p[3], p[4]));
    double a1 = std::atan2(p[3], p[0]);
    double a2 = std::atan2(p[4], p[1]) - kPi / 2;
    if (a2 - a1 > kPi)
        a2 -= 2 * kPi;
    if (a2 - a1 < -kPi)
        a2 += 2 * kPi;
    *angle = (a1 + a2) / 2;
}

// ---- affine ----
void affine_pose_from(const double in[6], double* p) {
    const double s = in[2], t = in[3];
    p[0] = s * std::cos(t);
    p[1] = s * std::sin(t);
    p[2] = in[4];
    p[3] = -s * std::sin(t);
    p[4] = s * std::cos(t);
    p[5] = in[5];
}
void affine_transform(const double* p, double x, double y, double* xo, double* yo) {
    *xo = p[0] * x + p[1] * y + p[2];
    *yo = p[3] * x + p[4] * y + p[5];
}
void affine_residual(double x, double y, double x2, double y2, const double* p, double r[2],
                     double* j) {
    double px, py;
    affine_transform(p, x, y, &px, &py);
    r[0] = x2 - px;
    r[1] = y2 - py;
    if (!j)
        return;
    const double rows[12] = {x, y, 1, 0, 0, 0, 0, 0, 0, x, y, 1};
    for (int i = 0; i < 12; ++i)
        j[i] = rows[i];
}
double affine_determinant(const double* p) {
    return p[0] * p[4] - p[1] * p[3];
}
double affine_condition(const double* p) {
    const float m[4] = {float(p[0]), float(p[1]), float(p[3]), float(p[4])};
    return ruzade::ruzade_singular_ratio(m);
}
void affine_predict(const double*, double ps, double pa, double, double, double s, double o,
                    double* so, double* oo) {
    *so = s * ps;
    *oo = wrap_angle(o + pa);
}
void affine_recentre(double* p, double w1, double h1, double w2, double h2) {
    p[2] -= (w1 * p[0] + h1 * p[1]) / 2;
    p[2] += w2 / 2;
    p[5] -= (w1 * p[3] + h1 * p[4]) / 2;
    p[5] += h2 / 2;
}
int never_iterate(uint32_t, const double*) {
    return 0;
}

// ---- similarity ----
void similarity_pose_from(const double in[6], double* p) {
    p[0] = in[2] * std::cos(in[3]);
    p[1] = in[2] * std::sin(in[3]);
    p[2] = in[4];
    p[3] = in[5];
}
void similarity_transform(const double* p, double x, double y, double* xo, double* yo) {
    *xo = p[0] * x + p[1] * y + p[2];
    *yo = -p[1] * x + p[0] * y + p[3];
}
void similarity_residual(double x, double y, double x2, double y2, const double* p, double r[2],
                         double* j) {
    double px, py;
    similarity_transform(p, x, y, &px, &py);
    r[0] = x2 - px;
    r[1] = y2 - py;
    if (!j)
        return;
    const double rows[8] = {x, y, 1, 0, y, -x, 0, 1};
    for (int i = 0; i < 8; ++i)
        j[i] = rows[i];
}
void similarity_decompose(const double* p, double* scale, double* angle) {
    *scale = std::hypot(p[0], p[1]);
    *angle = std::atan2(p[0], p[1]);
}
double similarity_determinant(const double* p) {
    return p[0] * p[0] + p[1] * p[1];
}
double similarity_condition(const double*) {
    return 1.0;
}
void similarity_recentre(double* p, double w1, double h1, double w2, double h2) {
    double a[6] = {p[0], p[1], p[2], -p[1], p[0], p[3]};
    affine_recentre(a, w1, h1, w2, h2);
    p[2] = a[2];
    p[3] = a[5];
}

// ---- homography ----
void homography_pose_from(const double in[6], double* p) {
    affine_pose_from(in, p);
    p[6] = 0;
    p[7] = 0;
    p[8] = 1;
}
void homography_transform(const double* p, double x, double y, double* xo, double* yo) {
    const double w = p[6] * x + p[7] * y + p[8];
    *xo = (p[0] * x + p[1] * y + p[2]) / w;
    *yo = (p[3] * x + p[4] * y + p[5]) / w;
}
void homography_residual(double x, double y, double x2, double y2, const double* p, double r[2],
                         double* j) {
    const double w = p[6] * x + p[7] * y + p[8];
    const double u = p[0] * x + p[1] * y + p[2], v = p[3] * x + p[4] * y + p[5];
    r[0] = x2 - u / w;
    r[1] = y2 - v / w;
    if (!j)
        return;
    const double w2 = w * w;
    const double rows[18] = {x / w,       y / w,       1 / w,   0,           0,           0,
                             -x * u / w2, -y * u / w2, -u / w2, 0,           0,           0,
                             x / w,       y / w,       1 / w,   -x * v / w2, -y * v / w2, -v / w2};
    for (int i = 0; i < 18; ++i)
        j[i] = rows[i];
}
void homography_normalise(double* p) {
    double n = 0;
    for (int i = 0; i < 9; ++i)
        n += p[i] * p[i];
    n = std::sqrt(n);
    if (n > 0)
        for (int i = 0; i < 9; ++i)
            p[i] /= n;
}
void homography_predict(const double* p, double ps, double pa, double x, double y, double s,
                        double o, double* so, double* oo) {
    *so = s * ps / (p[6] * x + p[7] * y + p[8]);
    *oo = wrap_angle(o + pa);
}
int homography_iterate(uint32_t iteration, const double* values) {
    double n = 0;
    for (int i = 0; i < 9; ++i)
        n += values[i] * values[i];
    return iteration < 10 && n > 0.1 ? 1 : 0;
}

const _VIZI_RuzadeGeometricModel kAffine = {"affine",
                                            6,
                                            2,
                                            affine_pose_from,
                                            affine_residual,
                                            nullptr,
                                            2,
                                            affine_decompose,
                                            affine_predict,
                                            affine_determinant,
                                            affine_condition,
                                            affine_transform,
                                            affine_recentre,
                                            never_iterate,
                                            1,
                                            {0, 0, 0}};
const _VIZI_RuzadeGeometricModel kSimilarity = {"similarity",
                                                4,
                                                2,
                                                similarity_pose_from,
                                                similarity_residual,
                                                nullptr,
                                                2,
                                                similarity_decompose,
                                                affine_predict,
                                                similarity_determinant,
                                                similarity_condition,
                                                similarity_transform,
                                                similarity_recentre,
                                                never_iterate,
                                                1,
                                                {0, 0, 0}};
const _VIZI_RuzadeGeometricModel kHomography = {"homography",
                                                9,
                                                2,
                                                homography_pose_from,
                                                homography_residual,
                                                homography_normalise,
                                                2,
                                                affine_decompose,
                                                homography_predict,
                                                nullptr,
                                                nullptr,
                                                homography_transform,
                                                nullptr,
                                                homography_iterate,
                                                1,
                                                {0, 0, 0}};

} // namespace

extern "C" {

const _VIZI_RuzadeGeometricModel* VIZI_ruzade_matcher_affine_new(void) {
    return &kAffine;
}
const _VIZI_RuzadeGeometricModel* VIZI_ruzade_matcher_similarity_new(void) {
    return &kSimilarity;
}
const _VIZI_RuzadeGeometricModel* VIZI_ruzade_matcher_homography_new(void) {
    return &kHomography;
}

} // extern "C"
