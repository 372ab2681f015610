#include "crvmath/matrix.h"
#include "crvmath/vector2.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Vudaviz;

namespace {
Matrix<double> from_rows(uint32_t rows, uint32_t cols, std::vector<double> values) {
    Matrix<double> m;
    m.assign(values.data(), rows, cols);
    return m;
}
} // namespace

TEST(MatrixTemplate, OneContiguousBlockBehindTheRowPointers) {
    Matrix<double> m(3, 4, 1.5);
    ASSERT_NE(m.data, nullptr);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m.data[i], m.data[0] + i * 4);
    }
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(m.data[0][i], 1.5);
    }
    Matrix<double> empty;
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.rows, 0u);
    Matrix<double> flat(0, 5, 2.0); // no elements, no storage to write through
    EXPECT_EQ(flat.data, nullptr);
}

TEST(MatrixTemplate, ResizeAssignCopyAndTranspose) {
    Matrix<double> m = from_rows(2, 3, {1, 2, 3, 4, 5, 6});
    double* block = m.data[0];
    m.resize(2, 3);
    EXPECT_EQ(m.data[0], block); // same shape: storage and contents stay
    EXPECT_EQ(m.data[1][2], 6.0);
    m.assign(m.data[0], 2, 3); // own block: nothing happens
    EXPECT_EQ(m.data[1][0], 4.0);
    m = m; // self-assignment changes nothing
    EXPECT_EQ(m.data[0][1], 2.0);

    Matrix<double> copy(m);
    copy.data[0][0] = 100;
    EXPECT_EQ(m.data[0][0], 1.0);
    Matrix<double> other(5, 5, 0.0);
    other = m;
    EXPECT_EQ(other.rows, 2u);
    EXPECT_EQ(other.cols, 3u);
    EXPECT_EQ(other.data[1][1], 5.0);

    m.transpose();
    ASSERT_EQ(m.rows, 3u);
    ASSERT_EQ(m.cols, 2u);
    const double expected[] = {1, 4, 2, 5, 3, 6};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m.data[0][i], expected[i]);
    }
    m.resize(4, 4, -1.0);
    EXPECT_EQ(m.data[3][3], -1.0);
    m.release();
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(m.rows + m.cols, 0u);
}

TEST(MatrixTemplate, ExtremesAndElementOperations) {
    Matrix<double> m = from_rows(2, 3, {3, -1, 7, 7, 0, -4});
    EXPECT_EQ(m.max(), 7.0);
    EXPECT_EQ(m.min(), -4.0);
    m.square_elements();
    EXPECT_EQ(m.data[1][2], 16.0);
    const double add[] = {1, 10};
    m.add_to_rows(add);
    EXPECT_EQ(m.data[0][1], 2.0);
    EXPECT_EQ(m.data[1][1], 10.0);
}

TEST(MatrixTemplate, WindowProductsSkipTheOutside) {
    Matrix<double> m = from_rows(3, 4, {1, 2, 3, 4, 10, 20, 30, 40, 100, 200, 300, 400});
    const double kernel[] = {1000, 100, 1, 2, 3};
    // At column 0 entries 2, 3, 4 meet columns 0, 1, 2.
    EXPECT_EQ(m.row_window_product(0, 0, kernel, 5), 1 * 1 + 2 * 2 + 3 * 3);
    EXPECT_EQ(m.row_window_product(1, 3, kernel, 5), 1000 * 20 + 100 * 30 + 1 * 40);
    EXPECT_EQ(m.column_window_product(0, 1, kernel, 5), 1 * 2 + 2 * 20 + 3 * 200);
    EXPECT_EQ(m.column_window_product(2, 2, kernel, 5), 1000 * 3 + 100 * 30 + 1 * 300);
}

TEST(MatrixTemplate, ProductsAndRows) {
    const Matrix<double> a = from_rows(2, 3, {1, 2, 3, 4, 5, 6});
    const Matrix<double> b = from_rows(3, 2, {7, 8, 9, 10, 11, 12});
    const Matrix<double> c = a * b;
    ASSERT_EQ(c.rows, 2u);
    ASSERT_EQ(c.cols, 2u);
    EXPECT_EQ(c.data[0][0], 58.0);
    EXPECT_EQ(c.data[1][1], 154.0);
    // Mismatched inner sizes would read past the operand: an empty result instead.
    EXPECT_EQ((a * a).data, nullptr);

    Vector<double> v(3, 1.0);
    v.data[2] = -1;
    const Vector<double> av = a * v;
    ASSERT_EQ(av.size, 2u);
    EXPECT_EQ(av.data[0], 0.0);
    EXPECT_EQ(av.data[1], 3.0);
    EXPECT_EQ((a * Vector<double>(2, 1.0)).size, 0u);

    Vector3 row(9, 9, 9);
    EXPECT_EQ(a.get_row(1, &row), 0u);
    EXPECT_EQ(row, Vector3(4, 5, 6));
    EXPECT_EQ(a.get_row(0, nullptr), 4u);
    EXPECT_EQ(a.get_row(2, &row), 4u);
    const Matrix<double> four(2, 4, 1.0);
    EXPECT_EQ(four.get_row(0, &row), 3u);
    EXPECT_EQ(row, Vector3(4, 5, 6));
}

TEST(VectorTemplate, AssignResizeAndMedian) {
    Vector<double> v(3, 2.0);
    Vector<double> empty;
    v = empty;
    EXPECT_EQ(v.size, 0u);
    EXPECT_EQ(v.data, nullptr);
    v.resize(4, 0.0);
    ASSERT_EQ(v.size, 4u);
    EXPECT_EQ(v.data[3], 0.0);
    Vector<double> copy(v);
    copy.data[0] = 5;
    EXPECT_EQ(v.data[0], 0.0);

    struct Case {
        std::vector<double> values;
        double median;
    };
    const Case cases[] = {{{3, 1, 2}, 2.0}, {{4, 1, 3, 2}, 2.5}, {{7}, 7.0}, {{}, 0.0}};
    for (const Case& c : cases) {
        Vector<double> values(static_cast<uint32_t>(c.values.size()));
        std::copy(c.values.begin(), c.values.end(), values.data);
        EXPECT_EQ(values.median(), c.median);
        EXPECT_TRUE(std::equal(c.values.begin(), c.values.end(), values.data)); // not reordered
    }
}

TEST(MatrixTemplate, HoldsOtherElementTypes) {
    Matrix<Vector2> flow(2, 3, Vector2(1, -1));
    flow.data[1][2] = Vector2(5, 6);
    Matrix<Vector2> copy = flow;
    copy.transpose();
    ASSERT_EQ(copy.rows, 3u);
    EXPECT_EQ(copy.data[2][1], Vector2(5, 6));
    EXPECT_EQ(copy.data[0][0], Vector2(1, -1));

    Matrix<unsigned char> bytes(4, 4, 200);
    EXPECT_EQ(bytes.max(), 200);
    const unsigned char raw[4] = {1, 2, 3, 4};
    bytes.assign(raw, 2, 2);
    EXPECT_EQ(bytes.rows, 2u);
    EXPECT_EQ(bytes.data[1][1], 4);

    Vector<int> pivots(3, 7);
    Vector<int> other;
    other = pivots;
    EXPECT_EQ(other.size, 3u);
    EXPECT_EQ(other.data[2], 7);
}
