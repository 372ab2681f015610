// The main window as a teacher meets it at the keyboard, bare and under a window manager
// (openbox): the keys of Camera mode work from the start and after each box, menu and dialog
// with no click on the picture; the File menu with long recent projects opens whole; the menu
// bar walked with the arrow keys shows each menu in front; a shortcut does nothing while its menu
// entry is greyed; the boxes of the start end cleanly on the desktop's request to end; and a
// second start says so in front.
#include "program_fixture.h"

#include "recent_projects.h"

namespace {

using namespace program_test;

class MainWindowTest : public KeyboardDesktopTest {
protected:
    // A box of the program: the top window, of the program's name, smaller than the main window.
    unsigned long TopBox() {
        const std::vector<unsigned long> stacked = StackedWindows(D());
        if (stacked.empty())
            return 0;
        const unsigned long top = stacked.back();
        const bool box =
            RunOutput("DISPLAY=" + D().Display() + " xprop -id " + std::to_string(top) + " WM_NAME")
                    .find("\"QK318\"") != std::string::npos &&
            WindowRect(D(), top).width < 700;
        return box ? top : 0;
    }
    std::vector<cv::Rect> Menus() { return ShownMenus(D()); }
    // Waits for the menu bar to be drawn at `title` (a menu's title there): dark text on the
    // bar's light ground (a window not drawn yet shows the screen's black).
    bool MenuBarDrawn(cv::Point title) {
        return WaitFor([&] {
            const cv::Mat shot = Screen(D());
            if (shot.empty())
                return false;
            int dark = 0, light = 0, all = 0;
            for (int y = title.y - 6; y <= title.y + 6; ++y)
                for (int x = title.x - 12; x <= title.x + 12; ++x, ++all) {
                    const cv::Vec3b& c = shot.at<cv::Vec3b>(y, x);
                    const int grey = (c[0] + c[1] + c[2]) / 3;
                    dark += grey < 100;
                    light += grey > 200;
                }
            return dark > 0 && light * 5 > all * 3;
        });
    }
    // The lines of text a menu shows, top to bottom, greyed ones too: bands of rows holding
    // darker pixels, taller than a separator's line.
    static int TextLines(const cv::Mat& screen, const cv::Rect& menu) {
        int lines = 0, band = 0;
        for (int y = menu.y + 2; y < menu.br().y - 2; ++y) {
            bool dark = false;
            for (int x = menu.x + 4; x < menu.br().x - 4 && !dark; ++x) {
                const cv::Vec3b& c = screen.at<cv::Vec3b>(y, x);
                dark = (c[0] + c[1] + c[2]) / 3 < 190;
            }
            band = dark ? band + 1 : 0;
            lines += band == 5;
        }
        return lines;
    }
};

// ---- The keys of Camera mode --------------------------------------------------------------

class CameraKeysTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // A black page in the middle of white: zooming in moves its edge outwards.
        cv::Mat page(480, 640, CV_8UC3, cv::Scalar(255, 255, 255));
        page(cv::Rect(160, 120, 320, 240)).setTo(cv::Scalar(0, 0, 0));
        ASSERT_TRUE(cv::imwrite(picture_, page));
    }
    static int Grey(const cv::Mat& screen, cv::Point p) {
        const cv::Vec3b& c = screen.at<cv::Vec3b>(p);
        return (c[0] + c[1] + c[2]) / 3;
    }
    // The black page's width on the picture's middle row as shown now: the dark run through the
    // window's middle (0 when the page is not there). Zooming changes it; the window's layout
    // settling after the start only moves it (the page was once found at a place it left).
    int PageWidth() {
        const cv::Mat screen = Screen(D());
        if (screen.empty())
            return 0;
        const cv::Point centre(main_.x + main_.width / 2, main_.y + main_.height / 2 + 20);
        if (Grey(screen, centre) > 60)
            return 0;
        int left = centre.x, right = centre.x;
        while (left > main_.x && Grey(screen, {left - 1, centre.y}) < 128)
            --left;
        while (right < main_.br().x - 1 && Grey(screen, {right + 1, centre.y}) < 128)
            ++right;
        return right - left + 1;
    }
    // Waits for the page shown as the live picture shows it at the view's size, half as wide as
    // the picture that fills the view, and gives its width (0 when it never was). Not any dark
    // run: the first frames, taken while the window still had its first tiny size, stay on the
    // screen a while after it is laid out (a page a few pixels wide in the middle of black), and
    // the picture's place shows black from a new size until its first frame.
    int ShownPageWidth() {
        const auto page = [&](int width) {
            return width > main_.width / 3 && width < main_.width * 2 / 3;
        };
        int width = 0;
        WaitFor([&] { return page(width = PageWidth()); });
        return page(width) ? width : 0;
    }
    // Waits for the page to be shown wider, or narrower, than `width` by more than a little.
    bool PageShown(bool wider, int width) {
        return WaitFor(
            [&] {
                const int now = PageWidth();
                return now > 0 && (wider ? now > width + 16 : now < width - 16);
            },
            20);
    }
    // Whether the picture is frozen: the freeze button of the tool bar (shown once the pointer
    // reaches it and at rest) stands pressed, dark, then.
    bool Frozen() {
        const cv::Point bar = main_.tl() + cv::Point(880, 45);
        Xdo(D(), "mousemove " + std::to_string(bar.x) + " " + std::to_string(bar.y));
        int resting = 0;
        bool frozen = false;
        WaitFor(
            [&] {
                const cv::Mat screen = Screen(D());
                const auto near = [&](cv::Point p, cv::Vec3b c, int by) {
                    const cv::Vec3b& s = screen.at<cv::Vec3b>(p);
                    return std::abs(s[0] - c[0]) <= by && std::abs(s[1] - c[1]) <= by &&
                           std::abs(s[2] - c[2]) <= by;
                };
                const bool shown = !screen.empty() && near(bar, {146, 107, 83}, 20);
                resting = shown ? resting + 1 : 0;
                if (resting >= 2)
                    frozen = near(main_.tl() + cv::Point(468, 30), {91, 58, 35}, 24);
                return resting >= 2;
            },
            30);
        Xdo(D(), "mousemove 1 1");
        return frozen;
    }
    // +, - and F5 twice, each seen on the screen. F5 is pressed again while the camera is not yet
    // ready for it (the program leaves it then), never more than the minute allows.
    void ExpectKeysWork(const std::string& after) {
        SCOPED_TRACE("after " + after);
        const int width = ShownPageWidth();
        ASSERT_GT(width, 0) << "the page is not shown";
        Key("plus");
        EXPECT_TRUE(PageShown(true, width)) << "+ did not zoom in";
        const int zoomed = PageWidth();
        Key("minus");
        EXPECT_TRUE(PageShown(false, zoomed)) << "- did not zoom out";
        for (bool frozen : {true, false})
            EXPECT_TRUE(WaitFor(
                [&] {
                    Key("F5");
                    return WaitFor([&] { return Frozen() == frozen; }, 10);
                },
                60))
                << "F5 did not " << (frozen ? "freeze" : "run") << " the picture";
    }

    cv::Rect main_;
};

TEST_P(CameraKeysTest, WorkAfterTheStartAfterAMenuAndAfterEachBoxWithNoClick) {
    const pid_t pid = Start(D(), true, {LessonProject()}, {{"QK318_MESSAGE_LOG", ""}});
    main_ = Main();
    ASSERT_FALSE(main_.empty());
    ExpectKeysWork("the start");

    // A menu opened with the mouse and closed with Escape.
    const cv::Point file = main_.tl() + cv::Point(20, 12);
    Xdo(D(), "mousemove " + std::to_string(file.x) + " " + std::to_string(file.y) + " click 1");
    ASSERT_TRUE(WaitFor([&] { return !Menus().empty(); })) << "the File menu never opened";
    Key("Escape");
    ASSERT_TRUE(WaitFor([&] { return Menus().empty(); }));
    ExpectKeysWork("the File menu");

    // Boxes from the menus by their letters, each closed with Escape: one of the program's own
    // and the toolkit's folder box.
    struct Box {
        const char* menu; // the keys that open its menu
        const char* item; // the item's letter
        const char* name;
    };
    for (const Box& box : {Box{"alt+h", "a", "the About box"},     // Help > About
                           Box{"alt+f", "e", "the folder box"}}) { // File > Export
        SCOPED_TRACE(box.name);
        const std::vector<unsigned long> before = StackedWindows(D());
        Key(box.menu);
        ASSERT_TRUE(WaitFor([&] { return !Menus().empty(); })) << box.menu << " opened no menu";
        Key(box.item);
        const unsigned long shown = WaitForNewTop(D(), before);
        ASSERT_NE(0u, shown) << "the item gave no box";
        Key("Escape");
        ASSERT_TRUE(WaitFor([&] { return WindowRect(D(), shown).empty(); })) << "it took no key";
        ExpectKeysWork(box.name);
    }

    EndsCleanly(pid, 30);
}

INSTANTIATE_TEST_SUITE_P(Desktops, CameraKeysTest, ::testing::Values(false, true), DesktopName);

// ---- Shortcuts of greyed entries ----------------------------------------------------------

// In Camera mode File > New Project, Open and Save are greyed: their shortcuts open nothing, and
// the keys typed after them go on to the main window (a box would have taken them). In Make
// mode New Project is there, and so is its shortcut.
TEST_P(MainWindowTest, AShortcutDoesNothingWhileItsEntryIsGreyed) {
    const auto [pid, main, window] = StartWithTheKeyboard({LessonProject()});
    ASSERT_FALSE(main.empty());
    ASSERT_FALSE(HasFailure());
    const std::vector<unsigned long> before = StackedWindows(D());
    const auto boxShown = [&] { return NewTop(D(), before) != 0; };
    Key("ctrl+n ctrl+o ctrl+s alt+v");
    ASSERT_TRUE(WaitFor([&] { return !Menus().empty(); }))
        << "the View menu never opened: a box took the keys; " << SceneNow("greyed_shortcuts_");
    Key("m");
    ASSERT_TRUE(WaitFor([&] { return ModeTabGreyed(Screen(D()), main.tl() + kMakeTabAt); }))
        << "Make mode never came";
    EXPECT_FALSE(boxShown()) << "a greyed entry's shortcut opened a box";
    EXPECT_TRUE(WindowsNamed(D(), "New Project").empty());

    Key("ctrl+n");
    EXPECT_TRUE(WaitFor([&] { return !WindowsNamed(D(), "New Project").empty(); }))
        << "Ctrl+N did not open New Project in Make mode";
    Key("Escape");
    EXPECT_TRUE(WaitFor([&] { return WindowsNamed(D(), "New Project").empty(); }));

    EndsCleanly(pid, 60);
}

INSTANTIATE_TEST_SUITE_P(Desktops, MainWindowTest, ::testing::Values(false, true), DesktopName);

// ---- The File menu with recent projects ---------------------------------------------------

class FileMenuTest : public MainWindowTest {
protected:
    // The recent list as the program keeps it in its profile, most recent first.
    void WriteRecentProjects(const std::vector<std::string>& paths) {
        program_test::WriteRecentProjects(dir_.path() + "/registry", paths);
    }
};

TEST_P(FileMenuTest, WithFourLongRecentProjectsOpensWholeEachTime) {
    std::vector<std::string> recent;
    for (int i = 1; i <= 4; ++i) {
        const std::string name = "Lessons of the third grade, spring term, week " +
                                 std::to_string(i) + " (with the A & B groups)";
        recent.push_back(dir_.path() + "/projects/school year/" + name + "/" + name + ".nvp");
    }
    WriteRecentProjects(recent);
    const pid_t pid = Start(D());
    const cv::Rect main = Main();
    ASSERT_FALSE(main.empty());
    const cv::Rect screen(0, 0, 1280, 1024);
    // New, Open, Save, Import, Export, Print, Print Setup, the four projects and Exit.
    const int items = 12;
    const cv::Point file = main.tl() + cv::Point(20, 12);
    // The menu bar drawn, so that the click finds its File.
    ASSERT_TRUE(MenuBarDrawn(file)) << "the menu bar is not drawn";
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        // One click: one that comes while the program is busy waits its turn, and a second one
        // would close the menu again.
        Xdo(D(), "mousemove " + std::to_string(file.x) + " " + std::to_string(file.y) + " click 1");
        std::vector<cv::Rect> menus;
        ASSERT_TRUE(WaitFor([&] { return !(menus = Menus()).empty(); }))
            << "the File menu never opened";
        // Drawn: a menu cut short never shows all its lines, one with a scroll arrow one more.
        cv::Mat shot;
        int lines = -1;
        WaitFor([&] {
            shot = Screen(D());
            menus = Menus();
            if (shot.empty() || menus.size() != 1)
                return false;
            lines = TextLines(shot, menus.front());
            return lines >= items;
        });
        ASSERT_EQ(1u, menus.size());
        const cv::Rect menu = menus.front();
        EXPECT_EQ(menu, menu & screen) << "the menu runs off the screen";
        EXPECT_EQ(items, lines)
            << "a line missing (cut short) or a scroll arrow more; "
            << Scene("file_menu_" + std::to_string(opening) + (GetParam() ? "_wm" : "_bare"), shot,
                     "menu " + std::to_string(menu.x) + "," + std::to_string(menu.y) + "," +
                         std::to_string(menu.width) + "x" + std::to_string(menu.height));
        // Wide enough for the projects' names, far narrower than the main window.
        EXPECT_GT(menu.width, 260);
        EXPECT_LT(menu.width, main.width * 2 / 3);
        Xdo(D(), "key Escape");
        ASSERT_TRUE(WaitFor([&] { return Menus().empty(); }));
    }
    EndsCleanly(pid, 30);
}

INSTANTIATE_TEST_SUITE_P(Desktops, FileMenuTest, ::testing::Values(false, true), DesktopName);

// ---- The menu bar at the keyboard --------------------------------------------------------

class MenuBarKeysTest : public MainWindowTest {};

// Alt+F, then Right along the menu bar and round to File again: each menu opens in front of the
// main window, is drawn and stays in front. The main window took the keyboard back once a menu
// had closed, and came over the next one opened meanwhile.
TEST_P(MenuBarKeysTest, RightWalksTheMenusEachInFront) {
    const pid_t pid = Start(D(), true, {LessonProject()}, {{"QK318_MESSAGE_LOG", ""}});
    const cv::Rect main = Main();
    ASSERT_FALSE(main.empty());
    ASSERT_TRUE(MenuBarDrawn(main.tl() + cv::Point(20, 12))) << "the menu bar is not drawn";
    Key("alt+f");
    // File, View, Camera, Teach and Help, by their left edges; then File again.
    std::vector<int> walked;
    while (walked.size() <= 5) {
        SCOPED_TRACE("menu " + std::to_string(walked.size() + 1));
        const int before = walked.empty() ? -1 : walked.back();
        std::vector<ShownMenu> shown;
        const auto one = [&] {
            shown = MenusOnScreen(D());
            return shown.size() == 1 && shown.front().rect.x != before;
        };
        ASSERT_TRUE(WaitFor(one)) << "no next menu";
        const cv::Rect menu = shown.front().rect;
        cv::Mat shot;
        EXPECT_TRUE(WaitFor([&] {
            shot = Screen(D());
            return one() && !shown.front().covered && !shot.empty() && TextLines(shot, menu) > 0;
        })) << "the menu is not drawn in front; "
            << Scene("menu_walk_" + std::to_string(walked.size()) + (GetParam() ? "_wm" : "_bare"),
                     shot);
        // Drawn, the program has had its turn: the menu still stands in front.
        EXPECT_TRUE(one() && !shown.front().covered)
            << "covered once drawn; " << Scene("menu_walk_covered", Screen(D()));
        if (!walked.empty() && menu.x == walked.front())
            break;
        walked.push_back(menu.x);
        Key("Right");
    }
    EXPECT_EQ(5u, walked.size()) << "File, View, Camera, Teach and Help";
    Key("Escape");
    EXPECT_TRUE(WaitFor([&] { return Menus().empty(); }));
    EndsCleanly(pid, 30);
}

INSTANTIATE_TEST_SUITE_P(Desktops, MenuBarKeysTest, ::testing::Values(false, true), DesktopName);

// ---- Ends and second starts ---------------------------------------------------------------

class StartBoxesTest : public MainWindowTest {};

TEST_P(StartBoxesTest, TheDesktopsRequestToEndWhileABoxOfTheStartIsUpEndsCleanly) {
    // A project named on the command line that does not open: a file that is no project (the
    // document says why) or no file at all (the start-up says so); a box of the start either way.
    const std::string broken = dir_.path() + "/Broken/Broken.nvp";
    fs::create_directories(fs::path(broken).parent_path());
    std::ofstream(broken) << "not a project";
    for (const std::string& project : {broken, dir_.path() + "/Gone/Gone.nvp"}) {
        SCOPED_TRACE("SIGTERM with the box of " + project + " up");
        const pid_t pid = Start(D(), true, {project}, {{"QK318_MESSAGE_LOG", ""}});
        ASSERT_TRUE(WaitFor([&] { return TopBox() != 0; })) << "no box";
        kill(pid, SIGTERM);
        EXPECT_EQ(0, Wait(pid, 60));
    }
    EXPECT_EQ(std::vector<std::string>{}, Faults(Output()));
}

TEST_P(StartBoxesTest, ASecondStartSaysSoInFrontOfTheFirstAndCentred) {
    const pid_t first = Start(D());
    ASSERT_FALSE(Main().empty());
    const pid_t second = Start(D(), true, {}, {{"QK318_MESSAGE_LOG", ""}});
    unsigned long box = 0;
    ASSERT_TRUE(WaitFor([&] { return (box = TopBox()) != 0; }))
        << "no box in front of the other windows";
    // Its place settles once it is mapped (a window manager frames it first).
    EXPECT_TRUE(WaitFor(
        [&] {
            const cv::Rect rect = WindowRect(D(), box);
            const cv::Point centre = (rect.tl() + rect.br()) / 2;
            return std::abs(centre.x - 640) <= 40 && std::abs(centre.y - 512) <= 40 &&
                   TopBox() == box;
        },
        20))
        << "the box is not centred in front";
    kill(second, SIGTERM);
    EXPECT_EQ(0, Wait(second, 60));
    kill(first, SIGTERM);
    EXPECT_EQ(0, Wait(first, 60));
    EXPECT_EQ(std::vector<std::string>{}, Faults(Output()));
}

INSTANTIATE_TEST_SUITE_P(Desktops, StartBoxesTest, ::testing::Values(false, true), DesktopName);

} // namespace
