// Corner refinement shared by the pen and the brush.
#pragma once

#include "drawables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace BoardContentsInterface {

namespace corner {

template <class Record> inline bool same(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

inline float squared(int x1, int y1, int x2, int y2) {
    const float dx = static_cast<float>(x1 - x2), dy = static_cast<float>(y1 - y2);
    return dx * dx + dy * dy;
}

inline int16_t towards(int from, int to, float f) {
    return static_cast<int16_t>(
        static_cast<int>(static_cast<float>(from) * (1.0f - f) + static_cast<float>(to) * f));
}

} // namespace corner

// Cuts a sharp corner at b between p and c into two nearer corners until each is gentle enough
// or too short to matter; append receives the points in order.
template <class Record, class Append>
void RefineCornerOf(const Record& p, const Record& b, const Record& c, int dp, int dc,
                    Append&& append) {
    using namespace corner;
    const float o = squared(p.pt.x, p.pt.y, b.pt.x, b.pt.y);
    const float t = squared(c.pt.x, c.pt.y, b.pt.x, b.pt.y);
    const float u = squared(c.pt.x, c.pt.y, p.pt.x, p.pt.y);
    if (o < 2.0f || t < 2.0f || (o < 20.0f && t < 20.0f)) {
        append(b);
        return;
    }
    const float cosine = (o + t - u) / (2.0f * sqrtf(o) * sqrtf(t));
    const float longer = std::max(o, t);
    const float limit = longer > 10000.0f  ? -0.998f
                        : longer > 5000.0f ? -0.98f
                        : longer > 1000.0f ? -0.95f
                                           : -0.7f;
    if (!(cosine > limit)) {
        append(b);
        return;
    }
    int kp = 1, kc = 1;
    for (int i = 0; i < dp; ++i)
        kp *= 3;
    for (int i = 0; i < dc; ++i)
        kc *= 3;
    const float F = static_cast<float>(kp + 1) / static_cast<float>(kp + 3);
    const float G = static_cast<float>(kc + 1) / static_cast<float>(kc + 3);
    Record b1 = b, b2 = b;
    b1.pt.x = towards(p.pt.x, b.pt.x, F);
    b1.pt.y = towards(p.pt.y, b.pt.y, F);
    b2.pt.x = towards(c.pt.x, b.pt.x, G);
    b2.pt.y = towards(c.pt.y, b.pt.y, G);
    b2.pt.weight = 0;
    RefineCornerOf(p, b1, b2, dp + 1, 1, append);
    RefineCornerOf(b1, b2, c, 1, dc + 1, append);
}

} // namespace BoardContentsInterface
