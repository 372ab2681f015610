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

    // A name no project may have keeps the dialog open too, with the folder chosen, and says
    // why it was refused.
    boxes.Clear();
    EXPECT_FALSE(dlg.OnOK("   "));
    EXPECT_EQ(std::vector<UINT>{3094}, boxes.Ids());
    EXPECT_EQ(install + "\\Other", dlg.GetFolder());
    EXPECT_EQ("", dlg.GetProjectFilePath());
}

TEST(NewContentDlgTest, EachRefusedNameIsRefusedForItsOwnReason) {
    const std::pair<const char*, unsigned> names[] = {
        {"", kProjectNameEmpty},
        {"   ", kProjectNameEmpty},
        {".", kProjectNameIsFolderDots},
        {"..", kProjectNameIsFolderDots},
        {" .. ", kProjectNameIsFolderDots},
        {"a/b", kProjectNameHasBadCharacters},
        {"../x", kProjectNameHasBadCharacters},
        {"a\\b", kProjectNameHasBadCharacters},
        {"a:b", kProjectNameHasBadCharacters},
        {"Math", 0u},
        {" ...", 0u},
        {"a.b", 0u},
    };
    for (const auto& [name, refusal] : names) {
        SCOPED_TRACE(std::string("'") + name + "'");
        EXPECT_EQ(refusal, ProjectNameRefusal(name));
        EXPECT_EQ(refusal == 0, IsAcceptableProjectName(name));
    }
}

} // namespace
