#include <crvbase/array.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace Vudaviz;

namespace {

std::vector<double> values_of(const DoubleArray& a) {
    std::vector<double> out;
    for (unsigned i = 0; i < a.size(); ++i)
        out.push_back(a[i]);
    return out;
}

DoubleArray counting(unsigned n) {
    DoubleArray a;
    for (unsigned i = 0; i < n; ++i)
        EXPECT_EQ(a.push_back(double(i)), RESULT_SUCCESS);
    return a;
}

} // namespace

TEST(Array, CapacityGrowsToThirtyTwoThenDoublesOrStepsAndKeepsTheElements) {
    struct Case {
        unsigned step;
        unsigned pushes;
        unsigned capacity;
    } cases[] = {{0, 1, 32}, {0, 32, 32}, {0, 33, 64}, {0, 65, 128}, {10, 33, 42}, {10, 43, 52}};
    for (const Case& c : cases) {
        DoubleArray a;
        a.set_step_size(c.step);
        for (unsigned i = 0; i < c.pushes; ++i)
            ASSERT_EQ(a.push_back(i * 1.5), RESULT_SUCCESS);
        EXPECT_EQ(a.capacity(), c.capacity) << "step " << c.step << ", " << c.pushes << " pushes";
        ASSERT_EQ(a.size(), c.pushes);
        for (unsigned i = 0; i < c.pushes; ++i)
            ASSERT_EQ(a[i], i * 1.5);
    }
}

TEST(Array, RemoveChecksItsRangeAndClosesTheGap) {
    struct Case {
        unsigned index, count;
        unsigned long result;
        std::vector<double> left;
    } cases[] = {
        {0, 0, RESULT_OUT_OF_BOUND, {0, 1, 2, 3, 4}},
        {2, 3, RESULT_SUCCESS, {0, 1}},
        {1, 2, RESULT_SUCCESS, {0, 3, 4}},
        {3, 3, RESULT_OUT_OF_BOUND, {0, 1, 2, 3, 4}},
        {5, 1, RESULT_OUT_OF_BOUND, {0, 1, 2, 3, 4}},
        {0xFFFFFFFFu, 2, RESULT_OUT_OF_BOUND, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        DoubleArray a = counting(5);
        EXPECT_EQ(a.remove(c.index, c.count), c.result) << c.index << "," << c.count;
        EXPECT_EQ(values_of(a), c.left) << c.index << "," << c.count;
        EXPECT_EQ(a.capacity(), 32u);
    }
}

TEST(Array, ResizeZeroFillsGrowthAndSetSizeOnlyMovesTheSize) {
    DoubleArray a = counting(3);
    ASSERT_EQ(a.resize(5), RESULT_SUCCESS);
    EXPECT_EQ(values_of(a), (std::vector<double>{0, 1, 2, 0, 0}));
    ASSERT_EQ(a.resize(2), RESULT_SUCCESS);
    EXPECT_EQ(a.size(), 2u);
    a.set_size(3); // the old third element is still in the storage
    EXPECT_EQ(values_of(a), (std::vector<double>{0, 1, 2}));
    a.set_size(100);
    EXPECT_EQ(a.size(), 100u);
    EXPECT_GE(a.capacity(), 100u);
}

TEST(Array, SetCapacityKeepsOrDropsTheFirstElements) {
    DoubleArray kept = counting(5);
    ASSERT_EQ(kept.set_capacity(2, true), RESULT_SUCCESS);
    EXPECT_EQ(kept.capacity(), 2u);
    EXPECT_EQ(values_of(kept), (std::vector<double>{0, 1}));

    DoubleArray dropped = counting(5);
    ASSERT_EQ(dropped.set_capacity(8, false), RESULT_SUCCESS);
    EXPECT_EQ(dropped.size(), 0u);
    EXPECT_EQ(dropped.capacity(), 8u);

    DoubleArray zero = counting(5);
    EXPECT_EQ(zero.set_capacity(0, true), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(values_of(zero), (std::vector<double>{0, 1, 2, 3, 4}));

    Array shapeless(0);
    const char byte = 1;
    EXPECT_EQ(shapeless.set_capacity(4, true), RESULT_FAILURE);
    EXPECT_EQ(shapeless.push_back_data(&byte, 1), RESULT_FAILURE);
    EXPECT_EQ(shapeless.size(), 0u);
}

TEST(Array, FlatFormHasAHeaderOfFiveWordsAndReadsBackEqual) {
    DoubleArray a;
    a.set_step_size(7);
    for (double v : {1.5, -2.25, 1e300})
        a.push_back(v);
    unsigned length = 0;
    std::unique_ptr<char[]> flat(a.flatten(length));
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(length, 44u);
    uint32_t header[5];
    std::memcpy(header, flat.get(), sizeof header);
    EXPECT_EQ(header[0], 8u);
    EXPECT_EQ(header[1], 3u);
    EXPECT_EQ(header[2], a.capacity());
    EXPECT_EQ(header[3], 7u);
    double body[3];
    std::memcpy(body, flat.get() + 20, sizeof body);
    EXPECT_EQ(body[2], 1e300);

    DoubleArray back = counting(40);
    ASSERT_EQ(back.unflatten(flat.get()), RESULT_SUCCESS);
    EXPECT_TRUE(back == a);
    EXPECT_EQ(back.step_size(), 7u);

    // The element size travels with the form.
    CharArray other;
    ASSERT_EQ(other.unflatten(flat.get()), RESULT_SUCCESS);
    EXPECT_EQ(other.element_size(), 8u);
    EXPECT_EQ(other.size(), 3u);
    EXPECT_EQ(other.unflatten(nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(Array, EqualityLooksAtElementsNotCapacityOrStep) {
    DoubleArray a = counting(4);
    DoubleArray b = counting(4);
    ASSERT_EQ(b.set_capacity(100, true), RESULT_SUCCESS);
    b.set_step_size(3);
    EXPECT_TRUE(a == b);
    b[3] = 9.0;
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(DoubleArray() == DoubleArray());
    LongArray ints;
    ints.push_back(0);
    ints.push_back(0);
    DoubleArray one_zero;
    one_zero.push_back(0.0);
    EXPECT_FALSE(ints == one_zero); // same bytes, other element size
}

TEST(Array, CopiesHoldTheirOwnElements) {
    DoubleArray a = counting(40);
    a.set_step_size(5);
    DoubleArray copy(a);
    EXPECT_TRUE(copy == a);
    EXPECT_EQ(copy.step_size(), 5u);
    copy[0] = 42.0;
    EXPECT_EQ(a[0], 0.0);

    DoubleArray assigned = counting(2);
    assigned = a;
    EXPECT_TRUE(assigned == a);
    DoubleArray& same = assigned;
    assigned = same;
    EXPECT_TRUE(assigned == a);
}

TEST(Array, OutOfRangeIndexIsReportedAndNeverWritesIntoShared) {
    DoubleArray a = counting(3);
    DoubleArray b = counting(3);
    EXPECT_EQ(a[3], 0.0);
    a[3] = 5.0; // lands in a scratch element, not in any array
    EXPECT_EQ(a[3], 0.0);
    EXPECT_EQ(b[7], 0.0);
    EXPECT_EQ(values_of(a), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(a.size(), 3u);

    double out = -1.0;
    EXPECT_EQ(a.get(3, &out), RESULT_OUT_OF_BOUND);
    EXPECT_EQ(out, -1.0);
    EXPECT_EQ(a.set(3, 8.0), RESULT_OUT_OF_BOUND);
    EXPECT_EQ(a.get(2, &out), RESULT_SUCCESS);
    EXPECT_EQ(out, 2.0);
    EXPECT_EQ(a.set(2, 8.0), RESULT_SUCCESS);
    EXPECT_EQ(a[2], 8.0);

    // Another thread writing through its own out-of-range reference is not seen here.
    double& mine = a[10];
    std::thread([&b] { b[10] = 77.0; }).join();
    EXPECT_EQ(mine, 0.0);
    EXPECT_EQ(DoubleArray()[0], 0.0);
}

TEST(Array, TypedConstructorsCopyTheirSource) {
    CharArray text("abc");
    ASSERT_EQ(text.size(), 3u);
    EXPECT_EQ(std::string(text.get_char_data(), text.size()), "abc");
    EXPECT_EQ(CharArray("hello", 2).size(), 2u);
    EXPECT_EQ(CharArray(nullptr).size(), 0u);

    const float floats[] = {0.5f, 0.1f};
    DoubleArray widened(floats, 2);
    EXPECT_EQ(widened[0], 0.5);
    EXPECT_EQ(widened[1], double(0.1f));

    const int16_t shorts[] = {-32768, 32767};
    ShortArray s(shorts, 2);
    EXPECT_EQ(s.element_size(), 2u);
    EXPECT_EQ(s[0], -32768);

    const int32_t longs[] = {-2147483647 - 1, 7};
    LongArray l(longs, 2);
    EXPECT_EQ(l.element_size(), 4u);
    EXPECT_EQ(l[0], -2147483647 - 1);

    int x = 0, y = 0;
    const void* pointers[] = {&x, &y};
    PointerArray p(pointers, 2);
    EXPECT_EQ(p[0], &x);
    EXPECT_EQ(p[1], &y);
}
