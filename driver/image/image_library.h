// The driver's image library: the size and rectangle records, the status codes, the 32-byte-
// aligned working blocks carved from the driver's pool, and the operations (mirror, channel swap,
// RGB to YUV 4:2:2, linear resize). Each operation checks every argument before it changes
// anything.
#pragma once

#include <cstdint>

typedef int32_t IppStatus;

enum : IppStatus {
    ippStsNoErr = 0,
    ippStsNoOperation = 1, // the source ROI's origin lies outside the source image
    ippStsSizeErr = -6,
    ippStsNullPtrErr = -8,
    ippStsMemAllocErr = -9,
    ippStsStepErr = -14,
    ippStsMirrorFlipErr = -21,
    ippStsInterpolationErr = -22,
    ippStsResizeFactorErr = -23,
    ippStsChannelOrderErr = -60,
};

struct ImageSize {
    int32_t width;
    int32_t height;
};

struct ImageRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Paged pool with the driver's tag; they serve only the aligned blocks.
void* DriverAllocatePool(uint32_t size);
void DriverFreePool(void* block);

// Room for count elements, starting on a multiple of 32 bytes; null for a count of 0 or less or
// when the pool refuses.
uint8_t* AlignedMalloc_8u(int32_t count);
uint16_t* AlignedMalloc_16u(int32_t count);
int32_t* AlignedMalloc_32s(int32_t count);
void AlignedFree(void* block);

// --- whole-image operations on 3-byte pixels ---------------------------------------------------

// Mirrors an image in place: axis 0 exchanges rows top with bottom, 1 pixels left with right, 2
// both.
IppStatus ippiMirror_8u_C3IR(uint8_t* image, int32_t step, ImageSize size, int32_t axis);
// Reorders the three channels of every pixel in place: channel k takes source channel order[k].
IppStatus ippiSwapChannels_8u_C3IR(uint8_t* image, int32_t step, ImageSize size,
                                   const int32_t order[3]);
// Packed RGB to packed YUV 4:2:2 (Y0 U Y1 V per pair of pixels).
IppStatus ippiRGBToYUV422_8u_C3C2R(const uint8_t* source, int32_t source_step, uint8_t* destination,
                                   int32_t destination_step, ImageSize size);

// --- resizing ---------------------------------------------------------------------------------

constexpr int32_t IPPI_INTER_NN = 1;
constexpr int32_t IPPI_INTER_LINEAR = 2;
constexpr int32_t IPPI_INTER_CUBIC = 4;
constexpr int32_t IPPI_INTER_SUPER = 8;

// Resizes the source ROI by the factors into the destination ROI (its top-left corner at
// `destination`); pixels of one 8-bit channel (C1) or of four (C4), the channels alike. Only
// linear interpolation is carried; the written size is trunc(ROI size x factor + 0.0000001),
// at least 1 and at most the destination ROI.
IppStatus ippiResize_8u_C1R(const uint8_t* source, ImageSize source_size, int32_t source_step,
                            ImageRect source_roi, uint8_t* destination, int32_t destination_step,
                            ImageSize destination_size, double x_factor, double y_factor,
                            int32_t interpolation);
IppStatus ippiResize_8u_C4R(const uint8_t* source, ImageSize source_size, int32_t source_step,
                            ImageRect source_roi, uint8_t* destination, int32_t destination_step,
                            ImageSize destination_size, double x_factor, double y_factor,
                            int32_t interpolation);
