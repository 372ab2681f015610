#include "project/path_helpers.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(PathHelpersTest, SplitStoredPaths) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* title;
        const char* extension;
    };
    const Case cases[] = {
        {"C:\\Work\\Math\\Math.nvp", "C:\\Work\\Math", "Math.nvp", "Math", ".nvp"},
        {"\\home\\t\\Lesson.nvp", "\\home\\t", "Lesson.nvp", "Lesson", ".nvp"},
        // Four characters go whatever the extension is.
        {"\\p\\page.jpeg", "\\p", "page.jpeg", "page.", "jpeg"},
        {"\\p\\README", "\\p", "README", "RE", "ADME"},
        {"name.nvp", "", "name.nvp", "name", ".nvp"},
        {"\\p\\.nvp", "\\p", ".nvp", "", ".nvp"},
        {"\\p\\ab", "\\p", "ab", "", "p\\ab"},
        {"\\p\\", "\\p", "", "", "\\p\\"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.folder, GetFolderFromPath(c.path));
        EXPECT_EQ(c.name, GetFileNameFromPath(c.path));
        EXPECT_EQ(c.title, GetFileTitleFromPath(c.path));
        EXPECT_EQ(c.extension, GetExtensionFromPath(c.path));
    }
}

TEST(PathHelpersTest, NativeAndStoredFormsTurnIntoEachOther) {
    EXPECT_EQ("/home/t/Math/Math.nvp", ToNativePath("\\home\\t\\Math\\Math.nvp"));
    EXPECT_EQ("\\home\\t\\Math", FromNativePath("/home/t/Math"));
    // The helpers for the user's eyes and for the file system take either form.
    for (const char* path : {"\\home\\t\\Math\\Math.nvp", "/home/t/Math/Math.nvp"}) {
        EXPECT_EQ("/home/t/Math/Math.nvp", DisplayPath(path));
        EXPECT_EQ(std::filesystem::path("/home/t/Math/Math.nvp"), FileSystemPath(path));
    }
}

TEST(PathHelpersTest, ProgramFolderEndsInBackslashAndCanBeMoved) {
    const std::string real = GetProgramFolder();
    ASSERT_FALSE(real.empty());
    EXPECT_EQ('\\', real.back());
    EXPECT_EQ(std::string::npos, real.find('/'));
    SetProgramFolder("\\opt\\qk318");
    EXPECT_EQ("\\opt\\qk318\\", GetProgramFolder());
    SetProgramFolder("");
    EXPECT_EQ(real, GetProgramFolder());
}

// Sets environment variables for a test's length (an empty value unsets one).
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Removal at the end of the process is seen in the program's tests, whose shared temporary
// folder must stay empty.
TEST(PathHelpersTest, TemporaryFilesGoToAFolderOfTheUsersOwn) {
    test_support::TempDir runtime("qk318-runtime"), shared("qk318-shared");
    ASSERT_FALSE(runtime.path().empty());
    ASSERT_FALSE(shared.path().empty());
    chmod(shared.path().c_str(), 01777);
    // The runtime folder the session gives the user, when it is the user's alone.
    ScopedEnvironment env({{"XDG_RUNTIME_DIR", runtime.path()}, {"TMPDIR", shared.path()}});
    EXPECT_EQ(FromNativePath(runtime.path()), GetUserTemporaryFolder());
    // Without one (open to others, or unset): a folder of the process's own under the shared
    // one, closed to others, the same for the whole run.
    chmod(runtime.path().c_str(), 0755);
    const std::string folder = GetUserTemporaryFolder();
    const std::string native = ToNativePath(folder);
    EXPECT_EQ(std::string::npos, folder.find('/')) << folder;
    EXPECT_EQ(fs::path(shared.path()), fs::path(native).parent_path());
    struct stat info {};
    ASSERT_EQ(0, lstat(native.c_str(), &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(0700u, info.st_mode & 0777);
    EXPECT_EQ(geteuid(), info.st_uid);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(folder, GetUserTemporaryFolder());
    // One that others were let into is not used again.
    chmod(native.c_str(), 0777);
    const std::string again = GetUserTemporaryFolder();
    EXPECT_NE(folder, again);
    EXPECT_EQ(fs::path(shared.path()), fs::path(ToNativePath(again)).parent_path());
    // Released while a file waits in it, it stays; empty, it goes, and the next use makes
    // another: a process killed afterwards leaves nothing in the shared folder.
    const fs::path waiting = fs::path(ToNativePath(again)) / "job.pdf";
    std::ofstream(waiting) << "job";
    ReleaseUserTemporaryFolder();
    EXPECT_TRUE(fs::exists(waiting));
    fs::remove(waiting);
    ReleaseUserTemporaryFolder();
    EXPECT_FALSE(fs::exists(ToNativePath(again)));
    const std::string next = GetUserTemporaryFolder();
    EXPECT_TRUE(fs::is_directory(ToNativePath(next))) << next;
    ReleaseUserTemporaryFolder();
    EXPECT_FALSE(fs::exists(ToNativePath(next)));
}

} // namespace
