// Row writers: 16 pixels of packed output from 16 luma, 8 Cb and 8 Cr bytes, each chroma sample
// serving two neighbouring pixels.
#pragma once

#include <cstdint>

#include "kernels.h"

namespace framedec {

using RowWriter = void (*)(uint8_t* out, const uint8_t* y, const uint8_t* cb, const uint8_t* cr);

// A whole MCU's rows (count of them, 1..8) at once: row r gets 16 pixels from luma + 16r,
// cb + 8r and cr + 8r, and its pointer moves past them.
using McuWriter = void (*)(uint8_t** rows, int count, const uint8_t* luma, const uint8_t* cb,
                           const uint8_t* cr);

struct WriterChoice {
    RowWriter row = nullptr; // null: the output code is unknown and nothing is written
    int bytes_per_pixel = 0;
    McuWriter mcu = nullptr; // null: the rows are written one call each
};

// The writer for an internal output code (after the 0x4000 mapping) in the given kernel set.
WriterChoice choose_writer(uint32_t code, Kernels kernels);

// The AVX2 writers of the RGB layouts; none (a null row) for the others. Call only when the
// processor has AVX2.
WriterChoice choose_avx2_writer(uint32_t code);

} // namespace framedec
