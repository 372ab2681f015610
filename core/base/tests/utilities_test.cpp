#include "test_support.h"

#include <crvbase/environment_setup.h>
#include <crvbase/fdostream.h>
#include <crvbase/string_utils.h>
#include <crvbase/test_utils.h>
#include <crvbase/vizi_snprintf.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

using namespace Vudaviz;
using test_support::StderrCapture;

namespace {

// The tree the library takes this program to run in: the program's own folder.
std::string program_dir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// ---------------------------------------------------------------- bounded formatting

TEST(ViziSnprintf, AlwaysTerminatesAndReportsACutText) {
    struct Case {
        unsigned size;
        const char* text;
        const char* kept;
        bool cut;
    } cases[] = {
        {4, "abcdef", "abc", true},     {6, "abcdef", "abcde", true},
        {7, "abcdef", "abcdef", false}, {16, "abcdef", "abcdef", false},
        {1, "abcdef", "", true},        {1, "", "", false},
    };
    for (const Case& c : cases) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        const int result = vizi_snprintf(buffer, c.size, "%s", c.text);
        EXPECT_STREQ(buffer, c.kept) << c.size << " " << c.text;
        if (c.cut)
            EXPECT_LT(result, 0) << c.size << " " << c.text;
        else
            EXPECT_EQ(result, static_cast<int>(std::strlen(c.text)));
        EXPECT_EQ(buffer[c.size], '#') << "nothing written past the buffer";
    }
}

// ---------------------------------------------------------------- string utilities

TEST(StringUtils, TrimDropsEndsAndCollapsesInnerRuns) {
    struct Case {
        const char* input;
        char c;
        const char* expected;
    } cases[] = {
        {"  a   b  ", ' ', "a b"}, {"xxxx", 'x', ""},      {"", ' ', ""},
        {"a", ' ', "a"},           {",a,,b,", ',', "a,b"},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        StringUtils::trim(c.input, c.c, &out);
        EXPECT_EQ(out, c.expected) << '[' << c.input << ']';
    }
    std::string out;
    StringUtils::trim(" \tword\t \t other \n", StringUtils::SPACE, &out);
    EXPECT_EQ(out, "word\tother") << "an inner run keeps its first character";
    StringUtils::trim("12ab34", StringUtils::DIGIT, &out);
    EXPECT_EQ(out, "ab");
    StringUtils::trim("abc", static_cast<StringUtils::CharacterClass>(11), &out);
    EXPECT_EQ(out, "abc") << "an unknown class matches nothing";
}

TEST(StringUtils, SplitAppendsEveryPieceIncludingEmptyOnes) {
    std::deque<std::string> out{"kept"};
    StringUtils::split("a,,b,", ',', &out);
    EXPECT_EQ(out, (std::deque<std::string>{"kept", "a", "", "b", ""}));
    out.clear();
    StringUtils::split("", ',', &out);
    EXPECT_EQ(out, (std::deque<std::string>{""}));
    out.clear();
    StringUtils::split("x1y22z", StringUtils::DIGIT, &out);
    EXPECT_EQ(out, (std::deque<std::string>{"x", "y", "", "z"}));

    struct Case {
        StringUtils::CharacterClass k;
        char in;
        char out;
    } classes[] = {
        {StringUtils::ALNUM, '7', '-'},  {StringUtils::ALPHA, 'q', '7'},
        {StringUtils::CNTRL, '\t', 'a'}, {StringUtils::GRAPH, '!', ' '},
        {StringUtils::LOWER, 'a', 'A'},  {StringUtils::PRINT, ' ', '\n'},
        {StringUtils::PUNCT, ';', 'a'},  {StringUtils::UPPER, 'A', 'a'},
        {StringUtils::XDIGIT, 'f', 'g'},
    };
    for (const Case& c : classes) {
        EXPECT_TRUE(StringUtils::in_class(c.in, c.k)) << c.k;
        EXPECT_FALSE(StringUtils::in_class(c.out, c.k)) << c.k;
    }
}

// ---------------------------------------------------------------- descriptor stream

TEST(FdOStream, WritesToItsDescriptorOrDiscards) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fdostream discard;
    discard << "lost" << 1;
    EXPECT_EQ(discard.get_fd(), -1);

    fdostream stream(fds[1]);
    stream << "value " << 42;
    stream.put('!');
    ASSERT_TRUE(stream.good());
    close(fds[1]);
    char buffer[32] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "value 42!");
}

// ---------------------------------------------------------------- self-check harness

std::vector<char*> arguments(std::vector<std::string>& storage) {
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

TEST(TestUtils, ReportsFailuresAndTheResult) {
    for (bool verbose : {false, true}) {
        StderrCapture capture;
        TestUtils checks;
        if (verbose)
            checks.enable_verbose();
        checks.describe("first");
        EXPECT_TRUE(checks.check(true));
        checks.describe("adding %d", 2);
        EXPECT_FALSE(checks.check(false));
        checks.describe("third");
        EXPECT_FALSE(checks.check(true)) << "a failed check stays failed";
        EXPECT_EQ(checks.result(), 1);
        EXPECT_FALSE(checks.is_ok());
        const std::string fail_line = std::string("adding 2...") + std::string(54, ' ') + "FAIL\n";
        std::string expected = verbose ? "first..." + std::string(57, ' ') + "  ok\n" : "";
        expected += fail_line;
        if (verbose)
            expected += "third..." + std::string(57, ' ') + "  ok\n";
        expected += "*** Finished running 3 tests --- Result:  FAILURE  ***\n";
        EXPECT_EQ(capture.text(), expected) << "verbose " << verbose;
    }
}

TEST(TestUtils, ComparisonsAndErrorCodes) {
    StderrCapture capture;
    TestUtils checks;
    EXPECT_TRUE(checks.check_close(1.0, 1.05, 0.1));
    EXPECT_TRUE(checks.check_equal(2.5, 2.5));
    EXPECT_FALSE(checks.check_close(1.0, 1.1 + 1e-12, 0.1));
    checks.enable_verbose();
    EXPECT_FALSE(checks.verbose_err_code(0x1A2B));
    EXPECT_TRUE(checks.verbose_err_code(0));
    checks.ignore();
    EXPECT_EQ(checks.get_check_count(), 4u);
    checks.msg("note %d\n", 5);
    checks.disable_verbose();
    checks.msg("hidden\n");
    const std::string text = capture.text();
    EXPECT_NE(text.find("\t1 != 1.1, differ by 0.1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("(err_code = 1A2Bh)\n(no error)\nignored (4)\nnote 5\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("hidden"), std::string::npos);
}

TEST(TestUtils, DescriptionIsBounded) {
    StderrCapture capture;
    TestUtils checks;
    checks.describe("%s", std::string(3000, 'd').c_str());
    checks.check(false);
    EXPECT_EQ(capture.text(), std::string(2044, 'd') + "...FAIL\n");
}

TEST(TestUtils, InitPrintsTheProgramAndReadsOptions) {
    unsetenv("VUDAVIZ_CONFIG_PATH");
    StderrCapture capture;
    std::vector<std::string> storage{"/somewhere/.libs/lt-check_units", "-v", "--other", "-q"};
    auto argv = arguments(storage);
    {
        TestUtils checks(static_cast<int>(storage.size()), argv.data());
        EXPECT_FALSE(checks.verbose_enabled()) << "-q came last";
    }
    EXPECT_EQ(capture.text(),
              "\n*** check_units  ***\nRunning tests...\n\n-- VERBOSE ENABLED --\n");
}

TEST(TestUtils, InteractiveFromHardwareVariableOrSrcdir) {
    struct Case {
        const char* hardware;
        const char* srcdir;
        bool interactive;
    } cases[] = {
        {"yes", "x", true},      {"true", nullptr, true},  {"no", nullptr, false},
        {"YES", nullptr, false}, {nullptr, nullptr, true}, {nullptr, "x", false},
    };
    for (const Case& c : cases) {
        c.hardware ? setenv("VUDAVIZ_TEST_HARDWARE", c.hardware, 1)
                   : unsetenv("VUDAVIZ_TEST_HARDWARE");
        c.srcdir ? setenv("srcdir", c.srcdir, 1) : unsetenv("srcdir");
        EXPECT_EQ(TestUtils::is_interactive(), c.interactive)
            << (c.hardware ? c.hardware : "-") << " " << (c.srcdir ? c.srcdir : "-");
    }
    unsetenv("VUDAVIZ_TEST_HARDWARE");
    unsetenv("srcdir");
}

TEST(TestUtilsDeathTest, EndsTheProcessWhereItSays) {
    std::vector<std::string> storage{"check_camera"};
    auto argv = arguments(storage);
    EXPECT_EXIT(
        {
            setenv("VUDAVIZ_TEST_HARDWARE", "no", 1);
            TestUtils checks(1, argv.data(), true);
        },
        ::testing::ExitedWithCode(0), "Hardware testing disabled. Skipping test.");
    EXPECT_EXIT(
        {
            TestUtils checks(false, true);
            checks.check(false);
        },
        ::testing::ExitedWithCode(1), "\\*\\* AUTOEXIT: Error observed in Test \\*\\*\a");
    EXPECT_DEATH(TestUtils().fatal_error(nullptr), "Unknown internal error. Aborting.");
    EXPECT_DEATH(TestUtils().fatal_check(false, "broken"), "broken. Aborting.");
    EXPECT_EXIT(TestUtils().exit(), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- environment set-up

class EnvironmentSetupTest : public ::testing::Test {
protected:
    void TearDown() override {
        unsetenv("VUDAVIZ_CONFIG_PATH");
        unsetenv("VUDAVIZ_LIBRARY_PATH");
        unsetenv("srcdir");
    }
    static std::string value(const char* name) {
        const char* v = std::getenv(name);
        return v ? v : "<unset>";
    }
};

TEST_F(EnvironmentSetupTest, AddsTheSourceConfigurationAndGivesBackWhatTheUserHad) {
    EXPECT_EQ(EnvironmentSetup::source_config_directory(), program_dir() + "/config");
    std::vector<std::string> storage{program_dir() + "/check"};
    auto argv = arguments(storage);
    setenv("VUDAVIZ_CONFIG_PATH", "/mine", 1);
    setenv("VUDAVIZ_LIBRARY_PATH", "/libs", 1);
    {
        EnvironmentSetup setup(1, argv.data());
        EXPECT_EQ(value("VUDAVIZ_CONFIG_PATH"),
                  std::string("/mine;") + EnvironmentSetup::source_config_directory());
        EXPECT_STREQ(EnvironmentSetup::_argv0, storage[0].c_str());
    }
    EXPECT_EQ(value("VUDAVIZ_CONFIG_PATH"), "/mine");
    EXPECT_EQ(value("VUDAVIZ_LIBRARY_PATH"), "/libs");

    unsetenv("VUDAVIZ_CONFIG_PATH");
    {
        EnvironmentSetup setup(1, argv.data());
        EXPECT_EQ(value("VUDAVIZ_CONFIG_PATH"),
                  std::string(";") + EnvironmentSetup::source_config_directory());
    }
    EXPECT_EQ(value("VUDAVIZ_CONFIG_PATH"), "<unset>");
}

TEST_F(EnvironmentSetupTest, ProgramPathIsSharedUntilTheLastSetUpGoes) {
    std::vector<std::string> first{"/elsewhere/first"}, second{"/elsewhere/second"};
    auto argv1 = arguments(first);
    auto argv2 = arguments(second);
    auto a = std::make_unique<EnvironmentSetup>(1, argv1.data());
    auto b = std::make_unique<EnvironmentSetup>(1, argv2.data());
    EXPECT_EQ(EnvironmentSetup::_argv0_ref_count, 2);
    EXPECT_STREQ(EnvironmentSetup::_argv0, "/elsewhere/first");
    a.reset();
    EXPECT_STREQ(EnvironmentSetup::_argv0, "/elsewhere/first");
    b.reset();
    EXPECT_EQ(EnvironmentSetup::_argv0, nullptr);
    EXPECT_EQ(EnvironmentSetup::_argv0_ref_count, 0);
}

TEST_F(EnvironmentSetupTest, SourceTreeIsSeenInTheProgramPathOrTheWorkingDirectory) {
    const auto saved = std::filesystem::current_path();
    std::vector<std::string> inside{program_dir() + "/x"}, outside{"/elsewhere/x"};
    auto argv_in = arguments(inside);
    auto argv_out = arguments(outside);
    test_support::TempDir elsewhere;
    std::filesystem::current_path(elsewhere.path());
    EXPECT_TRUE(EnvironmentSetup::in_source_tree(1, argv_in.data()));
    EXPECT_FALSE(EnvironmentSetup::in_source_tree(1, argv_out.data()));
    std::filesystem::current_path(program_dir());
    EXPECT_TRUE(EnvironmentSetup::in_source_tree(1, argv_out.data()));
    std::filesystem::current_path(saved);
}

TEST_F(EnvironmentSetupTest, SrcdirPathsJoinRelativeNamesOnly) {
    struct Case {
        const char* srcdir;
        const char* name;
        const char* expected;
    } cases[] = {
        {nullptr, "data.xml", "data.xml"},
        {"/src", "data.xml", "/src/data.xml"},
        {"/src", "/abs/data.xml", "/abs/data.xml"},
    };
    for (const Case& c : cases) {
        c.srcdir ? setenv("srcdir", c.srcdir, 1) : unsetenv("srcdir");
        char* path = EnvironmentSetup::make_srcdir_path(c.name);
        ASSERT_NE(path, nullptr);
        EXPECT_STREQ(path, c.expected);
        std::free(path);
    }
    EXPECT_EQ(EnvironmentSetup::make_srcdir_path(nullptr), nullptr);
}

} // namespace
