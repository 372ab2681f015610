// Byte feed and bit reader of the entropy-coded data.
//
// Input bytes are staged with their stuffing removed; feeding stops at the first marker, whose
// code is kept until a restart clears it. Behind the fed bytes the staging buffer holds zeros,
// so a reader that runs past the data (truncated input, a marker) sees zero bits.
#pragma once

#include <cstdint>
#include <cstring>

#include "huffman.h"

namespace framedec {

class EntropyReader {
public:
    static constexpr int kStagingSize = 1024;
    static constexpr int kLowWater = 216; // one block needs at most 209 bytes
    static constexpr int kZeroTail = 256;

    void start(const uint8_t* position, const uint8_t* end) {
        in_ = position;
        end_ = end;
        marker_ = 0;
        fill_ = read_ = 0;
        acc_ = 0;
        bits_ = 0;
        std::memset(buffer_, 0, sizeof buffer_);
    }

    // Tops the staging buffer up when 215 bytes or fewer are left unread.
    void refill() {
        if (fill_ - read_ >= kLowWater)
            return;
        const int unread = read_ < fill_ ? fill_ - read_ : 0;
        if (unread > 0)
            std::memmove(buffer_, buffer_ + read_, static_cast<size_t>(unread));
        read_ = 0;
        fill_ = unread;
        feed();
        std::memset(buffer_ + fill_, 0, kZeroTail);
    }

    // The marker that stopped the feed, 0 while none did.
    int marker() const { return marker_; }

    // After a restart marker: forget it and everything staged; reading goes on behind it.
    void restart() {
        marker_ = 0;
        read_ = fill_ = 0;
        acc_ = 0;
        bits_ = 0;
        std::memset(buffer_, 0, kZeroTail);
    }

    // Where the feed has got to in the input.
    const uint8_t* position() const { return in_; }

    // The bit reader over the staged bytes, as a value of its own: a block's decoding keeps it
    // in registers and hands it back with `settle` before the reader stages more bytes.
    class Bits {
    public:
        uint32_t peek(int n) {
            ensure(n);
            return static_cast<uint32_t>(acc_ >> (bits_ - n)) & ((1u << n) - 1);
        }
        void skip(int n) { bits_ -= n; }
        uint32_t take(int n) {
            if (n == 0)
                return 0;
            const uint32_t v = peek(n);
            bits_ -= n;
            return v;
        }

        // One Huffman symbol's entry.
        uint32_t decode(const HuffmanLookup& table, bool ac) {
            constexpr int kFast = HuffmanLookup::kFastBits;
            const uint32_t entry = table.fast[peek(kFast)];
            if (entry & 31) {
                skip(static_cast<int>(entry & 31));
                return entry;
            }
            const uint32_t code16 = peek(16);
            for (int length = kFast + 1; length <= 16; ++length) {
                const int32_t code = static_cast<int32_t>(code16 >> (16 - length));
                if (code <= table.max_code[length]) {
                    skip(length);
                    const uint8_t symbol = table.values[(table.value_offset[length] + code) & 255];
                    return symbol_entry(symbol, ac, 0, 0, 0);
                }
            }
            // No such code: read it as category 0 (DC) or end of block (AC).
            skip(16);
            return make_entry(0, 0, ac ? 63 : 0, 0);
        }

    private:
        friend class EntropyReader;
        Bits(const uint8_t* buffer, int read, uint64_t acc, int bits)
            : buffer_(buffer), read_(read), acc_(acc), bits_(bits) {}

        // Tops the accumulator up to at least 57 bits, whole bytes at a time; past the staging
        // buffer's zeros it stays on zero bits.
        void ensure(int n) {
            if (bits_ >= n)
                return;
            constexpr int kLimit = kStagingSize + kZeroTail;
            const int bytes = (63 - bits_) >> 3;
            uint64_t next = 0;
            if (read_ + 8 <= kLimit) {
                for (int i = 0; i < 8; ++i)
                    next = (next << 8) | buffer_[read_ + i];
                read_ += bytes;
            }
            acc_ = (acc_ << (8 * bytes)) | (next >> (64 - 8 * bytes));
            bits_ += 8 * bytes;
        }

        const uint8_t* buffer_;
        int read_;
        uint64_t acc_;
        int bits_;
    };

    Bits bits() const { return Bits(buffer_, read_, acc_, bits_); }
    void settle(const Bits& b) {
        read_ = b.read_;
        acc_ = b.acc_;
        bits_ = b.bits_;
    }

private:
    void feed() {
        while (fill_ < kStagingSize && marker_ == 0 && in_ < end_) {
            const size_t room = static_cast<size_t>(kStagingSize - fill_);
            const size_t avail = static_cast<size_t>(end_ - in_);
            const size_t span = avail < room ? avail : room;
            const auto* ff = static_cast<const uint8_t*>(std::memchr(in_, 0xFF, span));
            const size_t plain = ff ? static_cast<size_t>(ff - in_) : span;
            std::memcpy(buffer_ + fill_, in_, plain);
            fill_ += static_cast<int>(plain);
            in_ += plain;
            if (!ff)
                continue;
            if (in_ + 1 >= end_) {
                in_ = end_;
                break;
            }
            const uint8_t next = in_[1];
            if (next == 0x00) {
                buffer_[fill_++] = 0xFF;
                in_ += 2;
            } else if (next == 0xFF) {
                ++in_; // fill byte before a marker
            } else {
                marker_ = next;
                in_ += 2;
            }
        }
    }

    const uint8_t* in_ = nullptr;
    const uint8_t* end_ = nullptr;
    int marker_ = 0;
    int fill_ = 0;
    int read_ = 0;
    uint64_t acc_ = 0;
    int bits_ = 0;
    uint8_t buffer_[kStagingSize + kZeroTail];
};

} // namespace framedec
