#include "camera_removal.h"
#include "recent_menu.h"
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

TEST(RecentProjects, AreNamedByTheirNameAndAShortPath) {
    const std::string home = "/home/anna";
    const std::string longName(40, 'L');
    struct Case {
        int index;
        std::string path, label;
    };
    const Case cases[] = {
        {0, "/home/anna/Übung 1/Übung 1.nvp", "&1 Übung 1  (~/Übung 1)"},
        {1, "/home/anna/Documents/QK318/Projects/Math/Math.nvp", "&2 Math  (~/…/Projects/Math)"},
        {2, "/media/usb/Lessons/2024/Spring/Art/Art.NVP", "&3 Art  (/media/…/Spring/Art)"},
        {3, "/srv/Art/Art.nvp", "&4 Art  (/srv/Art)"},
        // The home folder's name at the start of another folder's is not home.
        {4, "/home/annabel/A/A.nvp", "&5 A  (/home/annabel/A)"},
        // An "&" is shown, not underlined; the tenth entry is underlined at its 0.
        {9, "/home/anna/R&D/R&D.nvp", "1&0 R&&D  (~/R&&D)"},
        // A long name keeps its start and its end, a long folder less of them.
        {0, "/home/anna/" + longName + "/" + longName + ".nvp",
         "&1 " + std::string(15, 'L') + "…" + std::string(16, 'L') + "  (~/" + std::string(7, 'L') +
             "…" + std::string(8, 'L') + ")"},
        // Counted in characters: a name in another script is cut between characters.
        {0, "/p/" + std::string(20, 'x') + "ÄÖÜäöüßÄÖÜäöüßÄÖÜ.nvp",
         "&1 " + std::string(15, 'x') + "…ÖÜäöüßÄÖÜäöüßÄÖÜ  (/p)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.label, RecentProjectLabel(c.index, c.path, home)) << c.path;
    EXPECT_EQ("&1 A  (~)", RecentProjectLabel(0, "/home/anna/A.nvp", home + "/"));
}

} // namespace
