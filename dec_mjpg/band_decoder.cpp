#include <cstring>

#include "decoder.h"
#include "idct.h"
#include "zigzag.h"

namespace framedec {

namespace {

// The look-up for a scan's table selector: the frame's own table, or the standard table of
// that number (0 luminance, 1 chrominance) when the frame brought none.
const HuffmanLookup* resolve_table(DecoderContext& ctx, int table_class, int id) {
    if (id > 3)
        return nullptr;
    const HuffmanCodes& own = ctx.huffman[table_class][id];
    if (!own.present)
        return id < 2 ? &standard_lookup(table_class, id) : nullptr;
    for (int chroma = 0; chroma < 2; ++chroma)
        if (same_table(own, standard_codes(table_class, chroma)))
            return &standard_lookup(table_class, chroma);
    build_huffman_lookup(own, table_class == 1, ctx.built[table_class][id]);
    return &ctx.built[table_class][id];
}

// Huffman-decodes one block into natural order; true when any AC coefficient was coded.
bool decode_block(EntropyReader::Bits& reader, const HuffmanLookup& dc, const HuffmanLookup& ac,
                  int16_t& predictor, int16_t* block) {
    uint32_t e = reader.decode(dc, false);
    int32_t value = static_cast<int16_t>(e >> 16);
    const int dc_bits = (e >> 5) & 15;
    if (dc_bits)
        value = extend_magnitude(reader.take(dc_bits), dc_bits);
    predictor = static_cast<int16_t>(predictor + value);
    block[0] = predictor;

    bool any_ac = false;
    int k = 0;
    for (;;) {
        e = reader.decode(ac, true);
        k += (e >> 9) & 127;
        const int bits = (e >> 5) & 15;
        int32_t v = static_cast<int16_t>(e >> 16);
        if (bits)
            v = extend_magnitude(reader.take(bits), bits);
        if (k > 62) {
            if (k == 63 && v != 0) {
                block[63] = static_cast<int16_t>(v);
                any_ac = true;
            }
            break;
        }
        if (v != 0) {
            block[kZigzagToNatural[k]] = static_cast<int16_t>(v);
            any_ac = true;
        }
    }
    return any_ac;
}

void inverse_transform(const DecoderContext& ctx, const int16_t* block, bool any_ac,
                       const int16_t* quantisers, uint8_t* out, int pitch) {
    if (!any_ac) {
        const uint8_t v = idct_dc_value(block[0], quantisers[0]);
        for (int y = 0; y < 8; ++y)
            std::memset(out + y * pitch, v, 8);
    } else if (ctx.kernels == Kernels::Portable) {
        idct_block_portable(block, quantisers, out, pitch);
    } else {
        idct_block_sse2(block, quantisers, out, pitch);
    }
}

// Two blocks, together where the processor allows and both need the full transform.
void inverse_transform_pair(const DecoderContext& ctx, const int16_t* block0, bool any_ac0,
                            const int16_t* quantisers0, uint8_t* out0, int pitch0,
                            const int16_t* block1, bool any_ac1, const int16_t* quantisers1,
                            uint8_t* out1, int pitch1) {
    if (ctx.kernels == Kernels::Avx2 && any_ac0 && any_ac1) {
        idct_pair_avx2(block0, quantisers0, out0, pitch0, block1, quantisers1, out1, pitch1);
        return;
    }
    inverse_transform(ctx, block0, any_ac0, quantisers0, out0, pitch0);
    inverse_transform(ctx, block1, any_ac1, quantisers1, out1, pitch1);
}

} // namespace

bool set_up_writers(DecoderContext& ctx, uint32_t code, int width) {
    const FrameHeader& f = ctx.frame;
    if (!f.seen || f.precision != 8 || f.components != 3 || ctx.scan.components != 3)
        return false;
    if (f.width == 0 || f.height == 0)
        return false;
    // Two luma blocks side by side and one block of each chroma per MCU.
    if (f.component[0].h != 2 || f.component[0].v != 1)
        return false;
    for (int i = 1; i < 3; ++i)
        if (f.component[i].h != 1 || f.component[i].v != 1)
            return false;
    for (int i = 0; i < 3; ++i) {
        const QuantTable& q = ctx.quant[f.component[i].quant_table];
        if (!q.present)
            return false;
        for (int k = 0; k < 64; ++k)
            ctx.quantisers[i][k] = static_cast<int16_t>(static_cast<uint16_t>(q.q[k] * 16));
        ctx.dc[i] = resolve_table(ctx, 0, ctx.scan.dc_table[i]);
        ctx.ac[i] = resolve_table(ctx, 1, ctx.scan.ac_table[i]);
        if (!ctx.dc[i] || !ctx.ac[i])
            return false;
    }
    ctx.restart_left = ctx.restart_interval;
    ctx.restart_expected = 0;
    ctx.width = width < f.width ? width : f.width;
    ctx.mcus_per_row = (f.width + 15) / 16;
    ctx.output_mcus = (ctx.width + 15) / 16;
    ctx.writer = choose_writer(code, ctx.kernels);
    return true;
}

bool decode_band(DecoderContext& ctx, uint8_t** rows, int count) {
    alignas(16) int16_t blocks[4][64];
    alignas(16) uint8_t luma[8 * 16];
    alignas(16) uint8_t cb[8 * 8];
    alignas(16) uint8_t cr[8 * 8];
    alignas(16) uint8_t tail[8 * 64];
    const int bpp = ctx.writer.bytes_per_pixel;
    const RowWriter write = ctx.writer.row;
    EntropyReader& reader = ctx.reader;

    for (int m = 0; m < ctx.mcus_per_row; ++m) {
        if (ctx.restart_interval != 0) {
            if (ctx.restart_left == 0) {
                if (reader.marker() != 0xD0 + ctx.restart_expected)
                    return false;
                ctx.restart_expected = (ctx.restart_expected + 1) & 7;
                reader.restart();
                for (int16_t& p : ctx.predictor)
                    p = 0;
                ctx.restart_left = ctx.restart_interval;
            }
            --ctx.restart_left;
        }
        std::memset(blocks, 0, sizeof blocks);
        bool any_ac[4];
        for (int b = 0; b < 4; ++b) {
            const int c = b < 2 ? 0 : b - 1;
            reader.refill();
            EntropyReader::Bits bits = reader.bits();
            any_ac[b] = decode_block(bits, *ctx.dc[c], *ctx.ac[c], ctx.predictor[c], blocks[b]);
            reader.settle(bits);
        }
        // MCUs right of the output are read and dropped.
        if (m >= ctx.output_mcus || write == nullptr)
            continue;
        inverse_transform_pair(ctx, blocks[0], any_ac[0], ctx.quantisers[0], luma, 16, blocks[1],
                               any_ac[1], ctx.quantisers[0], luma + 8, 16);
        inverse_transform_pair(ctx, blocks[2], any_ac[2], ctx.quantisers[1], cb, 8, blocks[3],
                               any_ac[3], ctx.quantisers[2], cr, 8);

        const int pixels = ctx.width - 16 * m;
        if (pixels >= 16 && ctx.writer.mcu != nullptr) {
            ctx.writer.mcu(rows, count, luma, cb, cr);
        } else if (pixels >= 16) {
            for (int r = 0; r < count; ++r) {
                write(rows[r], luma + 16 * r, cb + 8 * r, cr + 8 * r);
                rows[r] += 16 * bpp;
            }
        } else {
            // The last MCU is cut: write it aside and copy the part that fits.
            for (int r = 0; r < count; ++r) {
                write(tail + 64 * r, luma + 16 * r, cb + 8 * r, cr + 8 * r);
                std::memcpy(rows[r], tail + 64 * r,
                            static_cast<size_t>(pixels) * static_cast<size_t>(bpp));
                rows[r] += pixels * bpp;
            }
        }
    }
    return true;
}

bool decode_rows(DecoderContext& ctx, uint8_t* first, ptrdiff_t step, int rows) {
    for (int done = 0; done < rows; done += 8) {
        const int count = rows - done < 8 ? rows - done : 8;
        uint8_t* pointers[8];
        for (int k = 0; k < count; ++k)
            pointers[k] = first + (done + k) * step;
        if (!decode_band(ctx, pointers, count))
            return false;
    }
    return true;
}

const uint8_t* scan_end(const DecoderContext& ctx) {
    const int marker = ctx.reader.marker();
    if (marker != 0 && (marker < 0xD0 || marker > 0xD7))
        return ctx.reader.position();
    const uint8_t* p = ctx.reader.position();
    while (p + 1 < ctx.end) {
        if (p[0] == 0xFF) {
            const uint8_t c = p[1];
            if (c != 0x00 && c != 0xFF && (c < 0xD0 || c > 0xD7))
                return p + 2;
        }
        ++p;
    }
    return ctx.end;
}

} // namespace framedec
