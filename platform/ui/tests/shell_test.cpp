#include <platform/ui/shell.h>

#include <gtest/gtest.h>

#include "../../../core/base/tests/temp_dir.h"
#include "../../../core/base/tests/wait_until.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

class ShellOpen : public ::testing::Test {
protected:
    void SetUp() override {
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ASSERT_FALSE(dir.path().empty());
    }
    void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }

    // A stand-in opener that writes its argument count and arguments, one per line.
    void install_fake_opener() {
        std::filesystem::create_directory(dir.file("bin"));
        const std::string opener = dir.file("bin/xdg-open");
        std::ofstream(opener)
            << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \""
            << dir.file("out.tmp") << "\"\nmv \"" << dir.file("out.tmp") << "\" \""
            << dir.file("out") << "\"\n";
        chmod(opener.c_str(), 0755);
        setenv("PATH", (dir.file("bin") + ":" + saved_path).c_str(), 1);
    }

    std::string wait_for_output() {
        test_support::wait_until([&] { return std::filesystem::exists(dir.file("out")); });
        std::ifstream in(dir.file("out"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test_support::TempDir dir{"qk318-shell"};
    std::string saved_path;
};

TEST_F(ShellOpen, TheTargetIsOneArgumentWhateverItHolds) {
    install_fake_opener();
    std::filesystem::create_directory(dir.file("My Project"));
    const std::string target = dir.file("My Project/it's \"ours\"; rm -rf x $(echo no) `id`.pdf");
    std::ofstream(target) << "%PDF-1.4\n";
    ASSERT_TRUE(ui::ShellOpen(target));
    EXPECT_EQ("1\n" + target + "\n", wait_for_output());
    std::filesystem::remove(dir.file("out"));
    const std::string address = "https://example.org/a page?q=1&r=$(id)";
    ASSERT_TRUE(ui::ShellOpen(address));
    EXPECT_EQ("1\n" + address + "\n", wait_for_output());
}

TEST_F(ShellOpen, AStoredPathGoesToTheOpenerNative) {
    install_fake_opener();
    const std::string target = dir.file("Lesson/notes.pdf");
    std::filesystem::create_directory(dir.file("Lesson"));
    std::ofstream(target) << "%PDF-1.4\n";
    std::string stored = target;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    ASSERT_TRUE(ui::ShellOpen(stored));
    EXPECT_EQ("1\n" + target + "\n", wait_for_output());
}

// What is run itself and what goes to the opener, by the file's permission and first bytes.
TEST_F(ShellOpen, OnlyProgramFilesAreRunThemselves) {
    install_fake_opener();
    struct Case {
        const char* name;
        const char* content;
        mode_t mode;
        bool runs;
    };
    const std::string marker = dir.file("ran");
    const std::string script = "#!/bin/sh\necho \"$#\" > \"" + marker + ".tmp\"\nmv \"" + marker +
                               ".tmp\" \"" + marker + "\"\n";
    const Case cases[] = {
        {"Setup.exe", script.c_str(), 0755, true},
        {"Set up (1).exe", script.c_str(), 0700, true},
        {"script-not-executable", script.c_str(), 0644, false},
        {"manual.pdf", "%PDF-1.4\n", 0755, false}, // a medium that marks every file executable
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(marker);
        std::filesystem::remove(dir.file("out"));
        const std::string path = dir.file(c.name);
        std::ofstream(path) << c.content;
        chmod(path.c_str(), c.mode);
        ASSERT_TRUE(ui::ShellOpen(path));
        if (c.runs) {
            EXPECT_TRUE(test_support::wait_until([&] { return std::filesystem::exists(marker); }));
            std::ifstream in(marker);
            std::string arguments;
            std::getline(in, arguments);
            EXPECT_EQ("0", arguments);
            EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
        } else {
            EXPECT_EQ("1\n" + path + "\n", wait_for_output());
            EXPECT_FALSE(std::filesystem::exists(marker));
        }
    }
}

TEST_F(ShellOpen, NoOpenerOrNoTargetIsAFailure) {
    EXPECT_FALSE(ui::ShellOpen(""));
    install_fake_opener();
    EXPECT_FALSE(ui::ShellOpen(dir.file("Setup.exe")));
    EXPECT_FALSE(ui::ShellOpen(dir.file("Doc/manual.pdf")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out"))); // the opener was never started
    std::filesystem::create_directory(dir.file("empty"));
    setenv("PATH", dir.file("empty").c_str(), 1);
    EXPECT_FALSE(ui::ShellOpen("http://example.org/"));
}

} // namespace
