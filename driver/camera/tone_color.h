// The chip's tone curve (17 points per colour channel) and its 3 x 3 colour matrix of signed
// bytes, computed in double precision from the user's integer picture settings. The order of the
// floating-point operations is part of the result: the chip tables are compared byte for byte.
#pragma once

#include <cstdint>

using Matrix3 = double[3][3];

// --- numeric helpers ---
int TruncateToInt(double value);
// x^y, with the cases a negative or zero base needs (a whole exponent keeps the sign).
double Power(double x, double y);

// --- matrix helpers: each multiplies its own matrix into `m`, on the right ---
void IdentityMatrix(Matrix3 m);
void MatrixMultiply(const Matrix3 right, Matrix3 m);
// The point (r, g, b) as a row vector times `m`.
void TransformPoint(const Matrix3 m, double r, double g, double b, double* tr, double* tg,
                    double* tb);
void SaturateMatrix(Matrix3 m, double saturation);
void XRotateMatrix(Matrix3 m, double sn, double cs);
void YRotateMatrix(Matrix3 m, double sn, double cs);
void ZRotateMatrix(Matrix3 m, double sn, double cs);
void ZShearMatrix(Matrix3 m, double dx, double dy);
// Rotates hues about the grey axis, keeping luminance.
void HueRotateMatrix(Matrix3 m, double degrees);

// The general curve: 16 output points at the input levels 8, 24, ..., 248.
void ComputeToneCurve(int contrast, int brightness, int gamma, double d, double e, double f,
                      int points[16]);
// The chip's curve: the 16 points' low bytes, then 255.
void BuildGammaTable(int contrast, int brightness, int gamma, uint8_t out[17]);
// out = base x M^T, M the saturation and hue matrix; base bytes above 128 are negative.
void BuildColorMatrix(double hueDegrees, double saturation, int boostDiagonal, uint8_t out[9],
                      const uint8_t base[9]);
// The 256-entry lookup table interpolated between the curve's points.
void ExpandGammaLut(const uint8_t curve[17], uint8_t lut[256]);

// The settings as the routines' arguments.
int ToneContrast(int contrast);
int ToneBrightness(int brightness);
int ToneGamma(int gamma);
double MatrixHue(int hue);
double MatrixSaturation(int saturation);
