// The butterflies of the inverse DCT, written once over a lane type (eight or sixteen 16-bit
// lanes) whose operations are found with it: every kernel set runs the same operations in the
// same order. Templates only, so that each kernel set's file builds its own copy.
#pragma once

#include "idct_constants.h"

namespace framedec::idct_body {

using namespace idct_constants;

// x * c / 65536 rounded to nearest: the high half plus the top bit of the low half.
template <class L> inline L mul_round(L x, L c) {
    return mulhi(x, c) + srli<15>(mullo(x, c));
}

// One-dimensional transform over eight vectors indexed by frequency, giving eight vectors
// indexed by position. The odd inputs carry an extra factor 2*sqrt(2)*cos(3pi/8) from the
// prescale table, which leaves cos(pi/4), cos(pi/8)/sqrt(2) and cos(pi/8) as the only
// multipliers. Products are taken as high halves and shifted back up.
template <class L> inline void idct_1d(L* v) {
    const L c4 = set1(L{}, kCos4), c2r = set1(L{}, kCos2Rt2), c2 = set1(L{}, kCos2);

    const L t10 = v[0] + v[4];
    const L t11 = v[0] - v[4];
    const L t13 = v[2] + v[6];
    const L t12 = slli<2>(mul_round(v[2] - v[6], c4)) - t13;
    const L e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;

    const L z13 = v[5] + v[3];
    const L z10 = v[5] - v[3];
    const L z11 = v[1] + v[7];
    const L z12 = v[1] - v[7];
    const L o7 = slli<1>(mul_round(z11 + z13, c2));
    const L o11 = slli<2>(mul_round(z11 - z13, c2r));
    const L o10 = set1(L{}, 0) - slli<1>(mul_round(z12 + z10, c4)) - z10;
    const L o12 = slli<1>(mul_round(z12 - z10, c4)) + z12;
    const L o6 = o12 - o7;
    const L o5 = o11 - o6;
    const L o4 = o10 + o5;

    v[0] = e0 + o7;
    v[7] = e0 - o7;
    v[1] = e1 + o6;
    v[6] = e1 - o6;
    v[2] = e2 + o5;
    v[5] = e2 - o5;
    v[4] = e3 + o4;
    v[3] = e3 - o4;
}

} // namespace framedec::idct_body
