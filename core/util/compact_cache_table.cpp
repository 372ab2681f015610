#include <rizedodiza/compact_cache_table.h>

#include "cache_words.h"

namespace Vudaviz {

namespace {

// See BinaryCacheTable: the array is kept only when it is really there.
bool can_keep(int64_t w, int64_t h, int32_t width, int32_t height, const uint32_t* words) {
    if (w != width || h != height || w < 0 || h < 0)
        return false;
    return words != nullptr || w == 0 || h == 0;
}

} // namespace

CompactCacheTable::CompactCacheTable()
    : ObjectImpl(THREAD_SAFETY_DEFAULT), width(0), height(0), minx(0), miny(0), maxx(0), maxy(0),
      words(nullptr) {}

CompactCacheTable::CompactCacheTable(int w, int h) : CompactCacheTable() {
    realloc_memory(w, h);
}

CompactCacheTable::CompactCacheTable(int x0, int y0, int x1, int y1) : CompactCacheTable() {
    realloc_memory(x0, y0, x1, y1);
}

CompactCacheTable::CompactCacheTable(const CompactCacheTable& other)
    : ObjectImpl(other), width(other.width), height(other.height), minx(other.minx),
      miny(other.miny), maxx(other.maxx), maxy(other.maxy),
      words(cache_words::copy_of(other.words, other.width, other.height, 1)) {}

CompactCacheTable& CompactCacheTable::operator=(const CompactCacheTable& other) {
    if (this == &other)
        return *this;
    ObjectImpl::operator=(other);
    uint32_t* copy = cache_words::copy_of(other.words, other.width, other.height, 1);
    delete[] words;
    width = other.width;
    height = other.height;
    minx = other.minx;
    miny = other.miny;
    maxx = other.maxx;
    maxy = other.maxy;
    words = copy;
    return *this;
}

CompactCacheTable::~CompactCacheTable() {
    delete[] words;
}

uint32_t* CompactCacheTable::word_at(int x, int y) const {
    if (!words || x < minx || x >= maxx || y < miny || y >= maxy)
        return nullptr;
    return words + static_cast<int64_t>(y - miny) * width + static_cast<int64_t>(x - minx);
}

bool CompactCacheTable::get_val(int x, int y, int b) const {
    return get_val_safe(x, y, b);
}

bool CompactCacheTable::get_val_safe(int x, int y, int b) const {
    const uint32_t* word = word_at(x, y);
    if (!word || b < 0 || b > 31)
        return false;
    return cache_words::read_bit(word, b);
}

bool CompactCacheTable::set_val(int x, int y, int b, bool value) {
    return set_val_safe(x, y, b, value);
}

bool CompactCacheTable::set_val_safe(int x, int y, int b, bool value) {
    uint32_t* word = word_at(x, y);
    if (!word || b < 0 || b > 31)
        return false;
    cache_words::write_bit(word, b, value);
    return true;
}

unsigned long CompactCacheTable::get_element(int x, int y) const {
    const uint32_t* word = word_at(x, y);
    return word ? *word : 0;
}

bool CompactCacheTable::set_element(int x, int y, unsigned long value) {
    uint32_t* word = word_at(x, y);
    if (!word)
        return false;
    *word = static_cast<uint32_t>(value);
    return true;
}

void CompactCacheTable::clear() {
    cache_words::zero(words, width, height, 1);
}

bool CompactCacheTable::realloc_memory(int w, int h) {
    if (can_keep(w, h, width, height, words)) {
        minx = miny = 0;
        maxx = w;
        maxy = h;
        clear();
        return true;
    }
    return force_realloc_memory(w, h);
}

bool CompactCacheTable::realloc_memory(int x0, int y0, int x1, int y1) {
    const int64_t w = static_cast<int64_t>(x1) - x0;
    const int64_t h = static_cast<int64_t>(y1) - y0;
    if (can_keep(w, h, width, height, words)) {
        minx = x0;
        miny = y0;
        maxx = x1;
        maxy = y1;
        clear();
        return true;
    }
    return force_realloc_memory(x0, y0, x1, y1);
}

bool CompactCacheTable::force_realloc_memory(int w, int h) {
    return force_realloc_memory(0, 0, w, h);
}

bool CompactCacheTable::force_realloc_memory(int x0, int y0, int x1, int y1) {
    delete[] words;
    words = nullptr;
    const int64_t w = static_cast<int64_t>(x1) - x0;
    const int64_t h = static_cast<int64_t>(y1) - y0;
    int64_t count = 0;
    const bool sized = w <= std::numeric_limits<int32_t>::max() &&
                       h <= std::numeric_limits<int32_t>::max() &&
                       cache_words::count_of(w, h, 1, &count);
    if (sized && count > 0)
        words = cache_words::allocate(count);
    if (!sized || (count > 0 && !words))
        return false; // sizes and bounds stay as they were; without words nothing is reachable
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    minx = x0;
    miny = y0;
    maxx = x1;
    maxy = y1;
    return true;
}

void CompactCacheTable::print(std::ostream& os) const {
    os << "W: " << width << " H: " << height << std::endl;
}

} // namespace Vudaviz
