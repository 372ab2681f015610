#include <platform/ui/file_operation.h>

#include <gtest/gtest.h>

#include "../../../core/base/tests/temp_dir.h"
#include "file_tree.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using test_support::FileTree;
using test_support::ReadTree;
using test_support::WriteTree;

namespace {

const FileTree kSource = {
    {"Sample.nvp", "<project/>"},
    {"DB", "<folder>"},
    {"DB/Sample.ndb", "database"},
    {"Image", "<folder>"},
    {"Image/IMAGE0001.jpg", "picture 1"},
    {"Image/IMAGE0002.jpg", "picture 2"},
    {"Sound", "<folder>"}, // empty folders come too
};

class CopyTree : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        WriteTree(source, kSource);
    }

    test_support::TempDir dir{"qk318-copy"};
    fs::path source = dir.file("medium/Sample");
    fs::path target = dir.file("install/Project/Sample");
};

TEST_F(CopyTree, CopiesTheContentsOverwritingWithoutAskingAndKeepingOtherFiles) {
    // The user's own target: a file the copy replaces, one it leaves alone.
    WriteTree(target,
              {{"Sample.nvp", "old project"}, {"Image", "<folder>"}, {"notes.txt", "mine"}});
    ui::FileOperationCanceller never(1000);
    std::string error;
    ASSERT_EQ(ui::FileOperationResult::Done, ui::CopyTree(source, target, &error)) << error;
    FileTree expected = kSource;
    expected["notes.txt"] = "mine";
    EXPECT_EQ(expected, ReadTree(target)); // no backups left behind either
    EXPECT_EQ(4u, never.Total());
    EXPECT_EQ(kSource, ReadTree(source));
}

TEST_F(CopyTree, MakesTheTargetWithItsMissingParents) {
    ASSERT_EQ(ui::FileOperationResult::Done, ui::CopyTree(source, target));
    EXPECT_EQ(kSource, ReadTree(target));
}

TEST_F(CopyTree, TakesPathsInStoredForm) {
    auto stored = [](std::string path) {
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    };
    ASSERT_EQ(ui::FileOperationResult::Done,
              ui::CopyTree(stored(source.string()), stored(target.string())));
    EXPECT_EQ(kSource, ReadTree(target));
}

// A cancel after any number of files leaves the target as it was: what was made is gone, what
// was replaced is back, what the user had stays.
TEST_F(CopyTree, ACancelLeavesTheTargetAsItWas) {
    const FileTree users = {{"Sample.nvp", "old project"},
                            {"Image", "<folder>"},
                            {"Image/IMAGE0001.jpg", "old picture"},
                            {"Image/mine.jpg", "mine"},
                            {"notes.txt", "mine"}};
    for (bool target_exists : {true, false}) {
        for (size_t after : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "target exists " << target_exists
                                            << ", cancel after " << after << " files");
            fs::remove_all(dir.file("install"));
            if (target_exists)
                WriteTree(target, users);
            ui::FileOperationCanceller cancel(after);
            std::string error = "untouched";
            EXPECT_EQ(ui::FileOperationResult::Aborted, ui::CopyTree(source, target, &error));
            if (target_exists) {
                EXPECT_EQ(users, ReadTree(target));
            } else {
                EXPECT_FALSE(fs::exists(dir.file("install")));
            }
            EXPECT_TRUE(error.empty());
        }
    }
}

TEST_F(CopyTree, AFailureIsReportedAndTakenBack) {
    // A folder where the source has a file: nothing can be written there.
    const FileTree users = {{"Image", "<folder>"}, {"Image/IMAGE0002.jpg", "<folder>"}};
    WriteTree(target, users);
    std::string error;
    EXPECT_EQ(ui::FileOperationResult::Failed, ui::CopyTree(source, target, &error));
    EXPECT_NE(std::string::npos, error.find("IMAGE0002.jpg")) << error;
    EXPECT_EQ(users, ReadTree(target));

    error.clear();
    EXPECT_EQ(ui::FileOperationResult::Failed,
              ui::CopyTree(dir.file("medium/Missing"), dir.file("elsewhere"), &error));
    EXPECT_NE(std::string::npos, error.find("medium/Missing")) << error;
    EXPECT_FALSE(fs::exists(dir.file("elsewhere")));
}

} // namespace
