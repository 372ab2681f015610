#include "decoder.h"

namespace framedec {

namespace {

// Most significant bit first, no unstuffing; running out sets `exhausted`.
class BitStream {
public:
    BitStream(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}
    uint32_t take(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (p_ >= end_) {
                exhausted = true;
                return 0;
            }
            v = (v << 1) | ((*p_ >> (7 - bit_)) & 1u);
            if (++bit_ == 8) {
                bit_ = 0;
                ++p_;
            }
        }
        return v;
    }
    const uint8_t* position() const { return p_; }
    bool exhausted = false;

private:
    const uint8_t* p_;
    const uint8_t* end_;
    int bit_ = 0;
};

} // namespace

const uint8_t* read_alpha_plane(const uint8_t* trailer, size_t length, uint8_t* output,
                                int32_t stride, int32_t width, int32_t height) {
    static const uint8_t kHeader[8] = {0x00, 0x08, 'A', 'L', 'P', 'H', 0x01, 0x00};
    const uint8_t* p = trailer;
    const uint8_t* const end = trailer + length;
    for (;;) {
        while (p < end && *p != 0xFF)
            ++p;
        while (p < end && *p == 0xFF)
            ++p;
        if (p >= end)
            return p;
        if (*p++ == 0xE1)
            break;
    }
    if (end - p < 8)
        return end;
    for (int i = 0; i < 8; ++i)
        if (p[i] != kHeader[i])
            return p;
    BitStream bits(p + 8, end);
    uint32_t value = 0, run = 0;
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* pixel = output + static_cast<ptrdiff_t>(row) * stride + 3;
        for (int32_t x = 0; x < width; ++x, pixel += 4) {
            if (run > 0) {
                --run;
            } else {
                const uint32_t op = bits.take(2);
                if (op == 0)
                    value += 1;
                else if (op == 1)
                    value -= 1;
                else if (op == 2)
                    value += bits.take(8);
                else
                    run = bits.take(1) ? bits.take(12) : bits.take(3);
                if (bits.exhausted)
                    return bits.position();
            }
            *pixel = static_cast<uint8_t>(value);
        }
    }
    return bits.position();
}

} // namespace framedec
