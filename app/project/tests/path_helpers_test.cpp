#include "project/path_helpers.h"

#include <gtest/gtest.h>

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

} // namespace
