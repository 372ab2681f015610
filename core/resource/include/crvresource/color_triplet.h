#pragma once

namespace Vudaviz {

// The three components of one pixel in stored order: the element of Matrix<ColorTriplet>, whose
// block is laid out as an RGB24 buffer.
struct ColorTriplet {
    unsigned char c1 = 0;
    unsigned char c2 = 0;
    unsigned char c3 = 0;

    bool operator==(const ColorTriplet& other) const = default;
};

static_assert(sizeof(ColorTriplet) == 3, "a triplet matrix must be a packed pixel buffer");

} // namespace Vudaviz
