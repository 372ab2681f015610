#include <slateo/board_contents.h>

#include <gtest/gtest.h>

#include <climits>

using namespace BoardContentsInterface;

namespace {

MousePt pt(int16_t x, int16_t y) {
    MousePt p;
    p.x = x;
    p.y = y;
    return p;
}

using PtsData = MousePtsObject::Data;

TEST(BoardContents, SamplesGrowByTensAndReleaseTheOldBlock) {
    MousePtsObject pts;
    EXPECT_EQ(pts.Count(), 0);
    ASSERT_EQ(pts.Add(pt(1, 2)), 1);
    auto* first = static_cast<PtsData*>(pts.GetData());
    EXPECT_EQ(first->capacity, 10);
    EXPECT_EQ(first->kind, 1);
    EXPECT_EQ(first->matrix.m0, 1.0f);
    EXPECT_EQ(first->matrix.m4, 1.0f);
    EXPECT_EQ(first->matrix.m2, 0.0f);
    for (int i = 1; i < 10; ++i)
        pts.Add(pt(int16_t(i), 0));
    EXPECT_EQ(pts.GetData(), first) << "room left: the same block";
    pts.Add(pt(10, 0));
    auto* second = static_cast<PtsData*>(pts.GetData());
    EXPECT_EQ(second->capacity, 20);
    EXPECT_EQ(second->RefCount(), 1);
    EXPECT_EQ(pts.Count(), 11);
    EXPECT_EQ(pts.Points()[0].y, 2);
    EXPECT_EQ(pts.Points()[10].x, 10);
    const MousePt fresh;
    EXPECT_EQ(fresh.weight, 100);
}

TEST(BoardContents, SharedBlocksAreCopiedBeforeTheyAreWritten) {
    MousePtsObject a;
    a.Add(pt(1, 1));
    a.Add(pt(2, 2));
    DrawingObject shared = a;
    EXPECT_EQ(a.GetData()->RefCount(), 2);
    a.Add(pt(3, 3));
    EXPECT_NE(a.GetData(), shared.GetData());
    EXPECT_EQ(shared.GetData()->RefCount(), 1);
    EXPECT_EQ(static_cast<PtsData*>(shared.GetData())->count, 2);
    EXPECT_EQ(a.Count(), 3);

    DrawingObjectArray list;
    list.Add(a);
    list.Add(shared);
    DrawingObjectArray copy = list;
    EXPECT_EQ(list.GetData()->RefCount(), 2);
    copy.Add(DrawingObject());
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(copy.Count(), 3);
    EXPECT_EQ(a.GetData()->RefCount(), 3) << "a, and once in each array block";
    copy = copy; // self-assignment keeps the block
    EXPECT_EQ(copy.Count(), 3);
    shared = shared;
    EXPECT_EQ(shared.Kind(), 1);
    list.ReleaseData();
    copy.ReleaseData();
    EXPECT_EQ(a.GetData()->RefCount(), 1);
}

TEST(BoardContents, RoomThatCannotBeMadeKeepsTheOldBlock) {
    MousePtsObject pts;
    pts.Add(pt(5, 6));
    auto* block = static_cast<PtsData*>(pts.GetData());
    EXPECT_EQ(PtsData::PurchaseMoreSpace(block, INT_MAX), nullptr);
    EXPECT_EQ(block->RefCount(), 1);
    EXPECT_EQ(block->count, 1);
    EXPECT_EQ(DrawingObjectArray::Data::PurchaseMoreSpace(nullptr, INT_MAX), nullptr);
    EXPECT_EQ(SmartMemory::Data::Refer(nullptr), nullptr);
}

TEST(BoardContents, UnionRectDoesNotSkipEmptyRectangles) {
    const RECT a{10, 10, 10, 10}, b{20, 20, 30, 30};
    const RECT u = Rectangle::UnionRect(&a, &b);
    EXPECT_EQ(u.left, 10);
    EXPECT_EQ(u.top, 10);
    EXPECT_EQ(u.right, 30);
    EXPECT_EQ(u.bottom, 30);
    const RECT none{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    const RECT v = Rectangle::UnionRect(&none, &b);
    EXPECT_EQ(v.left, 20);
    EXPECT_EQ(v.bottom, 30);
}

} // namespace
