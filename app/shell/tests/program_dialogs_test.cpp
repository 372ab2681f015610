// Every dialog and window of the program's own, and the toolkit's message and file boxes with
// what the program puts in them, opened as the program opens them, on GTK: no toolkit critical
// or warning, every shown control at least its natural size, a picture of each in the build's
// test-output/dialogs folder. The print preview keeps its picture's proportions.

#include "../shell_windows.h"

#include <camera/camera_graph_manager.h>
#include <camera/dib_image.h>
#include <camera/image_editor.h>
#include <camera/movie_dialog.h>
#include <project/archive_dlg.h>
#include <project/link_files_dlg.h>
#include <project/match_prog_window.h>
#include <project/new_content_dlg.h>
#include <project/path_helpers.h>
#include <project/print_dlg.h>
#include <shell/message_input_dlg.h>
#include <shell/new_content_window.h>

#include <platform/media/media.h>
#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>
#include <platform/ui/timers.h>

#include "main_document.h"
#include "media_test_support.h" // the devices simulated, the sound unheard
#include "program_dialogs.h"
#include "screenshot.h"
#include "scripted_host.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using program_dialogs::ProgramDialogs;
using test_support::PumpEvents;

TEST_F(ProgramDialogs, SmallDialogsShowEveryControlWhole) {
    Check(new CAboutDlg(nullptr), "about");

    // The import's question: its explanation is read whole (no control is cut), for a taken name
    // and for a name no project may have (the longer one), on more lines rather than wider than
    // the template.
    for (const UINT reason : {3061u, 3071u}) {
        auto* ask = new CMessageInputDlg(nullptr);
        ask->m_title = ui::LoadString(3060);
        ask->m_first = ui::LoadString(reason);
        ask->m_second = "Lesson";
        ask->Show();
        PumpEvents();
        CSlTransparentStatic* explanation = ask->Prompt();
        ASSERT_NE(explanation, nullptr);
        EXPECT_LE(ask->GetClientSize().x, ui::FindDialog(CMessageInputDlg::kTemplate)->width)
            << reason;
        wxString shown;
        for (const wxString& line : explanation->Lines())
            shown += (shown.empty() ? "" : " ") + line;
        EXPECT_EQ(shown, wxString::FromUTF8(ask->m_first)) << reason;
        if (reason == 3071) {
            EXPECT_GT(explanation->Lines().size(), 1u);
        }
        Check(ask, reason == 3061 ? "import-name" : "import-name-refused");
    }

    CNewContentDlg rules(dir.path());
    Check(new CNewContentWindow(nullptr, rules), "new-project");
    Check(new CArchiveProgressDlg(nullptr), "archive-progress");

    CDibImage picture;
    std::vector<BYTE> rows(size_t(CDibImage::Stride(320, 24)) * 240, 128);
    picture.CreateFromRGB(rows.data(), 320, 240);
    Check(new CImageCapDlg(nullptr, picture), "picture-editor");
}

// The link dialog shows other controls on each of its tabs.
TEST_F(ProgramDialogs, LinkDialogShowsEveryControlWholeOnEachTab) {
    const std::pair<UINT, const char*> tabs[] = {{CLinkFilesDlg::IDC_TAB_FILE, "links-file"},
                                                 {CLinkFilesDlg::IDC_TAB_WEB, "links-web"},
                                                 {CLinkFilesDlg::IDC_TAB_RECORD, "links-record"}};
    for (const auto& [tab, name] : tabs) {
        auto* dialog = new CLinkFilesDlg(nullptr);
        dialog->OnCommand(tab);
        Check(dialog, name);
    }
}

// The recognition database's update before a save, held at its start: its ticks run on a clock
// that does not move.
TEST_F(ProgramDialogs, TrainingProgressShowsItsBarWhole) {
    ui::ManualClock clock;
    std::filesystem::create_directories(dir.path() + "/Lesson/DB");
    const std::string folder = FromNativePath(dir.path() + "/Lesson");
    CProjectXml xml;
    xml.CreateProject("Lesson", "Lesson.ndb", folder);
    CheckModal(
        [&] {
            EXPECT_EQ(RunMatchProgDialog(nullptr, xml, folder + "\\DB", "Lesson", nullptr),
                      IDCANCEL);
        },
        "training-progress");
}

// The toolkit's message, file and folder boxes, opened by the program with its own texts, titles
// and filters.
TEST_F(ProgramDialogs, MessageAndFileBoxesShowEveryWidgetWhole) {
    CDibImage picture;
    std::vector<BYTE> rows(size_t(CDibImage::Stride(320, 24)) * 240, 128);
    picture.CreateFromRGB(rows.data(), 320, 240);
    auto* editor = new CImageCapDlg(nullptr, picture);
    // The new project's folder box starts in the program's project folder.
    std::filesystem::create_directories(dir.path() + "/Project");
    CNewContentDlg rules(dir.path());
    auto* project = new CNewContentWindow(nullptr, rules);
    auto* links = new CLinkFilesDlg(nullptr);
    for (wxDialog* dialog : std::initializer_list<wxDialog*>{editor, project, links})
        Show(dialog);
    const std::string unknown = dir.path() + "/notes.xyz";
    std::ofstream(unknown) << "notes";
    const auto insert = [links](const std::string& path) {
        return [links, path] {
            links->SetFilePathText(path);
            links->OnCommand(CLinkFilesDlg::IDC_INSERT);
        };
    };
    const std::pair<std::function<void()>, const char*> boxes[] = {
        {[&] { links->OnCommand(CLinkFilesDlg::IDC_BROWSE); }, "file-open-links"},
        {[&] { editor->OnCommand(CImageCapDlg::IDC_SAVE); }, "file-save-picture"},
        {[&] { project->OnBrowse(); }, "folder-new-project"},
        {insert(""), "message-no-file"},
        {insert(unknown), "message-refused-kind"},
        {[] { ui::MessageBox(3013, MB_YESNOCANCEL); }, "message-save-changes"},
    };
    for (const auto& [open, name] : boxes)
        CheckModal(open, name);
    for (wxDialog* dialog : std::initializer_list<wxDialog*>{links, editor, project})
        dialog->Destroy();
    PumpEvents();
}

TEST_F(ProgramDialogs, PrintDialogShowsItsControlsWholeAndPreviewsASquareAsASquare) {
    const std::string path = dir.path() + "/square.png";
    ASSERT_TRUE(cv::imwrite(path, cv::Mat(300, 300, CV_8UC3, cv::Scalar(0, 0, 255))));
    auto* dialog = new CPrintDlg(nullptr, path);
    dialog->SetPosition(wxPoint(0, 0));
    dialog->Show();
    test_support::PumpUntil([&] { return dialog->IsShownOnScreen(); }, 10);
    PumpEvents();
    wxWindow* preview = dialog->FindWindow(1013);
    ASSERT_NE(preview, nullptr);
    preview->Update();
    const wxImage shot = test_support::Screenshot(preview);
    ASSERT_TRUE(shot.IsOk());
    int left = shot.GetWidth(), right = -1, top = shot.GetHeight(), bottom = -1;
    for (int y = 0; y < shot.GetHeight(); ++y)
        for (int x = 0; x < shot.GetWidth(); ++x)
            if (shot.GetRed(x, y) > 200 && shot.GetGreen(x, y) < 60 && shot.GetBlue(x, y) < 60) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, left);
    EXPECT_NEAR(right - left, bottom - top, 1);
    EXPECT_EQ(right - left + 1, preview->GetClientSize().x);
    Check(dialog, "print");
}

// The record dialog over the picture camera, with the program's document open.
TEST_F(ProgramDialogs, RecordDialogShowsEveryControlWhole) {
    ScriptedHost host;
    std::unique_ptr<CVaranoDoc> doc;
    ASSERT_NO_FATAL_FAILURE(test_support::OpenMainDoc(dir, host, doc));
    std::filesystem::create_directories(dir.path() + "/Lesson/Data");
    doc->SetProjectPaths(dir.path() + "/Lesson/Lesson.xml");
    const int camera = media::AddPictureCamera(QK_PAGE_PICTURE, CCameraGraphManager::ProductId(4));
    Check(new CMovieRecDlg(nullptr), "record-video");
    media::RemovePictureCamera(camera);
    test_support::CloseMainDoc(doc);
}

} // namespace
