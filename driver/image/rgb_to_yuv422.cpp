// Packed RGB to YUY2 in integer arithmetic: luma weights 0.299, 0.587, 0.114 in 1/65536 units,
// chroma 0.492 and 0.877 of the pair's colour differences. V can leave the byte range (strong
// reds) and is clamped; U cannot.
#include "image/image_library.h"

namespace {

constexpr uint32_t kR = 19595, kG = 38470, kB = 7471;
constexpr int32_t kU = 32244, kV = 57475;

uint32_t Luma(const uint8_t* p) {
    return kR * p[0] + kG * p[1] + kB * p[2];
}

uint8_t ClampedV(int32_t signed_v) {
    int32_t v = signed_v + 128;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

IppStatus ippiRGBToYUV422_8u_C3C2R(const uint8_t* source, int32_t source_step, uint8_t* destination,
                                   int32_t destination_step, ImageSize size) {
    if (!source || !destination)
        return ippStsNullPtrErr;
    if (size.width < 1 || size.height < 1)
        return ippStsSizeErr;
    if (source_step < 1 || destination_step < 1)
        return ippStsStepErr;
    for (int32_t r = 0; r < size.height; ++r) {
        const uint8_t* s = source + static_cast<intptr_t>(r) * source_step;
        uint8_t* d = destination + static_cast<intptr_t>(r) * destination_step;
        int32_t x = 0;
        for (; x + 2 <= size.width; x += 2, s += 6, d += 4) {
            uint32_t y0 = Luma(s), y1 = Luma(s + 3);
            int32_t sum = static_cast<int32_t>(y0 + y1);
            int32_t du = ((s[2] + s[5]) * 65536 - sum + 65535) >> 16;
            int32_t dv = ((s[0] + s[3]) * 65536 - sum + 65535) >> 16;
            d[0] = static_cast<uint8_t>(y0 >> 16);
            d[1] = static_cast<uint8_t>(((du * kU) >> 17) + 128);
            d[2] = static_cast<uint8_t>(y1 >> 16);
            d[3] = ClampedV((dv * kV) >> 17);
        }
        if (x < size.width) {
            // The last pixel of an odd row: Y and U only.
            uint32_t y = Luma(s);
            int32_t du = (s[2] * 65536 - static_cast<int32_t>(y) + 32767) >> 16;
            d[0] = static_cast<uint8_t>(y >> 16);
            d[1] = static_cast<uint8_t>(((du * kU) >> 16) + 128);
        }
    }
    return ippStsNoErr;
}
