#include <crvbase/array.h>
#include <crvbase/flat_functions.h>
#include <crvbase/logging.h>
#include <crvbase/units.h>

#include "config_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

using namespace Vudaviz;
using config_test::ScopedLog;

extern "C" int flat_functions_c_caller_failures(void);

namespace {

const char* const CATEGORY = "Vudaviz.Test.FlatFunctions";

} // namespace

TEST(FlatFunctions, AreExportedUnderTheirPlainNamesByTheBaseLibrary) {
    const char* names[] = {
        "vizi_log__get_instance",
        "vizi_log__set_priority",
        "vizi_log__debug",
        "vizi_log__warn",
        "vizi_log__info",
        "vizi_log__io_prof",
        "vizi_log__warn_no_debug",
        "vizi_array__get_size",
        "vizi_array__get_capacity",
        "vizi_array__get_data",
        "vizi_array__set_size",
        "vizi_array__clear",
        "vizi_array__remove",
        "vizi_doublearray__create",
        "vizi_doublearray__delete",
        "vizi_doublearray__get",
        "vizi_doublearray__set",
        "vizi_doublearray__push_back",
        "vizi_result__get_name",
        "vizi_result__get_description",
        "vizi_user_config__set_value",
        "vizi_user_config__get_value",
        "vizi_units__set_default",
        "vizi_units__get_default",
        "vizi_units__convert_to_default",
        "vizi_units__convert_from_default",
        "vizi_units__convert",
        "vizi_win32_basename",
    };
    for (const char* name : names) {
        void* symbol = dlsym(RTLD_DEFAULT, name);
        ASSERT_NE(symbol, nullptr) << name;
        Dl_info info{};
        ASSERT_NE(dladdr(symbol, &info), 0) << name;
        EXPECT_NE(std::strstr(info.dli_fname, "libcrvbase"), nullptr)
            << name << " in " << info.dli_fname;
    }
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "vizi_log__io_prof"), dlsym(RTLD_DEFAULT, "vizi_log__info"));
    EXPECT_EQ(flat_functions_c_caller_failures(), 0);
}

TEST(FlatFunctions, LogFormatCutAndPrefixTheirMessages) {
    ScopedLog log(CATEGORY);
    const std::string long_text(5000, 'a');
    EXPECT_TRUE(vizi_log__info(CATEGORY, "%s", long_text.c_str()));
    EXPECT_TRUE(vizi_log__io_prof(CATEGORY, "io %d", 1));
    EXPECT_TRUE(vizi_log__warn_no_debug(CATEGORY, "plain %s", "warning"));
    vizi_log__warn(CATEGORY, "value %d", "file.c", 12, 5);
    vizi_log__debug(CATEGORY, "hidden %d", "file.c", 13, 6); // INFO does not let debug through
    vizi_log__set_priority(vizi_log__get_instance(CATEGORY), LoggingPriority::DEBUG);
    vizi_log__debug(CATEGORY, "shown %d", "file.c", 14, 7);
    vizi_log__set_priority(vizi_log__get_instance(CATEGORY), 5000); // ignored
    vizi_log__set_priority(vizi_log__get_instance(CATEGORY), -1);   // ignored
    vizi_log__debug(CATEGORY, "still %d", "file.c", 15, 8);
    vizi_log__set_priority(vizi_log__get_instance(CATEGORY), LoggingPriority::ERROR);
    EXPECT_FALSE(vizi_log__info(CATEGORY, "filtered"));
    EXPECT_FALSE(vizi_log__info(nullptr, "no category"));

    ASSERT_EQ(log->messages.size(), 6u);
    EXPECT_EQ(log->messages[0], std::string(3999, 'a'));
    EXPECT_EQ(log->messages[1], "io 1");
    EXPECT_EQ(log->messages[2], "plain warning");
    EXPECT_EQ(log->messages[3], "file.c:12: value 5");
    EXPECT_EQ(log->messages[4], "file.c:14: shown 7");
    EXPECT_EQ(log->priorities[1], LoggingPriority::INFO);
    EXPECT_EQ(log->priorities[2], LoggingPriority::WARN);
    EXPECT_EQ(log->priorities[3], LoggingPriority::WARN);
    EXPECT_EQ(log->priorities[4], LoggingPriority::DEBUG);
    EXPECT_EQ(log->messages[5], "file.c:15: still 8");
    EXPECT_EQ(vizi_log__get_instance(nullptr), nullptr);
}

TEST(FlatFunctions, DoubleArraysAreMadeReadAndChangedWithinTheirBounds) {
    const double values[] = {1.5, 2.5, 3.5};
    vizi_doublearray_t* a = vizi_doublearray__create(values, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(vizi_doublearray__get(a, 1), 2.5);
    EXPECT_EQ(vizi_doublearray__get(a, 3), 0.0);
    vizi_doublearray__set(a, 1, 9.0);
    vizi_doublearray__set(a, 3, 7.0); // past the end: nothing changes
    EXPECT_EQ(vizi_doublearray__get(a, 1), 9.0);
    EXPECT_EQ(vizi_array__get_size(a), 3u);
    EXPECT_EQ(vizi_doublearray__get(a, 3), 0.0);
    EXPECT_EQ(vizi_doublearray__push_back(a, 4.5), RESULT_SUCCESS);
    EXPECT_EQ(vizi_array__get_size(a), 4u);
    EXPECT_EQ(vizi_array__get_capacity(a), 32u);
    EXPECT_EQ(static_cast<const double*>(vizi_array__get_data(a))[3], 4.5);
    EXPECT_EQ(vizi_array__remove(a, 0, 2), RESULT_SUCCESS);
    EXPECT_EQ(vizi_doublearray__get(a, 0), 3.5);
    EXPECT_EQ(vizi_array__remove(a, 0, 0), RESULT_OUT_OF_BOUND);
    vizi_array__set_size(a, 40);
    EXPECT_EQ(vizi_array__get_size(a), 40u);
    vizi_array__clear(a);
    EXPECT_EQ(vizi_array__get_size(a), 0u);
    EXPECT_EQ(vizi_array__get_data(a), nullptr);
    vizi_doublearray__delete(a);

    vizi_doublearray_t* empty = vizi_doublearray__create(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(vizi_array__get_size(empty), 0u);
    vizi_doublearray__delete(empty);
    EXPECT_EQ(vizi_doublearray__create(nullptr, 2), nullptr);
    EXPECT_EQ(vizi_array__get_size(nullptr), 0u);
    EXPECT_EQ(vizi_doublearray__get(nullptr, 0), 0.0);
}

TEST(FlatFunctions, ResultTextsUnitsAndBaseNames) {
    EXPECT_STREQ(vizi_result__get_name(16), "RESULT_BUFFER_TOO_SMALL");
    EXPECT_STREQ(vizi_result__get_description(16), "Required buffer size is too small.");
    EXPECT_STREQ(vizi_result__get_name(28), "UNKNOWN_RESULT_CODE???");

    char buffer[4] = "xyz";
    EXPECT_EQ(vizi_units__get_default(UNIT_TYPE_DISTANCE, buffer, 2), RESULT_BUFFER_TOO_SMALL);
    EXPECT_STREQ(buffer, "xyz");
    ASSERT_EQ(vizi_units__get_default(UNIT_TYPE_TIME, buffer, 4), RESULT_SUCCESS);
    EXPECT_STREQ(buffer, "sec");
    EXPECT_EQ(vizi_units__get_default(7, buffer, 4), RESULT_INVALID_ARGUMENT);

    double out = 0;
    ASSERT_EQ(vizi_units__convert(UNIT_TYPE_DISTANCE, "inches", 1.0, "mm", &out), RESULT_SUCCESS);
    EXPECT_DOUBLE_EQ(out, 25.4);
    ASSERT_EQ(vizi_units__set_default(UNIT_TYPE_ANGLE, "deg"), RESULT_SUCCESS);
    ASSERT_EQ(vizi_units__convert_to_default(UNIT_TYPE_ANGLE, "rad", 3.141592653589793, &out),
              RESULT_SUCCESS);
    EXPECT_DOUBLE_EQ(out, 180.0);
    ASSERT_EQ(vizi_units__convert_from_default(UNIT_TYPE_ANGLE, "rad", 90.0, &out), RESULT_SUCCESS);
    EXPECT_DOUBLE_EQ(out, 3.141592653589793 / 2);
    EXPECT_EQ(vizi_units__set_default(UNIT_TYPE_ANGLE, "rad"), RESULT_SUCCESS);
    EXPECT_EQ(vizi_units__set_default(UNIT_TYPE_ANGLE, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(vizi_units__convert(UNIT_TYPE_DISTANCE, nullptr, 1.0, "mm", &out),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(vizi_units__convert(-1, "cm", 1.0, "mm", &out), RESULT_INVALID_ARGUMENT);

    struct Case {
        const char* path;
        size_t offset;
    } cases[] = {{"plain.txt", 0}, {"a\\b\\c.txt", 4}, {"dir\\", 4}, {"", 0}, {"a/b", 0}};
    for (const Case& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(vizi_win32_basename(path.data()), path.data() + c.offset) << c.path;
    }
    EXPECT_EQ(vizi_win32_basename(nullptr), nullptr);
}
