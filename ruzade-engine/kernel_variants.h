// The vectorised kernel variants and the processor feature decoding behind the kernel table.
#pragma once

#include <cstdint>

#include "engine_internal.h"

namespace ruzade_kernels {

// Each fills the slots its instruction set covers and leaves the others as they are.
void fill_sse2_distance(KernelTable* table); // slots 0, 5, 6, 7
void fill_sse2_image(KernelTable* table);    // slots 8, 9, 10
void fill_avx2_distance(KernelTable* table); // slots 0, 5, 6, 7
void fill_avx2_image(KernelTable* table);    // slots 4, 8 to 13

// Results of CPUID leaves 0, 1 and 7 (sub-leaf 0), each {EAX, EBX, ECX, EDX}, and the XCR0
// register when the system enables XSAVE (else 0).
struct CpuidReport {
    uint32_t leaf0[4];
    uint32_t leaf1[4];
    uint32_t leaf7[4];
    uint64_t xcr0;
};
// MMX, SSE and SSE2 need leaf 1 and a family field of at least 6 (the extended family is not
// consulted); AVX2 also needs the system to save the YMM state.
unsigned simd_features_from_cpuid(const CpuidReport& report);

} // namespace ruzade_kernels
