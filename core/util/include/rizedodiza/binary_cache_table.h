#pragma once

#include <crvbase/object.h>

#include <cstdint>
#include <ostream>

namespace Vudaviz {

// A three-dimensional table of booleans over [minx, maxx) x [miny, maxy) x [minz, maxz), so that
// a costly yes/no test is evaluated once per grid point and read back by bit lookups. Each (x, y)
// cell holds `slice` 32-bit words (depth / 32 + 1); x varies fastest, then y; the boolean of z is
// bit (z - minz) % 32 of word (z - minz) / 32 of the cell. Single-threaded: no locks.
class RIZEDODIZA_API BinaryCacheTable : public ObjectImpl {
public:
    BinaryCacheTable();
    BinaryCacheTable(int width, int height, int depth);
    BinaryCacheTable(int minx, int miny, int minz, int maxx, int maxy, int maxz);
    // A copy gets its own copy of the words, so no two tables release one array.
    BinaryCacheTable(const BinaryCacheTable& other);
    BinaryCacheTable& operator=(const BinaryCacheTable& other);
    ~BinaryCacheTable() override;

    int get_width() const { return width; }
    int get_height() const { return height; }
    int get_depth() const { return depth; }
    int get_minx() const { return minx; }
    int get_miny() const { return miny; }
    int get_minz() const { return minz; }
    int get_maxx() const { return maxx; }
    int get_maxy() const { return maxy; }
    int get_maxz() const { return maxz; }
    int get_slice() const { return slice; }

    // Every access checks x and y against their half-open ranges and refuses (false, null or 0)
    // on a table without words, so a bad index never reaches memory. The plain get_val and
    // set_val take z in the closed range [minz, maxz]: the slice holds a bit for z = maxz too.
    // The safe forms keep z to [minz, maxz).
    bool get_val(int x, int y, int z) const;
    bool get_val_safe(int x, int y, int z) const;
    bool set_val(int x, int y, int z, bool value);
    bool set_val_safe(int x, int y, int z, bool value);

    // The cell's first word (`slice` words follow), or null outside the table.
    const uint32_t* get_element(int x, int y) const;
    unsigned long get_element(int x, int y, int k) const;
    bool set_element(int x, int y, const uint32_t* cell);
    bool set_element(int x, int y, int k, unsigned long word);

    void clear();
    // With unchanged sizes only the bounds move and the bits are cleared; otherwise the array is
    // made anew. False when the memory cannot be had (the table then has no words) or a size is
    // negative. All bits are false after every successful call.
    bool realloc_memory(int width, int height, int depth);
    bool realloc_memory(int minx, int miny, int minz, int maxx, int maxy, int maxz);
    bool force_realloc_memory(int width, int height, int depth);
    bool force_realloc_memory(int minx, int miny, int minz, int maxx, int maxy, int maxz);

    void print(std::ostream& os) const override;

protected:
    // Empties the table (releasing any words) for derived classes' constructors.
    void init();

private:
    bool in_range(int x, int y, int z) const;
    bool in_slice(int x, int y, int z) const;
    bool read(int x, int y, int z) const;
    void write(int x, int y, int z, bool value);
    bool in_cell_range(int x, int y) const;
    uint32_t* cell(int x, int y) const;
    void release_words();

    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t minx, miny, minz;
    int32_t maxx, maxy, maxz;
    int32_t slice;
    uint32_t* words;
};

} // namespace Vudaviz
