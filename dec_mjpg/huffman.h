// Huffman tables: the four standard tables built in, tables the frame brings, and the look-ups
// the block decoder uses.
#pragma once

#include <cstdint>

namespace framedec {

// A table as a DHT segment carries it: code counts per length 1..16 and the symbols in code
// order.
struct HuffmanCodes {
    uint8_t counts[16] = {};
    uint8_t values[256] = {};
    bool present = false;
};

// Look-up entry: bits 0-4 the bits a match consumes (0: the code is longer than the fast
// look-up, take the slow path), bits 5-8 the magnitude bits still to read, bits 9-15 the step of
// the zig-zag position (AC: run + 1, 63 for end of block), bits 16-31 the coefficient when the
// magnitude bits were folded into the look-up.
struct HuffmanLookup {
    static constexpr int kFastBits = 9;
    uint32_t fast[1 << kFastBits] = {};
    int32_t max_code[18] = {};     // largest code of each length, -1 for none; [17] ends the search
    int32_t value_offset[17] = {}; // index of a length's first code into values, minus that code
    uint8_t values[256] = {};
};

// Checks a table of class 0 (DC) or 1 (AC) as the decoder needs it: at most 256 symbols, codes
// that fit in 16 bits, DC categories up to 11, AC magnitudes up to 10. With these a block needs
// at most 209 bytes of entropy data.
bool huffman_codes_valid(const HuffmanCodes& codes, int table_class);

// Builds the look-up of a valid table.
void build_huffman_lookup(const HuffmanCodes& codes, bool ac, HuffmanLookup& out);

// The standard tables: DC and AC, luminance and chrominance.
const HuffmanCodes& standard_codes(int table_class, int chroma);
const HuffmanLookup& standard_lookup(int table_class, int chroma);

// True when two tables hold the same code lengths and symbols.
bool same_table(const HuffmanCodes& a, const HuffmanCodes& b);

// Sign extension of `bits` magnitude bits of category `s` (T.81's EXTEND).
constexpr int32_t extend_magnitude(uint32_t bits, int s) {
    return s == 0 ? 0
                  : (bits < (1u << (s - 1)) ? static_cast<int32_t>(bits) - (1 << s) + 1
                                            : static_cast<int32_t>(bits));
}

inline uint32_t make_entry(int consumed, int magnitude_bits, int step, int32_t value) {
    return static_cast<uint32_t>(consumed) | (static_cast<uint32_t>(magnitude_bits) << 5) |
           (static_cast<uint32_t>(step) << 9) |
           (static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16);
}

// The entry for symbol `symbol` of a code `length` bits long; `following` holds the bits that
// follow the code when they are folded in (available_bits of them are known).
inline uint32_t symbol_entry(uint8_t symbol, bool ac, int length, uint32_t following,
                             int available_bits) {
    int s, step;
    if (ac) {
        const int r = symbol >> 4;
        s = symbol & 15;
        step = s == 0 ? (r == 15 ? 16 : 63) : r + 1;
    } else {
        s = symbol;
        step = 0;
    }
    if (s <= available_bits) {
        const uint32_t bits = following >> (available_bits - s);
        return make_entry(length + s, 0, step, extend_magnitude(bits & ((1u << s) - 1), s));
    }
    return make_entry(length, s, step, 0);
}

} // namespace framedec
