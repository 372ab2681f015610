#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace Vudaviz::cache_words {

// Word counts are kept within int range, as every index of the tables is an int; a larger
// request is refused like a failed allocation instead of overflowing.
inline bool count_of(int64_t a, int64_t b, int64_t c, int64_t* count) {
    if (a < 0 || b < 0 || c < 0)
        return false;
    if (a == 0 || b == 0 || c == 0) {
        *count = 0;
        return true;
    }
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    if (a > kMax / b || a * b > kMax / c)
        return false;
    *count = a * b * c;
    return true;
}

// A zeroed array of count words, or null.
inline uint32_t* allocate(int64_t count) {
    auto* words = new (std::nothrow) uint32_t[static_cast<size_t>(count)];
    if (words)
        std::memset(words, 0, static_cast<size_t>(count) * sizeof(uint32_t));
    return words;
}

inline uint32_t* duplicate(const uint32_t* source, int64_t count) {
    if (!source || count <= 0)
        return nullptr;
    uint32_t* words = allocate(count);
    if (words)
        std::memcpy(words, source, static_cast<size_t>(count) * sizeof(uint32_t));
    return words;
}

// A copy of the a * b * c words at source, or null when there are none or no room.
inline uint32_t* copy_of(const uint32_t* source, int64_t a, int64_t b, int64_t c) {
    int64_t count = 0;
    return source && count_of(a, b, c, &count) ? duplicate(source, count) : nullptr;
}

// Clears the a * b * c words at words, if there are any.
inline void zero(uint32_t* words, int64_t a, int64_t b, int64_t c) {
    int64_t count = 0;
    if (words && count_of(a, b, c, &count))
        std::memset(words, 0, static_cast<size_t>(count) * sizeof(uint32_t));
}

inline bool read_bit(const uint32_t* word, int bit) {
    return (*word & (1u << bit)) != 0;
}

inline void write_bit(uint32_t* word, int bit, bool value) {
    const uint32_t mask = 1u << bit;
    if (value)
        *word |= mask;
    else
        *word &= ~mask;
}

} // namespace Vudaviz::cache_words
