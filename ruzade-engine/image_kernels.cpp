// Portable image kernels: gradient map, seven-tap smoothing, difference and the doubling
// filters of the scale-space pyramid. Samples are 16-bit, intensity x 128.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kernel_reference.h"

namespace ruzade_kernels {
namespace {

// Tangents of 10, 20, 30 and 40 degrees in units of 1/65536.
constexpr uint64_t kTangent[4] = {11556, 23853, 37837, 54991};

// Projection pairs {P, Q} by 10-degree band of the angle within its quadrant; band 4 below 45
// degrees is (40, 45), band 4 above is (45, 50].
constexpr uint32_t kProjectionLow[5][2] = {
    {62052, 25703}, {59018, 30723}, {55707, 35489}, {52139, 40012}, {46400, 46400}};
constexpr uint32_t kProjectionHigh[5][2] = {
    {25703, 62052}, {22858, 62802}, {17153, 64016}, {11438, 64866}, {5719, 65370}};

template <typename T> inline const T* row_at(const T* base, uint32_t stride_bytes, uint32_t row) {
    return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(base) +
                                      size_t(stride_bytes) * row);
}
template <typename T> inline T* row_at(T* base, uint32_t stride_bytes, uint32_t row) {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(base) +
                                size_t(stride_bytes) * row);
}

void gradient_at(int32_t gx, int32_t gy, uint16_t* magnitude, uint16_t* bin) {
    if (gx == 0 && gy == 0) {
        *magnitude = 0;
        *bin = 18;
        return;
    }
    if (gy == 0) {
        *magnitude = static_cast<uint16_t>(std::abs(gx));
        *bin = gx > 0 ? 0 : 18;
        return;
    }
    if (gx == 0) {
        *magnitude = static_cast<uint16_t>(std::abs(gy));
        *bin = gy > 0 ? 9 : 27;
        return;
    }
    const uint32_t quadrant = gy > 0 ? (gx > 0 ? 0 : 1) : (gx < 0 ? 2 : 3);
    const uint64_t ax = uint64_t(std::abs(gx));
    const uint64_t ay = uint64_t(std::abs(gy));
    // U along the quadrant's starting axis, V along its ending axis.
    const uint64_t u = (quadrant & 1) ? ay : ax;
    const uint64_t v = (quadrant & 1) ? ax : ay;
    uint32_t band;
    uint32_t p, q;
    if (v < u) {
        band = 0;
        for (uint64_t t : kTangent)
            band += (65536 * v > t * u) ? 1 : 0;
        p = kProjectionLow[band][0];
        q = kProjectionLow[band][1];
        if (band == 3 && quadrant == 0)
            p = 52140;
    } else if (v > u) {
        uint32_t from_end = 0;
        for (uint64_t t : kTangent)
            from_end += (65536 * u >= t * v) ? 1 : 0;
        band = 8 - from_end;
        p = kProjectionHigh[band - 4][0];
        q = kProjectionHigh[band - 4][1];
    } else {
        // Exactly 45 degrees takes the row of the half that borders the horizontal axis.
        band = 4;
        const bool horizontal_low = (quadrant & 1) == 0;
        p = horizontal_low ? kProjectionLow[4][0] : kProjectionHigh[0][0];
        q = horizontal_low ? kProjectionLow[4][1] : kProjectionHigh[0][1];
    }
    *bin = static_cast<uint16_t>(9 * quadrant + band);
    const uint64_t r = (uint64_t(p) * u + uint64_t(q) * v) >> 16;
    if (r == 0) {
        *magnitude = 0;
        return;
    }
    // One Newton step towards the square root from the projection.
    const uint64_t squared = ax * ax + ay * ay;
    // A 32-bit division where the sum fits (nearly always): the same quotient, in far fewer cycles.
    const uint64_t quotient = squared <= UINT32_MAX ? uint32_t(squared) / uint32_t(r) : squared / r;
    *magnitude = static_cast<uint16_t>((quotient + r) / 2);
}

} // namespace

void gradient_map_reference(const uint16_t* source, uint32_t stride, uint32_t width,
                            uint32_t height, uint16_t* magnitudes, uint16_t* bins) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint16_t* row = row_at(source, stride, y);
        const uint16_t* below = row_at(source, stride, y + 1);
        for (uint32_t x = 0; x < width; ++x) {
            const int32_t gx = sample(row[x + 1]) - sample(row[x]);
            const int32_t gy = sample(row[x]) - sample(below[x]);
            gradient_at(gx, gy, magnitudes++, bins++);
        }
    }
}

void gradient_map_float_reference(float* samples, float* bins, uint32_t stride, uint32_t width,
                                  uint32_t height) {
    static const double kTan[4] = {std::tan(10.0 * M_PI / 180.0), std::tan(20.0 * M_PI / 180.0),
                                   std::tan(30.0 * M_PI / 180.0), std::tan(40.0 * M_PI / 180.0)};
    if (width < 1 || height < 1)
        return;
    for (uint32_t y = 0; y + 1 < height; ++y) {
        float* row = row_at(samples, stride, y);
        const float* below = row_at(static_cast<const float*>(samples), stride, y + 1);
        float* bin_row = row_at(bins, stride, y);
        for (uint32_t x = 0; x + 1 < width; ++x) {
            const double gx = double(row[x + 1]) - row[x];
            const double gy = double(row[x]) - below[x];
            double magnitude;
            uint32_t bin;
            if (gx == 0 && gy == 0) {
                magnitude = 0, bin = 18;
            } else if (gy == 0) {
                magnitude = std::fabs(gx), bin = gx > 0 ? 0 : 18;
            } else if (gx == 0) {
                magnitude = std::fabs(gy), bin = gy > 0 ? 9 : 27;
            } else {
                const uint32_t quadrant = gy > 0 ? (gx > 0 ? 0 : 1) : (gx < 0 ? 2 : 3);
                const double u = (quadrant & 1) ? std::fabs(gy) : std::fabs(gx);
                const double v = (quadrant & 1) ? std::fabs(gx) : std::fabs(gy);
                uint32_t band;
                const uint32_t* pq;
                if (v < u) {
                    band = 0;
                    for (double t : kTan)
                        band += (v > t * u) ? 1 : 0;
                    pq = kProjectionLow[band];
                } else if (v > u) {
                    uint32_t from_end = 0;
                    for (double t : kTan)
                        from_end += (u >= t * v) ? 1 : 0;
                    band = 8 - from_end;
                    pq = kProjectionHigh[band - 4];
                } else {
                    band = 4;
                    pq = (quadrant & 1) == 0 ? kProjectionLow[4] : kProjectionHigh[0];
                }
                bin = 9 * quadrant + band;
                const double r = (pq[0] * u + pq[1] * v) / 65536.0;
                magnitude = r > 0 ? ((gx * gx + gy * gy) / r + r) / 2 : 0;
            }
            row[x] = static_cast<float>(magnitude);
            bin_row[x] = static_cast<float>(bin);
        }
    }
}

void smooth_vertical_reference(const uint16_t* source, uint16_t* destination, uint32_t stride,
                               uint32_t width, uint32_t height, const uint16_t* weights) {
    if (width == 0 || height == 0)
        return;
    const int32_t last = int32_t(height) - 1;
    auto clamped = [&](int32_t y) {
        return row_at(source, stride, uint32_t(std::clamp(y, 0, last)));
    };
    for (int32_t y = 0; y <= last; ++y) {
        const uint16_t* r[7];
        for (int32_t k = -3; k <= 3; ++k)
            r[k + 3] = clamped(y + k);
        uint16_t* out = row_at(destination, stride, uint32_t(y));
        for (uint32_t x = 0; x < width; ++x) {
            out[x] =
                smooth_tap_sum(sample(r[0][x]), sample(r[1][x]), sample(r[2][x]), sample(r[3][x]),
                               sample(r[4][x]), sample(r[5][x]), sample(r[6][x]), weights);
        }
    }
}

void smooth_horizontal_reference(const uint16_t* source, uint16_t* destination, uint32_t stride,
                                 uint32_t width, uint32_t height, const uint16_t* weights) {
    if (width == 0)
        return;
    const int32_t last = int32_t(width) - 1;
    for (uint32_t y = 0; y < height; ++y) {
        const uint16_t* in = row_at(source, stride, y);
        uint16_t* out = row_at(destination, stride, y);
        auto s = [&](int32_t x) { return sample(in[std::clamp(x, 0, last)]); };
        for (int32_t x = 0; x <= last; ++x) {
            out[x] = smooth_tap_sum(s(x - 3), s(x - 2), s(x - 1), s(x), s(x + 1), s(x + 2),
                                    s(x + 3), weights);
        }
    }
}

void difference_reference(const uint16_t* a, const uint16_t* b, uint16_t* destination,
                          uint32_t stride, uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint16_t* ra = row_at(a, stride, y);
        const uint16_t* rb = row_at(b, stride, y);
        uint16_t* out = row_at(destination, stride, y);
        for (uint32_t x = 0; x < width; ++x)
            out[x] = static_cast<uint16_t>(ra[x] - rb[x]);
    }
}

void double_horizontal_reference(uint32_t count, const uint16_t* source, uint16_t* destination,
                                 const uint16_t* weights) {
    const DoublingFactors f = doubling_factors(weights);
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t* s = source + i;
        destination[2 * i] = static_cast<uint16_t>(half_position(f, s[0], s[1], s[2], s[3]) >> 16);
        destination[2 * i + 1] =
            static_cast<uint16_t>(on_sample(f, s[0], s[1], s[2], s[3], s[4]) >> 16);
    }
}

void double_vertical_reference(uint32_t count, const uint16_t* source, uint16_t* destination0,
                               uint16_t* destination1, uint32_t stride, const uint16_t* weights) {
    const DoublingFactors f = doubling_factors(weights);
    const size_t step = stride / 2;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t* s = source + i;
        const uint32_t s0 = s[0], s1 = s[step], s2 = s[2 * step], s3 = s[3 * step],
                       s4 = s[4 * step];
        destination0[i] = static_cast<uint16_t>(half_position(f, s0, s1, s2, s3) >> 16);
        destination1[i] = static_cast<uint16_t>(on_sample(f, s0, s1, s2, s3, s4) >> 16);
    }
}

void double_vertical_from8_reference(uint32_t count, const uint8_t* source, uint16_t* destination0,
                                     uint16_t* destination1, uint32_t stride,
                                     const uint16_t* weights) {
    const DoublingFactors f = doubling_factors(weights);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* s = source + i;
        const uint32_t s0 = s[0], s1 = s[stride], s2 = s[2 * size_t(stride)],
                       s3 = s[3 * size_t(stride)], s4 = s[4 * size_t(stride)];
        destination0[i] = static_cast<uint16_t>(half_position(f, s0, s1, s2, s3) >> 9);
        destination1[i] = static_cast<uint16_t>(on_sample(f, s0, s1, s2, s3, s4) >> 9);
    }
}

} // namespace ruzade_kernels
