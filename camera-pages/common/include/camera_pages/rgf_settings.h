// The settings file of the Color and Camera pages: 124 bytes of little-endian 32-bit words.
// Nothing in the file tells the two kinds apart; each page reads the words it knows and writes
// the others back as it read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct RgfSettingsRecord {
    static constexpr size_t kSize = 124;
    static constexpr size_t kWords = kSize / 4;

    // Word indexes (byte offset / 4).
    enum Word : size_t {
        Brightness = 0,
        Contrast = 1,
        Hue = 2,
        Saturation = 3,
        Sharpness = 4,
        Gamma = 5,
        AutoExposure = 6,
        AutoBalance = 7,
        CyanRed = 8,
        MagentaGreen = 9,
        YellowBlue = 10,
        CameraReserved = 11, // the Camera page writes it as 0
        Exposure = 12,
        MirrorHorizontal = 13,
        MirrorVertical = 14,
        LightFrequency = 15,
        UsbBandwidth = 16,
        StatusLamp = 17,
    };

    int32_t words[kWords] = {};
};

enum class RgfResult {
    Ok,
    OpenFailed,  // "File open failed."
    BadSize,     // "GetFileSize failed!"
    NothingRead, // "Zero bytes read."
};

// The page's message for a failed load or save (empty for Ok).
const char* RgfMessage(RgfResult result);

// Reads a file of exactly 124 bytes; on any failure the record is left as it was.
RgfResult LoadRgfSettings(const std::string& path, RgfSettingsRecord& record);
// Creates or replaces the file in one step: a failed save leaves any earlier file whole.
RgfResult SaveRgfSettings(const std::string& path, const RgfSettingsRecord& record);
