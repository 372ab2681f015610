#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "decoder.h"

namespace framedec {

namespace {

constexpr uint32_t kFlagAverage = 0x100;
constexpr uint32_t kFlagFirstFieldOnly = 0x200;
constexpr uint32_t kFlagFirstFieldEven = 0x400;
constexpr uint32_t kFlagPolaritySwaps = 0x2000;
constexpr uint32_t kFlagLevelsKept = 0x4000;
constexpr uint32_t kStateSingleField = 1;
constexpr uint32_t kCode555 = 0x08C32326;

uint32_t levels_kept_twin(uint32_t code) {
    switch (code) {
    case 0x08C32331:
        return 0x08C42331;
    case 0x08C32332:
        return 0x08C42332;
    case 0x08C33320:
        return 0x08C43320;
    case 0x08C34323:
        return 0x08C44323;
    case 0x08C34324:
        return 0x08C44324;
    default:
        return code;
    }
}

struct Interlacing {
    bool interlaced = false;
    bool swap_order = false;
};

// An "AVI1" tag among the first bytes whose polarity byte is not 0 marks interlaced input.
Interlacing find_avi1(const uint8_t* input, uint32_t length, uint32_t flags) {
    Interlacing r;
    if (length < 6)
        return r;
    const uint32_t n = length >= 129 ? 123 : length - 5;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = input + i;
        const bool avi1 = std::memcmp(p, "AVI1", 4) == 0;
        if (!avi1 && std::memcmp(p, "AVI2", 4) != 0 && std::memcmp(p, "SWC1", 4) != 0)
            continue;
        if (avi1 && p[4] != 0) {
            r.interlaced = true;
            r.swap_order = (flags & kFlagPolaritySwaps) != 0 && p[4] == 2;
        }
        break;
    }
    return r;
}

// Position of the next 0xFF 0xD8 from p, or null.
const uint8_t* find_soi(const uint8_t* p, const uint8_t* end) {
    while (end - p > 2) {
        const auto* ff =
            static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p - 2)));
        if (!ff)
            return nullptr;
        if (ff[1] == 0xD8)
            return ff;
        p = ff + 1;
    }
    return nullptr;
}

// Parses from `from` and sets the writers up for rows of the given width; the entropy reader
// starts on the scan.
bool open_picture(DecoderContext& ctx, const uint8_t* from, uint32_t code, int width,
                  const uint8_t** position) {
    const ParseResult parsed = parse_markers(ctx, from);
    *position = parsed.position;
    if (parsed.stop != ParseStop::Scan)
        return false;
    if (!set_up_writers(ctx, code, width))
        return false;
    ctx.reader.start(parsed.position, ctx.end);
    return true;
}

int field_height(const DecoderContext& ctx, int height) {
    const int rows = height < ctx.frame.height ? height : ctx.frame.height;
    return rows < height / 2 ? rows : height / 2;
}

// One field made a full frame: field row k to output row 2k + 1; row 2k repeats it or, with
// averaging, blends it with the field row above.
bool expand_single_field(DecoderContext& ctx, uint8_t* output, ptrdiff_t stride, int rows,
                         bool average) {
    const int bpp = ctx.writer.bytes_per_pixel;
    if (bpp == 0 || ctx.width == 0) // nothing to write: the field is only read
        return decode_rows(ctx, nullptr, 0, rows);
    const size_t row_bytes = static_cast<size_t>(bpp) * static_cast<size_t>(ctx.width);
    const size_t pitch = (row_bytes + 31) & ~static_cast<size_t>(31);
    std::unique_ptr<void, decltype(&std::free)> scratch(std::aligned_alloc(32, 9 * pitch),
                                                        &std::free);
    if (!scratch)
        return false;
    auto* base = static_cast<uint8_t*>(scratch.get());
    for (int done = 0; done < rows; done += 8) {
        const int count = rows - done < 8 ? rows - done : 8;
        uint8_t* pointers[8];
        for (int k = 0; k < count; ++k)
            pointers[k] = base + (1 + k) * pitch;
        if (!decode_band(ctx, pointers, count))
            return false;
        for (int k = 0; k < count; ++k) {
            const int field_row = done + k;
            const uint8_t* here = base + (1 + k) * pitch;
            const uint8_t* above = field_row == 0 ? here : base + k * pitch;
            std::memcpy(output + (2 * field_row + 1) * stride, here, row_bytes);
            uint8_t* even = output + (2 * field_row) * stride;
            if (average) {
                for (size_t i = 0; i < row_bytes; ++i)
                    even[i] = static_cast<uint8_t>((above[i] + here[i] + 1) >> 1);
            } else {
                std::memcpy(even, here, row_bytes);
            }
        }
        // The band's last row is the row above the next band's first.
        std::memcpy(base, base + count * pitch, row_bytes);
    }
    return true;
}

} // namespace

DecodeOutcome decode_frame(const uint8_t* input, uint32_t length, uint8_t* output, int32_t stride,
                           int32_t width, int32_t height, uint32_t flags, uint32_t code,
                           uint32_t* state, Kernels kernels) {
    if (width == INT_MIN || height == INT_MIN || input == nullptr)
        return {input, false};
    DecoderContext ctx;
    ctx.start = input;
    ctx.end = input + length;
    ctx.kernels = kernels;
    if (flags & kFlagLevelsKept)
        code = levels_kept_twin(code);
    const int w = std::abs(width), h = std::abs(height);

    Interlacing lace = find_avi1(input, length, flags);
    const uint8_t* position = input;
    if (!open_picture(ctx, input, code, w, &position))
        return {position, false};
    if (ctx.frame.height < h)
        lace.interlaced = true;

    if (!lace.interlaced) {
        const int rows = h < ctx.frame.height ? h : ctx.frame.height;
        if (!decode_rows(ctx, output, stride, rows))
            return {ctx.reader.position(), false};
        return {scan_end(ctx), true};
    }

    bool first_even = (flags & kFlagFirstFieldEven) != 0;
    if (lace.swap_order)
        first_even = !first_even;
    uint8_t* const first_start = first_even ? output : output + stride;
    uint8_t* const second_start = first_even ? output + stride : output;
    const ptrdiff_t step = 2 * static_cast<ptrdiff_t>(stride);
    const int rows = field_height(ctx, h);

    // One field makes the whole frame: always with 0x200, and on a stream known to send single
    // fields, unless this buffer does hold a second field.
    const bool single = (flags & kFlagFirstFieldOnly) != 0 ||
                        ((*state & kStateSingleField) != 0 && !find_soi(position, ctx.end));
    if (single) {
        const bool average = (flags & kFlagAverage) != 0 && code != kCode555;
        if (!expand_single_field(ctx, output, stride, rows, average))
            return {ctx.reader.position(), false};
        return {scan_end(ctx), true};
    }

    if (!decode_rows(ctx, first_start, step, rows))
        return {ctx.reader.position(), false};
    position = scan_end(ctx);
    const uint8_t* second = find_soi(position, ctx.end);
    if (second) {
        *state &= ~kStateSingleField;
    } else {
        *state |= kStateSingleField;
        second = input; // the same field once more, into the other rows
    }
    if (!open_picture(ctx, second, code, w, &position))
        return {position, false};
    if (!decode_rows(ctx, second_start, step, field_height(ctx, h)))
        return {ctx.reader.position(), false};
    return {scan_end(ctx), true};
}

} // namespace framedec
