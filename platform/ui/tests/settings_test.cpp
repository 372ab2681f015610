#include <platform/registry.h>
#include <platform/ui/settings.h>

#include <gtest/gtest.h>

#include "../../../core/base/tests/temp_dir.h"

#include <cstdlib>
#include <string>

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        setenv("QK318_REGISTRY_DIR", dir.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("QK318_REGISTRY_DIR"); }

    static std::string read_raw(const std::string& key_path, const std::string& name) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return "<no key>";
        char buffer[MAX_PATH] = {};
        DWORD size = sizeof buffer, type = 0;
        LONG result = RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                       reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        return result == ERROR_SUCCESS ? std::string(buffer) : "<no value>";
    }

    test_support::TempDir dir{"qk318-settings"};
};

TEST_F(Settings, TheProfileLivesUnderTheCompanyAndProgramKey) {
    ui::Profile profile("Orvantek");
    EXPECT_EQ("Software\\Orvantek\\QK318", profile.KeyPath());
    EXPECT_TRUE(profile.WriteString("", "RECENT_LOADING_PATH", "C:\\Project\\a\\a.nvp"));
    EXPECT_TRUE(profile.WriteInt("Settings", "IS_TOOLBAR_TOP", 0));
    // Read back through the registry itself.
    EXPECT_EQ("C:\\Project\\a\\a.nvp",
              read_raw("Software\\Orvantek\\QK318", "RECENT_LOADING_PATH"));
    EXPECT_EQ(0, ui::Profile("Orvantek").GetInt("Settings", "IS_TOOLBAR_TOP", 1));
    EXPECT_EQ(5, profile.GetInt("Settings", "missing", 5));
    EXPECT_EQ("fallback", profile.GetString("Nowhere", "x", "fallback"));
    // A string value is not an integer.
    EXPECT_EQ(9, profile.GetInt("", "RECENT_LOADING_PATH", 9));
}

TEST_F(Settings, RecentFilesKeepTheNewestTenOnceEach) {
    ui::Profile profile("Orvantek");
    ui::RecentFileList recent(profile);
    for (int i = 1; i <= 12; ++i)
        recent.Add("/p/project" + std::to_string(i) + ".nvp");
    ASSERT_EQ(10, recent.Size());
    EXPECT_EQ("/p/project12.nvp", recent[0]);
    EXPECT_EQ("/p/project3.nvp", recent[9]);

    // Opening an entry again moves it to the front (names compare without case).
    recent.Add("/P/PROJECT5.NVP");
    EXPECT_EQ(10, recent.Size());
    EXPECT_EQ("/P/PROJECT5.NVP", recent[0]);
    EXPECT_EQ("/p/project12.nvp", recent[1]);

    // Entry 3 (index 2) no longer opens and is removed; the list is kept in the profile.
    const std::string gone = recent[2];
    recent.Remove(2);
    recent.Remove(42);
    EXPECT_EQ(9, recent.Size());
    ui::RecentFileList reread(profile);
    reread.Read();
    EXPECT_EQ(recent.Paths(), reread.Paths());
    EXPECT_EQ("/P/PROJECT5.NVP", read_raw("Software\\Orvantek\\QK318\\Recent File List", "File1"));
    EXPECT_EQ("<no value>", read_raw("Software\\Orvantek\\QK318\\Recent File List", "File10"));

    // The menu shows an entry kept in stored form as the system names it.
    recent.Add("\\home\\t\\Lesson\\Lesson.nvp");
    EXPECT_EQ("\\home\\t\\Lesson\\Lesson.nvp", recent[0]);
    EXPECT_EQ("/home/t/Lesson/Lesson.nvp", recent.DisplayName(0));
    for (const auto& path : reread.Paths())
        EXPECT_NE(gone, path);
}

} // namespace
