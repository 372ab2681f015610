// For tests (needs GoogleTest): a test with the virtual clock, its own registry and \SystemRoot
// folders, and pool blocks left by the test reported as failures.
#pragma once

#include "platform/kernel/host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A death test's child starts the test again in a process of its own and ends without
        // tearing down: it makes its folders inside its parent's, which the parent removes.
        const char* parent = std::getenv("QK318_KERNEL_TEST_ROOT");
        std::string tmpl = parent != nullptr && !GTEST_FLAG_GET(internal_run_death_test).empty()
                               ? std::string(parent) + "/child-XXXXXX"
                               : std::string("/tmp/qk318-kernel-XXXXXX");
        ASSERT_NE(nullptr, mkdtemp(tmpl.data())) << tmpl;
        root_ = tmpl;
        setenv("QK318_KERNEL_TEST_ROOT", root_.c_str(), 1);
        std::filesystem::create_directories(root_ + "/registry");
        std::filesystem::create_directories(root_ + "/windows");
        setenv("QK318_REGISTRY_DIR", (root_ + "/registry").c_str(), 1);
        kernel_host::SetSystemRoot(root_ + "/windows");
        kernel_host::UseVirtualClock();
        kernel_host::FailPoolAllocation(0);
        kernel_host::FailFloatingPointSave(false);
        pool_mark_ = kernel_host::PoolMark();
        // A device removed with pool still allocated fails the test.
        kernel_host::SetPoolLeakHandler([](const std::vector<kernel_host::PoolBlock>& blocks) {
            ADD_FAILURE() << kernel_host::DescribeBlocks(blocks);
        });
    }
    void TearDown() override {
        kernel_host::WaitUntilIdle();
        kernel_host::SetPoolLeakHandler(nullptr);
        kernel_host::FailPoolAllocation(0);
        auto left = kernel_host::PoolBlocksSince(pool_mark_);
        EXPECT_TRUE(left.empty()) << kernel_host::DescribeBlocks(left);
        unsetenv("QK318_REGISTRY_DIR");
        unsetenv("QK318_KERNEL_TEST_ROOT");
        std::filesystem::remove_all(root_);
    }
    std::string SystemRootFolder() const { return root_ + "/windows"; }

    std::string root_;
    uint64_t pool_mark_ = 0;
};

// A kernel string that lives as long as the object.
struct KString {
    std::u16string text;
    UNICODE_STRING us{};
    explicit KString(const std::string& s) : text(kernel_host::Utf16(s)) {
        us.Buffer = text.data();
        us.Length = static_cast<USHORT>(text.size() * 2);
        us.MaximumLength = us.Length;
    }
    PUNICODE_STRING get() { return &us; }
};
