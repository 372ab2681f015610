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

TEST(UserConfigWithoutFile, ReadingSucceedsAndLeavesTheCallersDefault) {
    const struct {
        const char* key;
        unsigned long result;
    } cases[] = {
        {"UserConfig/VisualAvoidance/Tolerance", RESULT_SUCCESS},
        {"$VisualAvoidanceTolerance", RESULT_SUCCESS},
        {"UserConfig/A/b", RESULT_SUCCESS},
        {"UserConfig/A/B/c", RESULT_SUCCESS},
        // Malformed keys are still refused.
        {"UserConfig/b", RESULT_FAILURE},
        {"$NoSuchAlias", RESULT_FAILURE},
        {"/UserConfig/A/b", RESULT_FAILURE},
    };
    for (const auto& c : cases) {
        std::string out = "default";
        EXPECT_EQ(UserConfig::get_user_config(c.key, &out), c.result) << c.key;
        EXPECT_EQ(out, "default") << c.key;

        char buffer[8] = "default";
        EXPECT_EQ(vizi_user_config__get_value(c.key, buffer, sizeof buffer), c.result) << c.key;
        EXPECT_STREQ(buffer, "default") << c.key;
        // Nothing is copied, so even a buffer too small for any value keeps its text.
        EXPECT_EQ(vizi_user_config__get_value(c.key, buffer, 0), c.result) << c.key;
        EXPECT_STREQ(buffer, "default") << c.key;
    }
    EXPECT_EQ(vizi_user_config__get_value("UserConfig/A/b", nullptr, 8), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(UserConfig::get_user_config("UserConfig/A/b", nullptr), RESULT_INVALID_ARGUMENT);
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
    char buffer[8] = "default";
    ASSERT_EQ(vizi_user_config__get_value("UserConfig/A/kept", buffer, sizeof buffer),
              RESULT_SUCCESS);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("1\0\0\0\0\0\0\0", 8));
    EXPECT_FALSE(std::filesystem::exists(NoUserConfigFile::dir->file("user-config.xml")));
}
