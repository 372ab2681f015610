// What the driver's image operations share: the size and rectangle records, the status codes and
// the 32-byte-aligned working blocks carved from the driver's pool.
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
