#include "idct.h"

#include "lanes.h"

namespace framedec {

const int16_t kIdctPrescale[64] = {
    8192,  12299, 10703, 10426, 8192,  6967,  4433, 2446, //
    12299, 18464, 16069, 15653, 12299, 10459, 6656, 3673, //
    10703, 16069, 13985, 13623, 10703, 9102,  5793, 3196, //
    10426, 15653, 13623, 13270, 10426, 8867,  5643, 3114, //
    8192,  12299, 10703, 10426, 8192,  6967,  4433, 2446, //
    6967,  10459, 9102,  8867,  6967,  5925,  3770, 2080, //
    4433,  6656,  5793,  5643,  4433,  3770,  2399, 1324, //
    2446,  3673,  3196,  3114,  2446,  2080,  1324, 731,
};

namespace {

constexpr int16_t kCos4 = 23170;         // cos(pi/4), Q15
constexpr int16_t kCos2Rt2 = 21407;      // cos(pi/8) / sqrt(2), Q15
constexpr int16_t kCos2 = 30274;         // cos(pi/8), Q15
constexpr int16_t kBias = 128 * 32 + 16; // level shift and rounding before the shift by 5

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

template <class L>
inline void idct_block(const int16_t* coefficients, const int16_t* quantisers, uint8_t* out,
                       int pitch) {
    L m[8];
    for (int u = 0; u < 8; ++u) {
        const L x = mullo(load(L{}, coefficients + 8 * u), load(L{}, quantisers + 8 * u));
        m[u] = mulhi(adds(x, x), load(L{}, kIdctPrescale + 8 * u));
    }
    // Rows first: vectors by horizontal frequency, lanes by row.
    transpose8(m);
    idct_1d(m);
    // Then columns: vectors by vertical frequency, lanes by column.
    transpose8(m);
    idct_1d(m);
    const L bias = set1(L{}, kBias);
    alignas(16) uint8_t rows[64];
    for (int y = 0; y < 8; y += 2)
        store_u8x16(L{}, rows + 8 * y, srai<5>(adds(m[y], bias)), srai<5>(adds(m[y + 1], bias)));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            out[y * pitch + x] = rows[8 * y + x];
}

} // namespace

#if FRAMEDEC_HAVE_SSE2
void idct_block_sse2(const int16_t* coefficients, const int16_t* quantisers, uint8_t* out,
                     int pitch) {
    idct_block<Sse2Lanes>(coefficients, quantisers, out, pitch);
}
#else
void idct_block_sse2(const int16_t* coefficients, const int16_t* quantisers, uint8_t* out,
                     int pitch) {
    idct_block<PortableLanes>(coefficients, quantisers, out, pitch);
}
#endif

void idct_block_portable(const int16_t* coefficients, const int16_t* quantisers, uint8_t* out,
                         int pitch) {
    idct_block<PortableLanes>(coefficients, quantisers, out, pitch);
}

uint8_t idct_dc_value(int16_t dc, int16_t quantiser) {
    // The lane arithmetic of the full transform for one lane.
    const int16_t x = lanes_detail::wrap16(dc * quantiser);
    const int16_t doubled = lanes_detail::sat16(2 * x);
    const int16_t scaled = static_cast<int16_t>((doubled * kIdctPrescale[0]) >> 16);
    return lanes_detail::satu8(lanes_detail::sat16(scaled + kBias) >> 5);
}

} // namespace framedec
