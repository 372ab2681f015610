// The program on a desktop, bare and under a window manager (openbox): a box of the start is the
// top window, never under the start-up window; the whiteboard's panel and tool bars stay above
// the board however it is clicked and after its Print dialog; and the desktop's request to end
// (SIGTERM, as at logging out) ends the program cleanly with any kind of window open.

// Before the fixture, whose X headers define names these use.
#include <platform/ui/resources.h>

#include <opencv2/imgproc.hpp>

#include "program_fixture.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <iostream>
#include <memory>

namespace {

using namespace program_test;

// A picture from the program's resource library, in OpenCV's B G R; empty when it cannot be read.
cv::Mat ResourcePicture(UINT id) {
    if (!ui::LoadResourceLibrary(fs::path(QK318_RC_LIBRARY).parent_path().string()))
        return {};
    const ui::Dib dib = ui::LoadBitmap(id);
    cv::Mat picture(dib.Height(), dib.Width(), CV_8UC3);
    for (int y = 0; y < dib.Height(); ++y)
        for (int x = 0; x < dib.Width(); ++x) {
            const COLORREF colour = dib.GetPixel(x, y);
            picture.at<cv::Vec3b>(y, x) =
                cv::Vec3b(GetBValue(colour), GetGValue(colour), GetRValue(colour));
        }
    return picture;
}

class DesktopBase : public DesktopProgramTest {
public:
    // The top-most shown window of `size` and its place in the stacking, from the bottom;
    // -1 when none shows.
    int StackIndex(cv::Size size, unsigned long* id = nullptr) {
        const std::vector<unsigned long> stacked = StackedWindows(D());
        for (int i = int(stacked.size()) - 1; i >= 0; --i)
            if (WindowRect(D(), stacked[size_t(i)]).size() == size) {
                if (id)
                    *id = stacked[size_t(i)];
                return i;
            }
        return -1;
    }
    // Whether the screen shows `picture` (its white pixels, which a button leaves see-through,
    // aside) at a place covering `at`.
    bool Painted(cv::Point at, const cv::Mat& picture) {
        const cv::Mat shown = Screen(D());
        const cv::Rect area =
            cv::Rect(at - cv::Point(picture.cols, picture.rows), picture.size() * 2) &
            cv::Rect(0, 0, shown.cols, shown.rows);
        if (shown.empty() || area.width < picture.cols || area.height < picture.rows)
            return false;
        cv::Mat white, mask, off;
        cv::inRange(picture, cv::Scalar(255, 255, 255), cv::Scalar(255, 255, 255), white);
        cv::bitwise_not(white, mask);
        cv::matchTemplate(shown(area), picture, off, cv::TM_SQDIFF, mask);
        double least = 0;
        cv::minMaxLoc(off, &least);
        return least < 0.5;
    }
    // Waits for the live picture: the simulated camera's page shows its blue quarter at the
    // picture's top left.
    bool LivePictureShown(cv::Rect main) {
        const cv::Point blue = main.tl() + cv::Point(272, 272);
        return WaitFor([&] {
            const cv::Mat shown = Screen(D());
            return !shown.empty() && Near(shown.at<cv::Vec3b>(blue), kBlue);
        });
    }
    void Click(cv::Point at) {
        Xdo(D(), "mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
    }
    void Drag(cv::Point from, cv::Point to) {
        const auto xy = [](cv::Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); };
        Xdo(D(), "mousemove " + xy(from) + " mousedown 1 mousemove " + xy((from + to) / 2) +
                     " mousemove " + xy(to) + " mouseup 1");
    }

    // The top window once it is a new one of at least `size` (not one of `before`); 0 if none
    // came.
    unsigned long NewTopWindow(const std::vector<unsigned long>& before, cv::Size size,
                               double seconds = 30) {
        return WaitForNewTop(D(), before, size, seconds);
    }

    // A menu's item chosen (positions from the main window's corner); true once a new window
    // shows.
    bool FromMenu(cv::Rect main, cv::Point title, cv::Point item) {
        const std::vector<unsigned long> before = StackedWindows(D());
        return Choose(D(), main.tl() + title, main.tl() + item, [&] {
            return NewTopWindow(before, {150, 80}, 1) != 0;
        });
    }
};

class DesktopTest : public DesktopBase, public ::testing::WithParamInterface<bool> {
protected:
    // Under a window manager when the test's parameter says so.
    void StartDesktop() { DesktopBase::StartDesktop(GetParam()); }
};

// ---- A box of the start -------------------------------------------------------------------

TEST_P(DesktopTest, TheBoxesOfTheStartAreTheTopWindowAndTheProgramGoesOnAfterThem) {
    StartDesktop();
    // A project named on the command line that does not load: 3068 says why, once, and the
    // program ends. Without a project: "No project is open" (3022), and the program goes on.
    const std::string broken = dir_.path() + "/Broken/Broken.nvp";
    fs::create_directories(fs::path(broken).parent_path());
    std::ofstream(broken) << "not a project";
    struct Case {
        std::vector<std::string> args;
        int boxes;
        bool runsOn;
    };
    for (const Case& c : {Case{{broken}, 1, false}, Case{{}, 1, true}}) {
        SCOPED_TRACE(c.args.empty() ? "no project" : "a broken project");
        const pid_t pid = Start(D(), true, c.args, {{"QK318_MESSAGE_LOG", ""}});
        for (int box = 0; box < c.boxes; ++box) {
            // A box is a dialog of the program's name, on top of every other window.
            unsigned long top = 0;
            ASSERT_TRUE(WaitFor([&] {
                const std::vector<unsigned long> stacked = StackedWindows(D());
                if (stacked.empty())
                    return false;
                top = stacked.back();
                return RunOutput("DISPLAY=" + D().Display() + " xprop -id " + std::to_string(top) +
                                 " _NET_WM_WINDOW_TYPE WM_NAME")
                               .find("\"QK318\"") != std::string::npos &&
                       WindowRect(D(), top).width < 700;
            })) << "box "
                << box << " is not the top window";
            // It takes the keyboard: Return answers it.
            const cv::Rect rect = WindowRect(D(), top);
            Click(cv::Point(rect.x + 10, rect.y + 10));
            Xdo(D(), "key Return");
            ASSERT_TRUE(WaitFor([&] { return WindowRect(D(), top).empty(); }))
                << "box " << box << " stays";
        }
        if (c.runsOn) {
            EXPECT_FALSE(Main().empty());
            kill(pid, SIGTERM);
            EXPECT_EQ(0, Wait(pid, 30));
        } else {
            EXPECT_NE(0, Wait(pid));
        }
    }
    EXPECT_EQ(std::vector<std::string>{}, Faults(Output()));
}

// ---- The whiteboard -----------------------------------------------------------------------

TEST_P(DesktopTest, TheWhiteboardsPanelAndToolBarsStayAboveTheBoardAndItsCloseButtonClosesIt) {
    StartDesktop();
    const pid_t pid = Start(D());
    const cv::Rect main = Main();
    ASSERT_FALSE(main.empty());
    const cv::Size screen(1280, 1024), panelSize(45, 360), widthBar(95, 66), shapeBar(80, 66);

    // The tool bar's whiteboard button, once the program has started (it said that no project
    // is open) and has painted the button in its place: a click that comes before the window's
    // first layout finds no button there. The button opens and closes the whiteboard, so a click
    // is never made twice. The panel comes below the tool bar at the window's left.
    ASSERT_TRUE(WaitFor([&] { return CountMessages("3022") > 0; })) << "the start never ends";
    const cv::Point boardButton = main.tl() + cv::Point(734, 46);
    const cv::Mat buttonPicture = ResourcePicture(712);
    ASSERT_FALSE(buttonPicture.empty()) << "the whiteboard button's picture is not in the library";
    ASSERT_TRUE(WaitFor([&] { return Painted(boardButton, buttonPicture); }))
        << "the whiteboard button is never painted at " << boardButton.x << "," << boardButton.y;
    Click(boardButton);
    ASSERT_TRUE(WaitFor([&] { return StackIndex(panelSize) >= 0; })) << "no whiteboard panel";
    unsigned long panelId = 0;
    StackIndex(panelSize, &panelId);
    const cv::Rect panel = WindowRect(D(), panelId);
    // Where the panel stands now; it stays where it was put as the board comes (under a window
    // manager it is taken in again then, and went to the screen's corner now and then).
    const auto panelAt = [&] { return WindowRect(D(), panelId).tl(); };
    const auto button = [&](int y) { return panelAt() + cv::Point(22, y); };
    // The panel's picture between its top buttons and its first mode button, as the program
    // paints it (its resource library's bitmap), at the pixels the panel's shape keeps: those of
    // the key colour (red) are cut out of the window and show what lies under it, which is the
    // main window at first and the board's own picture of the screen once the board is up.
    const cv::Rect band(panel.x + 4, panel.y + 28, 37, 8);
    const cv::Mat picture = ResourcePicture(873);
    ASSERT_EQ(panelSize, picture.size()) << "the panel's picture is not in the resource library";
    const cv::Mat alone = picture(band - panel.tl()).clone();
    cv::Mat cutOut, painted;
    cv::inRange(alone, cv::Scalar(0, 0, 255), cv::Scalar(0, 0, 255), cutOut);
    cv::bitwise_not(cutOut, painted);
    ASSERT_GT(cv::countNonZero(painted), 0);
    // How far the band on the screen, where the panel stands now, is from the panel's picture.
    const auto bandOff = [&](const cv::Mat& shown) {
        const cv::Rect at = band - panel.tl() + panelAt();
        if ((at & cv::Rect(0, 0, shown.cols, shown.rows)) != at)
            return 255.0;
        return cv::norm(shown(at), alone, cv::NORM_INF, painted);
    };
    ASSERT_TRUE(WaitFor([&] {
        const cv::Mat shown = Screen(D());
        return !shown.empty() && bandOff(shown) == 0;
    })) << "the panel is never drawn";
    // What the desktop shows when the panel is not on top: the stacking and the screen.
    const auto scene = [&](const std::string& name) {
        const cv::Mat shown = Screen(D());
        std::ostringstream band;
        if (!shown.empty())
            band << "the panel's band differs by " << bandOff(shown);
        band << "; the panel first at " << panel.x << "," << panel.y << ", now at " << panelAt().x
             << "," << panelAt().y;
        return Scene("whiteboard_" + name + (GetParam() ? "_wm" : "_bare"), shown, band.str());
    };
    const auto panelOnTop = [&](cv::Size bar) {
        const int board = StackIndex(screen), over = StackIndex(panelSize);
        const cv::Mat shown = Screen(D());
        return board >= 0 && over > board && (bar.area() == 0 || StackIndex(bar) > board) &&
               !shown.empty() && bandOff(shown) == 0;
    };

    // The pen: the board comes over the screen, the panel over it; drawing on the board (a
    // click that raises it under a window manager) leaves the panel above it.
    Click(button(85));
    ASSERT_TRUE(WaitFor([&] { return StackIndex(screen) >= 0; })) << "no board";
    EXPECT_TRUE(WaitFor([&] { return panelOnTop({}); })) << "the board comes over its panel"
                                                         << "; " << scene("pen");
    EXPECT_EQ(panel.tl(), panelAt()) << "the panel moves as the board comes";
    Drag({600, 500}, {760, 560});
    EXPECT_TRUE(WaitFor([&] { return panelOnTop({}); })) << "after drawing with the pen"
                                                         << "; " << scene("drawn");

    // W: the width bar opens above the board and the panel; its buttons keep it open.
    Click(button(213));
    ASSERT_TRUE(WaitFor([&] { return StackIndex(widthBar) >= 0; })) << "no width bar";
    unsigned long barId = 0;
    StackIndex(widthBar, &barId);
    const cv::Rect bar = WindowRect(D(), barId);
    Click(bar.tl() + cv::Point(84, 12));
    EXPECT_TRUE(WaitFor([&] { return panelOnTop(widthBar); })) << "with the width bar"
                                                               << "; " << scene("width_bar");
    // A stroke on the board ends the bar, and the panel stays above.
    Drag({500, 600}, {640, 700});
    EXPECT_TRUE(WaitFor([&] { return StackIndex(widthBar) < 0 && panelOnTop({}); }))
        << "after the width bar"
        << "; " << scene("after_width_bar");

    // The shape bar: a shape chosen, a shape drawn, the panel above.
    Click(button(149));
    ASSERT_TRUE(WaitFor([&] { return StackIndex(shapeBar) >= 0; })) << "no shape bar";
    EXPECT_TRUE(WaitFor([&] { return panelOnTop(shapeBar); })) << "with the shape bar"
                                                               << "; " << scene("shape_bar");
    unsigned long shapeId = 0;
    StackIndex(shapeBar, &shapeId);
    Click(WindowRect(D(), shapeId).tl() + cv::Point(28, 17));
    EXPECT_TRUE(WaitFor([&] { return StackIndex(shapeBar) < 0; })) << "the shape bar stays";
    Drag({300, 300}, {420, 380});
    EXPECT_TRUE(WaitFor([&] { return panelOnTop({}); })) << "after drawing a shape"
                                                         << "; " << scene("shape_drawn");

    // The board's Print, ended by Escape: the board has the keyboard again, below its panel,
    // whose close button answers next.
    unsigned long boardId = 0;
    StackIndex(screen, &boardId);
    const std::vector<unsigned long> beforePrint = StackedWindows(D());
    Click(button(341));
    const unsigned long print = NewTopWindow(beforePrint, {300, 300});
    ASSERT_NE(print, 0u) << "no Print dialog; " << scene("print");
    ASSERT_TRUE(WaitFor([&] { return HasKeyboard(D(), print); })) << "the Print dialog has no keys";
    Xdo(D(), "key Escape");
    EXPECT_TRUE(WaitFor([&] { return WindowRect(D(), print).empty(); })) << "Print stays";
    EXPECT_TRUE(WaitFor([&] { return panelOnTop({}) && HasKeyboard(D(), boardId); }))
        << "after the Print dialog"
        << "; " << scene("after_print");

    // Its close button is in reach and closes the whiteboard; the program runs on.
    Click(panelAt() + cv::Point(30, 20));
    EXPECT_TRUE(WaitFor([&] { return StackIndex(screen) < 0 && StackIndex(panelSize) < 0; }))
        << "the whiteboard stays";
    EndsCleanly(pid, 30);
}

// ---- The camera's settings ----------------------------------------------------------------

TEST_P(DesktopTest, TheCameraSettingsOpenOverTheMiddleOfTheMainWindow) {
    StartDesktop();
    const pid_t pid = Start(D());
    const cv::Rect main = Main();
    ASSERT_FALSE(main.empty());
    // Camera > Camera Settings...
    ASSERT_TRUE(FromMenu(main, {120, 12}, {177, 391})) << "no camera settings";
    const unsigned long frame = NewTopWindow({}, {150, 80});
    const cv::Rect shown = WindowRect(D(), frame);
    const cv::Point middle(main.x + main.width / 2, main.y + main.height / 2);
    const cv::Point centre(shown.x + shown.width / 2, shown.y + shown.height / 2);
    // A window manager's frame may shift it by its title bar.
    EXPECT_LE(cv::norm(centre - middle), 40) << "the settings open at " << shown.x << "," << shown.y
                                             << " over a window at " << main.x << "," << main.y;
    EndsCleanly(pid, 30);
}

// ---- Full screen ----------------------------------------------------------------------------

TEST_P(DesktopTest, FullScreenCoversTheWholeScreenAndLeavingItGivesTheWindowBack) {
    StartDesktop();
    const pid_t pid = Start(D());
    const cv::Rect main = Main();
    ASSERT_FALSE(main.empty());
    // The full screen button stands 100 pixels from the bar's right end; without the menu bar,
    // the bar is at the screen's top.
    const cv::Rect screen(0, 0, 1280, 1024);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A click the program let go while busy (just started, say) is made again.
        // The tool bar slides away over the live picture once the pointer leaves it: the pointer
        // at the edge it leaves in view (`edge`) brings it back before each click.
        const auto clickUntil = [&](cv::Point at, cv::Point edge, cv::Rect until) {
            return WaitFor([&] {
                Xdo(D(), "mousemove " + std::to_string(edge.x) + " " + std::to_string(edge.y));
                Click(at);
                return WaitFor([&] { return Main() == until; }, 5);
            });
        };
        // No frame of a window manager's around it and nothing of it off the screen.
        EXPECT_TRUE(clickUntil(main.tl() + cv::Point(main.width - 101, 45),
                               main.tl() + cv::Point(124, 26), screen))
            << "full screen at " << Main().x << "," << Main().y << " " << Main().width << "x"
            << Main().height;
        // The same place and size as before, not grown by a frame each time.
        EXPECT_TRUE(clickUntil(cv::Point(screen.width - 100, 21), cv::Point(124, 3), main))
            << "back at " << Main().x << "," << Main().y << " " << Main().width << "x"
            << Main().height;
    }
    EndsCleanly(pid, 30);
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopTest, ::testing::Values(false, true), DesktopName);

// ---- The end on request -------------------------------------------------------------------

// A window to be open when the request comes: how it is opened from the main window (its
// client area given; true once it shows), and whether boxes are real ones (else they are written
// to the log and answered at once).
class EndTest;
struct Opening {
    const char* name;
    bool realBoxes;
    std::function<bool(EndTest&, cv::Rect)> open;
    // The print dialog's own layout warnings at its opening are not the end's.
    bool toolkitQuiet = true;
};

class EndTest : public DesktopBase, public ::testing::WithParamInterface<Opening> {
public:
    // A tool bar button clicked (again, if the program let the click go while busy); true once a
    // new window shows.
    bool FromToolBar(cv::Rect main, cv::Point at) {
        const std::vector<unsigned long> before = StackedWindows(D());
        return WaitFor([&] {
            Click(main.tl() + at);
            return NewTopWindow(before, {150, 80}, 10) != 0;
        });
    }
};

TEST_P(EndTest, ARequestToEndClosesTheOpenWindowsAndTheProgramEndsCleanly) {
    StartDesktop(false);
    const Opening& opening = GetParam();
    const pid_t pid =
        Start(D(), true, {},
              opening.realBoxes
                  ? std::vector<std::pair<std::string, std::string>>{{"QK318_MESSAGE_LOG", ""}}
                  : std::vector<std::pair<std::string, std::string>>{});
    const cv::Rect main = Main();
    ASSERT_FALSE(main.empty());
    if (!opening.realBoxes) {
        ASSERT_TRUE(WaitFor([&] { return CountMessages("3022") > 0; }));
    }
    std::string shot = std::string("end_") + opening.name;
    std::replace(shot.begin(), shot.end(), ' ', '_');
    ASSERT_TRUE(opening.open(*this, main))
        << opening.name << " does not open; " << Scene(shot, Screen(D()))
        << "; boxes told: " << ::testing::PrintToString(Messages());
    const auto asked = std::chrono::steady_clock::now();
    const auto since = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    };
    kill(pid, SIGTERM);
    // Every window goes within 10 s; the sanitizer's leak check at the exit takes its own time
    // on a loaded machine.
    EXPECT_TRUE(WaitFor([&] { return StackedWindows(D()).empty(); }, 10)) << opening.name;
    const double windowsGone = since();
    EXPECT_EQ(0, Wait(pid, 30)) << opening.name;
    std::cout << opening.name << ": windows gone after " << windowsGone << " s, ended after "
              << since() << " s\n";
    std::vector<std::string> faults = Faults(Output());
    if (!opening.toolkitQuiet)
        std::erase_if(faults, [](const std::string& f) { return f.find("Gtk-") != f.npos; });
    EXPECT_EQ(std::vector<std::string>{}, faults) << opening.name;
}

const Opening kOpenings[] = {
    {"no other window", false, [](EndTest&, cv::Rect) { return true; }},
    {"the first start's box", true,
     [](EndTest& t, cv::Rect) {
         return t.NewTopWindow({}, {150, 80}) != 0;
     }},
    {"the camera's property frame", false,
     [](EndTest& t, cv::Rect main) {
         return t.FromMenu(main, {120, 12}, {177, 391});
     }},
    {"a file dialog", false,
     [](EndTest& t, cv::Rect main) {
         return t.FromMenu(main, {18, 12}, {80, 113});
     }},
    {"the print dialog", false,
     [](EndTest& t, cv::Rect main) {
         return t.FromMenu(main, {18, 12}, {80, 163});
     },
     false},
    {"the about box", false,
     [](EndTest& t, cv::Rect main) {
         return t.FromMenu(main, {230, 12}, {270, 35});
     }},
    // Once the live picture runs, as the teacher sees it before recording: a click while the
    // camera is still starting waits for it, which a loaded machine can stretch past the bound.
    {"the record dialog", false,
     [](EndTest& t, cv::Rect main) {
         return t.LivePictureShown(main) && t.FromToolBar(main, {562, 46});
     }},
};

INSTANTIATE_TEST_SUITE_P(Windows, EndTest, ::testing::ValuesIn(kOpenings),
                         [](const ::testing::TestParamInfo<Opening>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

} // namespace

namespace {

// Nobody is asked at the end: a changed project is saved, so that nothing the teacher made is
// lost when the desktop logs out.
TEST_F(DesktopBase, AChangedProjectIsSavedWithoutAskingWhenTheDesktopEndsTheProgram) {
    StartDesktop(false);
    const std::string folder = dir_.path() + "/Lesson";
    for (const char* sub : {"Image", "DB", "Sound", "Data"})
        fs::create_directories(folder + "/" + sub);
    const std::string project = folder + "/Lesson.nvp";
    std::ofstream(project) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QUILLProject "
                              "xmlns=\"urn:QUILLProject\" ProjectName=\"Lesson.nvp\" "
                              "MotionDetection=\"false\" DBName=\"Lesson.ndb\" SkinType=\"0\">\n"
                              "</QUILLProject>\n";
    const pid_t pid = Start(D(), true, {project});
    const std::string window = MainWindow(D());
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(WaitFor([&] {
        return Trim(Xdo(D(), "getwindowname " + window)) == "QK318 - Lesson";
    })) << "the project never opens";
    const cv::Rect main = Main();
    ASSERT_FALSE(main.empty());
    // Make mode, then its capture button: the page is in the project, not yet saved. (A click the
    // program let go while busy is made again; Make mode's tab does nothing in Make mode.) The
    // tool bar slides away over the live picture once the pointer leaves it: the pointer at the
    // edge it leaves in view brings it back.
    ASSERT_TRUE(WaitFor([&] {
        const cv::Point edge = main.tl() + cv::Point(124, 26);
        Xdo(D(), "mousemove " + std::to_string(edge.x) + " " + std::to_string(edge.y));
        Click(main.tl() + cv::Point(124, 46));
        Click(main.tl() + cv::Point(503, 239));
        return WaitFor([&] { return fs::exists(folder + "/Image/Lesson0001.jpg"); }, 5);
    })) << "no capture; "
        << Scene("desktop_end_capture", Screen(D()));
    EXPECT_EQ(std::string::npos, ReadFile(project).find("<FileInfo"));
    kill(pid, SIGTERM);
    EXPECT_EQ(0, Wait(pid, 30));
    EXPECT_NE(std::string::npos, ReadFile(project).find("Lesson0001.jpg")) << ReadFile(project);
    EXPECT_EQ(std::vector<std::string>{}, Messages()) << "nobody is asked";
    EXPECT_EQ(std::vector<std::string>{}, Faults(Output()));
}

} // namespace
