// The recording road on a desktop, bare and under a window manager (openbox): the record dialog
// opens centred on the main window, a film is recorded and saved, and once the save box has
// closed the main window shows its own picture again where the box stood, behind the word that
// the video was saved.
#include "program_fixture.h"

#include <memory>

namespace {

using namespace program_test;

class RecordTest : public ProgramTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        CopyFilmProfiles();
        ASSERT_TRUE(display_.Ok());
        if (GetParam()) {
            manager_ = std::make_unique<WindowManager>(display_, dir_.path());
            ASSERT_TRUE(manager_->Ok());
        }
    }

    void Click(cv::Point at) {
        RestPointer(display_, std::to_string(at.x) + " " + std::to_string(at.y));
        Xdo(display_, "click 1");
    }
    // The shown window of that name, once there is one.
    unsigned long Named(const std::string& name) {
        unsigned long id = 0;
        WaitFor([&] {
            const std::vector<unsigned long> ids = WindowsNamed(display_, name);
            id = ids.empty() ? 0 : ids.front();
            return id != 0;
        });
        return id;
    }
    // The top window once it is a new one (not one of `before`) of at least `size`; 0 if none.
    unsigned long NewTopWindow(const std::vector<unsigned long>& before, cv::Size size) {
        return WaitForNewTop(display_, before, size);
    }
    // The share of the points of `area` outside `left_out` where `now` shows what `before` did.
    static double Same(const cv::Mat& before, const cv::Mat& now, const cv::Rect& area,
                       const cv::Rect& left_out) {
        int same = 0, all = 0;
        for (int y = area.y; y < area.br().y; y += 4)
            for (int x = area.x; x < area.br().x; x += 4) {
                if (left_out.contains({x, y}))
                    continue;
                ++all;
                same += Near(before.at<cv::Vec3b>(y, x), now.at<cv::Vec3b>(y, x));
            }
        return all == 0 ? 0 : double(same) / all;
    }

    test_support::XvfbDisplay display_{"1280x1024x24"};
    std::unique_ptr<WindowManager> manager_;
};

TEST_P(RecordTest, TheDialogOpensOverTheMainWindowAndTheSavedFilmLeavesNoTraceOfItsSaveBox) {
    // The program's messages are shown as its user sees them, not written down.
    Start(display_, true, {}, {{"HOME", dir_.path()}, {"QK318_MESSAGE_LOG", ""}});
    // "No project is open" first, a box of the program's name on top, answered with Return.
    unsigned long start = 0;
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<unsigned long> stacked = StackedWindows(display_);
        start = stacked.empty() ? 0 : stacked.back();
        return start != 0 &&
               RunOutput("DISPLAY=" + display_.Display() + " xprop -id " + std::to_string(start) +
                         " WM_NAME")
                       .find("\"QK318\"") != std::string::npos &&
               WindowRect(display_, start).width < 700;
    })) << "no box of the start";
    Click(WindowRect(display_, start).tl() + cv::Point(10, 10));
    Xdo(display_, "key Return");
    ASSERT_TRUE(WaitFor([&] { return WindowRect(display_, start).empty(); }));
    const std::string mainId = MainWindow(display_);
    ASSERT_FALSE(mainId.empty());
    const cv::Rect main = WindowRect(display_, std::stoul(mainId));
    ASSERT_FALSE(main.empty());
    // The live picture: the page's blue top left-hand quadrant.
    const cv::Point blue = main.tl() + cv::Point(272, 272);
    ASSERT_TRUE(WaitFor([&] {
        const cv::Mat screen = Screen(display_);
        return !screen.empty() && Near(screen.at<cv::Vec3b>(blue), kBlue);
    })) << "no live picture";
    const cv::Mat picture = Screen(display_);

    // Camera > Video Recording...: the dialog stands in the middle of the main window.
    ASSERT_TRUE(Choose(display_, main.tl() + cv::Point(94, 12), main.tl() + cv::Point(177, 87),
                       [&] { return WindowShown(display_, "Record Video"); }))
        << "no record dialog";
    const unsigned long dialogId = Named("Record Video");
    cv::Rect dialog;
    cv::Point off;
    EXPECT_TRUE(WaitFor([&] {
        dialog = WindowRect(display_, dialogId);
        off = (dialog.tl() + dialog.br()) / 2 - (main.tl() + main.br()) / 2;
        return !dialog.empty() && std::abs(off.x) <= 4 && std::abs(off.y) <= 4;
    })) << "the dialog's centre is "
        << off << " from the main window's";
    ASSERT_FALSE(dialog.empty());

    // Record once it is on (its red face), a film of a second or so, Stop.
    const cv::Point record = dialog.tl() + cv::Point(258, 511);
    ASSERT_TRUE(WaitFor([&] {
        const cv::Mat screen = Screen(display_);
        return !screen.empty() && Near(screen.at<cv::Vec3b>(record), {68, 81, 200});
    })) << "Record never came on";
    Click(record);
    // The film grows in the temporary folder while it is recorded.
    ASSERT_TRUE(WaitFor([&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(shared_temporary_, error))
            if (entry.is_regular_file(error) && entry.file_size(error) > 32 * 1024)
                return true;
        return false;
    })) << "nothing was recorded";
    const std::vector<unsigned long> beforeSave = StackedWindows(display_);
    Click(dialog.tl() + cv::Point(350, 511));
    const unsigned long saveBox = NewTopWindow(beforeSave, {300, 200});
    ASSERT_NE(0u, saveBox) << "no save box";
    const cv::Rect box = WindowRect(display_, saveBox);
    // The film's name, then Save (in the box's bottom right-hand corner) until the box goes: a
    // busy box may let a press go.
    const std::string film = dir_.path() + "/lesson.wmv";
    Xdo(display_, "windowfocus --sync " + std::to_string(saveBox) + " key ctrl+a");
    Xdo(display_, "type --delay 5 '" + film + "'");
    ASSERT_TRUE(WaitFor([&] {
        if (WindowRect(display_, saveBox).empty())
            return true;
        Click(box.br() - cv::Point(50, 24));
        return WaitFor([&] { return WindowRect(display_, saveBox).empty(); }, 3);
    })) << "the save box stayed";
    // "The video has been saved.": while it is said, the main window shows its own picture again
    // where the save box stood over it (the message box and the tool bar's band left out).
    EXPECT_TRUE(WaitFor([&] { return fs::exists(film); })) << "the film was not saved";
    std::vector<unsigned long> beforeMessage = beforeSave;
    beforeMessage.push_back(saveBox);
    const unsigned long message = NewTopWindow(beforeMessage, {100, 50});
    ASSERT_NE(0u, message) << "no word of the saved video";
    const cv::Rect said = WindowRect(display_, message);
    const cv::Rect below = box & cv::Rect(main.x, main.y + 100, main.width, main.height - 100);
    ASSERT_FALSE(below.empty()) << "the save box " << box << " stood beside the main window";
    double same = 0;
    EXPECT_TRUE(WaitFor([&] {
        const cv::Mat now = Screen(display_);
        same = now.empty() ? 0 : Same(picture, now, below, said);
        return same > 0.97;
    })) << "only "
        << same * 100 << " % of " << below << " under the save box " << box
        << " shows the picture again (the message at " << said << ")";
}

INSTANTIATE_TEST_SUITE_P(Desktops, RecordTest, ::testing::Values(false, true), DesktopName);

// The record dialog at the keyboard alone while it records.
class RecordKeysTest : public KeyboardDesktopTest {
protected:
    void SetUp() override {
        KeyboardDesktopTest::SetUp();
        CopyFilmProfiles();
    }
    // The files of the project's Data folder, where the film waits while it is recorded.
    std::vector<fs::path> Waiting() {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir_.path() + "/Lesson/Data", error))
            files.push_back(entry.path());
        return files;
    }
    // Camera > Video Recording..., then Space on Record, which has the keyboard as the dialog
    // opens, once it is on: the dialog, recording a film that grows. 0 when it never came.
    unsigned long Recording(const cv::Rect& main) {
        const bool opened =
            Choose(D(), main.tl() + cv::Point(94, 12), main.tl() + cv::Point(177, 87),
                   [&] { return WindowShown(D(), "Record Video"); });
        EXPECT_TRUE(opened) << "no record dialog";
        if (!opened)
            return 0;
        const unsigned long dialog = WindowsNamed(D(), "Record Video").front();
        EXPECT_TRUE(WaitFor([&] { return HasKeyboard(D(), dialog); })) << "no keys";
        // Record's red face shows once it is on.
        const cv::Point record = WindowRect(D(), dialog).tl() + cv::Point(258, 511);
        EXPECT_TRUE(WaitFor([&] {
            const cv::Mat screen = Screen(D());
            return !screen.empty() && Near(screen.at<cv::Vec3b>(record), {68, 81, 200});
        })) << "Record never came on";
        Key("space");
        const bool grows = WaitFor([&] {
            std::error_code error;
            for (const fs::path& file : Waiting())
                if (fs::file_size(file, error) > 32 * 1024)
                    return true;
            return false;
        });
        EXPECT_TRUE(grows) << "nothing was recorded; " << SceneNow("record_keys_");
        return grows ? dialog : 0;
    }
};

TEST_P(RecordKeysTest, EscapeCancelsARecordingAndTabAndSpaceReachStopAndSave) {
    const auto [pid, main, id] = StartWithTheKeyboard({LessonProject()});
    ASSERT_FALSE(main.empty());
    ASSERT_FALSE(HasFailure());

    // Escape while recording: the dialog closes as cancelled and no film is left.
    unsigned long dialog = Recording(main);
    ASSERT_NE(0u, dialog);
    Key("Escape");
    EXPECT_TRUE(WaitFor([&] { return WindowRect(D(), dialog).empty(); }))
        << "Escape left the dialog recording; " << SceneNow("record_keys_escape_");
    EXPECT_TRUE(WaitFor([&] { return Waiting().empty(); })) << "the film was left behind";
    EXPECT_TRUE(WaitFor([&] { return CountMessages("3004") == 1; })) << "not said unsaved";

    // Record takes the keyboard to Stop and Save; Tab goes on to Close and comes back, and
    // Space stops the film and asks where it goes.
    ASSERT_TRUE(WaitFor([&] { return HasKeyboard(D(), id); })) << "the keys did not come back";
    const std::vector<unsigned long> before = StackedWindows(D());
    dialog = Recording(main);
    ASSERT_NE(0u, dialog);
    std::vector<unsigned long> withDialog = before;
    withDialog.push_back(dialog);
    Key("Tab Tab space");
    const unsigned long saveBox = WaitForNewTop(D(), withDialog, {300, 200});
    ASSERT_NE(0u, saveBox) << "no save box; " << SceneNow("record_keys_tab_");
    ASSERT_TRUE(WaitFor([&] { return HasKeyboard(D(), saveBox); }));
    const std::string film = dir_.path() + "/lesson.wmv";
    Key("ctrl+a");
    Xdo(D(), "type --delay 5 '" + film + "'");
    // Save (in the box's bottom right-hand corner) until the box goes: the name's completion
    // may take a Return, a busy box let a press go.
    const cv::Rect box = WindowRect(D(), saveBox);
    ASSERT_TRUE(WaitFor([&] {
        if (WindowRect(D(), saveBox).empty())
            return true;
        Xdo(D(), "mousemove " + std::to_string(box.br().x - 50) + " " +
                     std::to_string(box.br().y - 24) + " click 1");
        return WaitFor([&] { return WindowRect(D(), saveBox).empty(); }, 3);
    })) << "the save box stayed";
    EXPECT_TRUE(WaitFor([&] { return fs::exists(film) && WindowRect(D(), dialog).empty(); }))
        << "the film was not saved; " << SceneNow("record_keys_saved_");
    EXPECT_TRUE(WaitFor([&] { return Waiting().empty(); })) << "the film stayed in Data too";
    EXPECT_TRUE(WaitFor([&] { return CountMessages("3003") == 1; })) << "not said saved";
    EndsCleanly(pid, 60);
}

INSTANTIATE_TEST_SUITE_P(Desktops, RecordKeysTest, ::testing::Values(false, true), DesktopName);

} // namespace
