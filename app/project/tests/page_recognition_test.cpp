// A project's pages trained when it is saved and recognised under the camera, in process: the
// eight shared page pictures become pages of a project through the document, the save brings
// the database up to date through the update's rules, the database file holds eight models
// named after the page pictures, and the recognizer names the page a camera view shows, and
// none for a desk without a page.
#include "project/match_prog_dlg.h"
#include "project/page_recognizer.h"
#include "project/path_helpers.h"
#include "project/varano_doc.h"

#include <platform/ui/message_box.h>

#include "scripted_host.h"
#include "training_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <filesystem>
#include <map>

using ::testing::ElementsAreArray;

namespace {

// Every tick at once: the rules' own timer choice is tested elsewhere.
struct ImmediateWindow : MatchProgWindow {
    std::vector<UINT_PTR> timers;
    int ended = 0;
    void SetTimer(UINT_PTR id, UINT) override { timers.push_back(id); }
    void KillTimer(UINT_PTR) override {}
    void SetProgress(int) override {}
    void EndDialog(int result) override { ended = result; }
};

// The program's windows, with the save's database update run as the program runs it.
class UpdatingHost : public ScriptedHost {
public:
    int RunDatabaseUpdate(CProjectXml& xml, const std::string& dbFolder,
                          const std::string& projectName) override {
        ImmediateWindow window;
        CMatchProgDlg dialog(window);
        dialog.Init(&xml, dbFolder, projectName, &document->GetRemovedPageSet());
        dialog.OnInitDialog();
        for (int tick = 0; tick <= xml.GetFileInfoCount() && window.ended == 0; ++tick)
            dialog.OnTimer(window.timers.back());
        return window.ended == IDOK ? IDOK : IDCANCEL;
    }
};

// A camera view (320 × 240) as the camera gives it.
CPageRecognizer::FrameSource view_of(const std::string& query) {
    return training_test::camera_view(test_support::test_data_file("pages/queries/" + query));
}

TEST(PageRecognition, TheSavedPagesAreRecognisedUnderTheCamera) {
    test_support::TempDir dir{"qk318-recognition"};
    setenv("QK318_REGISTRY_DIR", (dir.path() + "/registry").c_str(), 1);
    SetProgramFolder(FromNativePath(QK318_PROGRAM_DIR));
    ASSERT_TRUE(CVaranoDoc::WriteRegistryValue("InstallPath",
                                               FromNativePath(dir.path() + "/install") + "\\"));
    ui::MessageBoxRecorder boxes;
    UpdatingHost host;
    CVaranoDoc doc(host);
    host.document = &doc;
    host.dialog = [](CNewContentDlg& dlg) {
        dlg.OnChangeName("Lesson", dlg.GetFolder());
        return dlg.OnOK("Lesson") ? IDOK : IDCANCEL;
    };
    ASSERT_TRUE(doc.OnNewDocument());

    // Pages as Make mode makes them: a picture named for the project in its Image folder, its
    // page, its own content page with eight link slots, the picture on the captured list.
    const std::vector<std::string> pages = {"blox", "coins",  "defocus", "ihc",
                                            "logo", "retina", "robot",   "textR"};
    std::map<std::string, std::string> file_of;
    std::vector<std::string> files;
    CProjectXml& xml = doc.GetProjectXml();
    for (const std::string& page : pages) {
        const std::string file = doc.GetNextImageFileName();
        const std::string path = doc.GetImageFolder() + "\\" + file;
        std::filesystem::copy_file(training_test::page_picture(page), ToNativePath(path));
        ASSERT_EQ(S_OK, xml.AddFileInfo(path));
        ASSERT_EQ(S_OK, xml.AddContentPage(xml.GetFileInfoCount() - 1, 8, path));
        doc.GetCapturedFileList().push_back(path);
        file_of[page] = file;
        files.push_back(file);
    }
    doc.SetModifiedFlag(TRUE);
    ASSERT_TRUE(doc.SaveProject());
    EXPECT_FALSE(doc.IsModified());
    EXPECT_TRUE(boxes.Boxes().empty());
    const std::string database = doc.GetDBFolder() + "\\Lesson.ndb";
    EXPECT_THAT(training_test::labels_in(database), ElementsAreArray(files));

    CPageRecognizer recognizer;
    ASSERT_TRUE(recognizer.LoadDatabase(database));
    const struct {
        const char* view;
        const char* page; // empty: none
    } table[] = {{"syn_logo_0.jpg", "logo"}, {"syn_coins_1.jpg", "coins"}, {"neg_desk_0.jpg", ""}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.view);
        recognizer.SetFrameSource(view_of(row.view));
        ASSERT_EQ(1, recognizer.CaptureFrame(0));
        std::string label;
        const int result = recognizer.Recognize(0, label);
        // Teach mode takes a page only for a result above 1.
        if (*row.page != '\0') {
            EXPECT_GT(result, 1);
            EXPECT_EQ(file_of[row.page], label);
        } else {
            EXPECT_LE(result, 1) << label;
        }
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    unsetenv("QK318_REGISTRY_DIR");
    SetProgramFolder("");
}

} // namespace
