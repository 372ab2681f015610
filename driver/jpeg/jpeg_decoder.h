// The driver's own baseline JPEG decoder for the camera's frames (luma 2 x 1, one chroma sample
// per two luma samples of a row): whole frames into three planes, the planes brought to the
// stream's size, then written as I420, YUY2, 8-bit luma, RGB24 or the frame itself. One context
// per camera, all memory taken at initialisation; no restart intervals, no recovery inside the
// entropy data.
#pragma once

#include "platform/kernel/wdm.h"

#include <cstdint>

constexpr ULONG kJpegLumaPlaneBytes = 1'311'744; // 1280 x 1024 and 1024 more
constexpr ULONG kJpegChromaPlaneBytes = 656'384;
constexpr ULONG kJpegSosLimit = 800; // the scan must begin within the frame's first bytes

// The 8-bit RGB and RGB24 subtypes' first words.
constexpr uint32_t kSubtypeRgb8 = 0xE436EB7A;
constexpr uint32_t kSubtypeRgb24 = 0xE436EB7D;

struct JpegHuffmanNode {
    JpegHuffmanNode* child[2];
    int32_t symbol;
};

struct JpegHuffmanTable {
    UCHAR symbol[256]; // look-up by the next 4 (DC) or 8 (AC) bits
    UCHAR length[256]; // 0xFF: not in the look-up
    JpegHuffmanNode* root;
    BOOLEAN built;
    // The fingerprint of the table's bytes: while the tables are ready an identical table is
    // skipped and a changed one read.
    uint64_t fingerprint;
};

struct JpegDecoderContext {
    PUCHAR luma;
    PUCHAR cb;
    PUCHAR cr;
    PUCHAR scratch;

    const UCHAR* input;
    ULONG input_length;
    PUCHAR output;
    ULONG output_length;

    // The picture now in the planes.
    USHORT width;
    USHORT height;
    ULONG chroma_band_step;
    ULONG luma_band_step;
    ULONG mcu_count;
    USHORT mcus_per_row;
    ULONG mcu_rows;
    ULONG pixel_count;

    // The frame header.
    UCHAR precision;
    USHORT frame_height;
    USHORT frame_width;
    UCHAR components;

    SHORT dc_luma;
    SHORT dc_cb;
    SHORT dc_cr;

    SHORT quant_luma[64]; // natural order, scaled for the inverse transform
    SHORT quant_chroma[64];
    SHORT default_luma[64];
    SHORT default_chroma[64];

    JpegHuffmanTable huffman[4]; // luma DC, chroma DC, luma AC, chroma AC
    SHORT* extend[12];           // [s]: 2^s values, s = 1 .. 11

    BOOLEAN tables_ready;
    BOOLEAN table0;
    BOOLEAN table1;
    BOOLEAN frame_header;
    BOOLEAN scan_header;

    ULONG entropy_offset;
};

int JpegDecoderInit(JpegDecoderContext* context);
void JpegDecoderFree(JpegDecoderContext* context);
int JpegParseMarkers(JpegDecoderContext* context);
int JpegDecodeFrame(JpegDecoderContext* context);
int ScaleDecodedFrame(JpegDecoderContext* context, ULONG width, ULONG height);
// 1 also for an unknown subtype (nothing written); 0 when the output does not fit its buffer.
int JpegWriteOutput(JpegDecoderContext* context, uint32_t subtype);
int JpegFlipPlanes(JpegDecoderContext* context, int kind);
void Yuy2ToRgb24BottomUp(PUCHAR destination, const UCHAR* source, ULONG width, ULONG height);
