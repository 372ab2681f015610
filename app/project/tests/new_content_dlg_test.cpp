#include "project/new_content_dlg.h"
#include "project/path_helpers.h"

#include <platform/ui/message_box.h>

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(NewContentDlgTest, ProjectFileLivesInAFolderNamedLikeTheProject) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Work\\", "C:\\Work\\Math\\Math.nvp"},
        {"C:\\Work", "C:\\Work\\Math\\Math.nvp"},
        {"\\home\\t\\Project\\", "\\home\\t\\Project\\Math\\Math.nvp"},
    };
    for (const auto& [folder, path] : cases) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(path, CNewContentDlg::ComposeProjectFilePath(folder, "Math"));
    }
    EXPECT_EQ("", CNewContentDlg::ComposeProjectFilePath("C:\\Work", ""));
}

TEST(NewContentDlgTest, EditsBrowseAndOk) {
    test_support::TempDir dir("qk318-newcontent");
    const std::string install = FromNativePath(dir.path());
    ui::MessageBoxRecorder boxes;
    CNewContentDlg dlg(install);
    dlg.OnInitDialog();
    EXPECT_EQ(install + "\\Project\\", dlg.GetFolder());

    dlg.OnChangeName("Ma", dlg.GetFolder());
    EXPECT_EQ(install + "\\Project\\Ma\\Ma.nvp", dlg.GetProjectFilePath());
    dlg.OnFolderPicked(install + "\\Other");
    EXPECT_EQ(install + "\\Other\\Ma\\Ma.nvp", dlg.GetProjectFilePath());

    // Spaces around the name are cut.
    EXPECT_TRUE(dlg.OnOK("  Math "));
    EXPECT_EQ("Math", dlg.GetProjectName());
    EXPECT_EQ(install + "\\Other\\Math\\Math.nvp", dlg.GetProjectFilePath());

    // An existing project file keeps the dialog open.
    std::filesystem::create_directories(dir.path() + "/Other/Math");
    std::ofstream(dir.path() + "/Other/Math/Math.nvp") << "x";
    EXPECT_FALSE(dlg.OnOK("Math"));
    EXPECT_EQ(std::vector<UINT>{3066}, boxes.Ids());

    // A name of spaces only closes it with nothing chosen.
    EXPECT_TRUE(dlg.OnOK("   "));
    EXPECT_EQ("", dlg.GetProjectName());
    EXPECT_EQ("", dlg.GetFolder());
    EXPECT_EQ("", dlg.GetProjectFilePath());
}

} // namespace
