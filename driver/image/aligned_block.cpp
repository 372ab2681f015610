// Aligned working blocks. Each pool block is 36 bytes longer than asked for; the usable area
// starts at the first multiple of 32 that leaves at least 4 bytes in front of it, and those 4
// bytes record how far back the pool block starts (4..35), which fits them on any address width.
#include "image/image_library.h"

#include "platform/kernel/wdm.h"

#include <cstring>

namespace {

constexpr ULONG kDriverTag = 0x206D6457; // "Wdm "
constexpr uint32_t kOverhead = 36;

void* AlignedMalloc(int32_t count, uint32_t element_size) {
    if (count <= 0)
        return nullptr;
    uint64_t bytes = static_cast<uint64_t>(count) * element_size + kOverhead;
    if (bytes > 0xFFFFFFFFu)
        return nullptr;
    auto* pool = static_cast<uint8_t*>(DriverAllocatePool(static_cast<uint32_t>(bytes)));
    if (!pool)
        return nullptr;
    auto address = reinterpret_cast<uintptr_t>(pool);
    uintptr_t usable = (address + 35) & ~static_cast<uintptr_t>(31);
    uint32_t distance = static_cast<uint32_t>(usable - address);
    std::memcpy(reinterpret_cast<uint8_t*>(usable) - 4, &distance, 4);
    return reinterpret_cast<void*>(usable);
}

} // namespace

void* DriverAllocatePool(uint32_t size) {
    return ExAllocatePoolWithTag(PagedPool, size, kDriverTag);
}

void DriverFreePool(void* block) {
    ExFreePool(block);
}

uint8_t* AlignedMalloc_8u(int32_t count) {
    return static_cast<uint8_t*>(AlignedMalloc(count, 1));
}

uint16_t* AlignedMalloc_16u(int32_t count) {
    return static_cast<uint16_t*>(AlignedMalloc(count, 2));
}

int32_t* AlignedMalloc_32s(int32_t count) {
    return static_cast<int32_t*>(AlignedMalloc(count, 4));
}

void AlignedFree(void* block) {
    if (!block)
        return;
    uint32_t distance;
    std::memcpy(&distance, static_cast<uint8_t*>(block) - 4, 4);
    DriverFreePool(static_cast<uint8_t*>(block) - distance);
}
