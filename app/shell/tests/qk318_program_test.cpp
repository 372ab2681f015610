// The real program under a virtual X server of each test's own: what a user sees at start-up
// with the picture camera, without a camera, with a second copy, on a small screen, without its
// resource library, and when the camera is unplugged.
#include "temp_dir.h"
#include "xvfb_display.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

template <class F> bool WaitFor(F done, double seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        program_ = dir_.path() + "/program";
        fs::create_directories(program_);
        fs::copy_file(QK318_PROGRAM, program_ + "/QK318");
        fs::copy_file(QK318_RC_LIBRARY, program_ + "/QK318_RcDll.so");
        // The pictures the main window and the mode frames show, as the program folder has them.
        fs::copy(fs::path(QK318_RC_LIBRARY).parent_path() / "image", program_ + "/image",
                 fs::copy_options::recursive);
        fs::copy_file(std::string(QK_SOURCE_DIR) + "/app/project/indent.xsl",
                      program_ + "/indent.xsl");
        log_ = dir_.path() + "/messages.log";
        picture_ = dir_.path() + "/quadrants.png";
        // Blue, green / red, white.
        cv::Mat quadrants(480, 640, CV_8UC3);
        quadrants(cv::Rect(0, 0, 320, 240)).setTo(cv::Scalar(255, 0, 0));
        quadrants(cv::Rect(320, 0, 320, 240)).setTo(cv::Scalar(0, 255, 0));
        quadrants(cv::Rect(0, 240, 320, 240)).setTo(cv::Scalar(0, 0, 255));
        quadrants(cv::Rect(320, 240, 320, 240)).setTo(cv::Scalar(255, 255, 255));
        ASSERT_TRUE(cv::imwrite(picture_, quadrants));
    }
    void TearDown() override {
        for (pid_t pid : running_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Starts the program from another working folder on `display`.
    pid_t Start(const test_support::XvfbDisplay& display, bool camera = true) {
        // The program runs in another folder: the suppressions go by their full path.
        const std::string suppressions =
            fs::absolute(std::string(QK_TEST_SOURCE_DIR) + "/tests/lsan_suppressions.txt");
        const pid_t pid = fork();
        if (pid == 0) {
            chdir(dir_.path().c_str());
            setenv("DISPLAY", display.Display().c_str(), 1);
            setenv("GDK_BACKEND", "x11", 1);
            setenv("QK318_REGISTRY_DIR", (dir_.path() + "/registry").c_str(), 1);
            setenv("QK318_MESSAGE_LOG", log_.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
            setenv("QK318_MEDIA_DEVICES", "simulated", 1);
            setenv("QK318_AUDIO_SINK", "fakesink", 1);
            setenv("LSAN_OPTIONS",
                   ("suppressions=" + suppressions + ":print_suppressions=0").c_str(), 1);
            if (camera)
                setenv("QK318_SIMULATED_CAMERA", picture_.c_str(), 1);
            else
                unsetenv("QK318_SIMULATED_CAMERA");
            const std::string path = program_ + "/QK318";
            execl(path.c_str(), path.c_str(), nullptr);
            _exit(127);
        }
        running_.push_back(pid);
        return pid;
    }
    int Wait(pid_t pid, double seconds = 60) {
        int status = -1;
        const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
        running_.erase(std::remove(running_.begin(), running_.end(), pid), running_.end());
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1000;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(log_));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The main window's id, once it is mapped.
    std::string MainWindow(const test_support::XvfbDisplay& display) {
        std::string id;
        WaitFor([&] {
            id = Output("DISPLAY=" + display.Display() +
                        " xdotool search --onlyvisible --name '^QK318' 2>/dev/null | tail -1");
            while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
                id.pop_back();
            return !id.empty();
        });
        return id;
    }

    test_support::TempDir dir_;
    std::string program_, log_, picture_;
    std::vector<pid_t> running_;
};

TEST_F(ProgramTest, ThePictureCameraShowsItsQuadrantsInACentredWindow) {
    test_support::XvfbDisplay display("1280x1024x24");
    ASSERT_TRUE(display.Ok());
    const pid_t pid = Start(display);
    const std::string window = MainWindow(display);
    ASSERT_FALSE(window.empty());
    const std::string geometry = Output("DISPLAY=" + display.Display() + " xwininfo -id " + window);
    EXPECT_NE(std::string::npos, geometry.find("Width: 1024")) << geometry;
    EXPECT_NE(std::string::npos, geometry.find("Height: 768")) << geometry;
    EXPECT_NE(std::string::npos, geometry.find("Absolute upper-left X:  128")) << geometry;
    EXPECT_NE(std::string::npos, geometry.find("Absolute upper-left Y:  128")) << geometry;
    const std::string hints =
        Output("DISPLAY=" + display.Display() + " xprop -id " + window + " WM_NORMAL_HINTS");
    EXPECT_NE(std::string::npos, hints.find("minimum size: 1020 by 764")) << hints;

    // The picture fills the camera window: each quadrant's colour at its centre.
    const std::string shot = dir_.path() + "/shot.png";
    const cv::Vec3b colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const bool shown = WaitFor([&] {
        Output("DISPLAY=" + display.Display() + " import -window root " + shot);
        const cv::Mat screen = cv::imread(shot);
        if (screen.empty())
            return false;
        // The camera window's place: 1600 x 1200 fitted into the 1024 x 768 client.
        const cv::Rect camera(128 + 0, 128 + 42, 1024, 768 - 42);
        const int cx = camera.x + camera.width / 2, cy = camera.y + camera.height / 2;
        const cv::Point centres[4] = {
            {cx - 200, cy - 150}, {cx + 200, cy - 150}, {cx - 200, cy + 150}, {cx + 200, cy + 150}};
        for (int i = 0; i < 4; ++i) {
            const cv::Vec3b& p = screen.at<cv::Vec3b>(centres[i]);
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(p[c]) - int(colours[i][c])) > 40)
                    return false;
        }
        return true;
    });
    EXPECT_TRUE(shown);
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
    EXPECT_EQ("", Output("DISPLAY=" + display.Display() +
                         " xdotool search --onlyvisible --name '^QK318$' 2>/dev/null"));
}

TEST_F(ProgramTest, ASmallScreenIsToldOnceAndTheProgramStarts) {
    test_support::XvfbDisplay display("1024x700x24");
    ASSERT_TRUE(display.Ok());
    const pid_t pid = Start(display);
    ASSERT_FALSE(MainWindow(display).empty());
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
