#pragma once

// One fuzz input through the profile: loaded and saved, then the saved text loaded and saved again,
// which must give the same text (what the profile writes reads back as the profile it came from).
// Shared by the fuzz target and the seeded test loop.

#include <slateo/sl_profile.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace profile_fuzz {

inline std::string save_of(const std::string& bytes) {
    IStream* in = nullptr;
    IStream* out = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &in);
    CreateStreamOnHGlobal(nullptr, TRUE, &out);
    in->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    in->Seek(zero, STREAM_SEEK_SET, nullptr);
    CSlProfile profile;
    std::string text;
    if (profile.Load(in) && profile.Save(out, nullptr)) {
        out->Seek(zero, STREAM_SEEK_SET, nullptr);
        char buf[4096];
        ULONG got = 0;
        while (out->Read(buf, sizeof buf, &got) >= 0 && got)
            text.append(buf, got);
    } else {
        text = "<failed>";
    }
    in->Release();
    out->Release();
    return text;
}

inline bool round_trip(const uint8_t* data, size_t size) {
    const std::string first = save_of(std::string(reinterpret_cast<const char*>(data), size));
    return first != "<failed>" && save_of(first) == first;
}

} // namespace profile_fuzz
