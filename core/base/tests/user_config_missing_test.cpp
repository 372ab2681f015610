#include <crvbase/flat_functions.h>
#include <crvbase/user_config.h>

#include "config_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Vudaviz;
using config_test::TempDir;

namespace {

// A configuration path without user-config.xml, in place before the store loads.
struct NoUserConfigFile : ::testing::Environment {
    static inline TempDir* dir = nullptr;
    void SetUp() override {
        dir = new TempDir;
        setenv("VUDAVIZ_CONFIG_PATH", dir->path().c_str(), 1);
        setenv("QK318_REGISTRY_DIR", dir->file("registry").c_str(), 1);
    }
    void TearDown() override { delete dir; }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new NoUserConfigFile);

} // namespace

TEST(UserConfigWithoutFile, ReadingReportsThatNothingWasFound) {
    std::string out = "default";
    EXPECT_EQ(UserConfig::get_user_config("UserConfig/VisualAvoidance/Tolerance", &out),
              RESULT_NOT_FOUND);
    EXPECT_EQ(UserConfig::get_user_config("$VisualAvoidanceTolerance", &out), RESULT_NOT_FOUND);
    EXPECT_EQ(out, "default");
    char buffer[4] = "abc";
    EXPECT_EQ(vizi_user_config__get_value("UserConfig/A/b", buffer, 4), RESULT_NOT_FOUND);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(UserConfig::get_user_config("UserConfig/b", &out), RESULT_FAILURE);
}

TEST(UserConfigWithoutFile, SettingsStillLiveInTheCacheAndNoFileIsMade) {
    ASSERT_EQ(UserConfig::set_user_config("UserConfig/A/kept", "1", false), RESULT_SUCCESS);
    ASSERT_EQ(UserConfig::set_user_config("$ObstacleAvoidanceMethod", "wall", true),
              RESULT_SUCCESS);
    std::string out;
    ASSERT_EQ(UserConfig::get_user_config("UserConfig/A/kept", &out), RESULT_SUCCESS);
    EXPECT_EQ(out, "1");
    ASSERT_EQ(UserConfig::get_user_config("UserConfig/ObstacleAvoidance/Method", &out),
              RESULT_SUCCESS);
    EXPECT_EQ(out, "wall");
    EXPECT_FALSE(std::filesystem::exists(NoUserConfigFile::dir->file("user-config.xml")));
}
