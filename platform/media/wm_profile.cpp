#include "wm_profile.h"

#include <platform/media/media.h>

#include <cstdlib>
#include <map>
#include <string>

namespace media {

namespace {

// {F3D45FBB-8782-44DF-97C6-8678E2F9B13D}
constexpr GUID kSystemProfileQvga = {
    0xF3D45FBB, 0x8782, 0x44DF, {0x97, 0xC6, 0x86, 0x78, 0xE2, 0xF9, 0xB1, 0x3D}};
// {7A747920-2449-4D76-99CB-FDB0C90484D4}
constexpr GUID kSystemProfileVga = {
    0x7A747920, 0x2449, 0x4D76, {0x99, 0xCB, 0xFD, 0xB0, 0xC9, 0x04, 0x84, 0xD4}};

// The attributes of the first element called `name`; nothing when there is none.
std::optional<std::map<std::string, std::string>> Element(const std::string& text,
                                                          const std::string& name) {
    size_t at = 0;
    while ((at = text.find("<" + name, at)) != std::string::npos) {
        const size_t after = at + 1 + name.size();
        if (after < text.size() &&
            (text[after] == ' ' || text[after] == '\t' || text[after] == '\r' ||
             text[after] == '\n' || text[after] == '/' || text[after] == '>'))
            break;
        at = after;
    }
    if (at == std::string::npos)
        return std::nullopt;
    const size_t end = text.find('>', at);
    if (end == std::string::npos)
        return std::nullopt;
    std::map<std::string, std::string> attributes;
    size_t p = at + 1 + name.size();
    while (p < end) {
        const size_t eq = text.find('=', p);
        if (eq == std::string::npos || eq >= end)
            break;
        const size_t open = text.find('"', eq);
        const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
        if (open == std::string::npos || close == std::string::npos || close > end)
            return std::nullopt;
        size_t key_begin = p;
        while (key_begin < eq && std::string(" \t\r\n").find(text[key_begin]) != std::string::npos)
            ++key_begin;
        size_t key_end = eq;
        while (key_end > key_begin && text[key_end - 1] == ' ')
            --key_end;
        attributes[text.substr(key_begin, key_end - key_begin)] =
            text.substr(open + 1, close - open - 1);
        p = close + 1;
    }
    return attributes;
}

bool Number(const std::map<std::string, std::string>& attributes, const char* key, int low,
            int high, int* out) {
    const auto it = attributes.find(key);
    if (it == attributes.end() || it->second.empty() || it->second.size() > 9)
        return false;
    for (char c : it->second)
        if (c < '0' || c > '9')
            return false;
    const int value = std::atoi(it->second.c_str());
    if (value < low || value > high)
        return false;
    *out = value;
    return true;
}

} // namespace

std::optional<ProfileSettings> ParseProfileText(const char16_t* text) {
    if (!text)
        return std::nullopt;
    // A byte-order mark, as editors write one, is not part of the text.
    if (*text == u'\xFEFF')
        ++text;
    const std::string utf8 = Utf8(text);
    if (!Element(utf8, "profile"))
        return std::nullopt;
    const auto video = Element(utf8, "video");
    const auto audio = Element(utf8, "audio");
    if (!video || !audio)
        return std::nullopt;
    ProfileSettings s;
    if (!Number(*video, "width", 16, 4096, &s.width) ||
        !Number(*video, "height", 16, 4096, &s.height) ||
        !Number(*video, "framerate", 1, 60, &s.frames_per_second) ||
        !Number(*video, "bitrate", 10000, 100000000, &s.video_bitrate) ||
        !Number(*audio, "samplerate", 8000, 48000, &s.sample_rate) ||
        !Number(*audio, "channels", 1, 2, &s.channels) ||
        !Number(*audio, "bitrate", 24000, 320000, &s.audio_bitrate))
        return std::nullopt;
    // The encoders take even sizes only.
    if (s.width % 2 || s.height % 2)
        return std::nullopt;
    return s;
}

std::optional<ProfileSettings> SystemProfile(REFGUID guid) {
    if (guid == kSystemProfileQvga)
        return ProfileSettings{320, 240, 30, 300000, 44100, 2, 64000};
    if (guid == kSystemProfileVga)
        return ProfileSettings{640, 480, 30, 1000000, 44100, 2, 128000};
    return std::nullopt;
}

HRESULT WmProfile::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IWMProfile) {
        AddRef();
        *ppv = static_cast<IWMProfile*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

} // namespace media
