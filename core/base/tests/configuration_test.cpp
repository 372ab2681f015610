#include <crvbase/configuration.h>
#include <crvbase/xml_config_source.h>

#include "config_test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Vudaviz;
using config_test::expect_well_formed_and_indented;
using config_test::read_file;
using config_test::ScopedLog;
using config_test::TempDir;

namespace {

const char* const CATEGORY = "Vudaviz.Core.Base.Configuration";

const char* const DOCUMENT = R"(<UserConfig>
  <Item id="a" n="0"><Sub x="deep"/></Item>
  <Item id="b" n="1"/>
  <Item id="b" n="2"/>
  <Other id="b"/>
  <Numbers long="12abc" word="abc" blank=" 42" huge="99999999999999999999" minus="-5"
           half="0.5" sci="1e3" plus="+7" empty="" series="1, 3:6 -2" down="5:2"
           ten="1:10" same="4:4" none="x y" lone="- 3" open="1:" chain="1:3:5"/>
  <Text>hello</Text>
</UserConfig>
)";

class ConfigurationTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path;
    XmlConfigSource source;
    Configuration config{source};

    void SetUp() override {
        path = dir.write("user-config.xml", DOCUMENT);
        ASSERT_EQ(source.set_search_path(dir.path().c_str()), RESULT_SUCCESS);
        ASSERT_EQ(config.init_source(IConfigSource::CONFIG_ROOT_USER, nullptr), RESULT_SUCCESS);
    }

    // The "n" value of a key, to tell siblings apart.
    std::string n_of(const void* key) const {
        std::string n = "<none>";
        if (key)
            config.get_value(key, nullptr, "n", &n);
        return n;
    }

    int count(const char* parent_path, const std::string& name) {
        std::string found;
        int n = 0;
        for (const void* k = source.find_first(config.find_key(parent_path), &found); k;
             k = source.find_next(k, &found))
            n += found == name;
        return n;
    }
};

} // namespace

TEST_F(ConfigurationTest, PathsNameKeysFromTheRootWithIndexesAmongSameNamedSiblings) {
    struct Case {
        const char* path;
        const char* n; // the "n" of the key found, or "<none>"
    } cases[] = {
        {"UserConfig/Item", "0"},
        {"UserConfig/Item:0", "0"},
        {"UserConfig/Item:2", "2"},
        {"UserConfig/Item:3", "<none>"},
        {"UserConfig/Item:-1", "0"},
        {"/UserConfig//Item:1", "1"},
        {"UserConfig\\Item:1", "1"},
        {"UserConfig/Item:1x/Sub", "1"}, // text after the index ends the path
        {"Item", "<none>"},              // the first name must be the root's
        {"userconfig/Item", "<none>"},   // names keep their case
        {"UserConfig/Missing", "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(n_of(config.find_key(c.path)), c.n) << c.path;

    const void* item = config.find_key("UserConfig/Item");
    std::string x;
    ASSERT_EQ(config.get_value(item, "Sub", "x", &x), RESULT_SUCCESS);
    EXPECT_EQ(x, "deep");
    EXPECT_EQ(config.find_key(item, "Sub"), config.find_key("UserConfig/Item/Sub"));
    EXPECT_EQ(config.find_key(item, nullptr), item);
    EXPECT_EQ(config.find_key(item, ""), item);
    EXPECT_EQ(config.get_config_root(), IConfigSource::CONFIG_ROOT_USER);
}

TEST_F(ConfigurationTest, CreateKeyMakesWhatIsMissingWithoutDoublingWhatExists) {
    const void* first = config.find_key("UserConfig/Item");
    EXPECT_EQ(config.create_key("UserConfig/Item"), first);
    EXPECT_EQ(count("UserConfig", "Item"), 3);

    const void* fifth = config.create_key("UserConfig/Item:4");
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(count("UserConfig", "Item"), 5);
    EXPECT_EQ(config.find_key("UserConfig/Item:4"), fifth);
    EXPECT_EQ(config.create_key("UserConfig/Item:4"), fifth);
    EXPECT_EQ(count("UserConfig", "Item"), 5);

    const void* deep = config.create_key("UserConfig/New/Deeper/Deepest");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(config.find_key("UserConfig/New/Deeper/Deepest"), deep);
    // Every step was saved at once.
    XmlConfigSource reread;
    Configuration check(reread);
    ASSERT_EQ(check.init_source(path.c_str()), RESULT_SUCCESS);
    EXPECT_NE(check.find_key("UserConfig/New/Deeper/Deepest"), nullptr);
    EXPECT_NE(check.find_key("UserConfig/Item:4"), nullptr);
    expect_well_formed_and_indented(path);

    ScopedLog log(CATEGORY);
    EXPECT_EQ(config.create_key("Elsewhere/Key"), nullptr);
    EXPECT_TRUE(log->has("Can't create new root key"));
    EXPECT_EQ(config.create_sub_key(nullptr, "Key", true), nullptr);

    // create_sub_key appends, which is how lists of keys are written.
    const void* parent = config.find_key("UserConfig/New");
    ASSERT_NE(config.create_sub_key(parent, "Entry", false), nullptr);
    ASSERT_NE(config.create_sub_key(parent, "Entry", false), nullptr);
    EXPECT_EQ(count("UserConfig/New", "Entry"), 2);
    const void* fourth = config.create_sub_key(parent, "Entry:3", false);
    EXPECT_EQ(fourth, config.find_key("UserConfig/New/Entry:3"));
    EXPECT_EQ(count("UserConfig/New", "Entry"), 4);
}

TEST_F(ConfigurationTest, NumbersReadFromTextOrReportWhyNot) {
    struct Case {
        const char* value;
        unsigned long long_result;
        long long_value;
        unsigned long unsigned_result;
        double double_value;
    } cases[] = {
        {"long", RESULT_SUCCESS, 12, RESULT_SUCCESS, 12.0},
        {"blank", RESULT_SUCCESS, 42, RESULT_SUCCESS, 42.0},
        {"plus", RESULT_SUCCESS, 7, RESULT_SUCCESS, 7.0},
        {"half", RESULT_SUCCESS, 0, RESULT_SUCCESS, 0.5},
        {"sci", RESULT_SUCCESS, 1, RESULT_SUCCESS, 1000.0},
        {"minus", RESULT_SUCCESS, -5, RESULT_OUT_OF_BOUND, -5.0},
        {"word", RESULT_INVALID_TYPE, -99, RESULT_INVALID_TYPE, -99.0},
        {"empty", RESULT_INVALID_TYPE, -99, RESULT_INVALID_TYPE, -99.0},
        {"huge", RESULT_OUT_OF_BOUND, -99, RESULT_OUT_OF_BOUND, 1e20},
        {"nothing", RESULT_NOT_FOUND, -99, RESULT_NOT_FOUND, -99.0},
    };
    for (const Case& c : cases) {
        long l = -99;
        EXPECT_EQ(config.get_value("UserConfig/Numbers", c.value, &l), c.long_result) << c.value;
        EXPECT_EQ(l, c.long_value) << c.value;
        unsigned long u = 99;
        EXPECT_EQ(config.get_value("UserConfig/Numbers", c.value, &u), c.unsigned_result)
            << c.value;
        if (c.unsigned_result == RESULT_SUCCESS)
            EXPECT_EQ(u, (unsigned long)c.long_value) << c.value;
        else
            EXPECT_EQ(u, 99u) << c.value;
        double d = -99.0;
        config.get_value("UserConfig/Numbers", c.value, &d);
        EXPECT_EQ(d, c.double_value) << c.value;
    }
    std::string text = "kept";
    EXPECT_EQ(config.get_value("UserConfig/Nowhere", "x", &text), RESULT_NOT_FOUND);
    EXPECT_EQ(text, "kept");
    ASSERT_EQ(config.get_value("UserConfig/Text", nullptr, &text), RESULT_SUCCESS);
    EXPECT_EQ(text, "hello");
}

TEST_F(ConfigurationTest, NumbersAreWrittenInTheCNotationAndReadBackExactly) {
    const void* key = config.find_key("UserConfig/Numbers");
    ASSERT_EQ(config.set_value(key, nullptr, "half", 0.5, false), RESULT_SUCCESS);
    ASSERT_EQ(config.set_value("UserConfig/Numbers", "neg", -7L, false), RESULT_SUCCESS);
    ASSERT_EQ(config.set_value("UserConfig/Numbers", "big", 18446744073709551615UL, false),
              RESULT_SUCCESS);
    ASSERT_EQ(config.set_value("UserConfig/Numbers", "vast", 1.5e300, false), RESULT_SUCCESS);
    ASSERT_EQ(config.set_value(key, "Missing", "int", 3, false), RESULT_NOT_FOUND);
    ASSERT_EQ(config.set_value("UserConfig/Numbers", "int", 3, true), RESULT_SUCCESS);
    std::string text;
    config.get_value(key, nullptr, "half", &text);
    EXPECT_EQ(text, "0.500000000000");
    config.get_value(key, nullptr, "neg", &text);
    EXPECT_EQ(text, "-7");
    config.get_value(key, nullptr, "big", &text);
    EXPECT_EQ(text, "18446744073709551615");
    config.get_value(key, nullptr, "int", &text);
    EXPECT_EQ(text, "3");
    double vast = 0;
    ASSERT_EQ(config.get_value(key, nullptr, "vast", &vast), RESULT_SUCCESS);
    EXPECT_EQ(vast, 1.5e300); // not cut to a 64-character buffer
    EXPECT_NE(read_file(path).find("half=\"0.500000000000\""), std::string::npos);
}

TEST_F(ConfigurationTest, NumbersIgnoreTheProcessLocale) {
    // A locale that writes decimal commas, made for this test when the system has none.
    TempDir locales;
    int status = 0;
    test_support::RunOutput(
        "localedef -i de_DE -f UTF-8 '" + locales.file("de_DE.UTF-8") + "' 2>/dev/null", &status);
    setenv("LOCPATH", locales.path().c_str(), 1);
    const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    unsetenv("LOCPATH");
    if (!set)
        GTEST_SKIP() << "no locale with a decimal comma could be made";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    const void* key = config.find_key("UserConfig/Numbers");
    ASSERT_EQ(config.set_value(key, nullptr, "written", 2.5, false), RESULT_SUCCESS);
    double half = 0, written = 0;
    const unsigned long read_half = config.get_value(key, nullptr, "half", &half);
    const unsigned long read_written = config.get_value(key, nullptr, "written", &written);
    std::string text;
    config.get_value(key, nullptr, "written", &text);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(read_half, RESULT_SUCCESS);
    EXPECT_EQ(half, 0.5);
    EXPECT_EQ(read_written, RESULT_SUCCESS);
    EXPECT_EQ(written, 2.5);
    EXPECT_EQ(text, "2.500000000000");
}

TEST_F(ConfigurationTest, SeriesReadNumbersAndRangesUpToTheRoomGiven) {
    struct Case {
        const char* value;
        unsigned room;
        std::vector<long> expected;
    } cases[] = {
        {"series", 10, {1, 3, 4, 5, 6, -2}},
        {"down", 10, {5, 4, 3, 2}},
        {"ten", 3, {1, 2, 3}},
        {"same", 10, {4}},
        {"none", 10, {}},
        {"lone", 10, {3}},
        {"open", 10, {}},
        {"chain", 10, {1, 2, 3, 5}},
        {"series", 0, {}},
    };
    for (const Case& c : cases) {
        long values[10];
        unsigned count = c.room;
        ASSERT_EQ(config.get_series("UserConfig/Numbers", c.value, values, &count), RESULT_SUCCESS)
            << c.value;
        EXPECT_EQ(std::vector<long>(values, values + count), c.expected) << c.value;
    }
    long values[4];
    unsigned count = 4;
    const void* key = config.find_key("UserConfig/Numbers");
    EXPECT_EQ(config.get_series(key, nullptr, "down", values, &count), RESULT_SUCCESS);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(config.get_series(nullptr, nullptr, "down", values, &count), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(config.get_series("UserConfig/Numbers", nullptr, values, &count),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(config.get_series("UserConfig/Numbers", "down", nullptr, &count),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(config.get_series("UserConfig/Numbers", "gone", values, &count), RESULT_NOT_FOUND);
}

TEST_F(ConfigurationTest, KeysAreFoundByTheirValueAmongSameNamedSiblings) {
    EXPECT_EQ(n_of(config.find_key_with_value("UserConfig/Item", "id", "b")), "1");
    EXPECT_EQ(n_of(config.find_key_with_value("UserConfig/Item", "id", "a")), "0");
    EXPECT_EQ(config.find_key_with_value("UserConfig/Item", "id", "c"), nullptr);
    EXPECT_EQ(config.find_key_with_value("UserConfig/Item", "id", "B"), nullptr);
    const void* root = config.find_key("UserConfig");
    EXPECT_EQ(n_of(config.find_key_with_value(root, "Item:1", "n", "2")), "2");
    {
        ScopedLog log(CATEGORY);
        EXPECT_EQ(config.find_key_with_value("UserConfig/Nowhere", "id", "b"), nullptr);
        EXPECT_TRUE(log->has("Can't find key 'UserConfig/Nowhere'"));
    }
}

TEST_F(ConfigurationTest, ValuesAndKeysAreChangedAndDeletedThroughTheFile) {
    ASSERT_EQ(config.set_value("UserConfig/Item:1", "id", "changed", true), RESULT_SUCCESS);
    ASSERT_EQ(config.set_value("UserConfig/Text", nullptr, "replaced", true), RESULT_SUCCESS);
    {
        ScopedLog log(CATEGORY);
        EXPECT_EQ(config.set_value("UserConfig/Nowhere", "id", "x", true), RESULT_NOT_FOUND);
        EXPECT_TRUE(log->has("Can't find key 'UserConfig/Nowhere'"));
    }
    ASSERT_EQ(config.delete_value("UserConfig/Item", "n"), RESULT_SUCCESS);
    EXPECT_EQ(config.delete_value("UserConfig/Item", "n"), RESULT_NOT_FOUND);
    EXPECT_EQ(config.delete_value("UserConfig/Nowhere", "n"), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(config.delete_value("UserConfig/Item", nullptr), RESULT_INVALID_ARGUMENT);
    ASSERT_EQ(config.delete_key("UserConfig/Other"), RESULT_SUCCESS);
    EXPECT_EQ(config.delete_key("UserConfig/Other"), RESULT_INVALID_ARGUMENT);
    const void* root = config.find_key("UserConfig");
    ASSERT_EQ(config.delete_key(root, "Item:2"), RESULT_SUCCESS);
    EXPECT_EQ(config.delete_key(root, "Item:2"), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(config.delete_key(static_cast<const void*>(nullptr)), RESULT_INVALID_ARGUMENT);

    XmlConfigSource reread;
    Configuration check(reread);
    ASSERT_EQ(check.init_source(path.c_str()), RESULT_SUCCESS);
    std::string text;
    check.get_value("UserConfig/Item:1", "id", &text);
    EXPECT_EQ(text, "changed");
    check.get_value("UserConfig/Text", nullptr, &text);
    EXPECT_EQ(text, "replaced");
    EXPECT_EQ(check.get_value("UserConfig/Item", "n", &text), RESULT_NOT_FOUND);
    EXPECT_EQ(check.find_key("UserConfig/Other"), nullptr);
    EXPECT_EQ(check.find_key("UserConfig/Item:2"), nullptr);
    expect_well_formed_and_indented(path);
}

TEST_F(ConfigurationTest, OpeningFailuresAreReportedAndForgetTheRoot) {
    ScopedLog log(CATEGORY);
    EXPECT_EQ(config.init_source("absent.xml"), RESULT_NOT_FOUND);
    EXPECT_TRUE(log->has("Failed to initialize source 'absent.xml'"));
    EXPECT_EQ(config.get_config_root(), IConfigSource::CONFIG_ROOT_NONE);
    EXPECT_EQ(config.init_source(IConfigSource::ConfigRoot(9), nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_TRUE(log->has("Failed to initialize source: Invalid argument to a method."));
    // The document that was open stays readable.
    EXPECT_NE(config.find_key("UserConfig/Item"), nullptr);

    dir.write("Extra/Things.xml", "<Things><T/></Things>");
    const void* repo = config.find_repository_key("Extra.Things");
    ASSERT_NE(repo, nullptr);
    EXPECT_NE(config.find_key(repo, "T"), nullptr);
}
