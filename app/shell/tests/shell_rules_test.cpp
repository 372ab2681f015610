#include "camera_removal.h"
#include "single_instance.h"

#include <platform/ui/metrics.h>

#include "shell_windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(CameraRemoval, OnlyTheRemovalOfAFamilyCameraCounts) {
    struct Case {
        WPARAM event;
        bool capture;
        const char* name;
        bool removal;
    };
    const Case cases[] = {
        {ui::DBT_DEVICEREMOVECOMPLETE, true, "\\\\?\\usb#vid_0518&pid_3318#5&1#{65e8773d}\\global",
         true},
        {ui::DBT_DEVICEREMOVECOMPLETE, true, "\\\\?\\USB#VID_0518&PID_0518#5&1#{65E8773D}\\GLOBAL",
         true},
        {ui::DBT_DEVICEREMOVECOMPLETE, true, "\\\\?\\usb#vid_046d&pid_0825#5&1#{65e8773d}\\global",
         false},
        {ui::DBT_DEVICEARRIVAL, true, "\\\\?\\usb#vid_0518&pid_3318#5&1#{65e8773d}\\global", false},
        {ui::DBT_DEVICEREMOVECOMPLETE, false, "\\\\?\\usb#vid_0518&pid_3318#5&1#{65e8773d}\\global",
         false},
    };
    for (const Case& c : cases) {
        ui::DeviceInterfaceBroadcast record;
        record.dbcc_classguid = c.capture ? ui::KSCATEGORY_CAPTURE : GUID{1, 2, 3, {4}};
        record.dbcc_name = c.name;
        EXPECT_EQ(c.removal, IsCameraRemoval(c.event, &record)) << c.name;
    }
    EXPECT_FALSE(IsCameraRemoval(ui::DBT_DEVICEREMOVECOMPLETE, nullptr));
}

TEST(SingleInstance, ASecondProcessFindsTheLockTaken) {
    const std::string path =
        std::filesystem::temp_directory_path() / ("qk318_lock_test_" + std::to_string(getpid()));
    bool running = true;
    ASSERT_TRUE(TakeSingleInstanceLock(path, &running));
    EXPECT_FALSE(running);
    const pid_t child = fork();
    if (child == 0) {
        bool other = false;
        const bool taken = TakeSingleInstanceLock(path, &other);
        _exit(!taken && other ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::filesystem::remove(path);
}

TEST(SingleInstance, TheLockLivesInTheRuntimeFolder) {
    setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ("/run/user/4242/QK318.exe", SingleInstanceLockPath());
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ("QK318.exe", std::filesystem::path(SingleInstanceLockPath()).filename());
}

TEST(SingleInstance, AFolderInTheSharedTemporaryFolderThatIsNotTheUsersAloneHoldsNoLock) {
    namespace fs = std::filesystem;
    const fs::path tmp = fs::temp_directory_path() / ("qk318_shared_" + std::to_string(getpid()));
    const fs::path home = tmp / "home";
    fs::create_directories(home);
    const std::string mine = "qk318-" + std::to_string(getuid());
    const char* oldHome = std::getenv("HOME");
    const std::string keptHome = oldHome ? oldHome : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    // Made by the program: the user's alone.
    EXPECT_EQ(tmp / mine / "QK318.exe", fs::path(SingleInstanceLockPath()));
    EXPECT_EQ(fs::perms::owner_all, fs::status(tmp / mine).permissions() & fs::perms::all);
    // Made open to others, or a link somebody laid there: the lock goes to the home folder.
    fs::permissions(tmp / mine, fs::perms::all);
    EXPECT_EQ(home / ".QK318.lock", fs::path(SingleInstanceLockPath()));
    fs::remove(tmp / mine);
    fs::create_directory(tmp / "elsewhere");
    fs::create_directory_symlink(tmp / "elsewhere", tmp / mine);
    EXPECT_EQ(home / ".QK318.lock", fs::path(SingleInstanceLockPath()));
    // A lock file that is a link is not followed.
    std::ofstream(tmp / "target") << "kept";
    fs::create_symlink(tmp / "target", tmp / "link");
    bool running = true;
    EXPECT_FALSE(TakeSingleInstanceLock((tmp / "link").string(), &running));
    EXPECT_FALSE(running);
    unsetenv("TMPDIR");
    setenv("HOME", keptHome.c_str(), 1);
    fs::remove_all(tmp);
}

TEST(MainFrame, TheSmallestSizeFollowsTheSizingFrame) {
    ui::OverrideSystemMetric(ui::SM_CXFRAME, 8);
    EXPECT_EQ(wxSize(1024, 768), CMainFrame::MinimumTrackingSize());
    ui::OverrideSystemMetric(ui::SM_CXFRAME, 4);
    EXPECT_EQ(wxSize(1020, 764), CMainFrame::MinimumTrackingSize());
    ui::ClearSystemMetricOverrides();
}

} // namespace
