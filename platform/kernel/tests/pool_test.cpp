#include "platform/kernel/kernel_test_fixture.h"
#include "platform/kernel/wdm.h"

namespace {

using PoolTest = KernelTest;

constexpr ULONG kTag = 0x206D6457; // "Wdm "

TEST_F(PoolTest, BlocksAreCountedByTagAndLeftBlocksAreDescribed) {
    uint64_t mark = kernel_host::PoolMark();
    auto before = kernel_host::PoolCountsForTag(kTag);
    void* a = ExAllocatePoolWithTag(NonPagedPool, 37, kTag);
    void* b = ExAllocatePoolWithTag(PagedPool, 100, kTag);
    ASSERT_TRUE(a && b);
    auto during = kernel_host::PoolCountsForTag(kTag);
    EXPECT_EQ(before.live_blocks + 2, during.live_blocks);
    EXPECT_EQ(before.live_bytes + 137, during.live_bytes);
    ExFreePool(b);

    auto left = kernel_host::PoolBlocksSince(mark);
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(kTag, left[0].tag);
    EXPECT_EQ(37u, left[0].size);
    EXPECT_EQ("pool block left: tag 'Wdm ' 37 bytes\n", kernel_host::DescribeBlocks(left));

    std::vector<kernel_host::PoolBlock> reported;
    kernel_host::SetPoolLeakHandler([&](const auto& blocks) { reported = blocks; });
    kernel_host::ReportPoolLeaks(left);
    kernel_host::SetPoolLeakHandler(nullptr);
    EXPECT_EQ(1u, reported.size());

    ExFreePool(a);
    EXPECT_TRUE(kernel_host::PoolBlocksSince(mark).empty());
    EXPECT_EQ(before.live_bytes, kernel_host::PoolCountsForTag(kTag).live_bytes);
}

TEST_F(PoolTest, TheNthAllocationFails) {
    kernel_host::FailPoolAllocation(3);
    void* first = ExAllocatePoolWithTag(NonPagedPool, 8, kTag);
    void* second = ExAllocatePoolWithTag(NonPagedPool, 8, kTag);
    void* third = ExAllocatePoolWithTag(NonPagedPool, 8, kTag);
    void* fourth = ExAllocatePoolWithTag(NonPagedPool, 8, kTag);
    EXPECT_NE(nullptr, first);
    EXPECT_NE(nullptr, second);
    EXPECT_EQ(nullptr, third);
    EXPECT_NE(nullptr, fourth) << "failure applies to one allocation only";
    for (void* p : {first, second, fourth})
        ExFreePool(p);

    // With a tag, other tags do not count.
    kernel_host::FailPoolAllocation(1, kTag);
    void* other = ExAllocatePoolWithTag(NonPagedPool, 8, 0x4F746872);
    EXPECT_NE(nullptr, other);
    EXPECT_EQ(nullptr, ExAllocatePoolWithTag(NonPagedPool, 8, kTag));
    ExFreePool(other);
}

using PoolDeathTest = KernelTest;

TEST_F(PoolDeathTest, FreeingAForeignBlockStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int local = 0;
    EXPECT_DEATH(ExFreePool(&local), "BAD_POOL_CALLER");
}

} // namespace
