// In-place mirroring of 3-byte pixels; pixels are exchanged whole.
#include "image/image_library.h"

#include <utility>

namespace {

void SwapPixels(uint8_t* a, uint8_t* b) {
    std::swap(a[0], b[0]);
    std::swap(a[1], b[1]);
    std::swap(a[2], b[2]);
}

void ReverseRow(uint8_t* row, int32_t width) {
    for (int32_t j = 0; j < width / 2; ++j)
        SwapPixels(row + 3 * j, row + 3 * (width - 1 - j));
}

} // namespace

IppStatus ippiMirror_8u_C3IR(uint8_t* image, int32_t step, ImageSize size, int32_t axis) {
    if (!image)
        return ippStsNullPtrErr;
    if (step < 1)
        return ippStsStepErr;
    if (size.width < 1 || size.height < 1)
        return ippStsSizeErr;
    if (axis < 0 || axis > 2)
        return ippStsMirrorFlipErr;
    auto row = [&](int32_t i) { return image + static_cast<intptr_t>(i) * step; };
    const int32_t w = size.width, h = size.height;
    switch (axis) {
    case 0:
        for (int32_t i = 0; i < h / 2; ++i) {
            uint8_t* top = row(i);
            uint8_t* bottom = row(h - 1 - i);
            for (int32_t j = 0; j < w; ++j)
                SwapPixels(top + 3 * j, bottom + 3 * j);
        }
        break;
    case 1:
        for (int32_t i = 0; i < h; ++i)
            ReverseRow(row(i), w);
        break;
    default:
        for (int32_t i = 0; i < h / 2; ++i) {
            uint8_t* top = row(i);
            uint8_t* bottom = row(h - 1 - i);
            for (int32_t j = 0; j < w; ++j)
                SwapPixels(top + 3 * j, bottom + 3 * (w - 1 - j));
        }
        if (h % 2)
            ReverseRow(row(h / 2), w);
        break;
    }
    return ippStsNoErr;
}
