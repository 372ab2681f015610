// Motion-JPEG frame decoder: one compressed 4:2:2 frame per call into packed YUV or RGB rows of
// a caller-owned picture.
#pragma once

#include <stdint.h>

#ifndef FRAMEDEC_API
#define FRAMEDEC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Decodes with an internal output code; returns where decoding stopped in the input. A null
// state uses a word of its own for this call.
FRAMEDEC_API const uint8_t* DecompressBufferMJPEGInternal(const uint8_t* input, uint32_t length,
                                                          uint8_t* output, int32_t stride,
                                                          int32_t width, int32_t height,
                                                          uint32_t flags, uint32_t code,
                                                          uint32_t* state);

// Decodes into the layout a FOURCC names; 1 when the whole picture was written, 0 otherwise.
FRAMEDEC_API int32_t DecompressBuffer_MJPG(const uint8_t* input, uint32_t length, uint8_t* output,
                                           int32_t stride, int32_t width, int32_t height,
                                           uint32_t flags, uint32_t fourcc, uint32_t reserved,
                                           uint32_t* state);

// The API-extension query: (type, output) -> 0 success, 1 failure.
typedef int32_t (*MJPG_QueryFunction)(uint32_t type, void* output);

// The query function for identifier 1, null for any other.
FRAMEDEC_API MJPG_QueryFunction MJPG_Decompress_GetAPIExt(uint32_t identifier);

#ifdef __cplusplus
}
#endif
