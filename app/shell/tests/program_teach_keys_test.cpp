// Teach mode as a teacher meets it, bare and under a window manager (openbox): the player's Play
// clicked while a page's sound plays keeps the focus, the next page (without a sound) greys the
// player out, and F5 still switches the recognition off with no click on the picture; quick
// clicks down the page's links open every one of them.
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
    // A link of the first page: its path as the project stores it, its kind, whether it plays
    // by itself.
    struct Link {
        std::string path;
        int type = 1;
        bool autoRun = false;
    };
    // The project Lesson: the pages "logo", with `links` in its first slots, and "coins", without
    // links. Its recognition database is left to the program.
    std::string Lesson(const std::vector<Link>& links) {
        const std::string folder = dir_.path() + "/Lesson";
        for (const char* sub : {"Image", "DB", "Sound", "Data"})
            fs::create_directories(folder + "/" + sub);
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
            for (size_t slot = 0; slot < 8; ++slot) {
                const Link link = p == 0 && slot < links.size() ? links[slot] : Link{"", 0};
                std::string stored = link.path;
                std::replace(stored.begin(), stored.end(), '/', '\\');
                xml << "   <LinkItem ItemIndex=\"" << slot << "\" LinkPath=\"" << stored
                    << "\" IconTitle=\"" << fs::path(link.path).filename().string()
                    << "\" AutoRun=\"" << (link.autoRun ? "true" : "0") << "\" IconType=\""
                    << link.type << "\"/>\n";
            }
            xml << "  </ContentPage>\n </FileInfo>\n";
        }
        xml << "</QUILLProject>\n";
        const std::string path = folder + "/Lesson.nvp";
        std::ofstream(path) << xml.str();
        return path;
    }
    // The same with a sound on the first page that plays by itself when the page is found.
    std::string SoundLesson() {
        const std::string sound = dir_.path() + "/Lesson/Sound/tone.wav";
        fs::create_directories(dir_.path() + "/Lesson/Sound");
        EXPECT_TRUE(test_support::MakeSoundFile(sound, 30));
        return Lesson({{sound, 5, true}});
    }
    // Make mode by the View menu; a page renamed and the project saved trains its pages.
    void Train(const std::string& window, const std::string& project) {
        Key("alt+v");
        ASSERT_TRUE(WaitFor([&] { return !ShownMenus(D()).empty(); })) << "no View menu";
        Key("m");
        const cv::Rect main = Main();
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
    }
    // A click at `at` of the main window, the pointer let rest on the spot first and taken away
    // after.
    void Click(const std::string& window, cv::Point at) {
        RestPointer(D(),
                    "--window " + window + " " + std::to_string(at.x) + " " + std::to_string(at.y));
        Xdo(D(), "click 1");
        Xdo(D(), "mousemove 1 1");
    }
    // Teach mode by its tab, clicked until it comes.
    void Teach(const std::string& window) {
        const cv::Rect main = Main();
        ASSERT_TRUE(WaitFor(
            [&] {
                Click(window, kTeachTab);
                return WaitFor([&] { return ModeTabGreyed(Screen(D()), main.tl() + kTeachTabAt); },
                               10);
            },
            120))
            << "Teach mode never came";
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

    ASSERT_NO_FATAL_FAILURE(Train(window, project));
    // Teach mode finds the logo page and plays its sound: the player can be pressed.
    ASSERT_NO_FATAL_FAILURE(Teach(window));
    const auto click = [&](cv::Point at) { Click(window, at); };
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

// The found page's three links clicked one below the other as quickly as a hand goes down a
// list, and with no pause at all: each click opens its own link, once.
TEST_P(TeachKeysTest, QuickClicksOnThreeLinksOpenEachItsOwn) {
    LayPage("syn_logo_0.jpg");
    // The desktop's opener, of the test's own, writes down what it was given.
    const std::string bin = dir_.path() + "/bin", opened = dir_.path() + "/opened.txt";
    fs::create_directories(bin);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << opened << "'\n";
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    std::vector<Link> links;
    for (const char* name : {"a", "b", "c"}) {
        links.push_back({dir_.path() + "/Lesson/Data/" + name + ".txt"});
        fs::create_directories(dir_.path() + "/Lesson/Data");
        std::ofstream(links.back().path) << name << "\n";
    }
    const std::string project = Lesson(links);
    const char* path = std::getenv("PATH");
    const auto [pid, main, id] =
        StartWithTheKeyboard({project}, {{"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")}});
    ASSERT_FALSE(main.empty());
    ASSERT_FALSE(HasFailure());
    const std::string window = std::to_string(id);
    ASSERT_NO_FATAL_FAILURE(Train(window, project));
    ASSERT_NO_FATAL_FAILURE(Teach(window));

    // What the opener was given so far, one target a line.
    const auto targets = [&] {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(opened));
        for (std::string line; std::getline(in, line);)
            lines.push_back(fs::path(line).filename().string());
        return lines;
    };
    // Link k's button in the left panel, from the window's top left.
    const auto link = [&](int k) {
        return "mousemove --window " + window + " 123 " + std::to_string(373 + 39 * k);
    };
    // The links show once the page is found: the first is clicked until it opens.
    ASSERT_TRUE(WaitFor(
        [&] {
            Xdo(D(), link(0) + " click 1");
            return WaitFor([&] { return !targets().empty(); }, 10);
        },
        120))
        << "the links never came; " << SceneNow("teach_links_");
    ASSERT_TRUE(WaitFor([&] { return targets() == std::vector<std::string>{"a.txt"}; }, 10));

    for (const char* pause : {"0.15", "0"})
        for (int round = 0; round < 6; ++round) {
            const size_t before = targets().size();
            Xdo(D(), link(0) + " click 1 sleep " + pause + " " + link(1) + " click 1 sleep " +
                         pause + " " + link(2) + " click 1");
            // The three open, in whatever order their openers write.
            WaitFor([&] { return targets().size() >= before + 3; }, 30);
            const std::vector<std::string> now = targets();
            std::vector<std::string> round_targets(now.begin() + long(std::min(before, now.size())),
                                                   now.end());
            std::sort(round_targets.begin(), round_targets.end());
            EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt", "c.txt"}), round_targets)
                << pause << " s apart, round " << round;
            // The pointer rests a moment off the links, as a hand does between two rounds.
            Xdo(D(), "mousemove 1 1 sleep 0.5");
        }
    EndsCleanly(pid, 60);
}

INSTANTIATE_TEST_SUITE_P(Desktops, TeachKeysTest, ::testing::Values(false, true), DesktopName);

} // namespace
