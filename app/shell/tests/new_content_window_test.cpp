// The new-project dialog as the user works it: typing a name, picking a folder, OK on a project
// that exists already or on a name no project may have, Cancel.
#include <shell/new_content_window.h>

#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>
#include <project/path_helpers.h>

#include "dialog_check.h"
#include "temp_dir.h"
#include "wx_test_support.h"

#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>

namespace {

class NewContentWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
    }
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    // The installation folder in stored form, as the document hands it over.
    std::string Install() const { return FromNativePath(dir_.path()); }
    static void Click(ButtonCtrl* button, int id) {
        wxCommandEvent click(wxEVT_BUTTON, id);
        button->GetEventHandler()->ProcessEvent(click);
    }
    static ButtonCtrl* Button(wxWindow* dialog, int id) {
        return dynamic_cast<ButtonCtrl*>(dialog->FindWindow(id));
    }

    test_support::TempDir dir_{"qk318-new-project"};
    ui::MessageBoxRecorder boxes_;
    ui::ScriptedFileDialogs dialogs_;
};

TEST_F(NewContentWindowTest, TheNameAndThePickedFolderMakeTheProjectFilesPath) {
    CNewContentDlg rules(Install());
    CNewContentWindow window(nullptr, rules);
    const std::string classes = dir_.path() + "/Classes";
    dialogs_.Answer({classes});
    std::string shownFolder, shownPicked, pathTyped;
    window.CallAfter([&] {
        shownFolder = window.FolderEdit()->GetValue().utf8_string();
        // Typed as a user types: each change recomposes the path.
        window.NameEdit()->SetValue("Lesson");
        pathTyped = rules.GetProjectFilePath();
        Click(Button(&window, CNewContentDlg::IDC_BROWSE), CNewContentDlg::IDC_BROWSE);
        shownPicked = window.FolderEdit()->GetValue().utf8_string();
        window.NameEdit()->SetValue("  Lesson 2 ");
        Click(Button(&window, IDOK), IDOK);
    });
    ASSERT_EQ(IDOK, window.DoModal());
    EXPECT_EQ(dir_.path() + "/Project/", shownFolder);
    EXPECT_EQ(Install() + "\\Project\\Lesson\\Lesson.nvp", pathTyped);
    ASSERT_EQ(1u, dialogs_.Requests().size());
    EXPECT_EQ(ui::FileDialogKind::Folder, dialogs_.Requests()[0].kind);
    EXPECT_EQ("Select Content Folder", dialogs_.Requests()[0].message);
    EXPECT_EQ(classes, shownPicked);
    // OK cut the blanks around the name.
    EXPECT_EQ("Lesson 2", rules.GetProjectName());
    EXPECT_EQ(FromNativePath(classes) + "\\Lesson 2\\Lesson 2.nvp", rules.GetProjectFilePath());
    EXPECT_TRUE(boxes_.Ids().empty());
    EXPECT_EQ(50, int(CNewContentDlg::kNameLimit));
}

TEST_F(NewContentWindowTest, AnExistingProjectKeepsTheDialogOpenAndCancelEndsIt) {
    std::filesystem::create_directories(dir_.path() + "/Project/Old");
    std::ofstream(dir_.path() + "/Project/Old/Old.nvp") << "<x/>";
    CNewContentDlg rules(Install());
    CNewContentWindow window(nullptr, rules);
    bool stillOpen = false;
    window.CallAfter([&] {
        window.NameEdit()->SetValue("Old");
        Click(Button(&window, IDOK), IDOK);
        stillOpen = window.IsModal();
        Click(Button(&window, IDCANCEL), IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, window.DoModal());
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(std::vector<UINT>{3066}, boxes_.Ids());
}

// Each refused name is said why in a box, and the dialog stays with the name as typed, selected,
// the keyboard in it: the next name typed replaces it. Typed and entered as a user does.
TEST_F(NewContentWindowTest, ARefusedNameIsSaidWhyAndOfferedAgainSelected) {
    std::filesystem::create_directories(dir_.path() + "/Project/Old");
    std::ofstream(dir_.path() + "/Project/Old/Old.nvp") << "<x/>";
    const std::pair<const char*, UINT> refused[] = {{".", 3095},   {"..", 3095},   {"   ", 3094},
                                                    {"a/b", 3071}, {"../x", 3071}, {"Old", 3066}};
    CNewContentDlg rules(Install());
    using test_support::Keyboard;
    test_support::ModalCheck check([&](wxDialog& dialog) {
        auto& window = dynamic_cast<CNewContentWindow&>(dialog);
        ASSERT_TRUE(Keyboard::Reach(&window));
        wxUIActionSimulator input;
        for (const auto& [name, why] : refused) {
            SCOPED_TRACE(std::string("'") + name + "'");
            const size_t before = boxes_.Boxes().size();
            input.Text(name);
            Keyboard::Press(WXK_RETURN);
            ASSERT_TRUE(test_support::PumpUntil([&] { return boxes_.Boxes().size() > before; }))
                << "Return refused nothing";
            test_support::PumpEvents();
            const std::vector<UINT> ids = boxes_.Ids();
            EXPECT_EQ(std::vector<UINT>{why}, std::vector<UINT>(ids.begin() + before, ids.end()));
            EXPECT_TRUE(window.IsModal());
            // What was typed replaced the name refused before.
            EXPECT_EQ(name, window.NameEdit()->GetValue().utf8_string());
            long from = -1, to = -1;
            window.NameEdit()->GetSelection(&from, &to);
            EXPECT_EQ(0, from);
            EXPECT_EQ(window.NameEdit()->GetLastPosition(), to);
            EXPECT_EQ(window.NameEdit(), test_support::FocusedControl({window.NameEdit()}));
        }
        input.Text("New");
        Keyboard::Press(WXK_RETURN);
        EXPECT_TRUE(test_support::PumpUntil([&] { return !window.IsModal(); }));
    });
    CNewContentWindow window(nullptr, rules);
    EXPECT_EQ(IDOK, window.DoModal());
    EXPECT_EQ(1, check.Checked());
    EXPECT_EQ("New", rules.GetProjectName());
}

} // namespace
