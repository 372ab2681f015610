// In-place reordering of the three channels of each pixel. Each pixel's bytes are read before
// any is written, so any order works in place, repeated entries included.
#include "image/image_library.h"

namespace {

void SwapRow(uint8_t* p, int64_t pixels, int32_t a, int32_t b, int32_t c) {
    int64_t i = 0;
    for (; i + 3 <= pixels; i += 3, p += 9) {
        uint8_t s0[3] = {p[0], p[1], p[2]};
        uint8_t s1[3] = {p[3], p[4], p[5]};
        uint8_t s2[3] = {p[6], p[7], p[8]};
        p[0] = s0[a], p[1] = s0[b], p[2] = s0[c];
        p[3] = s1[a], p[4] = s1[b], p[5] = s1[c];
        p[6] = s2[a], p[7] = s2[b], p[8] = s2[c];
    }
    for (; i < pixels; ++i, p += 3) {
        uint8_t s[3] = {p[0], p[1], p[2]};
        p[0] = s[a], p[1] = s[b], p[2] = s[c];
    }
}

} // namespace

IppStatus ippiSwapChannels_8u_C3IR(uint8_t* image, int32_t step, ImageSize size,
                                   const int32_t order[3]) {
    if (!image || !order)
        return ippStsNullPtrErr;
    if (size.width < 1 || size.height < 1)
        return ippStsSizeErr;
    if (step < 1)
        return ippStsStepErr;
    for (int k = 0; k < 3; ++k) {
        if (order[k] < 0 || order[k] > 2)
            return ippStsChannelOrderErr;
    }
    if (static_cast<int64_t>(step) == 3LL * size.width) {
        // A gap-free image is one long row.
        SwapRow(image, static_cast<int64_t>(size.width) * size.height, order[0], order[1],
                order[2]);
        return ippStsNoErr;
    }
    for (int32_t i = 0; i < size.height; ++i)
        SwapRow(image + static_cast<intptr_t>(i) * step, size.width, order[0], order[1], order[2]);
    return ippStsNoErr;
}
