#include <rizedodiza/binary_cache_table.h>

#include "cache_words.h"

namespace Vudaviz {

namespace {

int32_t slice_for(int32_t depth) {
    return depth / 32 + 1;
}

// The cheap form may keep the array only when it is really there: after a failed allocation
// the sizes are set but the words are missing, and the table must be made anew.
bool can_keep(int64_t w, int64_t h, int64_t d, int32_t width, int32_t height, int32_t depth,
              const uint32_t* words) {
    if (w != width || h != height || d != depth || w < 0 || h < 0 || d < 0)
        return false;
    return words != nullptr || w == 0 || h == 0 || d == 0;
}

} // namespace

BinaryCacheTable::BinaryCacheTable() : ObjectImpl(THREAD_SAFETY_DEFAULT), words(nullptr) {
    init();
}

BinaryCacheTable::BinaryCacheTable(int w, int h, int d) : BinaryCacheTable() {
    realloc_memory(w, h, d);
}

BinaryCacheTable::BinaryCacheTable(int x0, int y0, int z0, int x1, int y1, int z1)
    : BinaryCacheTable() {
    realloc_memory(x0, y0, z0, x1, y1, z1);
}

BinaryCacheTable::BinaryCacheTable(const BinaryCacheTable& other)
    : ObjectImpl(other), width(other.width), height(other.height), depth(other.depth),
      minx(other.minx), miny(other.miny), minz(other.minz), maxx(other.maxx), maxy(other.maxy),
      maxz(other.maxz), slice(other.slice),
      words(cache_words::copy_of(other.words, other.slice, other.width, other.height)) {}

BinaryCacheTable& BinaryCacheTable::operator=(const BinaryCacheTable& other) {
    if (this == &other)
        return *this;
    ObjectImpl::operator=(other);
    uint32_t* copy = cache_words::copy_of(other.words, other.slice, other.width, other.height);
    release_words();
    width = other.width;
    height = other.height;
    depth = other.depth;
    minx = other.minx;
    miny = other.miny;
    minz = other.minz;
    maxx = other.maxx;
    maxy = other.maxy;
    maxz = other.maxz;
    slice = other.slice;
    words = copy;
    return *this;
}

BinaryCacheTable::~BinaryCacheTable() {
    release_words();
}

void BinaryCacheTable::init() {
    release_words();
    width = height = depth = 0;
    minx = miny = minz = 0;
    maxx = maxy = maxz = 0;
    slice = 0;
}

void BinaryCacheTable::release_words() {
    delete[] words;
    words = nullptr;
}

bool BinaryCacheTable::in_cell_range(int x, int y) const {
    return words && x >= minx && x < maxx && y >= miny && y < maxy;
}

bool BinaryCacheTable::in_range(int x, int y, int z) const {
    return in_cell_range(x, y) && z >= minz && z < maxz;
}

// The slice has room for z = maxz (depth / 32 + 1 words hold bit depth), which the plain
// access counts as a bit of the cell.
bool BinaryCacheTable::in_slice(int x, int y, int z) const {
    return in_cell_range(x, y) && z >= minz && z <= maxz;
}

uint32_t* BinaryCacheTable::cell(int x, int y) const {
    const int64_t index =
        (static_cast<int64_t>(y - miny) * width + static_cast<int64_t>(x - minx)) * slice;
    return words + index;
}

bool BinaryCacheTable::read(int x, int y, int z) const {
    const int bit = z - minz;
    return cache_words::read_bit(cell(x, y) + bit / 32, bit % 32);
}

void BinaryCacheTable::write(int x, int y, int z, bool value) {
    const int bit = z - minz;
    cache_words::write_bit(cell(x, y) + bit / 32, bit % 32, value);
}

bool BinaryCacheTable::get_val(int x, int y, int z) const {
    return in_slice(x, y, z) && read(x, y, z);
}

bool BinaryCacheTable::get_val_safe(int x, int y, int z) const {
    return in_range(x, y, z) && read(x, y, z);
}

bool BinaryCacheTable::set_val(int x, int y, int z, bool value) {
    if (!in_slice(x, y, z))
        return false;
    write(x, y, z, value);
    return true;
}

bool BinaryCacheTable::set_val_safe(int x, int y, int z, bool value) {
    if (!in_range(x, y, z))
        return false;
    write(x, y, z, value);
    return true;
}

const uint32_t* BinaryCacheTable::get_element(int x, int y) const {
    return in_cell_range(x, y) ? cell(x, y) : nullptr;
}

unsigned long BinaryCacheTable::get_element(int x, int y, int k) const {
    if (!in_cell_range(x, y) || k < 0 || k >= slice)
        return 0;
    return cell(x, y)[k];
}

bool BinaryCacheTable::set_element(int x, int y, const uint32_t* source) {
    if (!source || !in_cell_range(x, y))
        return false;
    uint32_t* target = cell(x, y);
    for (int k = 0; k < slice; ++k)
        target[k] = source[k];
    return true;
}

bool BinaryCacheTable::set_element(int x, int y, int k, unsigned long word) {
    if (!in_cell_range(x, y) || k < 0 || k >= slice)
        return false;
    cell(x, y)[k] = static_cast<uint32_t>(word);
    return true;
}

void BinaryCacheTable::clear() {
    cache_words::zero(words, slice, width, height);
}

bool BinaryCacheTable::realloc_memory(int w, int h, int d) {
    if (can_keep(w, h, d, width, height, depth, words)) {
        minx = miny = minz = 0;
        maxx = w;
        maxy = h;
        maxz = d;
        slice = slice_for(d);
        clear();
        return true;
    }
    return force_realloc_memory(w, h, d);
}

bool BinaryCacheTable::realloc_memory(int x0, int y0, int z0, int x1, int y1, int z1) {
    const int64_t w = static_cast<int64_t>(x1) - x0;
    const int64_t h = static_cast<int64_t>(y1) - y0;
    const int64_t d = static_cast<int64_t>(z1) - z0;
    if (can_keep(w, h, d, width, height, depth, words)) {
        minx = x0;
        miny = y0;
        minz = z0;
        maxx = x1;
        maxy = y1;
        maxz = z1;
        clear();
        return true;
    }
    return force_realloc_memory(x0, y0, z0, x1, y1, z1);
}

bool BinaryCacheTable::force_realloc_memory(int w, int h, int d) {
    return force_realloc_memory(0, 0, 0, w, h, d);
}

bool BinaryCacheTable::force_realloc_memory(int x0, int y0, int z0, int x1, int y1, int z1) {
    release_words();
    const int64_t w = static_cast<int64_t>(x1) - x0;
    const int64_t h = static_cast<int64_t>(y1) - y0;
    const int64_t d = static_cast<int64_t>(z1) - z0;
    constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();
    if (w < 0 || h < 0 || d < 0 || w > kIntMax || h > kIntMax || d > kIntMax) {
        // A box with a reversed or overflowing side is refused: the table stays empty.
        init();
        return false;
    }
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    depth = static_cast<int32_t>(d);
    minx = x0;
    miny = y0;
    minz = z0;
    maxx = x1;
    maxy = y1;
    maxz = z1;
    slice = slice_for(depth);
    if (width == 0 || height == 0 || depth == 0)
        return true;
    int64_t count = 0;
    if (!cache_words::count_of(slice, width, height, &count))
        return false;
    words = cache_words::allocate(count);
    return words != nullptr;
}

void BinaryCacheTable::print(std::ostream& os) const {
    os << "W: " << width << " H: " << height << std::endl;
}

} // namespace Vudaviz
