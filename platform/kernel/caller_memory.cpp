// The client's memory regions named by caller addresses, and the probes that resolve them.
#include "platform/kernel/ks.h"

uint32_t CallerMemory::Register(void* data, uint32_t length, CallerAccess access) {
    std::lock_guard<std::mutex> guard(lock_);
    uint32_t base = next_;
    // A gap of at least 256 bytes after each region, so an address past its end hits nothing.
    next_ = (base + length + 0x1FF) & ~0xFFu;
    regions_.push_back(Region{base, length, access, static_cast<uint8_t*>(data)});
    return base;
}

NTSTATUS CallerMemory::Resolve(uint32_t address, uint32_t length, CallerAccess access,
                               void** span) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& r : regions_) {
        if (address < r.base || address - r.base > r.length)
            continue;
        uint64_t end = static_cast<uint64_t>(address - r.base) + length;
        if (end > r.length)
            return STATUS_ACCESS_VIOLATION;
        if ((static_cast<uint32_t>(r.access) & static_cast<uint32_t>(access)) !=
            static_cast<uint32_t>(access))
            return STATUS_ACCESS_VIOLATION;
        *span = r.data + (address - r.base);
        return STATUS_SUCCESS;
    }
    return STATUS_ACCESS_VIOLATION;
}

extern "C" {

NTSTATUS ProbeForRead(const CallerMemory* memory, uint32_t address, uint32_t length,
                      const void** span) {
    if (!memory)
        return STATUS_ACCESS_VIOLATION;
    void* found = nullptr;
    NTSTATUS status = memory->Resolve(address, length, CallerAccess::Read, &found);
    if (NT_SUCCESS(status))
        *span = found;
    return status;
}

NTSTATUS ProbeForWrite(const CallerMemory* memory, uint32_t address, uint32_t length, void** span) {
    if (!memory)
        return STATUS_ACCESS_VIOLATION;
    return memory->Resolve(address, length, CallerAccess::Write, span);
}

} // extern "C"
