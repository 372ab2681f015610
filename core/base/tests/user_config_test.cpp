#include <crvbase/configuration.h>
#include <crvbase/flat_functions.h>
#include <crvbase/user_config.h>
#include <crvbase/xml_config_source.h>

#include "config_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Vudaviz;
using config_test::LogRecorder;
using config_test::read_file;
using config_test::TempDir;

namespace {

const char* const DOCUMENT = R"(<UserConfig>
  <VisualAvoidance Tolerance="0.25"/>
  <Pair first="1" second="2"/>
  <Robot Speed="3" Turn="left"/>
  <Flat five="abcde"/>
  <Aliases>
    <Alias name="speed" value="UserConfig/Robot/Speed"/>
    <Alias name="broken"/>
    <Alias name="turn" value="UserConfig/Robot/Turn"/>
  </Aliases>
</UserConfig>
)";

// The store is loaded once per process, so the file and the configuration path are set up
// before any test runs, and what loading logged is kept for the tests.
struct UserConfigFile : ::testing::Environment {
    static inline TempDir* dir = nullptr;
    static inline std::string path;
    static inline std::vector<std::string> load_messages;

    void SetUp() override {
        dir = new TempDir;
        path = dir->write("user-config.xml", DOCUMENT);
        setenv("VUDAVIZ_CONFIG_PATH", dir->path().c_str(), 1);
        setenv("QK318_REGISTRY_DIR", dir->file("registry").c_str(), 1);
        auto* recorder = new LogRecorder("Vudaviz.Core.Base.UserConfig");
        std::string ignored;
        UserConfig::get_user_config("UserConfig/VisualAvoidance/Tolerance", &ignored);
        load_messages = recorder->messages;
        LogRecorder::detach(recorder);
    }
    void TearDown() override { delete dir; }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new UserConfigFile);

const char* const MALFORMED =
    "Malformed key + value. Valid keys should be of the form root/key(1..n)/value";

} // namespace

TEST(UserConfig, MalformedKeysAreRefusedWithAWarning) {
    const char* keys[] = {"UserConfig/Tolerance",
                          "/UserConfig/A/b",
                          "UserConfig//A/b",
                          "UserConfig/A/",
                          "",
                          "Tolerance",
                          "$NoSuchAlias",
                          "$broken"};
    for (const char* key : keys) {
        config_test::ScopedLog log("Vudaviz.Core.Base.UserConfig");
        std::string out = "kept";
        EXPECT_EQ(UserConfig::get_user_config(key, &out), RESULT_FAILURE) << key;
        EXPECT_EQ(out, "kept");
        EXPECT_EQ(UserConfig::set_user_config(key, "v", false), RESULT_FAILURE) << key;
        EXPECT_TRUE(log->has(MALFORMED)) << key;
    }
    std::string out;
    EXPECT_EQ(UserConfig::get_user_config(nullptr, &out), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(UserConfig::get_user_config("UserConfig/A/b", nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(UserConfig::set_user_config("UserConfig/A/b", nullptr, false),
              RESULT_INVALID_ARGUMENT);
}

TEST(UserConfig, AliasesComeBuiltInAndFromTheFile) {
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {
        {"$VisualAvoidanceTolerance", "0.25"},
        {"UserConfig/VisualAvoidance/Tolerance", "0.25"},
        {"$speed", "3"},
        {"$turn", "left"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_EQ(UserConfig::get_user_config(c.key, &out), RESULT_SUCCESS) << c.key;
        EXPECT_EQ(out, c.value) << c.key;
    }
    // The entry without a value was reported once, when the store was loaded.
    EXPECT_EQ(UserConfigFile::load_messages,
              std::vector<std::string>{"Unable to parse alias declaration in user "
                                       "configuration: Could not find 'value' parameter."});
}

TEST(UserConfig, ValuesSetWithoutPersistLiveOnlyInTheCache) {
    const std::string before = read_file(UserConfigFile::path);
    ASSERT_EQ(UserConfig::set_user_config("UserConfig/Robot/Speed", "9", false), RESULT_SUCCESS);
    ASSERT_EQ(UserConfig::set_user_config("$turn", "right", false), RESULT_SUCCESS);
    std::string out;
    ASSERT_EQ(UserConfig::get_user_config("$speed", &out), RESULT_SUCCESS);
    EXPECT_EQ(out, "9");
    ASSERT_EQ(UserConfig::get_user_config("UserConfig/Robot/Turn", &out), RESULT_SUCCESS);
    EXPECT_EQ(out, "right");
    EXPECT_EQ(read_file(UserConfigFile::path), before);
}

TEST(UserConfig, PersistedValuesAreWrittenToTheFileMakingTheKeysOnTheWay) {
    ASSERT_EQ(UserConfig::set_user_config("UserConfig/Made/On/Way/Level", "7", true),
              RESULT_SUCCESS);
    ASSERT_EQ(UserConfig::set_user_config("UserConfig/Made/On/Way/Other", "8", true),
              RESULT_SUCCESS);
    ASSERT_EQ(UserConfig::set_user_config("UserConfig/Pair/third", "3", true), RESULT_SUCCESS);
    config_test::expect_well_formed_and_indented(UserConfigFile::path);

    XmlConfigSource source;
    Configuration config(source);
    ASSERT_EQ(config.init_source(UserConfigFile::path.c_str()), RESULT_SUCCESS);
    std::string level, other, third;
    EXPECT_EQ(config.get_value("UserConfig/Made/On/Way", "Level", &level), RESULT_SUCCESS);
    EXPECT_EQ(config.get_value("UserConfig/Made/On/Way", "Other", &other), RESULT_SUCCESS);
    EXPECT_EQ(config.get_value("UserConfig/Pair", "third", &third), RESULT_SUCCESS);
    EXPECT_EQ(level + other + third, "783");
    EXPECT_EQ(config.find_key("UserConfig/Made:1"), nullptr); // made once, not twice

    // Text a configuration file cannot hold is refused, and not cached either.
    EXPECT_EQ(UserConfig::set_user_config("UserConfig/Pair/bad", "bell\a", true), RESULT_FAILURE);
    std::string out = "kept";
    EXPECT_EQ(UserConfig::get_user_config("UserConfig/Pair/bad", &out), RESULT_FAILURE);
    EXPECT_EQ(out, "kept");
}

TEST(UserConfig, ValuesAreReadFromTheFileOnceAndThenFromTheCache) {
    std::string first, second;
    ASSERT_EQ(UserConfig::get_user_config("UserConfig/Pair/first", &first), RESULT_SUCCESS);
    ASSERT_EQ(UserConfig::get_user_config("UserConfig/Pair/second", &second), RESULT_SUCCESS);
    EXPECT_EQ(first + second, "12");

    std::string text = read_file(UserConfigFile::path);
    text.replace(text.find("first=\"1\""), 9, "first=\"5\"");
    UserConfigFile::dir->write("user-config.xml", text);
    ASSERT_EQ(UserConfig::get_user_config("UserConfig/Pair/first", &first), RESULT_SUCCESS);
    EXPECT_EQ(first, "1");

    std::string out = "kept";
    EXPECT_EQ(UserConfig::get_user_config("UserConfig/Pair/absent", &out), RESULT_FAILURE);
    EXPECT_EQ(out, "kept");
}

TEST(UserConfig, FlatReadCopiesIntoTheCallersBufferOnlyWhenItFits) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(vizi_user_config__get_value("UserConfig/Flat/five", buffer, 5),
              RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(std::string(buffer, 8), "xxxxxxxx");
    ASSERT_EQ(vizi_user_config__get_value("UserConfig/Flat/five", buffer, 6), RESULT_SUCCESS);
    EXPECT_EQ(std::string(buffer, 8), std::string("abcde\0xx", 8));
    ASSERT_EQ(vizi_user_config__get_value("UserConfig/Flat/five", buffer, 8), RESULT_SUCCESS);
    EXPECT_EQ(std::string(buffer, 8), std::string("abcde\0\0\0", 8));
    EXPECT_EQ(vizi_user_config__get_value("UserConfig/Flat", buffer, 8), RESULT_FAILURE);
    EXPECT_EQ(vizi_user_config__get_value("UserConfig/Flat/five", nullptr, 8),
              RESULT_INVALID_ARGUMENT);

    ASSERT_EQ(vizi_user_config__set_value("UserConfig/Flat/six", "123456", 0), RESULT_SUCCESS);
    ASSERT_EQ(vizi_user_config__get_value("UserConfig/Flat/six", buffer, 7), RESULT_SUCCESS);
    EXPECT_STREQ(buffer, "123456");
    EXPECT_EQ(read_file(UserConfigFile::path).find("six"), std::string::npos);
}
