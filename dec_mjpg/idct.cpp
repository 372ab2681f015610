#include "idct.h"

#include "idct_body.h"
#include "idct_constants.h"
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

using namespace idct_constants;
using idct_body::idct_1d;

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
