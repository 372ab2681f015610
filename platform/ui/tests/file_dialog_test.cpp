#include <platform/ui/file_dialog.h>

#include <gtest/gtest.h>

namespace {

TEST(FileDialogs, FiltersBecomeToolkitWildcards) {
    struct Case {
        const char* filter;
        const char* wildcard;
    };
    for (Case c : {Case{"Image File (*.jpg)|*.jpg||", "Image File (*.jpg)|*.jpg;*.JPG"},
                   Case{"Image File (*.jpg,*.bmp)| *.jpg; *.bmp;||",
                        "Image File (*.jpg,*.bmp)|*.jpg;*.JPG;*.bmp;*.BMP"},
                   Case{"Jpeg File (*.jpg)|*.jpg|Bitmap File (*.bmp)|*.bmp|",
                        "Jpeg File (*.jpg)|*.jpg;*.JPG|Bitmap File (*.bmp)|*.bmp;*.BMP"},
                   Case{"Import Files(*.nxp)|*.nxp||", "Import Files(*.nxp)|*.nxp;*.NXP"},
                   Case{"All Files|*||", "All Files|*"}, Case{"", ""}})
        EXPECT_EQ(c.wildcard, ui::ToolkitWildcard(c.filter)) << c.filter;
}

TEST(FileDialogs, ASavedNameWithoutExtensionGetsTheDefaultOne) {
    EXPECT_EQ("/tmp/clip.wmv", ui::WithDefaultExtension("/tmp/clip", "*.wmv"));
    EXPECT_EQ("/tmp/noname.jpg", ui::WithDefaultExtension("/tmp/noname", ".jpg"));
    EXPECT_EQ("/tmp/a.b/noname.jpg", ui::WithDefaultExtension("/tmp/a.b/noname", "jpg"));
    EXPECT_EQ("/tmp/clip.bmp", ui::WithDefaultExtension("/tmp/clip.bmp", "jpg"));
    EXPECT_EQ("/tmp/clip", ui::WithDefaultExtension("/tmp/clip", ""));
}

TEST(FileDialogs, ASavedNameWithoutExtensionTakesTheChosenTypesExtension) {
    ui::FileDialogRequest save;
    save.kind = ui::FileDialogKind::Save;
    save.default_ext = ".jpg";
    save.filter = "Jpeg File (*.jpg)|*.jpg|Bitmap File (*.bmp)|*.bmp|";
    struct Case {
        const char* typed;
        int type;
        const char* saved;
    };
    for (Case c : {Case{"/p/out3", 1, "/p/out3.bmp"}, Case{"/p/out3", 0, "/p/out3.jpg"},
                   Case{"/p/out3.jpg", 1, "/p/out3.jpg"}, Case{"/p/out3", 7, "/p/out3.jpg"},
                   Case{"/p/out3", -1, "/p/out3.jpg"}})
        EXPECT_EQ(c.saved, ui::SavedName(c.typed, save, c.type)) << c.typed << " " << c.type;
    save.filter = "All Files|*||";
    EXPECT_EQ("/p/clip.jpg", ui::SavedName("/p/clip", save, 0));

    ui::ScriptedFileDialogs dialogs;
    dialogs.AnswerTyped("/p/out3", 1);
    const ui::FileDialogResult typed = ui::ShowFileDialog(save);
    ASSERT_TRUE(typed.ok);
    EXPECT_EQ(std::vector<std::string>{"/p/out3.jpg"}, typed.paths) << "\"All Files\" has no type";
    save.filter = "Jpeg File (*.jpg)|*.jpg|Bitmap File (*.bmp)|*.bmp|";
    dialogs.AnswerTyped("/p/out3", 1);
    EXPECT_EQ(std::vector<std::string>{"/p/out3.bmp"}, ui::ShowFileDialog(save).paths);
}

TEST(FileDialogs, TheScriptedDoubleAnswersInOrderThenCancels) {
    ui::ScriptedFileDialogs dialogs;
    dialogs.Answer({"/a/1.jpg", "/a/2.jpg"});
    dialogs.Cancel();
    ui::FileDialogRequest open;
    open.multiple = true;
    open.filter = "Image File (*.jpg)|*.jpg||";
    ui::FileDialogResult first = ui::ShowFileDialog(open);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ((std::vector<std::string>{"/a/1.jpg", "/a/2.jpg"}), first.paths);
    EXPECT_FALSE(ui::ShowFileDialog(open).ok);
    EXPECT_FALSE(ui::ShowFileDialog(open).ok);
    ASSERT_EQ(3u, dialogs.Requests().size());
    EXPECT_TRUE(dialogs.Requests()[0].multiple);
}

TEST(FileDialogs, AnUntitledBoxShowsTheUsualTitle) {
    ui::ScriptedFileDialogs dialogs;
    struct Case {
        ui::FileDialogKind kind;
        std::string given, message, shown;
    };
    for (const Case& c : {
             Case{ui::FileDialogKind::Save, "", "", "Save As"},
             Case{ui::FileDialogKind::Open, "", "", "Open"},
             Case{ui::FileDialogKind::Save, "Save", "", "Save"},
             Case{ui::FileDialogKind::Open, "Add pictures", "", "Add pictures"},
             Case{ui::FileDialogKind::Folder, "", "", ""},
             // A folder box's title is its message on one line.
             Case{ui::FileDialogKind::Folder, "", "Select Content Folder", "Select Content Folder"},
             Case{ui::FileDialogKind::Folder, "", "Export to a place.\nStarts on the Desktop.",
                  "Export to a place. Starts on the Desktop."},
             Case{ui::FileDialogKind::Folder, "", "\r\nOne\r\n\ttwo\n", "One two"},
         }) {
        ui::FileDialogRequest request;
        request.kind = c.kind;
        request.title = c.given;
        request.message = c.message;
        ui::ShowFileDialog(request);
        EXPECT_EQ(c.shown, dialogs.Requests().back().title) << c.given << c.message;
        // The text itself is the caller's.
        EXPECT_EQ(c.message, dialogs.Requests().back().message);
    }
}

TEST(FileDialogs, AStoredFolderAndNameAreShownNative) {
    ui::ScriptedFileDialogs dialogs;
    ui::FileDialogRequest save;
    save.kind = ui::FileDialogKind::Save;
    save.initial_dir = "\\home\\t\\Lesson\\Data";
    save.file_name = "\\home\\t\\Lesson\\Data\\board.jpg";
    ui::ShowFileDialog(save);
    ASSERT_EQ(1u, dialogs.Requests().size());
    EXPECT_EQ("/home/t/Lesson/Data", dialogs.Requests()[0].initial_dir);
    EXPECT_EQ("/home/t/Lesson/Data/board.jpg", dialogs.Requests()[0].file_name);
}

} // namespace
