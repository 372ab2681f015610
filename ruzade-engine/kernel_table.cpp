// The kernel table: one fixed entry point per slot, forwarding to the kernel chosen once for
// this processor. VIZI_ASM_IMPLEMENTATION set to anything but "asm" keeps the portable kernels.
#include <cpuid.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine_internal.h"
#include "kernel_reference.h"
#include "kernel_variants.h"

using namespace ruzade_kernels;

namespace {

constexpr KernelTable kReferenceKernels = {
    sqdist_128_reference,
    sqdist_36_reference,
    sqdist_n_reference,
    gradient_map_float_reference,
    gradient_map_reference,
    sqdist_many_reference,
    sqdist_many_magnitudes_reference,
    dot_many_reference,
    smooth_vertical_reference,
    smooth_horizontal_reference,
    difference_reference,
    double_horizontal_reference,
    double_vertical_reference,
    double_vertical_from8_reference,
};

std::once_flag kernel_table_once;
std::atomic<uint32_t> kernel_table_ready{0};

// Copies every non-empty slot of `from` over `to`.
void overlay(KernelTable* to, const KernelTable& from) {
#define RUZADE_OVERLAY(slot)                                                                       \
    if (from.slot != nullptr)                                                                      \
    to->slot = from.slot
    RUZADE_OVERLAY(sqdist_128);
    RUZADE_OVERLAY(sqdist_36);
    RUZADE_OVERLAY(sqdist_n);
    RUZADE_OVERLAY(gradient_map_float);
    RUZADE_OVERLAY(gradient_map);
    RUZADE_OVERLAY(sqdist_many);
    RUZADE_OVERLAY(sqdist_many_magnitudes);
    RUZADE_OVERLAY(dot_many);
    RUZADE_OVERLAY(smooth_vertical);
    RUZADE_OVERLAY(smooth_horizontal);
    RUZADE_OVERLAY(difference);
    RUZADE_OVERLAY(double_horizontal);
    RUZADE_OVERLAY(double_vertical);
    RUZADE_OVERLAY(double_vertical_from8);
#undef RUZADE_OVERLAY
}

uint64_t read_xcr0() {
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t(hi) << 32) | lo;
}

} // namespace

// Before the first fill the active table already holds the portable kernels, so a call that
// comes too early is slow rather than fatal.
KernelTable kernel_table = kReferenceKernels;
KernelTable kernel_table_reference = {};

void kernel_table_fill_reference(KernelTable* table) {
    *table = kReferenceKernels;
}

const KernelTable& kernel_table_sse2() {
    static const KernelTable table = [] {
        KernelTable t{};
        fill_sse2_distance(&t);
        fill_sse2_image(&t);
        return t;
    }();
    return table;
}

const KernelTable& kernel_table_avx2() {
    static const KernelTable table = [] {
        KernelTable t{};
        fill_avx2_distance(&t);
        fill_avx2_image(&t);
        return t;
    }();
    return table;
}

void kernel_table_build(KernelTable* active, unsigned features, const char* asm_variable) {
    KernelTable simd{};
    if (features & kSimdSse2)
        overlay(&simd, kernel_table_sse2());
    if ((features & kSimdSse2) && (features & kSimdAvx2))
        overlay(&simd, kernel_table_avx2());
    // Only the exact value "asm" (or no value) lets the vectorised kernels in.
    const bool use_simd = asm_variable == nullptr || std::strcmp(asm_variable, "asm") == 0;
    KernelTable result = kReferenceKernels;
    if (use_simd)
        overlay(&result, simd);
    *active = result;
}

void kernel_table_init() {
    if (kernel_table_ready.load(std::memory_order_acquire) != 0)
        return;
    std::call_once(kernel_table_once, [] {
        kernel_table_fill_reference(&kernel_table_reference);
        KernelTable active;
        kernel_table_build(&active, cpu_simd_features(), std::getenv("VIZI_ASM_IMPLEMENTATION"));
        kernel_table = active;
        kernel_table_ready.store(1, std::memory_order_release);
    });
}

void cpuid_query(uint32_t leaf, uint32_t out[4]) {
    __cpuid_count(leaf, 0, out[0], out[1], out[2], out[3]);
}

unsigned ruzade_kernels::simd_features_from_cpuid(const CpuidReport& report) {
    const uint32_t max_leaf = report.leaf0[0];
    if (max_leaf < 1)
        return 0;
    const uint32_t eax = report.leaf1[0], ecx = report.leaf1[2], edx = report.leaf1[3];
    const uint32_t family = (eax >> 8) & 0xF;
    if ((edx & (1u << 23)) == 0 || family < 6)
        return 0;
    unsigned features = kSimdMmx;
    if (edx & (1u << 25))
        features |= kSimdSse;
    if (edx & (1u << 26))
        features |= kSimdSse2;
    const bool os_saves_ymm = (ecx & (1u << 27)) && (ecx & (1u << 28)) && (report.xcr0 & 6) == 6;
    if (max_leaf >= 7 && os_saves_ymm && (report.leaf7[1] & (1u << 5)))
        features |= kSimdAvx2;
    return features;
}

unsigned cpu_simd_features() {
    CpuidReport report{};
    cpuid_query(0, report.leaf0);
    if (report.leaf0[0] >= 1)
        cpuid_query(1, report.leaf1);
    if (report.leaf0[0] >= 7)
        cpuid_query(7, report.leaf7);
    if (report.leaf1[2] & (1u << 27))
        report.xcr0 = read_xcr0();
    return simd_features_from_cpuid(report);
}

uint32_t kernel_sqdist_128(const uint8_t* a, const uint8_t* b) {
    return kernel_table.sqdist_128(a, b);
}
uint32_t kernel_sqdist_36(const uint8_t* a, const uint8_t* b) {
    return kernel_table.sqdist_36(a, b);
}
uint32_t kernel_sqdist_n(const uint8_t* a, const uint8_t* b, uint32_t length) {
    return kernel_table.sqdist_n(a, b, length);
}
void kernel_gradient_map(const uint16_t* source, uint32_t stride, uint32_t width, uint32_t height,
                         uint16_t* magnitudes, uint16_t* bins) {
    kernel_table.gradient_map(source, stride, width, height, magnitudes, bins);
}
void kernel_sqdist_many(const uint8_t* query, uint32_t count, const uint8_t* const* candidates,
                        uint32_t* results, uint32_t length) {
    kernel_table.sqdist_many(query, count, candidates, results, length);
}
void kernel_sqdist_many_magnitudes(const uint8_t* query, uint32_t count,
                                   const uint8_t* const* candidates, uint32_t* results,
                                   uint32_t length) {
    kernel_table.sqdist_many_magnitudes(query, count, candidates, results, length);
}
void kernel_dot_many(const uint8_t* query, uint32_t count, const uint8_t* const* candidates,
                     uint32_t* results, uint32_t length) {
    kernel_table.dot_many(query, count, candidates, results, length);
}
void kernel_smooth_vertical(const uint16_t* source, uint16_t* destination, uint32_t stride,
                            uint32_t width, uint32_t height, const uint16_t* weights) {
    kernel_table.smooth_vertical(source, destination, stride, width, height, weights);
}
void kernel_smooth_horizontal(const uint16_t* source, uint16_t* destination, uint32_t stride,
                              uint32_t width, uint32_t height, const uint16_t* weights) {
    kernel_table.smooth_horizontal(source, destination, stride, width, height, weights);
}
void kernel_difference(const uint16_t* a, const uint16_t* b, uint16_t* destination, uint32_t stride,
                       uint32_t width, uint32_t height) {
    kernel_table.difference(a, b, destination, stride, width, height);
}
void kernel_double_horizontal(uint32_t count, const uint16_t* source, uint16_t* destination,
                              const uint16_t* weights) {
    kernel_table.double_horizontal(count, source, destination, weights);
}
void kernel_double_vertical(uint32_t count, const uint16_t* source, uint16_t* destination0,
                            uint16_t* destination1, uint32_t stride, const uint16_t* weights) {
    kernel_table.double_vertical(count, source, destination0, destination1, stride, weights);
}
void kernel_double_vertical_from8(uint32_t count, const uint8_t* source, uint16_t* destination0,
                                  uint16_t* destination1, uint32_t stride,
                                  const uint16_t* weights) {
    kernel_table.double_vertical_from8(count, source, destination0, destination1, stride, weights);
}
