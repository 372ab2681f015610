#include "test_support.h"

#include <crvbase/logging.h>
#include <crvbase/platform.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Vudaviz;
using test_support::read_file;
using test_support::run_self;
using test_support::TempDir;

namespace {

// ---------------------------------------------------------------- scenarios run in a child
// Logging is set up once per process from its environment, so each of these runs in a fresh
// process with an environment of the test's choosing; what they write on standard error is
// compared by the parent.

// Prints "name own granted" for each name, after the set-up.
int scenario_priorities(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        LoggingCategory& category = LoggingCategory::get_instance(argv[i]);
        std::fprintf(stderr, "%s %d %d\n", category.get_category_name(),
                     static_cast<int>(category.get_priority()),
                     static_cast<int>(category.granted_priority()));
    }
    return 0;
}

int scenario_default_category() {
    LoggingCategory& units = LoggingCategory::get_instance("Vudaviz.Core.Base.Units");
    const bool written = units.info("hello %d", 1);
    const bool debug = units.debug("not shown");
    const bool trace = units.trace("not shown");
    const bool own_output =
        units.get_logging_output() == LoggingCategory::get_root_category().get_logging_output();
    std::fprintf(stderr, "[%s] %d %d %d %d\n", units.get_category_name(), written, debug, trace,
                 own_output);
    return 0;
}

int scenario_parent_fixed_at_creation() {
    LoggingCategory& child = LoggingCategory::get_instance("A.B");
    LoggingCategory& parent = LoggingCategory::get_instance("A");
    parent.set_priority(LoggingPriority::ERROR);
    LoggingCategory& later = LoggingCategory::get_instance("A.C");
    std::fprintf(stderr, "%d %d\n", static_cast<int>(child.granted_priority()),
                 static_cast<int>(later.granted_priority()));
    return 0;
}

int scenario_root_not_set() {
    LoggingCategory::set_root_priority(LoggingPriority::NOT_SET);
    LoggingCategory& category = LoggingCategory::get_instance("Vudaviz.Core.Util.Thread");
    category.info("shown");
    category.debug("filtered");
    return 0;
}

int scenario_wrappers() {
    LoggingCategory& units = LoggingCategory::get_instance("Vudaviz.Core.Base.Units");
    LoggingCategoryPostfixed(&units).info("converted %d", 3);
    LoggingCategoryPostfixed(&units, "custom %s", "tail").warn("two");
    LoggingCategoryPrefixed(&units, "pre %d", 7).error("msg");
    LoggingCategoryPrefixed(&units, "pre").debug("filtered");
    return 0;
}

int scenario_long_messages() {
    LoggingCategory& category = LoggingCategory::get_instance("long");
    const std::string text(20000, 'x');
    category.info("%s", text.c_str());
    LoggingCategoryPrefixed(&category, "p").info("%s", text.c_str());
    return 0;
}

// Several threads write through two categories whose outputs share one file.
int scenario_threads() {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            LoggingCategory& category = LoggingCategory::get_instance(t % 2 ? "a.x" : "b.y");
            for (int i = 0; i < 200; ++i)
                category.warn("thread %d record %d %s", t, i, std::string(100, 'z').c_str());
        });
    }
    for (auto& thread : threads)
        thread.join();
    return 0;
}

// Many threads make the first use of logging at the same moment.
int scenario_first_use_race() {
    std::atomic<bool> go{false};
    std::vector<LoggingCategory*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            seen[t] = &LoggingCategory::get_instance(t % 2 ? "Race.Category" : "race.category");
            seen[t]->info("from a thread");
        });
    }
    go = true;
    for (auto& thread : threads)
        thread.join();
    const bool same =
        std::all_of(seen.begin(), seen.end(), [&](LoggingCategory* c) { return c == seen[0]; });
    std::fprintf(stderr, "same %d\n", same);
    return 0;
}

int scenario_first_stamp() {
    LoggingTimeStamp first;
    LoggingTimeStamp second;
    std::fprintf(stderr, "%d %d\n", first.get_time(), second.get_time());
    return 0;
}

int run_scenario(const std::string& name, int argc, char** argv) {
    if (name == "priorities")
        return scenario_priorities(argc, argv);
    if (name == "default")
        return scenario_default_category();
    if (name == "parent")
        return scenario_parent_fixed_at_creation();
    if (name == "root-not-set")
        return scenario_root_not_set();
    if (name == "wrappers")
        return scenario_wrappers();
    if (name == "long")
        return scenario_long_messages();
    if (name == "threads")
        return scenario_threads();
    if (name == "race")
        return scenario_first_use_race();
    if (name == "first-stamp")
        return scenario_first_stamp();
    return 2;
}

test_support::ChildResult run(const std::string& scenario,
                              const std::vector<std::string>& environment,
                              std::vector<std::string> names = {}) {
    std::vector<std::string> args{"--scenario", scenario};
    args.insert(args.end(), names.begin(), names.end());
    auto result = run_self(args, environment);
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    return result;
}

// ---------------------------------------------------------------- tests

// Replaces each "dd:dd:dd" clock reading by "hh:mm:ss".
std::string without_clock(std::string text) {
    const auto digit = [&text](size_t i) {
        return std::isdigit(static_cast<unsigned char>(text[i]));
    };
    for (size_t i = 0; i + 8 <= text.size(); ++i) {
        if (digit(i) && digit(i + 1) && text[i + 2] == ':' && digit(i + 3) && digit(i + 4) &&
            text[i + 5] == ':' && digit(i + 6) && digit(i + 7))
            text.replace(i, 8, "hh:mm:ss");
    }
    return text;
}

TEST(LoggingSetUp, WithoutEnvironmentTheRootWritesInfoToStandardError) {
    EXPECT_EQ(run("default", {}).stderr_text,
              "INFO  - hello 1\n[vudaviz.core.base.units] 1 0 0 1\n");
}

TEST(LoggingSetUp, PrioritySpecSetsCategoriesAndTheirDescendants) {
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        std::vector<std::string> names;
        const char* expected;
    } cases[] = {
        {"two entries, words in any case",
         {"VUDAVIZ_LOG_PRIORITY=Vudaviz.Core,WARN;Vudaviz.Core.Base.Units,verbose"},
         {"Vudaviz.Core", "Vudaviz.Core.Base.Units", "Vudaviz.Core.Math.Matrix", "Other"},
         "vudaviz.core 300 300\nvudaviz.core.base.units 600 600\n"
         "vudaviz.core.math.matrix 1000 300\nother 1000 400\n"},
        {"no comma gives DEBUG",
         {"VUDAVIZ_LOG_PRIORITY=A;B,INFO"},
         {"A", "B"},
         "a 500 500\nb 400 400\n"},
        {"empty word gives DEBUG, unknown word inherits",
         {"VUDAVIZ_LOG_PRIORITY=A,;B,NONE"},
         {"A", "B"},
         "a 500 500\nb 1000 400\n"},
        {"a blank belongs to the word", {"VUDAVIZ_LOG_PRIORITY=A, WARN"}, {"A"}, "a 1000 400\n"},
        {"a leading empty entry ends the walk",
         {"VUDAVIZ_LOG_PRIORITY=;A,WARN"},
         {"A"},
         "a 1000 400\n"},
        {"an inner empty entry ends the walk",
         {"VUDAVIZ_LOG_PRIORITY=A,WARN;;B,WARN"},
         {"A", "B"},
         "a 300 300\nb 1000 400\n"},
        {"fallback variable", {"VIZI_LOG_PRIORITY=A,ERROR"}, {"A"}, "a 200 200\n"},
        {"the first variable wins",
         {"VUDAVIZ_LOG_PRIORITY=A,FATAL", "VIZI_LOG_PRIORITY=A,ERROR"},
         {"A"},
         "a 100 100\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run("priorities", c.environment, c.names).stderr_text, c.expected) << c.what;
}

TEST(LoggingSetUp, ParentIsFixedWhenACategoryIsMade) {
    // A.B was made before A and keeps the root; A.C finds A.
    EXPECT_EQ(run("parent", {}).stderr_text, "400 200\n");
}

TEST(LoggingSetUp, UnsetRootIsReportedOnEveryDecision) {
    EXPECT_EQ(run("root-not-set", {}).stderr_text,
              "NOT SET - <ROOT CATEGORY NOT SET>\nINFO  - shown\n"
              "NOT SET - <ROOT CATEGORY NOT SET>\n");
}

TEST(LoggingSetUp, OutputVariableWithoutSpecHasNoEffect) {
    TempDir dir;
    const std::string file = dir.file("log.txt");
    EXPECT_EQ(run("default", {"VUDAVIZ_LOG_OUTPUT=" + file}).stderr_text,
              "INFO  - hello 1\n[vudaviz.core.base.units] 1 0 0 1\n");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(LoggingSetUp, SpecEntriesWriteToTheOutputFileWholeRecordsFromManyThreads) {
    TempDir dir;
    for (const char* variable : {"VUDAVIZ_LOG_OUTPUT=", "VIZI_LOG_OUTPUT="}) {
        const std::string file = dir.file(std::string(variable) + "log.txt");
        const auto result =
            run("threads", {"VUDAVIZ_LOG_PRIORITY=a,WARN;b,INFO", std::string(variable) + file});
        EXPECT_EQ(result.stderr_text, "") << "records go to the file only";
        std::istringstream lines(read_file(file));
        std::string line;
        std::set<std::string> seen;
        while (std::getline(lines, line)) {
            int thread = -1, record = -1, used = 0;
            const bool parsed = std::sscanf(line.c_str(), "WARN  - thread %d record %d %n", &thread,
                                            &record, &used) == 2;
            EXPECT_TRUE(parsed && thread >= 0 && thread < 4 && record >= 0 && record < 200 &&
                        line.substr(static_cast<size_t>(used)) == std::string(100, 'z'))
                << line;
            seen.insert(line);
        }
        EXPECT_EQ(seen.size(), 800u);
    }
}

TEST(LoggingSetUp, WrappersFormatPrefixAndPostfix) {
    EXPECT_EQ(run("wrappers", {}).stderr_text,
              "INFO  - converted 3 [units]\nWARN  - two [custom tail]\nERROR - pre 7: msg\n");
    const std::string stamped = run("wrappers", {"VIZI_LOG_TIMESTAMP=yes"}).stderr_text;
    EXPECT_EQ(without_clock(stamped), "INFO  - hh:mm:ss  converted 3 [units]\n"
                                      "WARN  - hh:mm:ss  two [custom tail]\n"
                                      "ERROR - pre 7: msg\n");
    EXPECT_EQ(run("wrappers", {"VIZI_LOG_TIMESTAMP=no"}).stderr_text,
              "INFO  - converted 3 [units]\nWARN  - two [custom tail]\nERROR - pre 7: msg\n");
}

TEST(LoggingSetUp, LongMessagesAreCut) {
    const std::string text = run("long", {}).stderr_text;
    EXPECT_EQ(text, "INFO  - " + std::string(16383, 'x') + "\n" +
                        "INFO  - p: " + std::string(4095, 'x') + "\n");
}

TEST(LoggingSetUp, FirstUseFromManyThreadsMakesOneHierarchy) {
    std::string expected;
    for (int i = 0; i < 8; ++i)
        expected += "INFO  - from a thread\n";
    expected += "same 1\n";
    EXPECT_EQ(run("race", {}).stderr_text, expected);
}

TEST(LoggingTimeStamp, StampsFromManyThreadsAreDistinct) {
    std::vector<std::vector<int32_t>> stamps(4);
    std::vector<std::thread> threads;
    for (auto& list : stamps) {
        threads.emplace_back([&list] {
            for (int i = 0; i < 2000; ++i)
                list.push_back(LoggingTimeStamp().get_time());
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::set<int32_t> all;
    for (const auto& list : stamps)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 8000u);
}

TEST(LoggingTimeStamp, CountsRecordsFromOne) {
    EXPECT_EQ(run("first-stamp", {}).stderr_text, "1 2\n");
    LoggingTimeStamp stamp;
    stamp.set_time(42);
    EXPECT_EQ(stamp.get_time_string(), "000042");
    stamp.set_time(1234567);
    EXPECT_EQ(stamp.get_time_string(), "234567");
}

TEST(LoggingPriority, NamesKeepTheirTrailingBlanks) {
    struct Case {
        int level;
        const char* name;
    } cases[] = {
        {0, "<LOGGING DISABLED>"},
        {100, "FATAL"},
        {200, "ERROR"},
        {300, "WARN "},
        {400, "INFO "},
        {450, "TRACE "},
        {500, "DEBUG"},
        {600, "VERBOSE"},
        {1000, "NOT SET"},
        {7, "<NO SUCH PRIORITY>"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(LoggingPriority::get_priority_name(
                         static_cast<LoggingPriority::PriorityLevel>(c.level)),
                     c.name);
    }
}

TEST(LoggingCategory, ParseLoggingSpecCutsOneEntry) {
    const unsigned none = static_cast<unsigned>(std::string::npos);
    struct Case {
        const char* spec;
        unsigned start;
        const char* category;
        const char* priority;
        unsigned next;
    } cases[] = {
        {"A,WARN;B", 0, "A", "WARN", 7}, {"A,WARN;B", 7, "B", "", none},
        {"A;B,INFO", 0, "A", "", 2},     {"A;B,INFO", 2, "B", "INFO", none},
        {"A,", 0, "A", "", none},        {";A", 0, "", "", 1},
        {"A", 1, "", "", none},          {" A , x;", 0, " A ", " x", 7},
    };
    for (const Case& c : cases) {
        std::string category = "stale", priority = "stale";
        EXPECT_EQ(LoggingCategory::parse_logging_spec(c.spec, c.start, category, priority), c.next)
            << c.spec << " at " << c.start;
        EXPECT_EQ(category, c.category) << c.spec;
        EXPECT_EQ(priority, c.priority) << c.spec;
    }
}

TEST(LoggingLayout, FormatsPriorityMessageAndSourcePlace) {
    LoggingLayoutImpl layout;
    EXPECT_EQ(layout.format(LoggingEvent("c", "abc", LoggingPriority::WARN, nullptr, 0)),
              "WARN  - abc\n");
    EXPECT_EQ(layout.format(LoggingEvent("c", "abc", LoggingPriority::DEBUG, "f", 12)),
              "DEBUG - abc [f:12]\n");
}

TEST(FileLoggingOutput, AFileThatCannotBeOpenedIsReportedNotClaimedWritten) {
    TempDir dir;
    const std::string name = dir.file("missing-folder/log.txt");
    FileLoggingOutput output(name);
    test_support::StderrCapture capture;
    EXPECT_FALSE(output.write_method("lost\n"));
    EXPECT_FALSE(output.write_method("lost again\n"));
    EXPECT_FALSE(output.re_open());
    const std::string reported = capture.text();
    EXPECT_NE(reported.find(name), std::string::npos) << reported;
    EXPECT_EQ(reported.find(name), reported.rfind(name)) << "reported once";
}

TEST(FileLoggingOutput, OutputsOnOneFileShareOneStreamAndAppend) {
    TempDir dir;
    const std::string name = dir.file("log.txt");
    test_support::write_file(name, "kept\n");
    {
        FileLoggingOutput first(name);
        FileLoggingOutput second(name);
        first.write(LoggingEvent("a", "one", LoggingPriority::INFO, nullptr, 0));
        second.write(LoggingEvent("b", "two", LoggingPriority::ERROR, "f.cpp", 3));
        // Every record is on disk as soon as write returns.
        EXPECT_EQ(read_file(name), "kept\nINFO  - one\nERROR - two [f.cpp:3]\n");
        EXPECT_TRUE(first.close());
        first.write(LoggingEvent("a", "three", LoggingPriority::INFO, nullptr, 0));
    }
    EXPECT_EQ(read_file(name), "kept\nINFO  - one\nERROR - two [f.cpp:3]\nINFO  - three\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--scenario") == 0)
        return run_scenario(argv[2], argc - 3, argv + 3);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
