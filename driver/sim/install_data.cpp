// What the camera's installation leaves behind for the driver: register scripts, exposure
// blocks, tables and defaults in the registry, and the test picture file.
#include "usbkm518/simulated_camera.h"

#include "platform/registry.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace usbkm518_sim {

namespace {

struct Key {
    HKEY key = nullptr;
    explicit Key(const std::string& path) {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr);
    }
    ~Key() {
        if (key)
            RegCloseKey(key);
    }
    bool Binary(const char* name, const std::vector<uint8_t>& data) {
        return key && RegSetValueExA(key, name, 0, REG_BINARY, data.data(),
                                     static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
    }
    bool Dword(const char* name, DWORD value) {
        return key && RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4) ==
                          ERROR_SUCCESS;
    }
    bool Text(const char* name, const std::string& value) {
        return key &&
               RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
    }
};

// A mode's register script: sensor bus set-up, a settle wait, and the chip's output size.
// An uncompressed mode's script switches the chip's output to uncompressed itself (bit 0 of
// 0xB016, beside the bits the driver set before it with the microphone on).
std::vector<uint8_t> Script(int sensor, int width, int height, bool uncompressed) {
    bool ov = sensor == 0 || sensor == 6 || sensor == 7 || sensor == 8 || sensor == 12;
    auto chip = [](std::vector<uint8_t>& s, uint16_t reg, uint8_t value) {
        s.insert(s.end(),
                 {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF), value, 0xCC});
    };
    std::vector<uint8_t> s;
    chip(s, 0xB301, ov ? 0x05 : 0x01);
    s.insert(s.end(), {0x00, 0x12, 0x00, 0xAA}); // sensor register 0x12: default timing
    s.insert(s.end(), {0x00, 0x00, 0x01, 0xDD}); // settle 1 ms
    chip(s, 0xB602, static_cast<uint8_t>(width & 0xFF));
    chip(s, 0xB603, static_cast<uint8_t>(width >> 8));
    chip(s, 0xB604, static_cast<uint8_t>(height & 0xFF));
    chip(s, 0xB605, static_cast<uint8_t>(height >> 8));
    if (uncompressed)
        chip(s, 0xB016, SensorKinds()[sensor].sensor_class < 2 ? 0x01 : 0x03);
    return s;
}

const std::vector<uint8_t> kExposureBlock = {128, 8,  16, 0,  4,  8,  64, 0,  160, 2, 2,  8,
                                             10,  12, 14, 16, 18, 20, 22, 24, 26,  3, 10, 0};
const std::vector<uint8_t> kGammaT = {0,   19,  56,  89,  121, 146, 167, 185, 200,
                                      212, 223, 231, 238, 244, 249, 252, 255};
const std::vector<uint8_t> kMatrixT = {80, 248, 248, 248, 80, 248, 248, 248, 80};

const struct {
    const char* name;
    DWORD value;
} kDefaults[] = {
    {"Brightness", 20},   {"Contrast", 20},    {"Hue", 18},         {"Saturation", 50},
    {"Sharpness", 1},     {"WhiteBalance", 1}, {"AutoExposure", 1}, {"Gain", 1},
    {"Mirror", 0},        {"Vertical", 0},     {"BandWidth", 7},    {"Antiflicker", 2},
    {"Rgain", 40},        {"Ggain", 64},       {"Bgain", 40},       {"WhiteBalanceAuto", 1},
    {"BandwidthAuto", 1}, {"Shutter", 100},    {"Led", 0},          {"LowLight", 0},
    {"BackLight", 0},
};

bool WriteTestPicture(const std::string& system_root, const Picture& picture) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(fs::path(system_root) / "System32", ec);
    std::ofstream out(fs::path(system_root) / "System32" / "VGA.raw", std::ios::binary);
    if (!out)
        return false;
    Picture p = picture.width ? Scaled(picture, 640, 480) : TestPattern(640, 480);
    // A bitmap file header: 14 + 40 bytes, then rows bottom-up in B, G, R order.
    uint8_t header[54] = {'B', 'M'};
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(2, 54 + 921600);
    put32(10, 54);
    put32(14, 40);
    put32(18, 640);
    put32(22, 480);
    header[26] = 1;
    header[28] = 24;
    put32(34, 921600);
    out.write(reinterpret_cast<char*>(header), sizeof header);
    std::vector<uint8_t> row(640 * 3);
    for (int y = 479; y >= 0; --y) {
        for (int x = 0; x < 640; ++x) {
            const uint8_t* px = &p.rgb[(static_cast<size_t>(y) * 640 + x) * 3];
            row[x * 3] = px[2];
            row[x * 3 + 1] = px[1];
            row[x * 3 + 2] = px[0];
        }
        out.write(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
    return static_cast<bool>(out);
}

} // namespace

bool InstallDeviceData(const std::string& driver_key_path, const std::string& system_root,
                       const Picture& picture, int sensor, uint16_t product) {
    bool ok = true;
    const auto& kinds = SensorKinds();
    for (int index = 0; index < 24; ++index) {
        if (sensor >= 0 && index != sensor)
            continue;
        std::string sensor_key =
            driver_key_path + "\\ChipConfig\\SupportSensor\\" + kinds[index].name;
        Key scripts(sensor_key);
        const struct {
            const char* name;
            int width, height;
        } modes[] = {
            {"InitQQVGA", 160, 120},         {"InitQQVGA_JPG", 160, 120},
            {"InitQVGA", 320, 240},          {"InitQVGA_JPG", 320, 240},
            {"InitVGA", 640, 480},           {"InitVGA_JPG", 640, 480},
            {"InitVGA_SLOW", 640, 480},      {"InitVGA_JPG_SLOW", 640, 480},
            {"InitSVGA", 800, 600},          {"InitSVGA_JPG", 800, 600},
            {"InitSVGA_JPG_SLOW", 800, 600}, {"InitSXGA", 1280, 1024},
            {"InitSXGA_JPG", 1280, 1024},    {"InitUXGA", 1600, 1200},
        };
        for (const auto& m : modes)
            ok = scripts.Binary(m.name, Script(index, m.width, m.height,
                                               std::strstr(m.name, "_JPG") == nullptr)) &&
                 ok;
        for (const char* ae : {"InitQQVGA_AE", "InitQVGA_AE", "InitVGA_AE", "InitSXGA_AE"})
            ok = scripts.Binary(ae, kExposureBlock) && ok;
        if (index == 22)
            ok = scripts.Binary("InitAF", {0x00, 0xF0, 0x01, 0xAA}) && ok;

        Key tables(sensor_key + "\\Settings");
        ok = tables.Binary("GammaT", kGammaT) && tables.Binary("MatrixT", kMatrixT) &&
             tables.Binary("RJMatrixT", kMatrixT) && tables.Dword("Gamma", 10) && ok;

        Key defaults(sensor_key + "\\DefaultSet");
        for (const auto& d : kDefaults)
            ok = defaults.Dword(d.name, d.value) && ok;
    }

    Key settings(driver_key_path + "\\Settings");
    const struct {
        const char* name;
        DWORD value;
    } device[] = {{"Testmode", 0},     {"SSEnable", 0}, {"LEDVersion", 1}, {"FlipVersion", 1},
                  {"EnableOption", 0}, {"VideoFMT", 0}, {"AudioEnable", 1}};
    for (const auto& d : device)
        ok = settings.Dword(d.name, d.value) && ok;
    for (const auto& d : kDefaults)
        ok = settings.Dword(d.name, d.value) && ok;
    char id[32];
    std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X", 0x0518, product);
    ok = settings.Text("MatchingDeviceId", id) && ok;
    return WriteTestPicture(system_root, picture) && ok;
}

} // namespace usbkm518_sim
