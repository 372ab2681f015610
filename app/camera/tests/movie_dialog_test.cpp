// The film recording dialog over the picture camera and the simulated microphone, on the manual
// clock; the save dialog answered by a script.
#include <camera/app_access.h>
#include <camera/movie_dialog.h>

#include <platform/media/media.h>
#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_window.h>
#include <project/varano_doc.h>
#include <shell/bitmap_slider.h>
#include <shell/button_ctrl.h>

#include "main_document.h"
#include "media_test_support.h" // the devices simulated, the sound unheard
#include "scripted_host.h"
#include "temp_dir.h"
#include "wx_test_support.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gtest/gtest.h>

#include <wx/stattext.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(MovieRecDlgText, ElapsedTimeAsMinutesAndSeconds) {
    const std::pair<int, const char*> cases[] = {
        {0, "00:00"}, {1, "00:01"}, {59, "00:59"}, {60, "01:00"}, {61, "01:01"}, {599, "09:59"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(CMovieRecDlg::ElapsedText(seconds), text) << seconds;
}

class MovieRecDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test_support::OpenMainDoc(dir, host, doc));
        fs::create_directories(dir.path() + "/Lesson/Data");
        doc->SetProjectPaths(dir.path() + "/Lesson/Lesson.xml");
        camera = media::AddPictureCamera(QK_PAGE_PICTURE, CCameraGraphManager::ProductId(4));
        clock = std::make_unique<ui::ManualClock>();
        dialog = new CMovieRecDlg(nullptr);
        dialog->Show();
        test_support::PumpEvents();
    }
    void TearDown() override {
        if (dialog)
            dialog->Destroy();
        test_support::PumpEvents();
        clock.reset();
        media::RemovePictureCamera(camera);
        test_support::CloseMainDoc(doc);
    }

    std::vector<fs::path> DataFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir.path() + "/Lesson/Data"))
            files.push_back(entry.path());
        return files;
    }
    bool Enabled(UINT id) const { return dialog->GetButton(id)->IsEnabled(); }
    void Record() {
        // Ready as soon as the dialog stands: its graph runs by then.
        ASSERT_TRUE(dialog->IsRecordReady());
        dialog->OnCommand(CMovieRecDlg::IDC_RECORD);
        ASSERT_EQ(dialog->GetGraphManager().GetCameraState(), 3);
    }
    // Waits for the writer to have written at least `bytes` into the temporary file; the
    // encoder is slow under a loaded sanitizer build, so the wait is generous.
    bool FilmGrows(uintmax_t bytes) const {
        return test_support::PumpUntil(
            [&] {
                std::error_code error;
                return fs::file_size(dialog->GetTemporaryName(), error) >= bytes && !error;
            },
            60);
    }

    test_support::TempDir dir{"movie"};
    ScriptedHost host;
    std::unique_ptr<CVaranoDoc> doc;
    int camera = 0;
    std::unique_ptr<ui::ManualClock> clock;
    CMovieRecDlg* dialog = nullptr;
    ui::ScriptedFileDialogs dialogs;
};

TEST_F(MovieRecDlgTest, CountsSecondsAndAsksForTheNameAtTenMinutes) {
    EXPECT_EQ(fs::path(dialog->GetTemporaryName()).parent_path(), dir.path() + "/Lesson/Data");
    Record();
    EXPECT_FALSE(Enabled(CMovieRecDlg::IDC_RECORD));
    EXPECT_TRUE(Enabled(CMovieRecDlg::IDC_STOP_SAVE));
    clock->Advance(59 * 1000);
    EXPECT_EQ(dialog->GetElapsed()->GetLabel(), "00:59");
    clock->Advance(1000);
    EXPECT_EQ(dialog->GetElapsed()->GetLabel(), "01:00");
    EXPECT_EQ(dialog->GetProgress()->GetPos(), 60);
    clock->Advance(539 * 1000);
    EXPECT_EQ(dialog->GetElapsed()->GetLabel(), "09:59");
    EXPECT_TRUE(dialogs.Requests().empty());
    // The save dialog is cancelled: no film is left anywhere.
    dialogs.Cancel();
    clock->Advance(1000);
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].filter, "Windows Media File (*.WMV)|*.wmv||");
    EXPECT_EQ(dialogs.Requests()[0].default_ext, "*.wmv");
    EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);
    EXPECT_TRUE(DataFiles().empty());
}

TEST_F(MovieRecDlgTest, ChoosingTheSizeInUseChangesNothing) {
    ASSERT_TRUE(dialog->IsRecordReady());
    dialog->OnCommand(CMovieRecDlg::IDC_SIZE_VGA);
    EXPECT_TRUE(dialog->IsRecordReady());
    EXPECT_EQ(dialog->GetPreview()->GetSize(), wxSize(640, 480));

    // The other size rebuilds the graph; Record is ready again once it runs, with no wait on
    // a clock, and a click on it then records at the new size.
    dialog->OnCommand(CMovieRecDlg::IDC_SIZE_QVGA);
    EXPECT_EQ(dialog->GetSizeChoice(), 0);
    EXPECT_EQ(dialog->GetPreview()->GetSize(), wxSize(320, 240));
    EXPECT_EQ(dialog->GetGraphManager().GetCameraState(), 5);
    EXPECT_TRUE(dialog->IsRecordReady());
    Record();
    ASSERT_TRUE(FilmGrows(1));
}

// Without a camera no graph runs: Record stays off on the screen (a click on it would record
// nothing), while the dialog can still be closed.
TEST_F(MovieRecDlgTest, WithoutACameraRecordStaysOff) {
    dialog->OnCommand(CMovieRecDlg::IDC_CLOSE);
    dialog->Destroy();
    test_support::PumpEvents();
    media::RemovePictureCamera(camera);
    camera = 0;
    dialog = new CMovieRecDlg(nullptr);
    dialog->Show();
    test_support::PumpEvents();
    EXPECT_FALSE(dialog->IsRecordReady());
    EXPECT_FALSE(Enabled(CMovieRecDlg::IDC_RECORD));
    EXPECT_TRUE(Enabled(CMovieRecDlg::IDC_CLOSE));
    dialog->OnCommand(CMovieRecDlg::IDC_RECORD);
    EXPECT_NE(dialog->GetGraphManager().GetCameraState(), 3);
    dialog->OnCommand(CMovieRecDlg::IDC_CLOSE);
    EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);
    EXPECT_TRUE(DataFiles().empty());
}

// The save box opens in the user's Videos folder, or the home folder where there is none.
TEST_F(MovieRecDlgTest, TheSaveBoxStartsInTheVideosFolder) {
    const std::string home = dir.path() + "/home";
    fs::create_directories(home + "/.config");
    fs::create_directories(home + "/My Films");
    std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/My Films\"\n";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    dialogs.Cancel();
    dialog->OnCommand(CMovieRecDlg::IDC_STOP_SAVE);
    fs::remove_all(home + "/My Films");
    dialog->Destroy();
    test_support::PumpEvents();
    dialog = new CMovieRecDlg(nullptr);
    dialogs.Cancel();
    dialog->OnCommand(CMovieRecDlg::IDC_STOP_SAVE);
    setenv("HOME", savedHome.c_str(), 1);
    ASSERT_EQ(dialogs.Requests().size(), 2u);
    EXPECT_EQ(dialogs.Requests()[0].initial_dir, home + "/My Films");
    EXPECT_EQ(dialogs.Requests()[1].initial_dir, home);
}

TEST_F(MovieRecDlgTest, ClosingLeavesNoFilm) {
    Record();
    ASSERT_TRUE(FilmGrows(1));
    dialog->OnCommand(CMovieRecDlg::IDC_CLOSE);
    EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_TRUE(DataFiles().empty());
}

TEST_F(MovieRecDlgTest, TheSavedFilmPlays) {
    Record();
    ASSERT_TRUE(FilmGrows(20000));
    const std::string target = dir.path() + "/lesson film";
    dialogs.Answer({target});
    dialog->OnCommand(CMovieRecDlg::IDC_STOP_SAVE);
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
    EXPECT_TRUE(DataFiles().empty());
    ASSERT_TRUE(fs::exists(target + ".wmv"));

    // Another program reads a film with a picture stream and a duration.
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, &error);
    ASSERT_NE(discoverer, nullptr);
    gchar* uri = gst_filename_to_uri((target + ".wmv").c_str(), nullptr);
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, &error);
    g_free(uri);
    ASSERT_NE(info, nullptr) << (error ? error->message : "");
    EXPECT_EQ(gst_discoverer_info_get_result(info), GST_DISCOVERER_OK);
    EXPECT_GT(gst_discoverer_info_get_duration(info), 0u);
    GList* videos = gst_discoverer_info_get_video_streams(info);
    EXPECT_NE(videos, nullptr);
    gst_discoverer_stream_info_list_free(videos);
    g_object_unref(info);
    g_object_unref(discoverer);
}

// A place the film cannot be written to is said so with its path, and another is asked for; the
// film waits in the Data folder meanwhile. Cancelling then drops it, as a cancelled save does.
TEST_F(MovieRecDlgTest, AFilmThatCannotBeWrittenThereIsAskedForAgain) {
    for (const bool savedAtLast : {true, false}) {
        SCOPED_TRACE(savedAtLast ? "saved at the second place" : "cancelled at the second ask");
        if (!savedAtLast) {
            dialog->Destroy();
            test_support::PumpEvents();
            dialog = new CMovieRecDlg(nullptr);
            dialog->Show();
            test_support::PumpEvents();
        }
        Record();
        ASSERT_TRUE(FilmGrows(1));
        const std::string temporary = dialog->GetTemporaryName();
        const std::string nowhere = dir.path() + "/no such folder/film.wmv";
        const std::string target = dir.path() + "/film.wmv";
        ui::MessageBoxRecorder boxes;
        dialogs.Answer({nowhere});
        if (savedAtLast)
            dialogs.Answer({target});
        else
            dialogs.Cancel();
        const size_t asked = dialogs.Requests().size();
        const uintmax_t size = fs::file_size(temporary);
        dialog->OnCommand(CMovieRecDlg::IDC_STOP_SAVE);
        EXPECT_EQ(dialogs.Requests().size(), asked + 2);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "The video was not saved.\n" + nowhere);
        EXPECT_EQ(dialog->GetReturnCode(), savedAtLast ? wxID_OK : wxID_CANCEL);
        EXPECT_TRUE(DataFiles().empty());
        if (savedAtLast) {
            ASSERT_TRUE(fs::exists(target));
            EXPECT_GE(fs::file_size(target), size);
        }
    }
}

TEST_F(MovieRecDlgTest, WithoutAProjectTheFilmWaitsInTheTemporaryFolder) {
    dialog->Destroy();
    dialog = nullptr;
    test_support::PumpEvents();
    SetMainDoc(nullptr);
    dialog = new CMovieRecDlg(nullptr);
    dialog->Show();
    const fs::path temporary = dialog->GetTemporaryName();
    EXPECT_EQ(temporary.parent_path(), fs::temp_directory_path());
    Record();
    ASSERT_TRUE(FilmGrows(1));
    dialog->OnCommand(CMovieRecDlg::IDC_CLOSE);
    EXPECT_FALSE(fs::exists(temporary));
}

} // namespace
