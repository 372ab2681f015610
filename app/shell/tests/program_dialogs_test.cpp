// Every dialog of the program's own, opened as the program opens it, on GTK: no toolkit critical
// or warning, every shown control at least its natural size, a picture of each in the build's
// test-output/dialogs folder. The print preview keeps its picture's proportions.

#include "../shell_windows.h"

#include <camera/camera_graph_manager.h>
#include <camera/dib_image.h>
#include <camera/image_editor.h>
#include <camera/movie_dialog.h>
#include <project/archive_dlg.h>
#include <project/new_content_dlg.h>
#include <project/print_dlg.h>
#include <shell/button_ctrl.h>
#include <shell/message_input_dlg.h>
#include <shell/new_content_window.h>

#include <platform/media/media.h>
#include <platform/ui/resources.h>

#include "dialog_check.h"
#include "main_document.h"
#include "media_test_support.h" // the devices simulated, the sound unheard
#include "screenshot.h"
#include "scripted_host.h"
#include "temp_dir.h"
#include "wx_test_support.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

using test_support::PumpEvents;

class ProgramDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
    }

    // Shows `dialog` as the program would (its initialisation included), checks it and closes it.
    void Check(wxDialog* dialog, const std::string& name) {
        ASSERT_NE(dialog, nullptr);
        dialog->SetPosition(wxPoint(0, 0));
        dialog->Show();
        test_support::PumpUntil([&] { return dialog->IsShownOnScreen(); }, 10);
        PumpEvents();
        const std::string shot = test_support::SaveShot(dialog, name);
        EXPECT_EQ(test_support::Undersized(dialog), std::vector<std::string>{})
            << name << " " << shot;
        // Skinned buttons show their bitmaps whole.
        for (wxWindow* child : dialog->GetChildren())
            if (auto* button = dynamic_cast<ButtonCtrl*>(child); button && button->IsShown())
                EXPECT_TRUE(wxRect(button->GetSize()).Contains(wxRect(button->GetBitmapSize())))
                    << name << ": button " << button->GetId() << " " << shot;
        // Nothing lies outside the dialog's client area.
        const wxRect client(dialog->GetClientSize());
        for (wxWindow* child : dialog->GetChildren())
            if (child->IsShown() && !child->IsTopLevel())
                EXPECT_TRUE(client.Contains(child->GetRect()))
                    << name << ": " << child->GetClassInfo()->GetClassName() << " "
                    << child->GetId() << " " << shot;
        dialog->Destroy();
        PumpEvents();
        EXPECT_EQ(messages.TakeToolkitMessages(), std::vector<std::string>{}) << name;
    }

    test_support::TempDir dir{"dialogs"};
    test_support::StderrCatcher messages;
};

TEST_F(ProgramDialogs, SmallDialogsShowEveryControlWhole) {
    Check(new CAboutDlg(nullptr), "about");

    // The import's question: its explanation is read whole.
    auto* ask = new CMessageInputDlg(nullptr);
    ask->m_title = ui::LoadString(3060);
    ask->m_first = ui::LoadString(3061);
    ask->m_second = "Lesson";
    ask->Show();
    PumpEvents();
    wxTextCtrl* explanation = ask->Field(CMessageInputDlg::kFirstField);
    ASSERT_NE(explanation, nullptr);
    EXPECT_GE(explanation->GetClientSize().x,
              explanation->GetTextExtent(wxString::FromUTF8(ask->m_first)).x);
    Check(ask, "import-name");

    CNewContentDlg rules(dir.path());
    Check(new CNewContentWindow(nullptr, rules), "new-project");
    Check(new CArchiveProgressDlg(nullptr), "archive-progress");

    CDibImage picture;
    std::vector<BYTE> rows(size_t(CDibImage::Stride(320, 24)) * 240, 128);
    picture.CreateFromRGB(rows.data(), 320, 240);
    Check(new CImageCapDlg(nullptr, picture), "picture-editor");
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
