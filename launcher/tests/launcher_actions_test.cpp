#include "launcher_actions.h"
#include "launcher_ids.h"

#include <platform/registry.h>
#include <platform/ui/file_operation.h>
#include <platform/ui/message_box.h>

#include <gtest/gtest.h>

#include "../../core/base/tests/temp_dir.h"
#include "../../platform/ui/tests/file_tree.h"

#include <cstdlib>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using test_support::FileTree;
using test_support::ReadTree;
using test_support::WriteTree;

namespace {

TEST(LauncherPaths, EverythingStartsFromTheLauncherFolder) {
    EXPECT_EQ("/media/cd/Setup.exe", launcher::SetupPath("/media/cd"));
    EXPECT_EQ("/media/cd/Doc/Pellafin_Manual.pdf", launcher::ManualPath("/media/cd"));
    EXPECT_EQ("/media/cd/Sample", launcher::SampleSource("/media/cd"));
    // The test program's own folder, whatever the working directory.
    const fs::path self = fs::canonical("/proc/self/exe");
    EXPECT_EQ(self.parent_path().string(), launcher::LauncherFolder());
}

TEST(LauncherPaths, TheSampleTargetHasExactlyOneSeparatorAfterTheInstallFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"\\opt\\qk318\\", "/opt/qk318/Project/Sample"},
        {"\\opt\\qk318", "/opt/qk318/Project/Sample"},
        {"/opt/qk318/", "/opt/qk318/Project/Sample"},
        {"/opt/qk318", "/opt/qk318/Project/Sample"},
        {"/opt/qk318//", "/opt/qk318/Project/Sample"},
        {"/", "/Project/Sample"},
    };
    for (auto [install, target] : cases)
        EXPECT_EQ(target, launcher::SampleTarget(install)) << install;
}

class LauncherSamples : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        setenv("QK318_REGISTRY_DIR", dir.file("registry").c_str(), 1);
        WriteTree(medium + "/Sample", kSample);
    }
    void TearDown() override { unsetenv("QK318_REGISTRY_DIR"); }

    void set_install_path(const std::string& value) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ORVANTEK\\QK318", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "InstallPath", 0, REG_SZ,
                                                reinterpret_cast<const BYTE*>(value.c_str()),
                                                DWORD(value.size() + 1)));
        RegCloseKey(key);
    }

    const FileTree kSample = {{"Sample.nvp", "<project/>"},
                              {"Image", "<folder>"},
                              {"Image/IMAGE0001.jpg", "page 1"},
                              {"DB", "<folder>"},
                              {"DB/Sample.ndb", "database"}};
    test_support::TempDir dir{"qk318-samples"};
    std::string medium = dir.file("medium");
    ui::MessageBoxRecorder boxes;
};

TEST_F(LauncherSamples, WithoutAnInstalledProgramNothingIsCopied) {
    EXPECT_EQ(launcher::IDS_INSTALL_FIRST, launcher::InstallSamples(medium));
    ASSERT_EQ(std::vector<UINT>{140}, boxes.Ids());
    EXPECT_EQ("The program QK318 needs to be installed first for the Samples to exist.\nPlease "
              "install QK318.",
              boxes.Boxes()[0].text);
    // The key is there now, empty; nothing else was written.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ORVANTEK\\QK318", 0, KEY_READ, &key));
    char name[64];
    DWORD name_size = sizeof name;
    EXPECT_NE(ERROR_SUCCESS,
              RegEnumValueA(key, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
    std::set<std::string> top;
    for (auto& entry : fs::directory_iterator(dir.path()))
        top.insert(entry.path().filename().string());
    EXPECT_EQ((std::set<std::string>{"medium", "registry"}), top);
}

// The stored folder may end with a separator or not, and be longer than old buffers held.
TEST_F(LauncherSamples, TheSampleProjectLandsInProjectSample) {
    std::string long_folder = dir.file("install");
    while (long_folder.size() <= 300)
        long_folder += "/a rather long installation folder";
    const std::string folders[] = {dir.file("install") + "/", dir.file("install"), long_folder};
    for (const std::string& install : folders) {
        SCOPED_TRACE(install);
        for (bool stored_form : {false, true}) {
            fs::remove_all(dir.file("install"));
            fs::create_directories(install);
            std::string value = install;
            if (stored_form)
                std::replace(value.begin(), value.end(), '/', '\\');
            set_install_path(value);
            boxes.Clear();
            EXPECT_EQ(launcher::IDS_SAMPLES_CREATED, launcher::InstallSamples(medium));
            EXPECT_EQ(std::vector<UINT>{142}, boxes.Ids());
            EXPECT_EQ(kSample, ReadTree(fs::path(install) / "Project/Sample"));
        }
    }
}

TEST_F(LauncherSamples, ACancelLeavesTheTargetAsItWas) {
    set_install_path(dir.file("install") + "/");
    const FileTree users = {{"Project", "<folder>"},
                            {"Project/Sample", "<folder>"},
                            {"Project/Sample/Sample.nvp", "the user's own changes"},
                            {"Project/Sample/notes.txt", "mine"},
                            {"Project/Other", "<folder>"},
                            {"Project/Other/Other.nvp", "another project"}};
    for (size_t after : {0u, 1u, 2u}) {
        SCOPED_TRACE(after);
        fs::remove_all(dir.file("install"));
        WriteTree(dir.file("install"), users);
        boxes.Clear();
        ui::FileOperationCanceller cancel(after);
        EXPECT_EQ(launcher::IDS_SAMPLES_CANCELED, launcher::InstallSamples(medium));
        ASSERT_EQ(std::vector<UINT>{141}, boxes.Ids());
        EXPECT_EQ("The creation of sample files was canceled.", boxes.Boxes()[0].text);
        EXPECT_EQ(users, ReadTree(dir.file("install")));
    }
}

// A copy that fails is not reported as done: the reason, then the sample files' cancel message.
TEST_F(LauncherSamples, AFailedCopyIsNotReportedAsDone) {
    set_install_path(dir.file("install"));
    EXPECT_EQ(launcher::IDS_SAMPLES_CANCELED, launcher::InstallSamples(dir.file("no medium")));
    ASSERT_EQ(2u, boxes.Boxes().size());
    EXPECT_EQ(0u, boxes.Boxes()[0].id);
    EXPECT_NE(std::string::npos, boxes.Boxes()[0].text.find("no medium/Sample"));
    EXPECT_EQ(std::vector<UINT>{141}, boxes.Ids());
    EXPECT_FALSE(fs::exists(dir.file("install/Project")));
}

} // namespace
