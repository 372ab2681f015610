// The database update dialog as a window: shown modally, its progress bar moved by its own
// timers (on a manual clock), ended with OK after the last page or with Cancel when closed.
#include "project/match_prog_dlg.h"
#include "project/match_prog_window.h"

#include <platform/ui/message_box.h>
#include <platform/ui/timers.h>

#include "obey_permissions.h"
#include "training_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/gauge.h>
#include <wx/toplevel.h>

#include <filesystem>

using ::testing::ElementsAre;

namespace {

wxGauge* progress_bar() {
    for (wxWindow* top : wxTopLevelWindows)
        if (auto* gauge = dynamic_cast<wxGauge*>(top->FindWindow(CMatchProgDlg::IDC_PROGRESS)))
            return gauge;
    return nullptr;
}

TEST(MatchProgWindow, EndsWithOkAfterTheLastPage) {
    training_test::ProjectFolder project;
    project.AddPage("blox");
    project.AddPage("logo");
    ui::MessageBoxRecorder boxes;
    ui::ManualClock clock;
    std::vector<int> seen;
    wxTheApp->CallAfter([&] {
        for (int step = 0; step < 3; ++step) {
            clock.Advance(100);
            if (wxGauge* gauge = progress_bar())
                seen.push_back(gauge->GetValue());
        }
    });
    EXPECT_EQ(IDOK, RunMatchProgDialog(nullptr, project.Xml(), project.DBFolder(), project.Name(),
                                       nullptr));
    // The bar stays where the last page put it while the dialog closes.
    EXPECT_THAT(seen, ElementsAre(0, 50, 50));
    EXPECT_THAT(training_test::labels_in(project.DatabasePath()),
                ElementsAre("blox.jpg", "logo.jpg"));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(MatchProgWindow, ClosedHalfwayItCancelsAndKeepsWhatItTrained) {
    training_test::ProjectFolder project;
    project.AddPage("blox");
    project.AddPage("logo");
    ui::MessageBoxRecorder boxes;
    ui::ManualClock clock;
    wxTheApp->CallAfter([&] {
        clock.Advance(100);
        if (wxGauge* gauge = progress_bar())
            gauge->GetParent()->Close();
    });
    EXPECT_EQ(IDCANCEL, RunMatchProgDialog(nullptr, project.Xml(), project.DBFolder(),
                                           project.Name(), nullptr));
    EXPECT_THAT(training_test::labels_in(project.DatabasePath()), ElementsAre("blox.jpg"));
}

// An update that cannot start (the database's folder takes no new file) says so and ends as
// cancelled by itself: the window is not left open with nothing to close it.
TEST(MatchProgWindow, AnUpdateThatCannotStartEndsAsCancelled) {
    training_test::ProjectFolder project;
    project.AddPage("blox");
    {
        CRXTrainer earlier;
        ASSERT_EQ(1, earlier.LoadDatabase(project.DatabasePath()));
        ASSERT_EQ(0, earlier.Train(project.ImagePath("blox.jpg"), "blox.jpg"));
    }
    project.AddPage("logo");
    ui::MessageBoxRecorder boxes;
    const std::string db_folder = ToNativePath(project.DBFolder());
    std::filesystem::permissions(db_folder, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    // Should the window stay, the test ends it rather than hang; the result tells.
    ui::ManualClock clock;
    bool stayed = false;
    wxTheApp->CallAfter([&] {
        wxTheApp->CallAfter([&] {
            if (wxGauge* gauge = progress_bar()) {
                stayed = true;
                gauge->GetParent()->Close();
            }
        });
    });
    int result = 0;
    {
        const ObeyFilePermissions obey;
        result =
            RunMatchProgDialog(nullptr, project.Xml(), project.DBFolder(), project.Name(), nullptr);
    }
    wxTheApp->ProcessPendingEvents();
    std::filesystem::permissions(db_folder, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_FALSE(stayed);
    EXPECT_EQ(std::vector<std::string>{"Error of Database clearance 2."}, boxes.Lines());
    EXPECT_THAT(training_test::labels_in(project.DatabasePath()), ElementsAre("blox.jpg"));
}

} // namespace
