// The live picture of Camera mode under a window manager (openbox): it keeps its size and place
// while a dialog stands over it and after it closes (a black band near the top of the camera's
// page, above where the dialog stands, measured on the screen before, during and after), and it
// is shown whole, its window's size, at either resolution (the page's black edges all on the
// screen).
#include "program_fixture.h"

#include <csignal>

namespace {

using namespace program_test;

class LivePictureTest : public DesktopProgramTest {
protected:
    void SetUp() override {
        DesktopProgramTest::SetUp();
        // White, with a black band across the middle half of the page near its top, and black
        // edges left, right and below (the tool bar stands over the picture's top).
        cv::Mat page(480, 640, CV_8UC3, cv::Scalar(255, 255, 255));
        page(cv::Rect(160, 40, 320, 40)).setTo(cv::Scalar(0, 0, 0));
        page(cv::Rect(0, 0, 16, 480)).setTo(cv::Scalar(0, 0, 0));
        page(cv::Rect(624, 0, 16, 480)).setTo(cv::Scalar(0, 0, 0));
        page(cv::Rect(0, 464, 640, 16)).setTo(cv::Scalar(0, 0, 0));
        ASSERT_TRUE(cv::imwrite(picture_, page));
    }

    static bool Dark(const cv::Mat& screen, cv::Point p) {
        const cv::Vec3b& c = screen.at<cv::Vec3b>(p);
        return (c[0] + c[1] + c[2]) / 3 < 80;
    }

    // The band as shown now: its top edge down the window's middle column, below the tool bar,
    // and its left and right ends a few rows below that; empty when it is not there.
    cv::Rect Band() {
        const cv::Mat screen = Screen(D());
        if (screen.empty())
            return {};
        const int x = main_.x + main_.width / 2;
        int top = main_.y + 70;
        while (top < main_.y + main_.height / 3 && !Dark(screen, {x, top}))
            ++top;
        if (top >= main_.y + main_.height / 3 || Dark(screen, {x, main_.y + 70}))
            return {};
        const int row = top + 4;
        int left = x, right = x;
        while (left > main_.x && Dark(screen, {left - 1, row}))
            --left;
        while (right < main_.br().x - 1 && Dark(screen, {right + 1, row}))
            ++right;
        return cv::Rect(left, top, right - left + 1, 1);
    }

    // The page's left, right and bottom edges as the screen shows them, along the window's middle
    // row and column (-1 for an edge not there): the outermost dark pixels.
    cv::Vec3i Edges() {
        const cv::Mat screen = Screen(D());
        cv::Vec3i edges(-1, -1, -1);
        if (screen.empty())
            return edges;
        const cv::Point centre(main_.x + main_.width / 2, main_.y + main_.height / 2);
        for (int x = main_.x + 1; x < centre.x - 100 && edges[0] < 0; ++x)
            if (Dark(screen, {x, centre.y}))
                edges[0] = x;
        for (int x = main_.br().x - 2; x > centre.x + 100 && edges[1] < 0; --x)
            if (Dark(screen, {x, centre.y}))
                edges[1] = x;
        for (int y = main_.br().y - 2; y > centre.y + 100 && edges[2] < 0; --y)
            if (Dark(screen, {centre.x, y}))
                edges[2] = y;
        return edges;
    }
    static bool Whole(const cv::Vec3i& edges) {
        return edges[0] >= 0 && edges[1] >= 0 && edges[2] >= 0;
    }
    static std::string Text(const cv::Vec3i& edges) {
        return "left " + std::to_string(edges[0]) + ", right " + std::to_string(edges[1]) +
               ", bottom " + std::to_string(edges[2]);
    }

    // Whether `band` is where `before` was, give or take the odd pixel of scaling.
    static bool Same(const cv::Rect& band, const cv::Rect& before) {
        return !band.empty() && std::abs(band.x - before.x) <= 3 &&
               std::abs(band.y - before.y) <= 3 && std::abs(band.width - before.width) <= 3;
    }
    static std::string Text(const cv::Rect& r) {
        return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) +
               " wide";
    }

    // The program on a display of its own under openbox, in Camera mode with a project open.
    void StartInCameraMode() {
        StartDesktop(true);
        pid_ = Start(D(), true, {LessonProject()});
        main_ = Main();
        ASSERT_FALSE(main_.empty());
    }

    pid_t pid_ = -1;
    cv::Rect main_;
};

TEST_F(LivePictureTest, KeepsItsSizeWhilePrintIsOpenUnderAWindowManager) {
    ASSERT_NO_FATAL_FAILURE(StartInCameraMode());
    cv::Rect before;
    // Shown once the picture runs and the window has its final layout: two looks agree.
    ASSERT_TRUE(WaitFor([&] {
        const cv::Rect now = Band();
        const bool settled = !now.empty() && Same(now, before);
        before = now;
        return settled;
    })) << "the band never showed";

    // The tool bar's Print button.
    const cv::Point print = main_.tl() + cv::Point(355, 45);
    Xdo(D(), "mousemove " + std::to_string(print.x) + " " + std::to_string(print.y) + " click 1");
    unsigned long dialog = 0;
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<unsigned long> shown = WindowsNamed(D(), "Print");
        dialog = shown.empty() ? 0 : shown.front();
        return dialog != 0;
    })) << "Print never opened";
    Xdo(D(), "mousemove 1 1");
    // Once the dialog is drawn (its window no longer the screen's black), it stands below the band.
    cv::Rect over;
    ASSERT_TRUE(WaitFor([&] {
        over = WindowRect(D(), dialog);
        const cv::Mat screen = Screen(D());
        return !over.empty() && !screen.empty() &&
               !Near(screen.at<cv::Vec3b>(over.tl() + cv::Point(over.width / 2, 8)),
                     cv::Scalar(0, 0, 0), 8);
    })) << "Print was never drawn";
    ASSERT_GT(over.y, before.y) << "the dialog covers the band: " << Text(before);
    const cv::Rect during = Band();
    EXPECT_TRUE(Same(during, before))
        << "while Print is open: " << Text(during) << ", before: " << Text(before) << "; "
        << Scene("live-picture-under-print", Screen(D()));

    Xdo(D(), "key Escape");
    ASSERT_TRUE(WaitFor([&] { return WindowRect(D(), dialog).empty(); })) << "Print stayed";
    cv::Rect after;
    EXPECT_TRUE(WaitFor([&] { return Same(after = Band(), before); }, 20))
        << "after Print: " << Text(after) << ", before: " << Text(before);

    EndsCleanly(pid_, 300);
}

TEST_F(LivePictureTest, IsShownWholeAtEitherResolution) {
    ASSERT_NO_FATAL_FAILURE(StartInCameraMode());
    cv::Vec3i normal;
    ASSERT_TRUE(WaitFor([&] { return Whole(normal = Edges()); }))
        << "at the normal resolution: " << Text(normal);
    // Camera > High Resolution: the picture is fitted again, its edges move.
    const cv::Point menu = main_.tl() + cv::Point(120, 12), item = main_.tl() + cv::Point(169, 341);
    cv::Vec3i high;
    ASSERT_TRUE(Choose(D(), menu, item, [&] {
        high = Edges();
        return high != normal;
    })) << "the picture never changed";
    EXPECT_TRUE(WaitFor([&] { return Whole(high = Edges()); }, 20))
        << "at the high resolution: " << Text(high) << "; "
        << Scene("live-picture-high-resolution", Screen(D()));

    EndsCleanly(pid_, 300);
}

} // namespace
