// The sound-note writer's middle piece: puts the encoded sound into a RIFF WAVE file.
#pragma once

#include "filter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace media {

// What the WAVE header of an encoded sound file holds.
struct WaveFormat {
    uint16_t format_tag = 0x0161; // Windows Media Audio 2
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint32_t bytes_per_second = 0;
    uint16_t block_align = 0;
    uint16_t bits_per_sample = 16;
    std::vector<uint8_t> extra; // the encoder's own setup bytes
};

// "RIFF" … "WAVE", "fmt " with the format and its extra bytes, "fact" with the sample count,
// then the "data" chunk's header for `data_bytes`.
PLATFORM_MEDIA_API std::vector<uint8_t> WaveHeader(const WaveFormat& format, uint32_t samples,
                                                   uint32_t data_bytes);

IBaseFilter* CreateWavDest();

} // namespace media
