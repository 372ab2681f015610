// Dequantisation and 8x8 inverse DCT in 16-bit lanes.
#pragma once

#include <cstdint>

namespace framedec {

// Prescale factors round(8192 * a(u) * a(v)) in natural order.
extern const int16_t kIdctPrescale[64];

// coefficients: natural order; quantisers: the frame's table times 16. Writes 8 rows of 8
// clamped bytes, `pitch` bytes apart.
void idct_block_sse2(const int16_t* coefficients, const int16_t* quantisers, uint8_t* out,
                     int pitch);
void idct_block_portable(const int16_t* coefficients, const int16_t* quantisers, uint8_t* out,
                         int pitch);

// Two blocks at once, one in each half of the AVX2 registers, with the same lane operations as
// the one-block transform. Call only when the processor has AVX2.
void idct_pair_avx2(const int16_t* coefficients0, const int16_t* quantisers0, uint8_t* out0,
                    int pitch0, const int16_t* coefficients1, const int16_t* quantisers1,
                    uint8_t* out1, int pitch1);

// A block whose only coefficient is DC gives one value everywhere; the full transform gives the
// same value, this just skips the butterflies.
uint8_t idct_dc_value(int16_t dc, int16_t quantiser);

} // namespace framedec
