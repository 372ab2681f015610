// The camera's modules in the program's folder as a teacher meets them: Camera > Camera
// Settings... opens the camera's pages in the property frame, a setting changed there changes what
// the camera sends, and the preview runs on once the frame is closed; without its driver module
// the program finds no camera and says so, as without a camera.
#include "program_fixture.h"

namespace {

using namespace program_test;

class ProgramSettingsTest : public ProgramTest {
protected:
    // Whether the camera window shows the four quadrants in `colours` (top left, top right,
    // bottom left, bottom right) outside the rectangle `covered` (a window over it).
    static bool Shows(const cv::Mat& screen, const cv::Vec3b (&colours)[4],
                      const cv::Rect& covered = {}) {
        // The camera window in the 1024 x 768 main window at (128, 128), below its tool bar.
        const cv::Rect camera(128, 128 + 42, 1024, 768 - 42);
        const int cx = camera.x + camera.width / 2, cy = camera.y + camera.height / 2;
        const cv::Point centres[4] = {
            {cx - 400, cy - 250}, {cx + 400, cy - 250}, {cx - 400, cy + 250}, {cx + 400, cy + 250}};
        return ShowsAt(screen, centres, colours, covered);
    }
};

TEST_F(ProgramSettingsTest, CameraSettingsOpensThePagesAChangeReachesThePictureAndPreviewRunsOn) {
    test_support::XvfbDisplay display("1280x1024x24");
    ASSERT_TRUE(display.Ok());
    const pid_t pid = Start(display);
    const std::string window = MainWindow(display);
    ASSERT_FALSE(window.empty());
    const cv::Vec3b upright[4] = {kBlue, kGreen, kRed, kWhite};
    ASSERT_TRUE(WaitFor([&] { return Shows(Screen(display), upright); }));

    // Camera > Camera Settings...: the frame opens over the middle of the main window, the
    // camera's two settings pages in it (its effect pages left out for this camera).
    std::string frame;
    ASSERT_TRUE(Choose(display, {222, 140}, {305, 519}, [&] {
        const std::vector<unsigned long> frames = WindowsNamed(display, "Camera");
        frame = frames.empty() ? std::string() : std::to_string(frames.front());
        return !frame.empty();
    })) << "no property frame";
    const cv::Rect main = WindowRect(display, std::stoul(window));
    cv::Rect covered;
    ASSERT_TRUE(WaitFor([&] {
        covered = WindowRect(display, std::stoul(frame));
        return std::abs(covered.x + covered.width / 2 - (main.x + main.width / 2)) < 4 &&
               std::abs(covered.y + covered.height / 2 - (main.y + main.height / 2)) < 4;
    })) << "the frame is not over the middle of the main window";
    const auto click = [&](int x, int y) {
        Xdo(display, "mousemove " + std::to_string(covered.x + x) + " " +
                         std::to_string(covered.y + y) + " click 1");
    };

    // The Camera page's horizontal mirror: the chip turns the picture.
    click(118, 24);
    // The page is built on its first display: its ticked "Auto" box shows when it is there.
    ASSERT_TRUE(WaitFor([&] {
        const cv::Mat screen = Screen(display);
        if (screen.empty())
            return false;
        const cv::Vec3b box = screen.at<cv::Vec3b>(covered.tl() + cv::Point(32, 74));
        return box[0] > 180 && box[2] < 120;
    })) << "the Camera page";
    click(33, 316);
    const cv::Vec3b mirrored[4] = {kGreen, kBlue, kWhite, kRed};
    EXPECT_TRUE(WaitFor([&] { return Shows(Screen(display), mirrored, covered); }))
        << "the mirrored picture";

    // OK closes the frame; the preview runs on: a new page laid shows, still mirrored.
    click(212, 473);
    EXPECT_TRUE(WaitFor([&] { return !WindowShown(display, "Camera"); })) << "the frame stays open";
    cv::Mat page(480, 640, CV_8UC3);
    page(cv::Rect(0, 0, 320, 240)).setTo(cv::Scalar(255, 255, 255));
    page(cv::Rect(320, 0, 320, 240)).setTo(cv::Scalar(0, 0, 255));
    page(cv::Rect(0, 240, 320, 240)).setTo(cv::Scalar(0, 255, 0));
    page(cv::Rect(320, 240, 320, 240)).setTo(cv::Scalar(255, 0, 0));
    const std::string laid = dir_.path() + "/laid.png";
    ASSERT_TRUE(cv::imwrite(laid, page));
    fs::rename(laid, picture_);
    const cv::Vec3b next[4] = {kRed, kWhite, kBlue, kGreen};
    EXPECT_TRUE(WaitFor([&] { return Shows(Screen(display), next); })) << "the new page";
    EXPECT_EQ(0, waitpid(pid, nullptr, WNOHANG));
}

TEST_F(ProgramSettingsTest, WithoutTheDriverModuleThereIsNoCameraAndTheProgramSays2002) {
    test_support::XvfbDisplay display("1280x1024x24");
    ASSERT_TRUE(display.Ok());
    fs::remove(program_ + "/usbkm518.so");
    EXPECT_NE(0, Wait(Start(display)));
    EXPECT_EQ(std::vector<std::string>{"2002"}, Messages());
}

} // namespace
