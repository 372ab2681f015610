// The standard error as window tests catch it: all of it passed on at once, so that a test
// ending abruptly still shows what was written last, and the toolkit's warnings kept apart.

#include "dialog_check.h"
#include "wx_test_support.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string Contents(std::FILE* file) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = pread(fileno(file), buffer, sizeof buffer, off_t(text.size()))) > 0;)
        text.append(buffer, size_t(n));
    return text;
}

TEST(StderrCatcher, PassesAllOnAtOnceAndKeepsTheToolkitsWarnings) {
    // The standard error the catcher finds: a file of the test's.
    std::FILE* seen = std::tmpfile();
    ASSERT_NE(seen, nullptr);
    std::fflush(stderr);
    const int before = dup(2);
    dup2(fileno(seen), 2);
    {
        test_support::StderrCatcher catcher;
        std::fputs("a plain line\n", stderr);
        g_log("Gtk", G_LOG_LEVEL_WARNING, "a toolkit warning");
        std::fflush(stderr);
        // Before anything is taken: a process that ends now has said it all.
        EXPECT_TRUE(test_support::PumpUntil(
            [&] { return Contents(seen).find("a toolkit warning") != std::string::npos; }, 10));
        const std::vector<std::string> found = catcher.TakeToolkitMessages();
        ASSERT_EQ(1u, found.size());
        EXPECT_NE(std::string::npos, found[0].find("Gtk-WARNING **"));
        EXPECT_NE(std::string::npos, found[0].find("a toolkit warning"));
        EXPECT_EQ(std::vector<std::string>{}, catcher.TakeToolkitMessages());
        std::fputs("the last words", stderr);
    }
    std::fflush(stderr);
    dup2(before, 2);
    close(before);
    const std::string all = Contents(seen);
    std::fclose(seen);
    EXPECT_NE(std::string::npos, all.find("a plain line\n"));
    EXPECT_NE(std::string::npos, all.find("the last words"));
    // The catcher's own marks are never passed on.
    EXPECT_EQ(std::string::npos, all.find("qk318-stderr"));
}

} // namespace
