#include <slateo/sl_gray_bitmap.h>

#include <algorithm>
#include <cmath>

// Every value here is single precision, computed in a fixed order: a double or a fused
// multiply-add anywhere moves pixels.

namespace {

// Coverage to a byte through an int; NaN never reaches the conversion.
inline int coverage_byte(float v) {
    if (!(v == v))
        return 0;
    if (v <= 0.0f)
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<int>(v);
}

inline int ceil_int(float v) {
    const float c = ceilf(v);
    if (!(c == c))
        return 0;
    if (c < -2147483520.0f)
        return -2147483647;
    if (c > 2147483520.0f)
        return 2147483647;
    return static_cast<int>(c);
}

} // namespace

CSlGrayBitmap::CSlGrayBitmap() = default;
CSlGrayBitmap::~CSlGrayBitmap() = default;

bool CSlGrayBitmap::Drawable() const {
    return m_hDC && m_pBits && GetBitsPerPixel() == 8;
}

void CSlGrayBitmap::FillCircle(float cx, float cy, float r) {
    if (!Drawable())
        return;
    const int width = GetWidth(), height = GetHeight();
    const int top = std::max(ceil_int(cy - r), 0);
    const int bottom = std::min(ceil_int(cy + r), height);
    for (int i = top; i < bottom; ++i) {
        const float dy = static_cast<float>(i) - cy;
        const float q = r * r - dy * dy;
        if (!(q >= 0.0f))
            continue;
        const float h = sqrtf(q);
        const int left = std::max(ceil_int(cx - h), 0);
        const int right = std::min(ceil_int(cx + h), width);
        BYTE* row = Row(i);
        for (int j = left; j < right; ++j)
            row[j] = 255;
    }
}

void CSlGrayBitmap::FillGradationalCircle(float cx, float cy, float rIn, float rOut) {
    if (!Drawable())
        return;
    // No border width: no ramp (and no division by zero).
    if (!(rOut - rIn > 0.0f))
        return;
    const int width = GetWidth(), height = GetHeight();
    const float k = 255.0f / (rOut - rIn);
    const float rIn2 = rIn * rIn, rOut2 = rOut * rOut;
    const int top = std::max(ceil_int(cy - rOut), 0);
    const int bottom = std::min(ceil_int(cy + rOut), height - 1);
    for (int i = top; i <= bottom; ++i) {
        const float dy = static_cast<float>(i) - cy;
        const float e = dy * dy;
        const float qOut = rOut2 - e;
        // The last row can lie beyond the ring.
        if (!(qOut >= 0.0f))
            continue;
        const float hOut = sqrtf(qOut);
        const int start = std::max(ceil_int(cx - hOut), 0);
        const int end = std::min(ceil_int(cx + hOut), width - 1);
        BYTE* row = Row(i);
        auto grade = [&](int from, int to) {
            for (int j = from; j <= to; ++j) {
                const float dx = static_cast<float>(j) - cx;
                const float d2 = dx * dx + e;
                int v;
                if (d2 < rIn2)
                    v = 255;
                else if (d2 > rOut2)
                    v = 0;
                else
                    v = coverage_byte(255.0f - (sqrtf(d2) - rIn) * k);
                if (v > row[j])
                    row[j] = static_cast<BYTE>(v);
            }
        };
        const float qIn = rIn2 - e;
        if (qIn <= 0.0f) {
            grade(start, end);
        } else {
            const float hIn = sqrtf(qIn);
            grade(start, std::min(ceil_int(cx - hIn), width - 1));
            grade(std::max(ceil_int(cx + hIn), 0), end);
        }
    }
}

void CSlGrayBitmap::FillQuadrilateral(float x1, float y1, float x2, float y2, float x3, float y3,
                                      float x4, float y4) {
    const float xs[4] = {x1, x2, x3, x4};
    const float ys[4] = {y1, y2, y3, y4};
    ScanQuadrilateral(xs, ys, false, 0.0f);
}

void CSlGrayBitmap::FillGradationalQuadrilateral(float x1, float y1, float x2, float y2, float x3,
                                                 float y3, float x4, float y4, float width) {
    const float xs[4] = {x1, x2, x3, x4};
    const float ys[4] = {y1, y2, y3, y4};
    ScanQuadrilateral(xs, ys, true, width);
}

void CSlGrayBitmap::ScanQuadrilateral(const float* xs, const float* ys, bool graded, float w) {
    if (!Drawable())
        return;
    const int width = GetWidth(), height = GetHeight();
    float gx = 0, gy = 0, len = 0, scale = 0;
    if (graded) {
        // No border width or no base line: no ramp.
        if (!(w > 0.0f))
            return;
        gx = xs[1] - xs[0];
        gy = ys[1] - ys[0];
        len = sqrtf(gx * gx + gy * gy);
        if (!(len > 0.0f))
            return;
        scale = 255.0f / w;
    }
    // Start at a topmost vertex: the following vertices run down the left side, the preceding
    // ones down the right side.
    int first = 0;
    for (int v = 1; v < 4; ++v)
        if (ys[v] < ys[first])
            first = v;
    float px[4], py[4];
    int cy[4];
    for (int v = 0; v < 4; ++v) {
        px[v] = xs[(first + v) % 4];
        py[v] = ys[(first + v) % 4];
        cy[v] = std::clamp(ceil_int(py[v]), 0, height);
    }
    int bottom = 1;
    for (int v = 2; v < 4; ++v)
        if (py[v] > py[bottom])
            bottom = v;
    // Edges of each chain, top to bottom.
    struct Edge {
        float xa, ya, xb, yb;
        int from, to;
    };
    Edge left[3], right[3];
    int nl = 0, nr = 0;
    for (int v = 0; v < bottom; ++v)
        left[nl++] = {px[v], py[v], px[v + 1], py[v + 1], cy[v], cy[v + 1]};
    for (int v = 0; v != bottom;) {
        const int next = (v + 3) % 4;
        right[nr++] = {px[v], py[v], px[next], py[next], cy[v], cy[next]};
        v = next;
    }
    auto x_at = [](const Edge& e, int i) {
        return (static_cast<float>(i) - e.ya) * (e.xb - e.xa) / (e.yb - e.ya) + e.xa;
    };
    int li = 0, ri = 0;
    for (int i = cy[0]; i < cy[bottom]; ++i) {
        while (li < nl && (left[li].to <= i || left[li].to == left[li].from))
            ++li;
        while (ri < nr && (right[ri].to <= i || right[ri].to == right[ri].from))
            ++ri;
        if (li >= nl || ri >= nr)
            break;
        const int from = std::max(ceil_int(x_at(left[li], i)), 0);
        const int to = std::min(ceil_int(x_at(right[ri], i)), width);
        BYTE* row = Row(i);
        for (int j = from; j < to; ++j) {
            if (!graded) {
                row[j] = 255;
                continue;
            }
            const float v =
                ((static_cast<float>(j) - xs[0]) * gy - (static_cast<float>(i) - ys[0]) * gx) /
                len * scale;
            int value;
            if (v < 0.0f)
                value = 255;
            else if (v > 255.0f)
                value = 0;
            else
                value = coverage_byte(255.0f - v);
            if (value > row[j])
                row[j] = static_cast<BYTE>(value);
        }
    }
}

void CSlGrayBitmap::DrawLine(float x1, float y1, float w1, float x2, float y2, float w2, float f,
                             BOOL continued) {
    if (!Drawable())
        return;
    const float dx = x2 - x1, dy = y2 - y1;
    const float L = sqrtf(dx * dx + dy * dy);
    const float r1 = w1 / 2.0f, r2 = w2 / 2.0f;
    const float s1 = r1 - 0.5f, s2 = r2 - 0.5f;
    float ux = 0, uy = 0;
    if (L > 0.0f) {
        ux = dx / L;
        uy = dy / L;
    }
    if (r1 == r2) {
        if (L > 0.0f) {
            const float gx = s1 * uy, gy = -(s1 * ux);
            const float ax = x1 + gx, ay = y1 + gy, bx = x1 - gx, by = y1 - gy;
            const float cx = x2 - gx, cy = y2 - gy, ex = x2 + gx, ey = y2 + gy;
            FillQuadrilateral(ax, ay, bx, by, cx, cy, ex, ey);
            const float ro = r1 + f;
            const float ox = ro * uy, oy = -(ro * ux);
            FillGradationalQuadrilateral(ax, ay, ex, ey, x2 + ox, y2 + oy, x1 + ox, y1 + oy, f);
            FillGradationalQuadrilateral(cx, cy, bx, by, x1 - ox, y1 - oy, x2 - ox, y2 - oy, f);
            FillCircle(x2, y2, s2);
            FillGradationalCircle(x2, y2, s2, s2 + f);
        }
        if (!continued) {
            FillCircle(x1, y1, s1);
            FillGradationalCircle(x1, y1, s1, s1 + f);
        }
        return;
    }
    const float dr = r1 - r2;
    const float G = L * L - dr * dr;
    if (G > 0.0f && L > 0.0f) {
        const float a = dr / L, b = sqrtf(G) / L;
        const float n1x = a * ux + b * uy, n1y = a * uy - b * ux;
        const float n2x = a * ux - b * uy, n2y = a * uy + b * ux;
        FillQuadrilateral(x1 + s1 * n1x, y1 + s1 * n1y, x1 + s1 * n2x, y1 + s1 * n2y, x2 + s2 * n2x,
                          y2 + s2 * n2y, x2 + s2 * n1x, y2 + s2 * n1y);
        const float o1 = r1 + f, o2 = r2 + f;
        FillGradationalQuadrilateral(x1 + s1 * n1x, y1 + s1 * n1y, x2 + s2 * n1x, y2 + s2 * n1y,
                                     x2 + o2 * n1x, y2 + o2 * n1y, x1 + o1 * n1x, y1 + o1 * n1y, f);
        FillGradationalQuadrilateral(x2 + s2 * n2x, y2 + s2 * n2y, x1 + s1 * n2x, y1 + s1 * n2y,
                                     x1 + o1 * n2x, y1 + o1 * n2y, x2 + o2 * n2x, y2 + o2 * n2y, f);
    }
    if (!continued) {
        FillCircle(x1, y1, s1);
        FillGradationalCircle(x1, y1, s1, s1 + f);
    }
    FillCircle(x2, y2, s2);
    FillGradationalCircle(x2, y2, s2, s2 + f);
}
