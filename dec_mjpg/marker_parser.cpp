#include "decoder.h"
#include "zigzag.h"

namespace framedec {

namespace {

uint32_t be16(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}

bool read_frame_header(DecoderContext& ctx, const uint8_t* body, size_t size) {
    if (size < 6)
        return false;
    FrameHeader f;
    f.seen = true;
    f.precision = body[0];
    f.height = static_cast<int>(be16(body + 1));
    f.width = static_cast<int>(be16(body + 3));
    f.components = body[5];
    const int records = f.components < 3 ? f.components : 3;
    if (size < 6 + 3 * static_cast<size_t>(records))
        return false;
    for (int i = 0; i < records; ++i) {
        const uint8_t* r = body + 6 + 3 * i;
        f.component[i] = {r[0], r[1] >> 4, r[1] & 15, r[2]};
        if (r[2] > 3)
            return false;
    }
    ctx.frame = f;
    return true;
}

bool read_quant_tables(DecoderContext& ctx, const uint8_t* body, size_t size) {
    while (size > 0) {
        const int id = body[0] & 15;
        if (id > 3)
            return true; // the rest of the segment is ignored
        const bool wide = (body[0] >> 4) != 0;
        const size_t need = 1 + (wide ? 128 : 64);
        if (size < need)
            return false;
        QuantTable& t = ctx.quant[id];
        for (int k = 0; k < 64; ++k)
            t.q[kZigzagToNatural[k]] =
                static_cast<uint16_t>(wide ? be16(body + 1 + 2 * k) : body[1 + k]);
        t.present = true;
        body += need;
        size -= need;
    }
    return true;
}

bool read_huffman_tables(DecoderContext& ctx, const uint8_t* body, size_t size) {
    while (size > 0) {
        if (size < 17)
            return false;
        const int table_class = body[0] >> 4, id = body[0] & 15;
        if (table_class > 1 || id > 3)
            return false;
        HuffmanCodes codes;
        size_t count = 0;
        for (int i = 0; i < 16; ++i) {
            codes.counts[i] = body[1 + i];
            count += body[1 + i];
        }
        if (count > 256 || size < 17 + count)
            return false;
        for (size_t i = 0; i < count; ++i)
            codes.values[i] = body[17 + i];
        if (!huffman_codes_valid(codes, table_class))
            return false;
        codes.present = true;
        ctx.huffman[table_class][id] = codes;
        body += 17 + count;
        size -= 17 + count;
    }
    return true;
}

bool read_scan_header(DecoderContext& ctx, const uint8_t* segment, size_t length) {
    // Fewer than three components or successive approximation: not a scan this decoder reads.
    if (length <= 11)
        return false;
    const int components = segment[2];
    const size_t approximation_at = 2 + 1 + 2 * static_cast<size_t>(components) + 2;
    if (approximation_at >= length || segment[approximation_at] != 0)
        return false;
    ctx.scan = ScanHeader{};
    ctx.scan.components = components;
    for (int i = 0; i < 3 && i < components; ++i) {
        const uint8_t selectors = segment[3 + 2 * i + 1];
        ctx.scan.dc_table[i] = selectors >> 4;
        ctx.scan.ac_table[i] = selectors & 15;
    }
    for (int16_t& p : ctx.predictor)
        p = 0;
    return true;
}

} // namespace

ParseResult parse_markers(DecoderContext& ctx, const uint8_t* p) {
    const uint8_t* const end = ctx.end;
    const ParseResult at_end{ParseStop::Failed, end};
    while (p < end && *p != 0xFF)
        ++p;
    while (p < end && *p == 0xFF)
        ++p;
    if (p >= end)
        return at_end;
    if (*p != 0xD8)
        return {ParseStop::Failed, p};
    ++p;
    for (;;) {
        if (p >= end)
            return at_end;
        if (*p != 0xFF)
            return {ParseStop::Failed, p};
        while (p < end && *p == 0xFF)
            ++p;
        if (p >= end)
            return at_end;
        const uint8_t code = *p++;
        if (code == 0x00)
            continue;
        if (code == 0xD9)
            return {ParseStop::EndOfImage, p};
        if (end - p < 2)
            return at_end;
        const size_t length = be16(p);
        if (length < 2)
            return {ParseStop::Failed, p};
        if (length > static_cast<size_t>(end - p))
            return at_end;
        const uint8_t* body = p + 2;
        const size_t size = length - 2;
        bool ok = true;
        switch (code) {
        case 0xC0:
            ok = read_frame_header(ctx, body, size);
            break;
        case 0xDB:
            ok = read_quant_tables(ctx, body, size);
            break;
        case 0xC4:
            ok = read_huffman_tables(ctx, body, size);
            break;
        case 0xDD:
            if (size < 2)
                ok = false;
            else
                ctx.restart_interval = static_cast<int>(be16(body));
            break;
        case 0xDA:
            if (!read_scan_header(ctx, p, length))
                return at_end;
            return {ParseStop::Scan, p + length};
        default:
            break; // APPn, COM and the rest: skipped by their length
        }
        if (!ok)
            return {ParseStop::Failed, p};
        p += length;
    }
}

} // namespace framedec
