// Recording profiles of the ASF writer: what a profile text or a system profile sets.
#pragma once

#include "filter.h"

#include <optional>

namespace media {

struct ProfileSettings {
    int width = 0, height = 0;
    int frames_per_second = 0;
    int video_bitrate = 0; // bits per second
    int sample_rate = 0;
    int channels = 0;
    int audio_bitrate = 0;
};

// Reads our profile text: a "profile" element holding one "video" element (width, height,
// framerate, bitrate) and one "audio" element (samplerate, channels, bitrate), attributes as
// name="value". Nothing when an element or attribute is missing or out of range.
PLATFORM_MEDIA_API std::optional<ProfileSettings> ParseProfileText(const char16_t* text);

// The fixed sets of the two system profiles by their identifiers; nothing for another one.
PLATFORM_MEDIA_API std::optional<ProfileSettings> SystemProfile(REFGUID guid);

// A profile as the profile manager and the writer hand it around; empty: the writer's own
// settings.
class WmProfile : public ComObject<IWMProfile> {
public:
    explicit WmProfile(std::optional<ProfileSettings> settings = {}) : settings_(settings) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    const std::optional<ProfileSettings>& settings() const { return settings_; }

private:
    std::optional<ProfileSettings> settings_;
};

} // namespace media
