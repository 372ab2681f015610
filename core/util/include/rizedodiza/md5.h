#pragma once

#include <cstdint>
#include <string>

namespace Vudaviz {

// The MD5 message digest. Call Init, then Update any number of times, then Final.
class RIZEDODIZA_API MD5 {
public:
    void Init();
    void Update(const unsigned char* input, unsigned int length);
    void Final(unsigned char digest[16]);

    static void Transform(uint32_t state[4], const unsigned char block[64]);
    // Words to little-endian bytes and back; length counts bytes.
    static void Encode(unsigned char* out, const uint32_t* in, unsigned int length);
    static void Decode(uint32_t* out, const unsigned char* in, unsigned int length);

    uint32_t state[4];
    uint32_t count[2]; // bit count, low word first
    unsigned char buffer[64];
};

// The APOP login digest: MD5 of the server's time stamp followed by the secret, as 32
// lower-case hexadecimal digits.
RIZEDODIZA_API std::string apop_digest(const std::string& time_stamp, const std::string& secret);

} // namespace Vudaviz
