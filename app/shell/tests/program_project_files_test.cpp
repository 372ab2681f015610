// A project's files as a teacher at the keyboard meets them, bare and under a window manager
// (openbox), with the program's own boxes: a project that does not open leaves the open one in
// place, so that the page captured next is saved with it; a save keeps the teacher's own file in
// the project's Image folder; and File > Exit answered No leaves that folder as the last save
// left it.
#include "program_fixture.h"

#include "recent_projects.h"

namespace {

using namespace program_test;

class ProjectFilesTest : public KeyboardDesktopTest {
protected:
    ProjectFilesTest() { key_delay_ms_ = 100; }

    std::vector<std::string> FilesIn(const std::string& folder) {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The recent list as the program keeps it in its profile, most recent first.
    void WriteRecentProjects(const std::vector<std::string>& paths) {
        program_test::WriteRecentProjects(dir_.path() + "/registry", paths);
    }
    // The box on top of the program's windows once one shows, 0 if none came.
    unsigned long WaitForBox(const std::vector<unsigned long>& before) {
        unsigned long box = 0;
        WaitFor([&] {
            box = NewTop(D(), before);
            return box != 0 && WindowsNamed(D(), "QK318").size() > 0 &&
                   WindowRect(D(), box).width < 700;
        });
        return box;
    }
    std::string Title(unsigned long window) {
        return Trim(Xdo(D(), "getwindowname " + std::to_string(window)));
    }
};

TEST_P(ProjectFilesTest, AFailedOpenKeepsTheProjectAndExitWithoutSavingLeavesItAsSaved) {
    const std::string project = LessonProject();
    const std::string images = dir_.path() + "/Lesson/Image";
    std::ofstream(images + "/chalk.png") << "the teacher's own picture";
    const std::string broken = dir_.path() + "/Broken/Broken.nvp";
    fs::create_directories(fs::path(broken).parent_path());
    std::ofstream(broken) << "not a project";
    // Lesson, opened at the start, comes first; the broken project is the second entry.
    WriteRecentProjects({broken});
    const auto [pid, main, window] = StartWithTheKeyboard({project}, {{"QK318_MESSAGE_LOG", ""}});
    ASSERT_FALSE(main.empty());
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(WaitFor([&] { return Title(window) == "QK318 - Lesson"; }));
    Key("alt+v m");
    ASSERT_TRUE(WaitFor([&] { return ModeTabGreyed(Screen(D()), main.tl() + kMakeTabAt); }))
        << "Make mode never came";
    const cv::Point quadrants[4] = {
        main.tl() + cv::Point(133, 172), main.tl() + cv::Point(328, 172),
        main.tl() + cv::Point(133, 324), main.tl() + cv::Point(328, 324)};
    ASSERT_TRUE(WaitFor([&] { return ShowsAt(Screen(D()), quadrants, kQuadrants); }))
        << "the camera's picture never showed";
    const auto saved = [&](const std::string& name) {
        return WaitFor([&] {
            return ReadFile(project).find(name) != std::string::npos &&
                   !WindowShown(D(), "QK318") && HasKeyboard(D(), window);
        });
    };

    // A page captured and saved: the teacher's picture beside it stays.
    Key("Tab space");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(images + "/Lesson0001.jpg"); }))
        << "no page was captured; " << SceneNow("files_capture_");
    Key("ctrl+s");
    ASSERT_TRUE(saved("Lesson0001.jpg")) << ReadFile(project);
    EXPECT_EQ("the teacher's own picture", ReadFile(images + "/chalk.png"));

    // The broken project from the recent list: said, and Lesson stays open with its page.
    std::vector<unsigned long> before = StackedWindows(D());
    Key("alt+f 2");
    unsigned long box = WaitForBox(before);
    ASSERT_NE(0u, box) << "no box said the project could not be opened; "
                       << SceneNow("files_open_");
    Key("Return");
    ASSERT_TRUE(WaitFor([&] { return WindowRect(D(), box).empty() && HasKeyboard(D(), window); }))
        << "the box took no key";
    EXPECT_EQ("QK318 - Lesson", Title(window));

    // The next capture is Lesson's, and Save keeps it.
    Key("space");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(images + "/Lesson0002.jpg"); }))
        << "no page was captured after the failed open; " << SceneNow("files_after_open_");
    Key("ctrl+s");
    ASSERT_TRUE(saved("Lesson0002.jpg")) << "the page after the failed open was not saved:\n"
                                         << ReadFile(project);
    const std::string project_saved = ReadFile(project);
    const std::vector<std::string> images_saved = FilesIn(images);
    EXPECT_EQ((std::vector<std::string>{"Lesson0001.jpg", "Lesson0002.jpg", "chalk.png"}),
              images_saved);

    // One more page, then File > Exit and No: the program ends, the page with it.
    Key("space");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(images + "/Lesson0003.jpg"); }))
        << "no page was captured; " << SceneNow("files_third_");
    before = StackedWindows(D());
    Key("alt+f x");
    box = WaitForBox(before);
    ASSERT_NE(0u, box) << "Exit asked nothing; " << SceneNow("files_exit_");
    Key("alt+n");
    EXPECT_EQ(0, Wait(pid, 120));
    EXPECT_EQ(images_saved, FilesIn(images));
    EXPECT_EQ(project_saved, ReadFile(project));
    EXPECT_EQ(std::vector<std::string>{}, Faults(Output()));
}

INSTANTIATE_TEST_SUITE_P(Desktops, ProjectFilesTest, ::testing::Values(false, true), DesktopName);

} // namespace
