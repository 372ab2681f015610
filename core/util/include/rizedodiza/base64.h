#pragma once

#include <cstdint>

namespace Vudaviz {

// Base64 with the standard alphabet. The caller supplies the output space.
class RIZEDODIZA_API Base64 {
public:
    Base64();
    virtual ~Base64();

    // Writes 4 * ceil(length / 3) characters, no line breaks and no terminator; returns their
    // number (0 for a null input).
    virtual int encode(const unsigned char* input, int length, unsigned char* output);
    // Decodes zero-terminated text into at most output_length bytes and returns the number
    // written. Line breaks and "=" are skipped; any other character outside the alphabet, or
    // output that would not fit, fails with 0.
    virtual int decode(const unsigned char* input, unsigned char* output, int output_length);

protected:
    // The next count (at most 24) bits of the input, most significant first; got is how many
    // were left, and a short read is padded with zeros on the right.
    unsigned int read_bits(int count, int& got, int& position);
    // Appends count bits and flushes every complete byte to output at position.
    void write_bits(unsigned int value, int count, unsigned char* output, int& position);

    int32_t _input_length;
    int32_t _bits;
    uint32_t _accumulator;
    const unsigned char* _input;
};

} // namespace Vudaviz
