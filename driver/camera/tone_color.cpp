#include "camera/tone_color.h"

#include <cmath>
#include <cstring>

namespace {

// Values this close to zero are taken as zero, so tiny negative results do not turn into
// the zero-base cases of Power.
double Snap(double v) {
    return (v > -1e-11 && v < 1e-11) ? 0.0 : v;
}

void Set(Matrix3 m, double a, double b, double c, double d, double e, double f, double g, double h,
         double i) {
    const double v[9] = {a, b, c, d, e, f, g, h, i};
    for (int k = 0; k < 9; ++k)
        m[k / 3][k % 3] = v[k];
}

constexpr double kRedWeight = 0.3086;
constexpr double kGreenWeight = 0.6094;
constexpr double kBlueWeight = 0.0820;

} // namespace

int TruncateToInt(double value) {
    return static_cast<int>(value);
}

double Power(double x, double y) {
    if (x > 0)
        return std::pow(x, y);
    if (x == 0)
        return y > 0 ? 0.0 : std::pow(x, y);
    if (y != std::floor(y))
        return 0.0;
    double r = std::pow(-x, y);
    return std::fmod(y, 2.0) != 0 ? -r : r;
}

void IdentityMatrix(Matrix3 m) {
    Set(m, 1, 0, 0, 0, 1, 0, 0, 0, 1);
}

void MatrixMultiply(const Matrix3 right, Matrix3 m) {
    double out[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = m[i][0] * right[0][j] + m[i][1] * right[1][j] + m[i][2] * right[2][j];
    std::memcpy(m, out, sizeof out);
}

void TransformPoint(const Matrix3 m, double r, double g, double b, double* tr, double* tg,
                    double* tb) {
    *tr = r * m[0][0] + g * m[1][0] + b * m[2][0];
    *tg = r * m[0][1] + g * m[1][1] + b * m[2][1];
    *tb = r * m[0][2] + g * m[1][2] + b * m[2][2];
}

void SaturateMatrix(Matrix3 m, double s) {
    double t = 1.0 - s;
    double r = kRedWeight * t, g = kGreenWeight * t, b = kBlueWeight * t;
    double op[3][3];
    Set(op, r + s, r, r, g, g + s, g, b, b, b + s);
    MatrixMultiply(op, m);
}

void XRotateMatrix(Matrix3 m, double sn, double cs) {
    double op[3][3];
    Set(op, 1, 0, 0, 0, cs, sn, 0, -sn, cs);
    MatrixMultiply(op, m);
}

void YRotateMatrix(Matrix3 m, double sn, double cs) {
    double op[3][3];
    Set(op, cs, 0, -sn, 0, 1, 0, sn, 0, cs);
    MatrixMultiply(op, m);
}

void ZRotateMatrix(Matrix3 m, double sn, double cs) {
    double op[3][3];
    Set(op, cs, sn, 0, -sn, cs, 0, 0, 0, 1);
    MatrixMultiply(op, m);
}

void ZShearMatrix(Matrix3 m, double dx, double dy) {
    double op[3][3];
    Set(op, 1, 0, dx, 0, 1, dy, 0, 0, 1);
    MatrixMultiply(op, m);
}

void HueRotateMatrix(Matrix3 m, double degrees) {
    double n[3][3];
    IdentityMatrix(n);
    double half = 1.0 / std::sqrt(2.0);
    XRotateMatrix(n, half, half);
    double third = 1.0 / std::sqrt(3.0);
    double rest = std::sqrt(2.0) / std::sqrt(3.0);
    YRotateMatrix(n, -third, rest);
    double lx, ly, lz;
    TransformPoint(n, kRedWeight, kGreenWeight, kBlueWeight, &lx, &ly, &lz);
    double zx = lx / lz, zy = ly / lz;
    ZShearMatrix(n, zx, zy);
    // The angle with pi as 3.141592654.
    double a = degrees * 0.017453292522222223;
    ZRotateMatrix(n, std::sin(a), std::cos(a));
    ZShearMatrix(n, -zx, -zy);
    YRotateMatrix(n, third, rest);
    XRotateMatrix(n, -half, half);
    MatrixMultiply(n, m);
}

void ComputeToneCurve(int contrast, int brightness, int gamma, double d, double e, double f,
                      int points[16]) {
    contrast = contrast < 0 ? 0 : contrast > 512 ? 512 : contrast;
    brightness = brightness < -256 ? -256 : brightness > 256 ? 256 : brightness;
    gamma = gamma < 1 ? 1 : gamma > 256 ? 256 : gamma;
    double p = contrast * 0.00390625;
    double q = brightness;
    double r = 128.0 / gamma;
    double h = Snap(e * 2.9845);
    double s = h == 0 ? 0.0001 : h;
    double o = Power(d, 0.3350644999162339) + 0.0446;
    if (o == 0)
        o = 0.0001;
    double t = Snap((Power(d, 1.0 / s) + 0.0446) / o);
    double g = Power(t, 2.2222222222222223);
    double w = Power(2.0, f);

    double y[32];
    double ymax = 0;
    for (int i = 0; i < 32; ++i) {
        double x = 8 * i * 0.00390625 * w * g * 1.887;
        double v = 0;
        if (x > 0) {
            double xp;
            if (x <= 0.00342)
                xp = x * 10.6778;
            else if (x <= 0.4)
                xp = (Power(x, 0.45) - 0.0446) * 1.0446;
            else
                xp = 1.0 - Power(2.718322, -1.816 * x) * 0.7298;
            v = Power(Snap(xp), h);
        }
        y[i] = v;
        if (v > ymax)
            ymax = v;
    }
    if (ymax == 0)
        ymax = 1e-08;
    double z[32];
    for (int i = 0; i < 32; ++i) {
        double j = (((y[i] * 256 / ymax) - 128) * p + q + 128) * 0.00390625;
        j = Snap(j);
        if (j <= 0)
            j = 0;
        double v = Power(j, r) * 256;
        z[i] = v < 0 ? 0 : v > 255 ? 255 : v;
    }
    for (int k = 0; k < 16; ++k)
        points[k] = TruncateToInt(z[2 * k + 1]);
}

void BuildGammaTable(int contrast, int brightness, int gamma, uint8_t out[17]) {
    int points[16];
    // The curve's shape constant is the single-precision 0.1.
    ComputeToneCurve(contrast, brightness, gamma, static_cast<double>(0.1f), 1.0, 0.0, points);
    for (int k = 0; k < 16; ++k)
        out[k] = static_cast<uint8_t>(points[k] & 0xFF);
    out[16] = 255;
}

void BuildColorMatrix(double hueDegrees, double saturation, int boostDiagonal, uint8_t out[9],
                      const uint8_t base[9]) {
    double b[3][3];
    for (int k = 0; k < 9; ++k)
        b[k / 3][k % 3] = base[k] <= 128 ? base[k] : base[k] - 256.0;
    hueDegrees = hueDegrees < -180 ? -180 : hueDegrees > 180 ? 180 : hueDegrees;
    saturation = saturation < -2.0 ? -2.0 : saturation > 5.0 ? 5.0 : saturation;
    double m[3][3];
    IdentityMatrix(m);
    SaturateMatrix(m, saturation);
    HueRotateMatrix(m, hueDegrees);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const double* v = b[row];
            double value = m[col][0] * v[0] + m[col][1] * v[1] + m[col][2] * v[2];
            if (row == col)
                value *= boostDiagonal == 1 ? 1.14 : 1.0;
            int n = TruncateToInt(value > 0 ? value + 0.5 : value - 0.5);
            // Both sides saturate: 0x80 would read back as +128 through the base decoding.
            if (n >= 127)
                n = 127;
            else if (n <= -127)
                n = -127;
            out[row * 3 + col] = static_cast<uint8_t>(n < 0 ? n + 256 : n);
        }
    }
}

void ExpandGammaLut(const uint8_t curve[17], uint8_t lut[256]) {
    for (int i = 0; i < 256; ++i) {
        int a = curve[i / 16], b = curve[i / 16 + 1];
        int v = a + (((b - a) * (i % 16)) >> 4);
        lut[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

int ToneContrast(int contrast) {
    return contrast + 236;
}

int ToneBrightness(int brightness) {
    return brightness - 20;
}

int ToneGamma(int gamma) {
    return 90 + 10 * (gamma < 1 ? 1 : gamma);
}

double MatrixHue(int hue) {
    return hue * 5.0 - 90.0;
}

double MatrixSaturation(int saturation) {
    return saturation <= 50 ? saturation * 0.02 : (saturation - 50) * 0.005 + 1.0;
}
