// What a user sees at start-up with the picture camera, without a camera, with a second copy, on a
// small screen, without its resource library, and when the camera is unplugged.
#include "program_fixture.h"

namespace {

using namespace program_test;

TEST_F(ProgramTest, ThePictureCameraShowsItsQuadrantsInACentredWindow) {
    test_support::XvfbDisplay display("1280x1024x24");
    ASSERT_TRUE(display.Ok());
    const pid_t pid = Start(display);
    const std::string window = MainWindow(display);
    ASSERT_FALSE(window.empty());
    const std::string geometry =
        RunOutput("DISPLAY=" + display.Display() + " xwininfo -id " + window);
    EXPECT_NE(std::string::npos, geometry.find("Width: 1024")) << geometry;
    EXPECT_NE(std::string::npos, geometry.find("Height: 768")) << geometry;
    EXPECT_NE(std::string::npos, geometry.find("Absolute upper-left X:  128")) << geometry;
    EXPECT_NE(std::string::npos, geometry.find("Absolute upper-left Y:  128")) << geometry;
    const std::string hints =
        RunOutput("DISPLAY=" + display.Display() + " xprop -id " + window + " WM_NORMAL_HINTS");
    EXPECT_NE(std::string::npos, hints.find("minimum size: 1020 by 764")) << hints;

    // The picture fills the camera window: each quadrant's colour at its centre.
    const std::string shot = dir_.path() + "/shot.png";
    const bool shown = WaitFor([&] {
        RunOutput("DISPLAY=" + display.Display() + " import -window root " + shot);
        // The camera window's place: 1600 x 1200 fitted into the 1024 x 768 client.
        const cv::Rect camera(128 + 0, 128 + 42, 1024, 768 - 42);
        const int cx = camera.x + camera.width / 2, cy = camera.y + camera.height / 2;
        const cv::Point centres[4] = {
            {cx - 200, cy - 150}, {cx + 200, cy - 150}, {cx - 200, cy + 150}, {cx + 200, cy + 150}};
        return ShowsAt(cv::imread(shot), centres, kQuadrants);
    });
    EXPECT_TRUE(shown);
    // Drawing and video need no GL: the driver (without graphics hardware a software renderer
    // of some 45 MB) is never loaded.
    const std::string maps = ReadFile("/proc/" + std::to_string(pid) + "/maps");
    for (const char* library : {"/dri/", "libGLX_mesa", "libLLVM"})
        EXPECT_EQ(std::string::npos, maps.find(library)) << library;
    // No project was open before: 3022, and the program goes on.
    EXPECT_EQ(std::vector<std::string>{"3022"}, Messages());

    // A second copy says so and ends; the first one runs on.
    const pid_t second = Start(display);
    EXPECT_NE(0, Wait(second));
    EXPECT_EQ((std::vector<std::string>{"3022", "QK318 is already running."}), Messages());
    EXPECT_EQ(0, waitpid(pid, nullptr, WNOHANG));

    // Taking the picture away is an unplugged camera: 2002, and the program ends well.
    fs::remove(picture_);
    EXPECT_EQ(0, Wait(pid));
    EXPECT_EQ((std::vector<std::string>{"3022", "QK318 is already running.", "2002"}), Messages());
}

TEST_F(ProgramTest, WithoutACameraTheProgramSays2002AndEndsUnseen) {
    test_support::XvfbDisplay display("1280x1024x24");
    ASSERT_TRUE(display.Ok());
    EXPECT_NE(0, Wait(Start(display, false)));
    EXPECT_EQ(std::vector<std::string>{"2002"}, Messages());
    EXPECT_EQ("", RunOutput("DISPLAY=" + display.Display() +
                            " xdotool search --onlyvisible --name '^QK318$' 2>/dev/null"));
}

TEST_F(ProgramTest, ASmallScreenIsToldOnceAndTheProgramStarts) {
    test_support::XvfbDisplay display("1024x700x24");
    ASSERT_TRUE(display.Ok());
    const pid_t pid = Start(display);
    ASSERT_FALSE(MainWindow(display).empty());
    // The window is up before the start-up's last word (3022) is said.
    EXPECT_TRUE(WaitFor([&] { return CountMessages("3022") > 0; }));
    EXPECT_EQ((std::vector<std::string>{"This program is less than 1024 * 768 resolution does not "
                                        "run. \\n 1024 * 768 or higher resolution, please post.",
                                        "3022"}),
              Messages());
    kill(pid, SIGTERM);
    EXPECT_EQ(0, Wait(pid));
}

TEST_F(ProgramTest, WithoutItsResourceLibraryTheProgramSaysSoAndEnds) {
    test_support::XvfbDisplay display("1280x1024x24");
    ASSERT_TRUE(display.Ok());
    fs::remove(program_ + "/QK318_RcDll.so");
    EXPECT_NE(0, Wait(Start(display)));
    EXPECT_EQ(std::vector<std::string>{"It couldn't find resource file.(QK318_RcDll.dll)"},
              Messages());
}

} // namespace
