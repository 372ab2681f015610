#include "camera_removal.h"
#include "single_instance.h"

#include <platform/ui/metrics.h>

#include "shell_windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

TEST(MainFrame, TheSmallestSizeFollowsTheSizingFrame) {
    ui::OverrideSystemMetric(ui::SM_CXFRAME, 8);
    EXPECT_EQ(wxSize(1024, 768), CMainFrame::MinimumTrackingSize());
    ui::OverrideSystemMetric(ui::SM_CXFRAME, 4);
    EXPECT_EQ(wxSize(1020, 764), CMainFrame::MinimumTrackingSize());
    ui::ClearSystemMetricOverrides();
}

} // namespace
