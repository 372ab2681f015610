#include "image/image_library.h"
#include "platform/kernel/host.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr ULONG kDriverTag = 0x206D6457;

class AlignedBlockTest : public ::testing::Test {
protected:
    void SetUp() override { mark_ = kernel_host::PoolMark(); }
    void TearDown() override {
        kernel_host::FailPoolAllocation(0);
        auto left = kernel_host::PoolBlocksSince(mark_);
        EXPECT_TRUE(left.empty()) << kernel_host::DescribeBlocks(left);
    }
    uint64_t mark_ = 0;
};

TEST_F(AlignedBlockTest, BlocksAreAlignedAndTakeTheirSizePlus36) {
    struct Case {
        int32_t count;
        int element;
    };
    for (Case c : {Case{1, 1}, Case{100, 1}, Case{640, 2}, Case{3, 4}, Case{1000, 4}}) {
        SCOPED_TRACE(c.count);
        uint64_t mark = kernel_host::PoolMark();
        void* block = c.element == 1   ? static_cast<void*>(AlignedMalloc_8u(c.count))
                      : c.element == 2 ? static_cast<void*>(AlignedMalloc_16u(c.count))
                                       : static_cast<void*>(AlignedMalloc_32s(c.count));
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 32);
        auto taken = kernel_host::PoolBlocksSince(mark);
        ASSERT_EQ(1u, taken.size());
        EXPECT_EQ(kDriverTag, taken[0].tag);
        EXPECT_EQ(PagedPool, taken[0].type);
        EXPECT_EQ(static_cast<size_t>(c.count) * c.element + 36, taken[0].size);
        // The 4 bytes in front hold the way back to the pool block, not a truncated address.
        uint32_t distance;
        std::memcpy(&distance, static_cast<uint8_t*>(block) - 4, 4);
        EXPECT_GE(distance, 4u);
        EXPECT_LE(distance, 35u);
        std::memset(block, 0xAB, static_cast<size_t>(c.count) * c.element); // all of it usable
        AlignedFree(block); // the pool stops the test if this is not exactly the pool block
        EXPECT_TRUE(kernel_host::PoolBlocksSince(mark).empty());
    }
}

TEST_F(AlignedBlockTest, NothingIsAllocatedForEmptyOrNegativeCounts) {
    uint64_t mark = kernel_host::PoolMark();
    EXPECT_EQ(nullptr, AlignedMalloc_32s(0));
    EXPECT_EQ(nullptr, AlignedMalloc_32s(-5));
    EXPECT_EQ(nullptr, AlignedMalloc_8u(0));
    EXPECT_EQ(kernel_host::PoolMark(), mark);
    AlignedFree(nullptr);
}

TEST_F(AlignedBlockTest, ARefusedPoolBlockGivesNull) {
    kernel_host::FailPoolAllocation(1);
    EXPECT_EQ(nullptr, AlignedMalloc_16u(10));
}

} // namespace
