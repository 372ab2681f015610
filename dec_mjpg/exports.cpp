#include <cstring>

#include "decoder.h"
#include "framedec/framedec.h"

namespace framedec {

namespace {

constexpr uint32_t kFlagLevelsKept = 0x4000;

struct FourccCodes {
    uint32_t fourcc;
    uint32_t converted; // code without 0x4000
    uint32_t kept;      // code with 0x4000
    bool alpha;
};

constexpr FourccCodes kFourccTable[] = {
    {0x32595559, 0x08C32332, 0x08C42332, false}, // YUY2
    {0x56595559, 0x08C32332, 0x08C42332, false}, // YUYV
    {0x76597559, 0x08C42332, 0x08C42332, false}, // YuYv
    {0x59565955, 0x08C32331, 0x08C42331, false}, // UYVY
    {0x79567955, 0x08C42331, 0x08C42331, false}, // UyVy
    {0x33524742, 0x08C33320, 0x08C43320, false}, // BGR3
    {0x33726762, 0x08C43320, 0x08C43320, false}, // bgr3
    {0x34524742, 0x08C34323, 0x08C44323, false}, // BGR4
    {0x34726762, 0x08C44323, 0x08C44323, false}, // bgr4
    {0x41524742, 0x08C34324, 0x08C44324, true},  // BGRA
    {0x61726762, 0x08C44324, 0x08C44324, true},  // bgra
    {0x35353552, 0x08C32326, 0x08C32326, false}, // R555
    {0x35363552, 0x08C32325, 0x08C32325, false}, // R565
};

// The state of a call that brought none; nothing of it persists.
struct OwnState {
    uint32_t word[2] = {256, 0};
};

// Copies a text into a zeroed 64-byte buffer, refusing buffers under 16 bytes.
int32_t copy_text(char* buffer, size_t size, const char* text) {
    if (size < 16)
        return 1;
    std::strncpy(buffer, text, size - 1);
    return 0;
}

int32_t query(uint32_t type, void* output) {
    if (output == nullptr)
        return 1;
    switch (type) {
    case 3: {
        const int32_t one = 1;
        std::memcpy(output, &one, sizeof one);
        return 0;
    }
    case 4:
        std::memcpy(output, "8.5.0.14574", 11);
        return 0;
    case 5: {
        char platform[64] = {};
        if (copy_text(platform, sizeof platform, "QXPLATFORM_IA32") != 0)
            return 1;
        const size_t n = std::strlen(platform);
        if (n == 0)
            return 1;
        std::memcpy(output, platform, n);
        return 0;
    }
    default:
        return 1;
    }
}

} // namespace

} // namespace framedec

using framedec::decode_frame;

extern "C" const uint8_t* DecompressBufferMJPEGInternal(const uint8_t* input, uint32_t length,
                                                        uint8_t* output, int32_t stride,
                                                        int32_t width, int32_t height,
                                                        uint32_t flags, uint32_t code,
                                                        uint32_t* state) {
    framedec::OwnState own;
    return decode_frame(input, length, output, stride, width, height, flags, code,
                        state ? state : own.word, framedec::best_kernels())
        .position;
}

extern "C" int32_t DecompressBuffer_MJPG(const uint8_t* input, uint32_t length, uint8_t* output,
                                         int32_t stride, int32_t width, int32_t height,
                                         uint32_t flags, uint32_t fourcc, uint32_t /*reserved*/,
                                         uint32_t* state) {
    const framedec::FourccCodes* entry = nullptr;
    for (const auto& e : framedec::kFourccTable)
        if (e.fourcc == fourcc)
            entry = &e;
    if (entry == nullptr)
        return 0;
    const uint32_t code = (flags & framedec::kFlagLevelsKept) ? entry->kept : entry->converted;
    framedec::OwnState own;
    const framedec::DecodeOutcome outcome =
        decode_frame(input, length, output, stride, width, height, flags, code,
                     state ? state : own.word, framedec::best_kernels());
    if (!outcome.complete)
        return 0;
    if (entry->alpha) {
        const uint8_t* end = input + length;
        framedec::read_alpha_plane(outcome.position, static_cast<size_t>(end - outcome.position),
                                   output, stride, width, height);
    }
    return 1;
}

extern "C" MJPG_QueryFunction MJPG_Decompress_GetAPIExt(uint32_t identifier) {
    return identifier == 1 ? &framedec::query : nullptr;
}
