// The program when something goes wrong on a teacher's road: a save into a project folder that
// takes no writing is refused with a message and leaves the program at the teacher's hand, the
// change kept, so that it saves once the folder takes writing again.
#include "program_fixture.h"

#include "test_data.h"

#include <fstream>
#include <sstream>

namespace {

using namespace program_test;

// Where the Make frame's live picture lies in the main window.
const char kLivePicture[] = "230 200";

class ProgramFailures : public ProgramTest {
protected:
    void TearDown() override {
        ProgramTest::TearDown();
        // The temporary folder goes only once nothing in it is immutable.
        if (!immutable_.empty())
            RunOutput("chattr -R -i '" + immutable_ + "' 2>&1");
    }

    // A project of one page (the shared page picture "logo"), as Make mode writes it, without
    // its recognition database. The project file's path.
    std::string OnePageProject(const std::string& name) {
        const std::string folder = dir_.path() + "/" + name;
        for (const char* sub : {"Image", "DB", "Sound", "Data"})
            fs::create_directories(folder + "/" + sub);
        fs::copy_file(test_support::test_data_file("pages/models/logo.jpg"),
                      folder + "/Image/logo.jpg");
        std::ostringstream xml;
        xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QUILLProject "
               "xmlns=\"urn:QUILLProject\" ProjectName=\""
            << name << ".nvp\" MotionDetection=\"false\" DBName=\"" << name
            << ".ndb\" SkinType=\"0\">\n <FileInfo FileIndex=\"0\" CameraImagePath=\"logo.jpg\" "
               "CameraImageName=\"logo.jpg\">\n  <ContentPage ImagePath=\"\" ImageIndex=\"0\" "
               "LinkCount=\"8\">\n";
        for (int slot = 0; slot < 8; ++slot)
            xml << "   <LinkItem ItemIndex=\"" << slot
                << "\" LinkPath=\"\" AutoRun=\"0\" IconType=\"0\"/>\n";
        xml << "  </ContentPage>\n </FileInfo>\n</QUILLProject>\n";
        const std::string path = folder + "/" + name + ".nvp";
        std::ofstream(path) << xml.str();
        return path;
    }

    // Makes the folder, its sub-folders and their files immutable (or writable again): even the
    // super-user cannot write there. False when the file system does not allow it.
    bool SetImmutable(const std::string& folder, bool on) {
        const std::string said =
            RunOutput("chattr -R " + std::string(on ? "+i" : "-i") + " '" + folder + "' 2>&1");
        if (on && said.empty())
            immutable_ = folder;
        return said.empty();
    }

    void Keys(const test_support::XvfbDisplay& display, const std::string& window,
              const std::string& keys) {
        Xdo(display, "windowactivate --sync " + window +
                         " 2>/dev/null; xdotool windowfocus --sync " + window +
                         " key --delay 100 " + keys);
    }
    std::string WindowName(const test_support::XvfbDisplay& display, const std::string& window) {
        return Trim(Xdo(display, "getwindowname " + window));
    }
    // The training's progress window is named like the program.
    bool TrainingShown(const test_support::XvfbDisplay& display) {
        return WindowShown(display, "QK318");
    }

    // Captures a page in Make mode with a double click on the live picture, until `picture` is
    // written (a click the program let go while busy is made again).
    bool Capture(const test_support::XvfbDisplay& display, const std::string& window,
                 const std::string& picture) {
        return WaitFor(
            [&] {
                Xdo(display, "mousemove --sync --window " + window + " " + kLivePicture +
                                 " click --repeat 2 --delay 80 1");
                return WaitFor([&] { return fs::exists(picture); }, 5);
            },
            120);
    }

    // Starts the program on the one-page project Lesson and captures a page in Make mode (a
    // double click on the live picture): the project is changed. The main window's id, or empty
    // when the program did not come that far.
    std::string StartAndCapture(const test_support::XvfbDisplay& display, pid_t& pid) {
        const std::string project = OnePageProject("Lesson");
        pid = Start(display, true, {project});
        const std::string window = MainWindow(display);
        if (window.empty() ||
            !WaitFor([&] { return WindowName(display, window) == "QK318 - Lesson"; }))
            return {};
        Keys(display, window, "Escape alt+v m");
        if (!Capture(display, window, dir_.path() + "/Lesson/Image/Lesson0001.jpg"))
            return {};
        return window;
    }

    std::string immutable_;
};

TEST_F(ProgramFailures, ASaveIntoAFolderThatTakesNoWritingIsRefusedAndTheWorkGoesOn) {
    test_support::XvfbDisplay display("1280x1024x24");
    ASSERT_TRUE(display.Ok());
    const std::string folder = dir_.path() + "/Lesson";
    const std::string project = folder + "/Lesson.nvp";
    // A page captured changes the project, and the save trains its pages, making the project's
    // database.
    pid_t pid = 0;
    const std::string window = StartAndCapture(display, pid);
    ASSERT_FALSE(window.empty()) << "no page was captured";
    Keys(display, window, "ctrl+s");
    ASSERT_TRUE(WaitFor(
        [&] {
            return ReadFile(project).find("Lesson0001.jpg") != std::string::npos &&
                   fs::exists(folder + "/DB/Lesson.ndb") && !TrainingShown(display);
        },
        120));
    // Another page: the change a save must now keep.
    ASSERT_TRUE(Capture(display, window, folder + "/Image/Lesson0002.jpg"))
        << "no page was captured";
    const std::string saved = ReadFile(project);

    if (!SetImmutable(folder, true))
        GTEST_SKIP() << "the file system here keeps no immutable files";
    const size_t before = Messages().size();
    Keys(display, window, "ctrl+s");
    ASSERT_TRUE(WaitFor([&] { return CountMessages("2150") == 1; }, 120));
    const std::vector<std::string> lines = Messages();
    EXPECT_EQ((std::vector<std::string>{"Error of Database clearance 2.", "2150"}),
              std::vector<std::string>(lines.begin() + long(before), lines.end()));
    EXPECT_EQ(saved, ReadFile(project));
    // Nothing holds the program: no training window is left, and the next key is taken.
    EXPECT_TRUE(WaitFor([&] { return !TrainingShown(display); }, 10));
    Keys(display, window, "ctrl+s");
    EXPECT_TRUE(WaitFor([&] { return CountMessages("2150") == 2; }, 30))
        << "the program took no input after the failed save";

    // The folder takes writing again: the change, kept in memory, is saved.
    ASSERT_TRUE(SetImmutable(folder, false));
    const size_t said = Messages().size();
    Keys(display, window, "ctrl+s");
    EXPECT_TRUE(
        WaitFor([&] { return ReadFile(project).find("Lesson0002.jpg") != std::string::npos; }, 120))
        << ReadFile(project);
    EXPECT_TRUE(WaitFor([&] { return !TrainingShown(display); }, 60));
    EXPECT_EQ(said, Messages().size()) << Messages().back();
    // Saved, it ends at once on a termination request: nothing is left to ask about.
    kill(pid, SIGTERM);
    EXPECT_EQ(0, Wait(pid));
    EXPECT_EQ(said, Messages().size()) << Messages().back();
}

// The desktop ends the program (logging out) while its project's folder takes no writing, as on
// a full disk: the save the end makes fails. Nobody is there to read a box, so the error output
// names the project and the program ends with a status that is not 0.
TEST_F(ProgramFailures, AnEndWhoseSaveFailsSaysSoAndEndsWithAFailure) {
    output_ = dir_.path() + "/output.txt";
    test_support::XvfbDisplay display("1280x1024x24");
    ASSERT_TRUE(display.Ok());
    const std::string folder = dir_.path() + "/Lesson";
    const std::string project = folder + "/Lesson.nvp";
    pid_t pid = 0;
    ASSERT_FALSE(StartAndCapture(display, pid).empty()) << "no page was captured";
    const std::string saved = ReadFile(project);

    if (!SetImmutable(folder, true))
        GTEST_SKIP() << "the file system here keeps no immutable files";
    kill(pid, SIGTERM);
    EXPECT_EQ(1, Wait(pid));
    const std::string output = ReadFile(output_);
    EXPECT_NE(std::string::npos,
              output.find("QK318: the project " + project + " could not be saved"))
        << output;
    EXPECT_EQ(saved, ReadFile(project));
    EXPECT_EQ(std::vector<std::string>{}, Faults(output));
}

} // namespace
