// Make mode as a teacher without a mouse meets it, bare and under a window manager (openbox):
// Tab typed right after View > Make Mode reaches Capture, whose Space captures a page, and goes on
// to the page list, whose menu key then renames the page; the focus stays on its button through
// a save (and its training window) and through the box of Add Pictures, and in the page list
// through a save.
#include "program_fixture.h"

namespace {

using namespace program_test;

class MakeKeysTest : public KeyboardDesktopTest {
protected:
    MakeKeysTest() { key_delay_ms_ = 100; }
    bool MakeModeShown(const cv::Rect& main) {
        return ModeTabGreyed(Screen(D()), main.tl() + kMakeTabAt);
    }
    // Starts the program on `project` and enters Make mode by View > Make Mode, once the main
    // window has the keyboard. The main window's place is empty when the program never came.
    Started StartInMakeMode(const std::string& project) {
        const Started started = StartWithTheKeyboard({project});
        if (started.main.empty())
            return started;
        Key("alt+v m");
        EXPECT_TRUE(WaitFor([&] { return MakeModeShown(started.main); })) << "Make mode never came";
        return started;
    }
    std::vector<std::string> FilesIn(const std::string& folder) {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_P(MakeKeysTest, TabReachesCaptureAndThePageListWithNoMouse) {
    const std::string project = LessonProject();
    const std::string folder = dir_.path() + "/Lesson";
    const auto [pid, main, window] = StartInMakeMode(project);
    ASSERT_FALSE(main.empty());
    ASSERT_FALSE(HasFailure());

    // The first Tab reaches Capture, typed at once: the mode's control takes the keys as the
    // mode comes. Space presses it once the camera's picture is there to capture.
    Key("Tab");
    const cv::Point quadrants[4] = {
        main.tl() + cv::Point(133, 172), main.tl() + cv::Point(328, 172),
        main.tl() + cv::Point(133, 324), main.tl() + cv::Point(328, 324)};
    ASSERT_TRUE(WaitFor([&] { return ShowsAt(Screen(D()), quadrants, kQuadrants); }))
        << "the camera's picture never showed; " << Scene("make_keys_picture", Screen(D()));
    Key("space");
    ASSERT_TRUE(WaitFor([&] { return !FilesIn(folder + "/Image").empty(); }))
        << "Space on the focused Capture wrote no page; " << SceneNow("make_keys_space_");

    // Past Add Pictures to the page list, whose menu key opens its menu under the current page
    // (not at the pointer, kept in the screen's corner): Rename Page opens the page's name for
    // editing.
    Key("Tab Tab Menu");
    std::vector<cv::Rect> menus;
    ASSERT_TRUE(WaitFor([&] { return !(menus = ShownMenus(D())).empty(); }))
        << "the menu key opened no menu: the page list did not have the keys";
    EXPECT_TRUE(main.contains(menus.front().tl())) << "the menu opened away from the page";
    Key("r ctrl+a");
    Xdo(D(), "type --delay 100 Frogs");
    Key("Return");
    // Saved with the new name: the keys are read in turn, the name taken before Ctrl+S.
    Key("ctrl+s");
    ASSERT_TRUE(WaitFor([&] { return ReadFile(project).find("Frogs") != std::string::npos; }))
        << "the page was not renamed:\n"
        << ReadFile(project);

    // The save and its training window leave the keys in the page list: its menu key renames
    // the page again.
    ASSERT_TRUE(WaitFor([&] {
        return fs::exists(folder + "/DB/Lesson.ndb") && !WindowShown(D(), "QK318") &&
               HasKeyboard(D(), window);
    })) << "the keyboard never came back";
    Key("Menu");
    ASSERT_TRUE(WaitFor([&] { return !(menus = ShownMenus(D())).empty(); }))
        << "the menu key opened no menu: the focus left the page list; "
        << SceneNow("make_keys_saved_");
    EXPECT_TRUE(main.contains(menus.front().tl())) << "the menu opened away from the page";
    Key("r ctrl+a");
    Xdo(D(), "type --delay 100 Toads");
    Key("Return ctrl+s");
    EXPECT_TRUE(WaitFor([&] { return ReadFile(project).find("Toads") != std::string::npos; }))
        << "the page was not renamed again:\n"
        << ReadFile(project);

    EndsCleanly(pid, 60);
}

// Tab from Capture after Ctrl+S reaches Add Pictures, not Capture again (its Space would take a
// second picture); Shift+Tab after Add Pictures' box comes back to Capture.
TEST_P(MakeKeysTest, TheFocusStaysOnItsButtonThroughASaveAndABox) {
    const std::string project = LessonProject();
    const std::string images = dir_.path() + "/Lesson/Image";
    const auto [pid, main, window] = StartInMakeMode(project);
    ASSERT_FALSE(main.empty());
    ASSERT_FALSE(HasFailure());
    const cv::Point quadrants[4] = {
        main.tl() + cv::Point(133, 172), main.tl() + cv::Point(328, 172),
        main.tl() + cv::Point(133, 324), main.tl() + cv::Point(328, 324)};
    ASSERT_TRUE(WaitFor([&] { return ShowsAt(Screen(D()), quadrants, kQuadrants); }))
        << "the camera's picture never showed";
    Key("Tab space");
    ASSERT_TRUE(WaitFor([&] { return FilesIn(images).size() == 1; })) << "no page was captured";

    // Saved: the training's window ("QK318") comes and goes.
    Key("ctrl+s");
    ASSERT_TRUE(WaitFor([&] {
        return fs::exists(dir_.path() + "/Lesson/DB/Lesson.ndb") && !WindowShown(D(), "QK318") &&
               ReadFile(project).find("FileInfo") != std::string::npos;
    }));
    ASSERT_TRUE(WaitFor([&] { return HasKeyboard(D(), window); }))
        << "the keyboard never came back";
    const std::vector<unsigned long> before = StackedWindows(D());
    Key("Tab space");
    const unsigned long box = WaitForNewTop(D(), before);
    ASSERT_NE(0u, box) << "Space after Tab opened no box: the focus had left Capture; "
                       << SceneNow("make_keys_save_");
    EXPECT_EQ(1u, FilesIn(images).size()) << "a second capture";
    Key("Escape");
    ASSERT_TRUE(WaitFor([&] { return WindowRect(D(), box).empty(); })) << "the box took no key";

    // Back from Add Pictures to Capture.
    ASSERT_TRUE(WaitFor([&] { return HasKeyboard(D(), window); }))
        << "the keyboard never came back";
    Key("shift+Tab space");
    EXPECT_TRUE(WaitFor([&] { return FilesIn(images).size() == 2; }))
        << "Shift+Tab then Space did not capture: the focus had left Add Pictures; "
        << SceneNow("make_keys_box_");

    EndsCleanly(pid, 60);
}

// Remove Link from a link button's menu, by the menu key: the keys stay on the link button, which
// now shows the next link, and its menu key opens that link's menu. The last link shown, removed,
// hides its button: the keys go to the link before it, and from the only link to the page list,
// from where Tab goes on (never back to Capture, whose Space would capture a page).
TEST_P(MakeKeysTest, RemoveLinkLeavesTheKeysOnAControlThatShows) {
    const std::string folder = dir_.path() + "/Lesson";
    const std::string project = LessonProject();
    ASSERT_TRUE(cv::imwrite(folder + "/Image/page.jpg", cv::Mat(240, 320, CV_8UC3, kGreen)));
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QUILLProject "
           "xmlns=\"urn:QUILLProject\" ProjectName=\"Lesson.nvp\" MotionDetection=\"false\" "
           "DBName=\"Lesson.ndb\" SkinType=\"0\">\n <FileInfo FileIndex=\"0\" "
           "CameraImagePath=\"page.jpg\" CameraImageName=\"page.jpg\">\n  <ContentPage "
           "ImagePath=\"\" ImageIndex=\"0\" LinkCount=\"8\">\n";
    const char* files[] = {"frogs.txt", "toads.txt", "newts.txt"};
    for (int slot = 0; slot < 8; ++slot) {
        std::string stored;
        if (slot < 3) {
            std::ofstream(folder + "/Data/" + files[slot]) << files[slot];
            stored = folder + "/Data/" + files[slot];
            std::replace(stored.begin(), stored.end(), '/', '\\');
        }
        xml << "   <LinkItem ItemIndex=\"" << slot << "\" LinkPath=\"" << stored
            << "\" IconTitle=\"" << (slot < 3 ? files[slot] : "") << "\" AutoRun=\"0\" IconType=\""
            << (slot < 3 ? 1 : 0) << "\"/>\n";
    }
    xml << "  </ContentPage>\n </FileInfo>\n</QUILLProject>\n";
    std::ofstream(project) << xml.str();

    const auto [pid, main, window] = StartInMakeMode(project);
    ASSERT_FALSE(main.empty());
    ASSERT_FALSE(HasFailure());
    // The links stand right of the page list: a menu opened there is a link's.
    const int linksLeft = main.x + 590;
    // The menu the menu key opens now, once it shows; an empty place when none came.
    const auto menuKey = [&](const char* what) {
        std::vector<cv::Rect> menus;
        Key("Menu");
        // As after a save, the key typed the moment the focus moved may find none.
        if (!WaitFor([&] { return !(menus = ShownMenus(D())).empty(); }, 20))
            Key("Menu");
        EXPECT_TRUE(WaitFor([&] { return !(menus = ShownMenus(D())).empty(); }))
            << "the menu key opened no menu " << what << "; " << SceneNow("make_keys_unlink_");
        return menus.empty() ? cv::Rect() : menus.front();
    };

    // The page chosen in the list shows its three links; past the extra pictures' Add and Link
    // Files the keys reach the first link.
    RestPointer(D(), "--window " + std::to_string(window) + " 75 488");
    Xdo(D(), "click 1");
    Key("Tab Tab Tab");
    cv::Rect menu = menuKey("on the first link");
    ASSERT_FALSE(menu.empty());
    ASSERT_GT(menu.x, linksLeft) << "not the link's menu";
    Key("r");
    ASSERT_TRUE(WaitFor([&] { return ShownMenus(D()).empty(); }));
    menu = menuKey("on the link that came up");
    ASSERT_FALSE(menu.empty());
    EXPECT_GT(menu.x, linksLeft) << "the keys left the links";
    const cv::Rect firstLinkMenu = menu;
    Key("Escape");
    ASSERT_TRUE(WaitFor([&] { return ShownMenus(D()).empty(); }));

    // The last link removed: the keys go to the link before it, whose menu opens under it.
    Key("Tab");
    menu = menuKey("on the second link");
    ASSERT_FALSE(menu.empty());
    ASSERT_GT(menu.y, firstLinkMenu.y) << "not the second link's menu";
    Key("r");
    ASSERT_TRUE(WaitFor([&] { return ShownMenus(D()).empty(); }));
    menu = menuKey("after the last link went");
    ASSERT_FALSE(menu.empty());
    EXPECT_GT(menu.x, linksLeft) << "the keys left the links";
    EXPECT_EQ(firstLinkMenu.y, menu.y) << "not the link before the one removed";

    // The only link removed: the keys go to the page list, whose menu opens at the page.
    Key("r");
    ASSERT_TRUE(WaitFor([&] { return ShownMenus(D()).empty(); }));
    menu = menuKey("after the only link went");
    ASSERT_FALSE(menu.empty());
    EXPECT_LT(menu.x, linksLeft) << "not the page list's menu";
    Key("Escape");
    ASSERT_TRUE(WaitFor([&] { return ShownMenus(D()).empty(); }));
    // Tab goes on from the list to the extra pictures' Add, whose Space opens its file box.
    const std::vector<unsigned long> before = StackedWindows(D());
    Key("Tab space");
    const unsigned long box = WaitForNewTop(D(), before);
    ASSERT_NE(0u, box) << "Tab and Space from the page list opened no box; "
                       << SceneNow("make_keys_unlinked_");
    EXPECT_TRUE(FilesIn(folder + "/Image").size() == 1) << "Tab went back to Capture";
    Key("Escape");
    ASSERT_TRUE(WaitFor([&] { return WindowRect(D(), box).empty(); })) << "the box took no key";
    ASSERT_TRUE(WaitFor([&] { return HasKeyboard(D(), window); }))
        << "the keyboard never came back";

    // The links went, and nothing else.
    Key("ctrl+s");
    EXPECT_TRUE(WaitFor([&] {
        const std::string saved = ReadFile(project);
        return saved.find("FileInfo") != std::string::npos &&
               saved.find("page.jpg") != std::string::npos &&
               saved.find(".txt") == std::string::npos;
    })) << ReadFile(project);

    EndsCleanly(pid, 60);
}

INSTANTIATE_TEST_SUITE_P(Desktops, MakeKeysTest, ::testing::Values(false, true), DesktopName);

} // namespace
