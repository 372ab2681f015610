#include "project/file_ops.h"
#include "project/path_helpers.h"

#include "file_size_limit.h"
#include "obey_permissions.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

class FileOpsTest : public ::testing::Test {
protected:
    // Stored form of a path below the scratch folder.
    std::string stored(const std::string& relative) const {
        return FromNativePath(dir_.path()) + "\\" + relative;
    }
    fs::path native(const std::string& relative) const {
        return fs::path(ToNativePath(stored(relative)));
    }
    void write(const std::string& relative, const std::string& text) {
        fs::create_directories(native(relative).parent_path());
        std::ofstream(native(relative)) << text;
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(native(relative));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test_support::TempDir dir_{"qk318-fileops"};
};

TEST_F(FileOpsTest, ExistenceIsPlainAndCoversFoldersAndOddNames) {
    write("Data\\a*?.jpg", "x");
    EXPECT_TRUE(FileOps::Exists(stored("Data")));
    EXPECT_TRUE(FileOps::Exists(stored("Data\\a*?.jpg")));
    EXPECT_TRUE(FileOps::ExistsInFolder(stored("Data"), "a*?.jpg"));
    // Not a pattern: "*" matches nothing else.
    EXPECT_FALSE(FileOps::ExistsInFolder(stored("Data"), "*"));
    EXPECT_FALSE(FileOps::Exists(stored("missing")));
    EXPECT_FALSE(FileOps::Exists(""));
}

TEST_F(FileOpsTest, UniqueNamesCountFromZero) {
    EXPECT_EQ("a_3.jpg", FileOps::MakeNumberedName(3, "a.jpg"));
    EXPECT_EQ("a.b_0.jpg", FileOps::MakeNumberedName(0, "a.b.jpg"));
    EXPECT_EQ("name_0", FileOps::MakeNumberedName(0, "name"));

    EXPECT_EQ("a.jpg", FileOps::GetUniqueFileName(stored("Data"), "a.jpg"));
    write("Data\\a.jpg", "1");
    write("Data\\a_0.jpg", "2");
    EXPECT_EQ("a_1.jpg", FileOps::GetUniqueFileName(stored("Data"), "a.jpg"));
    write("Data\\notes", "3");
    EXPECT_EQ("notes_0", FileOps::GetUniqueFileName(stored("Data"), "notes"));
}

TEST_F(FileOpsTest, CopyAndMoveFilesAndFolders) {
    write("src\\one.txt", "one");
    write("src\\sub\\two.txt", "two");
    write("dst\\one.txt", "old");

    ASSERT_TRUE(FileOps::Copy(stored("src\\one.txt"), stored("dst\\one.txt")));
    EXPECT_EQ("one", read("dst\\one.txt")); // replaced without asking
    ASSERT_TRUE(FileOps::Copy(stored("src"), stored("copy\\deeper\\src")));
    EXPECT_EQ("two", read("copy\\deeper\\src\\sub\\two.txt"));
    EXPECT_EQ("one", read("src\\one.txt"));

    ASSERT_TRUE(FileOps::Move(stored("src\\one.txt"), stored("moved\\renamed.txt")));
    EXPECT_EQ("one", read("moved\\renamed.txt"));
    EXPECT_FALSE(fs::exists(native("src\\one.txt")));
    // A folder moved onto a folder brings its content over.
    ASSERT_TRUE(FileOps::Move(stored("src"), stored("copy\\deeper\\src")));
    EXPECT_FALSE(fs::exists(native("src")));
    EXPECT_EQ("two", read("copy\\deeper\\src\\sub\\two.txt"));
}

TEST_F(FileOpsTest, FailuresAreReported) {
    write("folder\\inner\\f.txt", "f");
    write("plain.txt", "p");
    struct Case {
        const char* what;
        std::string from;
        std::string to;
    };
    const Case cases[] = {
        {"missing source", stored("nothing"), stored("x")},
        {"empty source", "", stored("x")},
        {"empty target", stored("folder"), ""},
        {"folder into itself", stored("folder"), stored("folder\\inner\\copy")},
        {"folder onto itself", stored("folder"), stored("folder")},
        {"file over a folder", stored("folder\\inner\\f.txt"), stored("folder")},
        {"target below a file", stored("folder\\inner\\f.txt"), stored("plain.txt\\f.txt")},
        {"folder below a file", stored("folder"), stored("plain.txt\\copy")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(FileOps::Copy(c.from, c.to));
        EXPECT_FALSE(FileOps::Move(c.from, c.to));
    }
    EXPECT_EQ("f", read("folder\\inner\\f.txt"));
    EXPECT_EQ("p", read("plain.txt"));
    EXPECT_FALSE(fs::exists(native("folder\\inner\\copy")));

    // A folder without write permission, which the super-user meets too.
    fs::create_directories(native("locked"));
    fs::permissions(native("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    {
        const ObeyFilePermissions obey;
        EXPECT_FALSE(FileOps::Copy(stored("folder\\inner\\f.txt"), stored("locked\\f.txt")));
        EXPECT_FALSE(FileOps::Move(stored("folder\\inner\\f.txt"), stored("locked\\f.txt")));
    }
    fs::permissions(native("locked"), fs::perms::owner_all);
    EXPECT_EQ("f", read("folder\\inner\\f.txt"));
    EXPECT_TRUE(fs::is_empty(native("locked")));

    // A copy cut short by a full disk leaves nothing of itself and says why.
    write("large.bin", std::string(64 * 1024, 'x'));
    std::error_code why;
    {
        const test_support::FileSizeLimit full(4096);
        ASSERT_TRUE(full.Ok());
        EXPECT_FALSE(FileOps::Copy(stored("large.bin"), stored("copy\\large.bin"), &why));
    }
    EXPECT_EQ(std::make_error_code(std::errc::file_too_large), why);
    EXPECT_FALSE(fs::exists(native("copy\\large.bin")));
}

TEST_F(FileOpsTest, DeleteRemovesFoldersButNeverARoot) {
    write("project\\Image\\a.jpg", "a");
    write("keep.txt", "k");
    EXPECT_TRUE(FileOps::Delete(stored("project")));
    EXPECT_FALSE(fs::exists(native("project")));
    EXPECT_TRUE(FileOps::Delete(stored("keep.txt")));
    EXPECT_FALSE(fs::exists(native("keep.txt")));

    write("still.txt", "s");
    for (const std::string& refused :
         {std::string(), std::string("\\"), std::string("/"), std::string("\\\\"), stored(".."),
          stored("x\\..\\.."), std::string("\\.."), stored(".")}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(FileOps::Delete(refused));
    }
    EXPECT_TRUE(fs::exists(native("still.txt")));
}

} // namespace
