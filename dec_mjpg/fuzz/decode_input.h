// One untrusted input through the FOURCC entry point: the first bytes choose the FOURCC, the
// option bits, the picture's size and the stream state; the rest is the compressed buffer. The
// picture sits between guard bytes, and row slack right of each row must stay as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framedec/framedec.h"

namespace framedec_fuzz {

inline constexpr uint32_t kFourccs[] = {0x32595559, 0x56595559, 0x76597559, 0x59565955, 0x79567955,
                                        0x33524742, 0x33726762, 0x34524742, 0x34726762, 0x41524742,
                                        0x61726762, 0x35353552, 0x35363552, 0x47504A4D};

inline constexpr size_t kPrefix = 6;

// False when a byte outside the picture's rows changed.
inline bool decode_input(const uint8_t* data, size_t size) {
    if (size < kPrefix)
        return true;
    const uint32_t four = kFourccs[data[0] % (sizeof kFourccs / sizeof kFourccs[0])];
    const uint32_t flags = static_cast<uint32_t>(data[1] & 0x67) << 8; // 0x100..0x4000
    int32_t width = 1 + data[2] % 200;
    int32_t height = 1 + data[3] % 150;
    uint32_t state = data[4] & 1;
    const bool negative = (data[5] & 1) != 0, bottom_up = (data[5] & 2) != 0;

    constexpr size_t kGuard = 64;
    constexpr uint8_t kFill = 0x5A;
    const int32_t row_bytes = 4 * width, stride = row_bytes + 8;
    std::vector<uint8_t> memory(2 * kGuard + static_cast<size_t>(stride) * height, kFill);
    uint8_t* first = memory.data() + kGuard;
    uint8_t* start = bottom_up ? first + static_cast<ptrdiff_t>(stride) * (height - 1) : first;
    if (negative)
        width = -width, height = -height;
    DecompressBuffer_MJPG(data + kPrefix, static_cast<uint32_t>(size - kPrefix), start,
                          bottom_up ? -stride : stride, width, height, flags, four, 0,
                          (data[5] & 4) ? nullptr : &state);
    for (size_t i = 0; i < kGuard; ++i)
        if (memory[i] != kFill || memory[memory.size() - 1 - i] != kFill)
            return false;
    for (int32_t r = 0; r < std::abs(height); ++r)
        for (int32_t i = row_bytes; i < stride; ++i)
            if (first[static_cast<size_t>(r) * stride + i] != kFill)
                return false;
    return true;
}

} // namespace framedec_fuzz
