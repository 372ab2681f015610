// The camera's roads as a teacher takes them in the running program: freezing the picture and
// running it again, a still picture saved afterwards, Make mode and back, and films one after
// another at both sizes. Pages are laid by replacing the simulated camera's picture.
#include "program_fixture.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <ctime>
#include <set>

namespace {

using namespace program_test;

// Visible windows: id and geometry.
struct Window {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
};

// The main window's tool bar: the height of its buttons and the blue of its empty stretch.
constexpr int kBarY = 45;
const cv::Scalar kBarBlue(146, 107, 83);

class CameraRoadsTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        CopyFilmProfiles();
    }

    std::string X(const std::string& command) {
        return RunOutput("DISPLAY=" + display_.Display() + " " + command + " 2>/dev/null");
    }
    void Click(const std::string& window, int x, int y) {
        Hover(window, x, y);
        X("xdotool click 1");
    }
    void Hover(const std::string& window, int x, int y) {
        RestPointer(display_,
                    "--window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    }
    // Camera mode's tool bar slides away and comes back when the pointer reaches it: a click on
    // it waits, as a hand does, until the bar has come to rest (an empty stretch of it in its own
    // blue in two looks in a row). The main window stands at (128, 128).
    void ClickBar(int x) {
        ShowBar(x);
        X("xdotool click 1");
    }
    // A tab of the bar, clicked again while `done` does not follow, as a hand does: on a busy
    // machine the bar can still be on its way when it seems at rest, and the click then falls on
    // the picture. A second click on the tab in use changes nothing.
    template <class Done> bool ClickTabUntil(int x, Done done) {
        pressed_from_ = Clock();
        return WaitFor([&] {
            ClickBar(x);
            return WaitFor(done, 10);
        });
    }
    void ShowBar(int x) {
        X("xdotool mousemove --window " + main_ + " " + std::to_string(x) + " " +
          std::to_string(kBarY));
        int resting = 0;
        EXPECT_TRUE(WaitFor(
            [&] {
                const cv::Mat screen = Screen();
                const bool shown = !screen.empty() &&
                                   Near(screen.at<cv::Vec3b>(128 + kBarY, 128 + 880), kBarBlue, 20);
                resting = shown ? resting + 1 : 0;
                return resting >= 2;
            },
            60))
            << "the tool bar never came to rest";
    }
    // Whether the picture is frozen: the freeze button (the bar shown over an empty stretch of it)
    // stands pressed, dark, then; in the bar's blue while the picture runs.
    bool Frozen() {
        ShowBar(880);
        const cv::Mat screen = Screen();
        return !screen.empty() && Near(screen.at<cv::Vec3b>(128 + 30, 128 + 468), {91, 58, 35}, 24);
    }
    // F5, and the state it gives: frozen or running. A key the program did not take (before the
    // camera is ready) is pressed again.
    bool PressF5Until(bool frozen) {
        return WaitFor(
            [&] {
                Key(main_, "F5");
                return WaitFor([&] { return Frozen() == frozen; }, 10);
            },
            60);
    }
    void Key(const std::string& window, const std::string& keys) {
        X("xdotool windowfocus --sync " + window + " key " + keys);
    }
    std::vector<Window> Windows() {
        std::vector<Window> all;
        std::istringstream ids(X("xdotool search --onlyvisible --name '.*'"));
        for (std::string id; ids >> id;) {
            Window w{id};
            std::istringstream shell(X("xdotool getwindowgeometry --shell " + id));
            for (std::string line; std::getline(shell, line);) {
                const size_t eq = line.find('=');
                if (eq == std::string::npos)
                    continue;
                const int value = std::atoi(line.c_str() + eq + 1);
                const std::string key = line.substr(0, eq);
                if (key == "X")
                    w.x = value;
                else if (key == "Y")
                    w.y = value;
                else if (key == "WIDTH")
                    w.width = value;
                else if (key == "HEIGHT")
                    w.height = value;
            }
            all.push_back(w);
        }
        return all;
    }
    // The window `id` as it stands now (no id once it is gone).
    Window Current(const std::string& id) {
        for (const Window& w : Windows())
            if (w.id == id)
                return w;
        return {};
    }
    // The window called `name`, once it is shown.
    Window Named(const std::string& name, double seconds = 60) {
        Window found;
        WaitFor(
            [&] {
                const std::vector<unsigned long> ids = WindowsNamed(display_, name);
                if (ids.empty())
                    return false;
                found = Current(std::to_string(ids.front()));
                return !found.id.empty();
            },
            seconds);
        return found;
    }
    // A dialog window that was not there before (a file dialog has no name to find it by).
    Window NewDialog(const std::set<std::string>& before, double seconds = 60) {
        Window found;
        WaitFor(
            [&] {
                for (const Window& w : Windows())
                    if (!before.count(w.id) && w.width > 300 && w.height > 200)
                        found = w;
                return !found.id.empty();
            },
            seconds);
        return found;
    }
    std::set<std::string> WindowIds() {
        std::set<std::string> ids;
        for (const Window& w : Windows())
            ids.insert(w.id);
        return ids;
    }
    // Whether the window `id` is mapped now, asked of the X server itself: a look through
    // xdotool's search can miss a window that is there (a window that goes during the search,
    // such as the save dialog's completion list, ends the search with an error).
    bool Mapped(const std::string& id) {
        Display* x = OpenX(display_);
        if (x == nullptr)
            return false;
        XWindowAttributes attributes;
        const bool mapped = XGetWindowAttributes(x, std::stoul(id), &attributes) &&
                            attributes.map_state == IsViewable;
        XCloseDisplay(x);
        return mapped;
    }
    // Answers a save dialog with `path`: typed as its name, then its Save button in the bottom
    // right-hand corner, pressed again until the program has written the file there. On a busy
    // machine the dialog can be busy for many seconds before it takes a press, so the presses go
    // on for as long as the test's other waits; the button is pressed only while the dialog is
    // mapped, where it stands then.
    bool SaveAs(const Window& dialog, const std::string& path) {
        pressed_from_ = Clock();
        Key(dialog.id, "ctrl+a");
        X("xdotool type --delay 5 '" + path + "'");
        return WaitFor([&] {
            if (fs::exists(path))
                return true;
            if (Mapped(dialog.id)) {
                const cv::Rect now = WindowRect(display_, std::stoul(dialog.id));
                Hover(dialog.id, now.width - 50, now.height - 24);
                if (Mapped(dialog.id))
                    X("xdotool click 1");
            }
            return WaitFor([&] { return fs::exists(path); }, 3);
        });
    }

    cv::Mat Screen() { return ProgramTest::Screen(display_); }
    // What the display held when a wait failed: the windows shown, with their names, and a
    // picture of the screen kept beside the test program as `name`.png.
    std::string Scene(const std::string& name) {
        std::ostringstream out;
        out << "pressed from " << pressed_from_ << " to " << Clock() << "; windows shown:\n";
        for (const Window& w : Windows()) {
            std::string title = X("xdotool getwindowname " + w.id);
            if (!title.empty() && title.back() == '\n')
                title.pop_back();
            out << "  " << w.id << " \"" << title << "\" at " << w.x << "," << w.y << ", "
                << w.width << "x" << w.height << "\n";
        }
        const std::string shot = (fs::current_path() / (name + ".png")).string();
        const cv::Mat screen = Screen();
        out << "screen: " << (!screen.empty() && cv::imwrite(shot, screen) ? shot : "not taken");
        // Where the program's user-interface thread stood, where a debugger is at hand.
        if (!running_.empty())
            out << "\n"
                << RunOutput("gdb -batch -p " + std::to_string(running_.front()) +
                             " -ex 'bt 40' 2>/dev/null | grep '^#'");
        return out.str();
    }
    // The time of day, as the toolkit's own warnings in the program's output give it.
    static std::string Clock() {
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        char text[16];
        std::strftime(text, sizeof text, "%H:%M:%S", std::localtime(&seconds));
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
            1000;
        return text + ("." + std::to_string(1000 + ms).substr(1));
    }
    std::string pressed_from_;
    // The camera window (below the main window's tool bar) shows a page of one colour.
    bool Shows(const cv::Scalar& colour) {
        const cv::Mat screen = Screen();
        if (screen.empty())
            return false;
        for (const cv::Point& p : {cv::Point(400, 400), cv::Point(640, 530), cv::Point(880, 700)})
            if (!Near(screen.at<cv::Vec3b>(p), colour))
                return false;
        return true;
    }
    bool ShowsWithin(const cv::Scalar& colour, double seconds) {
        return WaitFor([&] { return Shows(colour); }, seconds);
    }
    bool ShowsAt(const cv::Point& p, const cv::Scalar& colour) {
        const cv::Mat screen = Screen();
        return !screen.empty() && Near(screen.at<cv::Vec3b>(p), colour);
    }
    // Lays a page of one colour under the camera: written aside, then put in place at once.
    void Lay(const cv::Scalar& colour) {
        const std::string aside = dir_.path() + "/laying.png";
        ASSERT_TRUE(cv::imwrite(aside, cv::Mat(480, 640, CV_8UC3, colour)));
        fs::rename(aside, picture_);
    }

    test_support::XvfbDisplay display_{"1280x1024x24"};
    std::string main_;
};

// Record's face while it is on.
const cv::Scalar kRecordRed(68, 81, 200);
const cv::Scalar kYellow(0, 255, 255), kCyan(255, 255, 0), kGrey(128, 128, 128),
    kOrange(0, 128, 255), kBlue(255, 0, 0), kMenuWhite(255, 255, 255);

// Main window (at 128, 128): the tool bar's still and record buttons, the Make and Camera tabs.
constexpr int kStillX = 521, kRecordX = 561, kMakeX = 124, kCameraX = 45;

TEST_F(CameraRoadsTest, AFrozenPictureRunsAgainWithTheNewPageAndTheStillIsOfIt) {
    ASSERT_TRUE(display_.Ok());
    Start(display_);
    main_ = MainWindow(display_);
    ASSERT_FALSE(main_.empty());
    ASSERT_TRUE(WaitFor([&] {
        const cv::Mat screen = Screen();
        return !screen.empty() && Near(screen.at<cv::Vec3b>(400, 400), kBlue);
    }));

    // F5 freezes once the camera is ready; until then it is not taken. A page laid on the desk
    // then does not show; the freeze holds longer than a second, as a teacher's does.
    ASSERT_TRUE(PressF5Until(true)) << "F5 never froze the picture";
    Lay(kYellow);
    EXPECT_FALSE(ShowsWithin(kYellow, 3)) << "the frozen picture changed";

    // The Camera menu opened over the frozen picture and closed again: the picture it covered
    // comes back, though no new frame comes to draw it.
    const cv::Point underMenu(300, 400);
    ASSERT_TRUE(ShowsAt(underMenu, kBlue));
    Click(main_, 247 - 128, 140 - 128);
    ASSERT_TRUE(WaitFor([&] { return ShowsAt(underMenu, kMenuWhite); })) << "no Camera menu";
    X("xdotool key Escape");
    EXPECT_TRUE(WaitFor([&] { return ShowsAt(underMenu, kBlue); }))
        << "the picture under the menu stayed lost";
    ASSERT_TRUE(PressF5Until(false));
    EXPECT_TRUE(ShowsWithin(kYellow, 60)) << "the picture did not run again";

    // Freeze and run again at once, then a new page: it shows.
    Key(main_, "F5");
    Key(main_, "F5");
    EXPECT_TRUE(WaitFor([&] { return !Frozen(); }));
    Lay(kCyan);
    EXPECT_TRUE(ShowsWithin(kCyan, 60));

    // A still picture now is of the new page, and is saved as such.
    ClickBar(kStillX);
    const Window editor = Named("Edit Picture");
    ASSERT_FALSE(editor.id.empty());
    const std::set<std::string> before = WindowIds();
    Click(editor.id, 886 + 15, 68 + 15);
    const Window save = NewDialog(before);
    ASSERT_FALSE(save.id.empty());
    const std::string still = dir_.path() + "/still.jpg";
    ASSERT_TRUE(SaveAs(save, still)) << "nothing saved from the dialog " << save.id << "; "
                                     << Scene("camera_roads_still_dialog");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(still) && !cv::imread(still).empty(); }));
    const cv::Mat picture = cv::imread(still);
    EXPECT_TRUE(Near(picture.at<cv::Vec3b>(picture.rows / 2, picture.cols / 2), kCyan));
    Click(editor.id, 862 + 40, 591 + 13);
    ASSERT_TRUE(WaitFor([&] { return !WindowShown(display_, "Edit Picture"); }));

    // Frozen, to Make mode and back: Camera mode shows the live picture again.
    ASSERT_TRUE(PressF5Until(true));
    Lay(kGrey);
    EXPECT_FALSE(ShowsWithin(kGrey, 3)) << "the frozen picture changed";
    ASSERT_TRUE(ClickTabUntil(kMakeX, [&] { return !Shows(kCyan); }))
        << "no Make mode; " << Scene("camera_roads_make_mode");
    EXPECT_TRUE(ClickTabUntil(kCameraX, [&] { return Shows(kGrey); }))
        << "Camera mode did not show the live picture";
    Lay(kOrange);
    EXPECT_TRUE(ShowsWithin(kOrange, 60));
}

// Films as the teacher makes them: Record in the record dialog once its buttons come on, Stop,
// a name in the save dialog; the first at 640 x 480, the second at 320 x 240.
struct Film {
    std::string path;
    bool small;
};

TEST_F(CameraRoadsTest, FilmsInARowAtBothSizesHoldTheirSpanAtTheirRateAndEndCleanly) {
    ASSERT_TRUE(display_.Ok());
    Start(display_);
    main_ = MainWindow(display_);
    ASSERT_FALSE(main_.empty());
    ASSERT_TRUE(WaitFor([&] {
        const cv::Mat screen = Screen();
        return !screen.empty() && Near(screen.at<cv::Vec3b>(400, 400), {255, 0, 0});
    }));
    const std::vector<Film> films = {{dir_.path() + "/first.wmv", false},
                                     {dir_.path() + "/second.wmv", true}};
    size_t saved = 0;
    for (const Film& film : films) {
        SCOPED_TRACE(film.path);
        ClickBar(kRecordX);
        const Window dialog = Named("Record Video");
        ASSERT_FALSE(dialog.id.empty());
        // The dialog stands once its camera runs: the page shows and Record is on (its red face).
        ASSERT_TRUE(WaitFor([&] {
            const cv::Mat screen = Screen();
            return !screen.empty() &&
                   Near(screen.at<cv::Vec3b>(dialog.y + 15 + 120, dialog.x + 15 + 160),
                        {255, 0, 0});
        }));
        auto enabled = [&] {
            const cv::Mat now = Screen();
            return !now.empty() &&
                   Near(now.at<cv::Vec3b>(dialog.y + 498 + 13, dialog.x + 250 + 8), kRecordRed);
        };
        ASSERT_TRUE(enabled()) << "Record was not on as the dialog stood";
        if (film.small) {
            // The camera starts again at the new size, the buttons off meanwhile (too briefly for
            // a look at the screen to catch on a busy machine) and on again once it runs. (A
            // toolkit radio button under no window manager may let the first press go.)
            auto small = [&] {
                // The smaller picture stands in the middle: the big one's corner is bare.
                const cv::Mat screen = Screen();
                return !screen.empty() &&
                       !Near(screen.at<cv::Vec3b>(dialog.y + 15 + 20, dialog.x + 15 + 20),
                             {255, 0, 0});
            };
            bool switched = false;
            for (int tries = 0; tries < 5 && !switched; ++tries) {
                Click(dialog.id, 20 + 10, 505 + 9);
                switched = WaitFor(small, 5);
            }
            ASSERT_TRUE(switched);
            ASSERT_TRUE(WaitFor(enabled));
        }
        // The recording itself: a few seconds of the page, timed around the two clicks alone
        // (on a busy machine the pointer's moves and the look for new windows take seconds).
        Hover(dialog.id, 250 + 30, 498 + 13);
        const ClickTime record = TimedClick([&] { X("xdotool click 1"); });
        Hover(dialog.id, 320 + 30, 498 + 13);
        std::this_thread::sleep_until(record.done + std::chrono::seconds(4));
        const std::set<std::string> before = WindowIds();
        const ClickTime stop = TimedClick([&] { X("xdotool click 1"); });
        const Window save = NewDialog(before);
        ASSERT_FALSE(save.id.empty());
        ASSERT_TRUE(SaveAs(save, film.path)) << "nothing saved from the dialog " << save.id << "; "
                                             << Scene("camera_roads_film_dialog");
        // 3003: the film is saved.
        ASSERT_TRUE(WaitFor([&] { return CountMessages("3003") > saved; }));
        ++saved;

        const FilmProbe probe = ProbeFilm(film.path);
        EXPECT_EQ(film.small ? "320" : "640", probe.width) << probe.said;
        EXPECT_EQ("15/1", probe.rate) << probe.said;
        ExpectFilmBetween(probe, record, stop, 0.5);
        EXPECT_NEAR(probe.duration * 15, probe.frames, 15 * 0.3) << probe.said;
        EXPECT_EQ("", probe.errors);
    }
}

} // namespace
