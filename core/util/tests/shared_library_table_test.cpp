#include "log_capture.h"

#include <rizedodiza/shared_library_table.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Vudaviz {
namespace {

constexpr const char* kPlugin = "util_test_plugin";

int answer_of(const ISharedLibrary* lib) {
    void* symbol = nullptr;
    if (!lib || lib->get_symbol("util_test_plugin_answer", &symbol) != RESULT_SUCCESS)
        return -1;
    return reinterpret_cast<int (*)()>(symbol)();
}

unsigned int count_of(const ISharedLibrary* lib) {
    return const_cast<ISharedLibrary*>(lib)->ref_count();
}

TEST(SharedLibraryTable, SharesOneLoadPerNameWithReferenceCounts) {
    SharedLibraryTable table;
    ASSERT_EQ(table.add_search_path("/nonexistent/directory"), RESULT_SUCCESS);
    ASSERT_EQ(table.add_search_path(TEST_PLUGIN_DIR), RESULT_SUCCESS);

    const ISharedLibrary* first = nullptr;
    const ISharedLibrary* second = nullptr;
    ASSERT_EQ(table.load_library(kPlugin, &first), RESULT_SUCCESS);
    EXPECT_EQ(answer_of(first), 42);
    EXPECT_STREQ(first->get_name(), kPlugin);
    ASSERT_EQ(table.load_library(kPlugin, &second), RESULT_SUCCESS);
    EXPECT_EQ(second, first);
    EXPECT_EQ(count_of(first), 2u);

    EXPECT_EQ(table.unload_library(kPlugin), RESULT_SUCCESS);
    EXPECT_EQ(count_of(first), 1u) << "one holder left: the entry stays";
    const ISharedLibrary* again = nullptr;
    ASSERT_EQ(table.load_library(kPlugin, &again), RESULT_SUCCESS);
    EXPECT_EQ(again, first);
    EXPECT_EQ(table.unload_library(kPlugin), RESULT_SUCCESS);
    EXPECT_EQ(table.unload_library(kPlugin), RESULT_SUCCESS);
    EXPECT_EQ(table.unload_library(kPlugin), RESULT_NOT_FOUND) << "the last unload removed it";
}

TEST(SharedLibraryTable, NamesAreComparedCharacterByCharacter) {
    SharedLibraryTable table;
    table.add_search_path(TEST_PLUGIN_DIR);
    const ISharedLibrary* short_name = nullptr;
    const ISharedLibrary* file_name = nullptr;
    ASSERT_EQ(table.load_library(kPlugin, &short_name), RESULT_SUCCESS);
    ASSERT_EQ(table.load_library(TEST_PLUGIN_DIR "/libutil_test_plugin.so", &file_name),
              RESULT_SUCCESS);
    EXPECT_NE(short_name, file_name);
    EXPECT_EQ(count_of(short_name), 1u);
    EXPECT_EQ(count_of(file_name), 1u);
    EXPECT_EQ(table.unload_library(kPlugin), RESULT_SUCCESS);
    EXPECT_EQ(answer_of(file_name), 42) << "the other entry is untouched";
    EXPECT_EQ(table.unload_library(TEST_PLUGIN_DIR "/libutil_test_plugin.so"), RESULT_SUCCESS);
}

TEST(SharedLibraryTable, FailuresLeaveNoEntry) {
    SharedLibraryTable table;
    const ISharedLibrary* lib = reinterpret_cast<const ISharedLibrary*>(1);
    EXPECT_EQ(table.load_library(nullptr, &lib), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(table.load_library(kPlugin, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(table.unload_library(nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(table.unload_library("never_loaded"), RESULT_NOT_FOUND);

    // Not on the default path: not found, no entry; after adding its folder the next try loads.
    EXPECT_EQ(table.load_library(kPlugin, &lib), RESULT_NOT_FOUND);
    EXPECT_EQ(lib, nullptr);
    EXPECT_EQ(table.unload_library(kPlugin), RESULT_NOT_FOUND);
    table.add_search_path(TEST_PLUGIN_DIR);
    ASSERT_EQ(table.load_library(kPlugin, &lib), RESULT_SUCCESS);
    EXPECT_EQ(answer_of(lib), 42);
    EXPECT_EQ(table.unload_library(kPlugin), RESULT_SUCCESS);

    // A cleared search path is not consulted again.
    table.clear_search_path();
    EXPECT_EQ(table.load_library(kPlugin, &lib), RESULT_NOT_FOUND);
}

TEST(SharedLibraryTable, LogsTheSearchPathOfEachNewLoad) {
    testing::LogCapture log("Vudaviz.Core.Util.SharedLibraryTable", LoggingPriority::TRACE);
    SharedLibraryTable table;
    table.add_search_path("/a");
    table.add_search_path("/b");
    const ISharedLibrary* lib = nullptr;
    EXPECT_EQ(table.load_library("util_test_plugin_absent", &lib), RESULT_NOT_FOUND);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0].rfind("Search path is '/a;/b' [library name is 'util_test_plugin_absent']", 0), 0u)
        << lines[0];
}

TEST(SharedLibraryTable, LibrariesStillHeldOutliveTheTable) {
    const ISharedLibrary* held = nullptr;
    {
        SharedLibraryTable table;
        table.add_search_path(TEST_PLUGIN_DIR);
        ASSERT_EQ(table.load_library(kPlugin, &held), RESULT_SUCCESS);
        const ISharedLibrary* other = nullptr;
        ASSERT_EQ(table.load_library(kPlugin, &other), RESULT_SUCCESS);
        EXPECT_EQ(table.unload_library(kPlugin), RESULT_SUCCESS);

        EXPECT_TRUE(table.acquire());
        EXPECT_TRUE(table.is_acquired());
        EXPECT_TRUE(table.release());
        EXPECT_FALSE(table.is_acquired());
    }
    // The holder's code is still mapped; it gives its reference back itself.
    EXPECT_EQ(answer_of(held), 42);
    EXPECT_EQ(count_of(held), 1u);
    EXPECT_EQ(const_cast<ISharedLibrary*>(held)->remove_ref(), 0u);

    // A holder that never gives its reference back keeps the library for the whole run
    // (the leak check at exit sees nothing lost).
    {
        SharedLibraryTable table;
        table.add_search_path(TEST_PLUGIN_DIR);
        ASSERT_EQ(table.load_library(kPlugin, &held), RESULT_SUCCESS);
    }
    EXPECT_EQ(answer_of(held), 42);
}

} // namespace
} // namespace Vudaviz
