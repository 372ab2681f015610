#include <rizedodiza/binary_cache_table.h>
#include <rizedodiza/compact_cache_table.h>

#include <gtest/gtest.h>

#include <sstream>

namespace Vudaviz {
namespace {

// Tables are reference counted: they live on the heap and go with their last reference.
template <class T> struct Owned {
    T* table;
    explicit Owned(T* t) : table(t) {}
    ~Owned() { table->remove_ref(); }
    T* operator->() const { return table; }
};

TEST(BinaryCacheTable, BitLayoutOfCellsAndWords) {
    // x in [2, 5), y in [-1, 2), z in [5, 45): depth 40, two words per cell.
    Owned<BinaryCacheTable> t(new BinaryCacheTable(2, -1, 5, 5, 2, 45));
    ASSERT_EQ(t->get_width(), 3);
    ASSERT_EQ(t->get_height(), 3);
    ASSERT_EQ(t->get_depth(), 40);
    ASSERT_EQ(t->get_slice(), 2);
    const uint32_t* first = t->get_element(2, -1);
    ASSERT_NE(first, nullptr);

    const struct {
        int x, y, z;
        int word; // word index from the first word of the table
        uint32_t mask;
    } cases[] = {
        {2, -1, 5, 0, 1u},                        // first bit of the first word
        {2, -1, 36, 0, 1u << 31},                 // z - minz = 31: last bit of the first word
        {2, -1, 37, 1, 1u},                       // z - minz = 32: second word of the cell
        {3, -1, 5, 2, 1u},                        // x varies fastest
        {2, 0, 5, 6, 1u},                         // next row: width * slice words on
        {4, 1, 44, (2 * 3 + 2) * 2 + 1, 1u << 7}, // last point of the box
    };
    for (const auto& c : cases) {
        t->clear();
        ASSERT_TRUE(t->set_val(c.x, c.y, c.z, true));
        EXPECT_EQ(t->get_element(c.x, c.y), first + c.word / 2 * 2) << c.x << "," << c.y;
        for (int w = 0; w < 3 * 3 * 2; ++w)
            EXPECT_EQ(first[w], w == c.word ? c.mask : 0u) << "word " << w << " for z " << c.z;
        EXPECT_TRUE(t->get_val_safe(c.x, c.y, c.z));
        EXPECT_EQ(t->get_element(c.x, c.y, c.word % 2), c.mask);
        // Clearing one bit leaves the rest of the word alone.
        ASSERT_TRUE(t->set_val_safe(c.x, c.y, c.z, true));
        const int other = c.z == 5 ? 6 : 5;
        ASSERT_TRUE(t->set_val(c.x, c.y, other, true));
        ASSERT_TRUE(t->set_val(c.x, c.y, c.z, false));
        EXPECT_FALSE(t->get_val(c.x, c.y, c.z));
        EXPECT_TRUE(t->get_val(c.x, c.y, other));
    }
}

TEST(BinaryCacheTable, SliceIsDepthOver32PlusOneAndHoldsTheBitOfMaxz) {
    const struct {
        int minz, depth, slice;
    } cases[] = {{0, 0, 1},  {0, 1, 1},  {0, 31, 1},  {0, 32, 2},
                 {0, 33, 2}, {0, 63, 2}, {-7, 64, 3}, {100, 32, 2}};
    for (const auto& c : cases) {
        const int maxz = c.minz + c.depth;
        Owned<BinaryCacheTable> t(new BinaryCacheTable(0, 0, c.minz, 2, 3, maxz));
        EXPECT_EQ(t->get_slice(), c.slice) << "depth " << c.depth;
        if (c.depth == 0) {
            // No words at all: even z = maxz is refused.
            EXPECT_FALSE(t->set_val(1, 2, maxz, true));
            EXPECT_FALSE(t->get_val(1, 2, maxz));
            continue;
        }
        // The last z of the box is reachable and lands in the last word it needs.
        ASSERT_TRUE(t->set_val(1, 2, maxz - 1, true)) << "depth " << c.depth;
        EXPECT_EQ(t->get_element(1, 2, (c.depth - 1) / 32), 1u << ((c.depth - 1) % 32));
        t->clear();
        // z = maxz is a bit of the slice too, for the plain access only: bit `depth` of the
        // cell, which the last cell of the table holds within the array.
        EXPECT_FALSE(t->get_val(1, 2, maxz)) << "a fresh table reads false";
        ASSERT_TRUE(t->set_val(1, 2, maxz, true)) << "depth " << c.depth;
        EXPECT_TRUE(t->get_val(1, 2, maxz));
        EXPECT_EQ(t->get_element(1, 2, c.depth / 32), 1u << (c.depth % 32)) << "depth " << c.depth;
        EXPECT_FALSE(t->get_val_safe(1, 2, maxz));
        EXPECT_FALSE(t->set_val_safe(1, 2, maxz, true));
        EXPECT_FALSE(t->get_val(1, 2, maxz - 1)) << "the bit below is its own";
        EXPECT_FALSE(t->set_val(1, 2, maxz + 1, true));
        ASSERT_TRUE(t->set_val(1, 2, maxz, false));
        for (int k = 0; k < c.slice; ++k)
            EXPECT_EQ(t->get_element(1, 2, k), 0u) << "depth " << c.depth << " word " << k;
    }
}

TEST(BinaryCacheTable, EveryAccessChecksItsCoordinates) {
    Owned<BinaryCacheTable> t(new BinaryCacheTable(0, 0, 0, 4, 3, 32));
    ASSERT_TRUE(t->set_val(3, 2, 31, true));
    // The plain access also takes z = maxz (32 here), a bit of the slice; the safe one keeps
    // to the box.
    const struct {
        int x, y, z;
        bool plain;
    } cases[] = {{-1, 0, 0, false},      {4, 0, 0, false},        {0, -1, 0, false},
                 {0, 3, 0, false},       {0, 0, -1, false},       {0, 0, 33, false},
                 {1000000, 0, 0, false}, {0, -1000000, 0, false}, {4, 2, 32, false},
                 {0, 0, 32, true},       {3, 2, 32, true}};
    for (const auto& c : cases) {
        EXPECT_FALSE(t->get_val(c.x, c.y, c.z)) << c.x << "," << c.y << "," << c.z;
        EXPECT_FALSE(t->get_val_safe(c.x, c.y, c.z));
        EXPECT_EQ(t->set_val(c.x, c.y, c.z, true), c.plain) << c.x << "," << c.y << "," << c.z;
        EXPECT_FALSE(t->set_val_safe(c.x, c.y, c.z, true));
        EXPECT_EQ(t->get_val(c.x, c.y, c.z), c.plain);
        EXPECT_FALSE(t->get_val_safe(c.x, c.y, c.z));
        t->set_val(c.x, c.y, c.z, false);
    }
    EXPECT_EQ(t->get_element(4, 0), nullptr);
    EXPECT_EQ(t->get_element(0, 0, 2), 0u) << "word index beyond the slice";
    EXPECT_FALSE(t->set_element(0, 3, 0, 1));
    EXPECT_FALSE(t->set_element(0, 0, nullptr));
    EXPECT_TRUE(t->get_val(3, 2, 31)) << "refused writes changed nothing";
}

TEST(BinaryCacheTable, TablesWithoutWordsRefuseAccess) {
    // Depth 0: one word per cell, but no words at all.
    Owned<BinaryCacheTable> flat(new BinaryCacheTable(4, 4, 0));
    EXPECT_EQ(flat->get_slice(), 1);
    EXPECT_EQ(flat->get_element(0, 0), nullptr);
    EXPECT_FALSE(flat->get_val(0, 0, 0));
    EXPECT_FALSE(flat->set_val(0, 0, 0, true));
    flat->clear();

    // Too large to hold: refused like a failed allocation, and the table stays usable.
    Owned<BinaryCacheTable> t(new BinaryCacheTable(2, 2, 2));
    EXPECT_FALSE(t->force_realloc_memory(65536, 65536, 64));
    EXPECT_FALSE(t->get_val(0, 0, 0));
    EXPECT_FALSE(t->set_val_safe(1, 1, 1, true));
    EXPECT_EQ(t->get_element(0, 0), nullptr);
    t->clear();
    EXPECT_FALSE(t->realloc_memory(65536, 65536, 64)) << "same sizes, but there is no array";
    EXPECT_TRUE(t->realloc_memory(3, 3, 3));
    EXPECT_TRUE(t->set_val(2, 2, 2, true));

    // A reversed box is refused and leaves an empty table.
    EXPECT_FALSE(t->force_realloc_memory(5, 0, 0, 2, 4, 4));
    EXPECT_EQ(t->get_width(), 0);
    EXPECT_FALSE(t->get_val(3, 1, 1));
}

TEST(BinaryCacheTable, ReallocKeepsTheArrayOnlyForEqualSizes) {
    Owned<BinaryCacheTable> t(new BinaryCacheTable(4, 3, 40));
    const uint32_t* array = t->get_element(0, 0);
    ASSERT_TRUE(t->set_val(1, 1, 1, true));

    ASSERT_TRUE(t->realloc_memory(10, 20, 100, 14, 23, 140));
    EXPECT_EQ(t->get_element(10, 20), array) << "same sizes keep the array";
    EXPECT_EQ(t->get_element(10, 20, 0), 0u) << "and clear it";
    EXPECT_FALSE(t->get_val(11, 21, 101));
    ASSERT_TRUE(t->set_val(10, 20, 100, true));
    EXPECT_EQ(array[0], 1u) << "(minx, miny, minz) is the first bit of the first word";
    EXPECT_FALSE(t->get_val(0, 0, 0)) << "old bounds are outside now";

    ASSERT_TRUE(t->realloc_memory(4, 3, 40));
    EXPECT_EQ(t->get_minx(), 0);
    EXPECT_EQ(t->get_maxz(), 40);
    EXPECT_EQ(array[0], 0u);

    ASSERT_TRUE(t->force_realloc_memory(4, 3, 40));
    EXPECT_EQ(t->get_element(0, 0, 0), 0u);
    ASSERT_TRUE(t->realloc_memory(5, 3, 40));
    EXPECT_EQ(t->get_width(), 5);
    EXPECT_TRUE(t->set_val(4, 2, 39, true));
}

TEST(BinaryCacheTable, CopiesOwnTheirWordsAndCellsCopyWhole) {
    Owned<BinaryCacheTable> t(new BinaryCacheTable(1, 1, 1, 3, 3, 70));
    const uint32_t cell[3] = {0x80000001u, 0x2u, 0x10u};
    ASSERT_TRUE(t->set_element(2, 2, cell));
    EXPECT_TRUE(t->get_val(2, 2, 1));
    EXPECT_TRUE(t->get_val(2, 2, 32));
    EXPECT_TRUE(t->get_val(2, 2, 34));
    EXPECT_TRUE(t->get_val(2, 2, 69));

    Owned<BinaryCacheTable> copy(new BinaryCacheTable(*t.table));
    EXPECT_NE(copy->get_element(2, 2), t->get_element(2, 2));
    EXPECT_TRUE(copy->get_val(2, 2, 69));
    ASSERT_TRUE(copy->set_val(2, 2, 69, false));
    EXPECT_TRUE(t->get_val(2, 2, 69));

    Owned<BinaryCacheTable> assigned(new BinaryCacheTable(8, 8, 8));
    *assigned.table = *t.table;
    EXPECT_EQ(assigned->get_minx(), 1);
    EXPECT_EQ(assigned->get_slice(), 3);
    EXPECT_TRUE(assigned->get_val(2, 2, 32));
}

// A derived table that empties itself in its constructor must not leak the base's words.
struct EmptiedTable : BinaryCacheTable {
    EmptiedTable() : BinaryCacheTable(8, 8, 8) { init(); }
};

TEST(BinaryCacheTable, InitEmptiesWithoutLeaking) {
    Owned<EmptiedTable> t(new EmptiedTable);
    EXPECT_EQ(t->get_width(), 0);
    EXPECT_EQ(t->get_slice(), 0);
    EXPECT_FALSE(t->get_val(0, 0, 0));
}

TEST(CacheTables, PrintWidthAndHeight) {
    Owned<BinaryCacheTable> b(new BinaryCacheTable(640, 480, 1));
    Owned<CompactCacheTable> c(new CompactCacheTable(640, 480));
    for (const IObject* table : {static_cast<IObject*>(b.table), static_cast<IObject*>(c.table)}) {
        std::ostringstream out;
        table->print(out);
        EXPECT_EQ(out.str(), "W: 640 H: 480\n");
    }
}

TEST(CompactCacheTable, BitsOfOneWordPerCell) {
    Owned<CompactCacheTable> t(new CompactCacheTable(-2, 3, 2, 5));
    ASSERT_EQ(t->get_width(), 4);
    ASSERT_EQ(t->get_height(), 2);
    const struct {
        int x, y, b;
        unsigned long word;
    } cases[] = {{-2, 3, 0, 0x1ul}, {1, 4, 31, 0x80000000ul}, {0, 3, 7, 0x80ul}};
    for (const auto& c : cases) {
        t->clear();
        ASSERT_TRUE(t->set_val(c.x, c.y, c.b, true));
        EXPECT_EQ(t->get_element(c.x, c.y), c.word);
        EXPECT_TRUE(t->get_val_safe(c.x, c.y, c.b));
        // No other cell changed.
        int set_cells = 0;
        for (int y = 3; y < 5; ++y)
            for (int x = -2; x < 2; ++x)
                set_cells += t->get_element(x, y) != 0;
        EXPECT_EQ(set_cells, 1);
        ASSERT_TRUE(t->set_val_safe(c.x, c.y, c.b, false));
        EXPECT_EQ(t->get_element(c.x, c.y), 0ul);
    }
    ASSERT_TRUE(t->set_element(1, 4, 0xA5A5A5A5ul));
    EXPECT_TRUE(t->get_val(1, 4, 0));
    EXPECT_FALSE(t->get_val(1, 4, 1));
    EXPECT_TRUE(t->get_val(1, 4, 31));
}

TEST(CompactCacheTable, EveryAccessChecksItsCoordinates) {
    Owned<CompactCacheTable> t(new CompactCacheTable(3, 3));
    const struct {
        int x, y, b;
    } outside[] = {{0, 0, 32}, {0, 0, -1}, {-1, 0, 0}, {3, 0, 0}, {0, -1, 0}, {0, 3, 0}};
    for (const auto& c : outside) {
        EXPECT_FALSE(t->get_val(c.x, c.y, c.b)) << c.x << "," << c.y << "," << c.b;
        EXPECT_FALSE(t->get_val_safe(c.x, c.y, c.b));
        EXPECT_FALSE(t->set_val(c.x, c.y, c.b, true));
        EXPECT_FALSE(t->set_val_safe(c.x, c.y, c.b, true));
    }
    EXPECT_FALSE(t->set_element(3, 3, 1));
    EXPECT_EQ(t->get_element(-1, 0), 0ul);

    Owned<CompactCacheTable> empty(new CompactCacheTable(0, 5));
    EXPECT_FALSE(empty->set_val(0, 0, 0, true));
    empty->clear();
}

TEST(CompactCacheTable, FailedReallocKeepsSizesButNoWords) {
    Owned<CompactCacheTable> t(new CompactCacheTable(4, 4));
    ASSERT_TRUE(t->set_val(1, 1, 1, true));
    EXPECT_FALSE(t->force_realloc_memory(0, 0, 65536, 65536));
    EXPECT_EQ(t->get_width(), 4) << "sizes and bounds stay as they were";
    EXPECT_FALSE(t->get_val(1, 1, 1));
    EXPECT_FALSE(t->set_val(1, 1, 1, true));
    EXPECT_TRUE(t->realloc_memory(4, 4)) << "equal sizes without an array allocate anew";
    EXPECT_TRUE(t->set_val(3, 3, 31, true));
    EXPECT_FALSE(t->force_realloc_memory(2, 2, 0, 0)) << "reversed bounds";
}

TEST(CompactCacheTable, ReallocWithShiftedBoundsKeepsTheArray) {
    Owned<CompactCacheTable> t(new CompactCacheTable(4, 2));
    ASSERT_TRUE(t->set_element(0, 0, 0xFFul));
    ASSERT_TRUE(t->realloc_memory(100, 200, 104, 202));
    EXPECT_EQ(t->get_element(100, 200), 0ul) << "cleared";
    ASSERT_TRUE(t->set_val(100, 200, 3, true));
    EXPECT_FALSE(t->get_val(0, 0, 3));

    Owned<CompactCacheTable> copy(new CompactCacheTable(*t.table));
    ASSERT_TRUE(copy->set_val(100, 200, 3, false));
    EXPECT_TRUE(t->get_val(100, 200, 3)) << "a copy has words of its own";
}

} // namespace
} // namespace Vudaviz
