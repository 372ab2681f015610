#pragma once

#include <crvbase/object.h>

#include <cstdint>
#include <ostream>

namespace Vudaviz {

// A two-dimensional table of 32-bit words over [minx, maxx) x [miny, maxy) whose bits are the
// third index b (0 to 31, bit 0 the least significant); x varies fastest. Single-threaded.
class RIZEDODIZA_API CompactCacheTable : public ObjectImpl {
public:
    CompactCacheTable();
    CompactCacheTable(int width, int height);
    CompactCacheTable(int minx, int miny, int maxx, int maxy);
    // A copy gets its own copy of the words, so no two tables release one array.
    CompactCacheTable(const CompactCacheTable& other);
    CompactCacheTable& operator=(const CompactCacheTable& other);
    ~CompactCacheTable() override;

    int get_width() const { return width; }
    int get_height() const { return height; }
    int get_minx() const { return minx; }
    int get_miny() const { return miny; }
    int get_maxx() const { return maxx; }
    int get_maxy() const { return maxy; }

    // Every access checks x and y against their half-open ranges and b against 0..31, and
    // refuses (false or 0) on a table without words.
    bool get_val(int x, int y, int b) const;
    bool get_val_safe(int x, int y, int b) const;
    bool set_val(int x, int y, int b, bool value);
    bool set_val_safe(int x, int y, int b, bool value);
    unsigned long get_element(int x, int y) const;
    bool set_element(int x, int y, unsigned long word);

    void clear();
    // As for BinaryCacheTable: with unchanged sizes only the bounds move and the words are
    // cleared; false when memory cannot be had or a size is negative.
    bool realloc_memory(int width, int height);
    bool realloc_memory(int minx, int miny, int maxx, int maxy);
    bool force_realloc_memory(int width, int height);
    bool force_realloc_memory(int minx, int miny, int maxx, int maxy);

    void print(std::ostream& os) const override;

private:
    uint32_t* word_at(int x, int y) const;

    int32_t width;
    int32_t height;
    int32_t minx, miny;
    int32_t maxx, maxy;
    uint32_t* words;
};

} // namespace Vudaviz
