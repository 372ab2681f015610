// The Motion-JPEG decoder as a media element: `framedec` takes image/jpeg frames and gives packed
// YUV or RGB pictures through the decoder the program registered. Nothing picks it by rank; the
// filter the program asks for by the decoder wrapper's class id is built on it.
#pragma once

#include <platform/media/dshow.h>

namespace media {

// The class id the program finds the decoder wrapper by.
inline constexpr GUID CLSID_FramedecDecoder = {
    0x743F2290, 0xB762, 0x42FC, {0x9C, 0x0C, 0x30, 0x14, 0xA5, 0xA6, 0x28, 0xFE}};
inline constexpr const char* kFramedecDecoderName = "Motion-JPEG Video Codec";

// Registers `framedec` with the media library of this process once gst_init has run and the
// program has given its decoder; nothing before that.
void RegisterFramedecElement();
bool FrameDecoderRegistered();

} // namespace media
