// Running the decoder on a test frame into a picture with guard bytes around it.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder.h"
#include "frames.h"

namespace framedec_test {

constexpr uint32_t kYuy2Kept = 0x08C42332;
constexpr uint32_t kYuy2Converted = 0x08C32332;
constexpr uint32_t kUyvyKept = 0x08C42331;
constexpr uint32_t kBgrKept = 0x08C43320;
constexpr uint32_t kBgrConverted = 0x08C33320;
constexpr uint32_t kBgraConverted = 0x08C34324;

constexpr uint32_t fourcc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// A picture of `rows` rows of `row_bytes`, each row followed by `slack` bytes, with guard bytes
// before and after the whole; everything starts as `fill`.
struct Picture {
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kFill = 0xA5;
    int row_bytes;
    int rows;
    int stride;
    std::vector<uint8_t> memory;

    Picture(int row_bytes_, int rows_, int slack = 0)
        : row_bytes(row_bytes_), rows(rows_), stride(row_bytes_ + slack),
          memory(2 * kGuard + static_cast<size_t>(stride) * rows_, kFill) {}
    uint8_t* first_row() { return memory.data() + kGuard; }
    uint8_t* row(int r) { return first_row() + static_cast<size_t>(r) * stride; }
    const uint8_t* row(int r) const {
        return memory.data() + kGuard + static_cast<size_t>(r) * stride;
    }
    bool guards_intact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (memory[i] != kFill || memory[memory.size() - 1 - i] != kFill)
                return false;
        return true;
    }
    bool slack_intact() const {
        for (int r = 0; r < rows; ++r)
            for (int i = row_bytes; i < stride; ++i)
                if (row(r)[i] != kFill)
                    return false;
        return true;
    }
    // The rows' pixels, slack left out.
    std::vector<uint8_t> packed() const {
        std::vector<uint8_t> out;
        for (int r = 0; r < rows; ++r)
            out.insert(out.end(), row(r), row(r) + row_bytes);
        return out;
    }
};

inline framedec::DecodeOutcome decode_into(const Bytes& frame, Picture& picture, int width,
                                           int height, uint32_t code, uint32_t flags = 0,
                                           framedec::Kernels kernels = framedec::best_kernels(),
                                           uint32_t* state = nullptr) {
    uint32_t own = 0;
    return framedec::decode_frame(frame.data(), static_cast<uint32_t>(frame.size()),
                                  picture.first_row(), picture.stride, width, height, flags, code,
                                  state ? state : &own, kernels);
}

} // namespace framedec_test
