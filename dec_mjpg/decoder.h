// The decoder's per-call context and its stages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entropy_reader.h"
#include "huffman.h"
#include "kernels.h"
#include "row_writers.h"

namespace framedec {

struct ComponentHeader {
    int id = 0;
    int h = 0;
    int v = 0;
    int quant_table = 0;
};

struct FrameHeader {
    bool seen = false;
    int precision = 0;
    int height = 0;
    int width = 0;
    int components = 0;
    ComponentHeader component[3];
};

struct ScanHeader {
    int components = 0;
    int dc_table[3] = {};
    int ac_table[3] = {};
};

struct QuantTable {
    uint16_t q[64] = {}; // natural order
    bool present = false;
};

struct DecoderContext {
    const uint8_t* start = nullptr;
    const uint8_t* end = nullptr;
    Kernels kernels = Kernels::Portable;

    FrameHeader frame;
    ScanHeader scan;
    int16_t predictor[3] = {};
    QuantTable quant[4];
    HuffmanCodes huffman[2][4]; // [class][table]: tables the frame brought
    HuffmanLookup built[2][4];
    const HuffmanLookup* dc[3] = {};
    const HuffmanLookup* ac[3] = {};
    alignas(16) int16_t quantisers[3][64] = {}; // per component, times 16

    int restart_interval = 0;
    int restart_left = 0;
    int restart_expected = 0;

    int width = 0;        // output pixels per row
    int mcus_per_row = 0; // MCUs the entropy data holds per row
    int output_mcus = 0;  // of them, the ones that reach the output
    WriterChoice writer;

    EntropyReader reader;
};

enum class ParseStop { Scan, EndOfImage, Failed };

struct ParseResult {
    ParseStop stop;
    const uint8_t* position;
};

// Reads markers from `from` up to the first scan. A segment is never read past its length or
// the input's end.
ParseResult parse_markers(DecoderContext& ctx, const uint8_t* from);

// Checks the frame, resolves its tables and picks the writers for `code`; the output width is
// min(width, frame width). False: the frame cannot be decoded.
bool set_up_writers(DecoderContext& ctx, uint32_t code, int width);

// Decodes `rows` output rows, band by band, into rows first, first + step, ... False on a
// restart error.
bool decode_rows(DecoderContext& ctx, uint8_t* first, ptrdiff_t step, int rows);

// Decodes one band of 1..8 rows through the given row pointers, advancing them.
bool decode_band(DecoderContext& ctx, uint8_t** rows, int count);

// Where the scan that was decoded last ends: just past its closing marker, else the end.
const uint8_t* scan_end(const DecoderContext& ctx);

struct DecodeOutcome {
    const uint8_t* position;
    bool complete; // every row the call had to write was written
};

DecodeOutcome decode_frame(const uint8_t* input, uint32_t length, uint8_t* output, int32_t stride,
                           int32_t width, int32_t height, uint32_t flags, uint32_t code,
                           uint32_t* state, Kernels kernels);

// Fills byte 3 of each pixel from an alpha trailer; returns the position reached.
const uint8_t* read_alpha_plane(const uint8_t* trailer, size_t length, uint8_t* output,
                                int32_t stride, int32_t width, int32_t height);

} // namespace framedec
