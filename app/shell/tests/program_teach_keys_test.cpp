// Teach mode's keys as a teacher meets them, bare and under a window manager (openbox): the
// player's Play clicked while a page's sound plays keeps the focus, the next page (without a
// sound) greys the player out, and F5 still switches the recognition off with no click on the
// picture.
#include "program_fixture.h"

#include "media_files.h"
#include "test_data.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

using namespace program_test;

// From the main window's top left: the first page of Make mode's page list, the Teach tab, the
// player's Play button and the tool bar's recognition button (where Camera mode has Freeze).
const cv::Point kFirstPage{75, 488}, kTeachTab{204, 45}, kPlay{542, 732}, kRecognition{468, 30};

class TeachKeysTest : public KeyboardDesktopTest {
protected:
    // The project Lesson: the pages "logo", whose sound plays by itself when the page is found,
    // and "coins", without sound. Its recognition database is left to the program.
    std::string SoundLesson() {
        const std::string folder = dir_.path() + "/Lesson";
        for (const char* sub : {"Image", "DB", "Sound", "Data"})
            fs::create_directories(folder + "/" + sub);
        const std::string sound = folder + "/Sound/tone.wav";
        EXPECT_TRUE(test_support::MakeSoundFile(sound, 30));
        std::string stored = sound;
        std::replace(stored.begin(), stored.end(), '/', '\\');
        std::ostringstream xml;
        xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QUILLProject "
               "xmlns=\"urn:QUILLProject\" ProjectName=\"Lesson.nvp\" MotionDetection=\"false\" "
               "DBName=\"Lesson.ndb\" SkinType=\"0\">\n";
        const char* pages[] = {"logo", "coins"};
        for (int p = 0; p < 2; ++p) {
            fs::copy_file(
                test_support::test_data_file(std::string("pages/models/") + pages[p] + ".jpg"),
                folder + "/Image/" + pages[p] + ".jpg");
            xml << " <FileInfo FileIndex=\"" << p << "\" CameraImagePath=\"" << pages[p]
                << ".jpg\" CameraImageName=\"" << pages[p]
                << ".jpg\">\n  <ContentPage ImagePath=\"\" ImageIndex=\"0\" LinkCount=\"8\">\n";
            for (int slot = 0; slot < 8; ++slot) {
                const bool sounds = p == 0 && slot == 0;
                xml << "   <LinkItem ItemIndex=\"" << slot << "\" LinkPath=\""
                    << (sounds ? stored : "") << "\" AutoRun=\"" << (sounds ? "true" : "0")
                    << "\" IconType=\"" << (sounds ? 5 : 0) << "\"/>\n";
            }
            xml << "  </ContentPage>\n </FileInfo>\n";
        }
        xml << "</QUILLProject>\n";
        const std::string path = folder + "/Lesson.nvp";
        std::ofstream(path) << xml.str();
        return path;
    }
    // Lays a page on the desk under the camera (a picture of the shared queries).
    void LayPage(const std::string& query) {
        cv::Mat view = cv::imread(test_support::test_data_file("pages/queries/" + query));
        ASSERT_FALSE(view.empty());
        cv::resize(view, view, cv::Size(640, 480));
        const std::string next = picture_ + ".next.png";
        ASSERT_TRUE(cv::imwrite(next, view));
        fs::rename(next, picture_);
    }
    cv::Vec3b At(const cv::Rect& main, cv::Point p) {
        const cv::Mat screen = Screen(D());
        return screen.empty() ? cv::Vec3b() : screen.at<cv::Vec3b>(main.tl() + p);
    }
    // The player's Play stands blue while it can be pressed, grey while the player is greyed.
    static bool Blue(const cv::Vec3b& c) { return c[0] > c[2] + 30; }
    static bool Grey(const cv::Vec3b& c) {
        return c[0] > 140 && std::abs(c[0] - c[1]) < 8 && std::abs(c[1] - c[2]) < 8;
    }
    // The tool bar's recognition button stands pressed, dark, while the recognition is off.
    static bool Pressed(const cv::Vec3b& c) { return Near(c, cv::Scalar(91, 58, 35), 24); }
};

TEST_P(TeachKeysTest, F5SwitchesTheRecognitionAfterThePlayerIsGreyedUnderItsFocus) {
    LayPage("syn_logo_0.jpg");
    const std::string project = SoundLesson();
    const auto [pid, main, id] = StartWithTheKeyboard({project});
    ASSERT_FALSE(main.empty());
    ASSERT_FALSE(HasFailure());
    const std::string window = std::to_string(id);

    // Make mode: a page renamed and the project saved trains its pages.
    Key("alt+v");
    ASSERT_TRUE(WaitFor([&] { return !ShownMenus(D()).empty(); })) << "no View menu";
    Key("m");
    ASSERT_TRUE(WaitFor([&] { return ModeTabGreyed(Screen(D()), main.tl() + kMakeTabAt); }))
        << "Make mode never came";
    ASSERT_TRUE(RenamePage(D(), window, kFirstPage, "Snake"));
    Key("ctrl+s");
    ASSERT_TRUE(WaitFor(
        [&] {
            return fs::exists(dir_.path() + "/Lesson/DB/Lesson.ndb") &&
                   ReadFile(project).find("Snake") != std::string::npos &&
                   !WindowShown(D(), "QK318");
        },
        120))
        << "the project was not saved";

    // Teach mode finds the logo page and plays its sound: the player can be pressed.
    const auto click = [&](cv::Point at) {
        RestPointer(D(),
                    "--window " + window + " " + std::to_string(at.x) + " " + std::to_string(at.y));
        Xdo(D(), "click 1");
        Xdo(D(), "mousemove 1 1");
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            click(kTeachTab);
            return WaitFor([&] { return ModeTabGreyed(Screen(D()), main.tl() + kTeachTabAt); }, 10);
        },
        120))
        << "Teach mode never came";
    ASSERT_TRUE(WaitFor([&] { return Blue(At(main, kPlay)); }))
        << "the logo page's sound never came; " << SceneNow("teach_keys_sound_");
    // Play pauses the sound and takes the focus.
    click(kPlay);

    // The coins page, without sound: the player is greyed.
    LayPage("syn_coins_0.jpg");
    ASSERT_TRUE(WaitFor([&] { return Grey(At(main, kPlay)); })) << "the player stayed";
    ASSERT_FALSE(Pressed(At(main, kRecognition))) << "the recognition is off already";

    // F5 with no click: the recognition goes off and its button is drawn pressed.
    Key("F5");
    EXPECT_TRUE(WaitFor([&] { return Pressed(At(main, kRecognition)); }, 30))
        << "F5 did nothing after the player was greyed; " << SceneNow("teach_keys_f5_");

    EndsCleanly(pid, 60);
}

INSTANTIATE_TEST_SUITE_P(Desktops, TeachKeysTest, ::testing::Values(false, true), DesktopName);

} // namespace
