// A project's pages trained on save and recognised under the camera, in process: the eight
// shared page pictures become a project, its update writes eight models named after the
// pictures, and the recognizer names the page a camera view shows, and none for a desk.
#include "project/match_prog_dlg.h"
#include "project/page_recognizer.h"

#include <platform/ui/message_box.h>

#include "training_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

using ::testing::ElementsAreArray;

namespace {

// Every tick at once: the rules' own timer choice is tested elsewhere.
struct ImmediateWindow : MatchProgWindow {
    std::vector<UINT_PTR> timers;
    int ended = 0;
    void SetTimer(UINT_PTR id, UINT) override { timers.push_back(id); }
    void KillTimer(UINT_PTR) override {}
    void SetProgress(int) override {}
    void EndDialog(int result) override { ended = result; }
};

// A camera view (320 × 240) as a 640 × 480 frame, bottom-up and blue first.
CPageRecognizer::FrameSource view_of(const std::string& query) {
    cv::Mat view = cv::imread(test_support::test_data_file("pages/queries/" + query));
    cv::resize(view, view, cv::Size(640, 480), 0, 0, cv::INTER_LINEAR);
    cv::flip(view, view, 0);
    return [view](int* width, int* height, BYTE** bits) {
        *bits = new BYTE[view.total() * 3];
        std::memcpy(*bits, view.data, view.total() * 3);
        *width = view.cols;
        *height = view.rows;
        return 1;
    };
}

TEST(PageRecognition, TheSavedPagesAreRecognisedUnderTheCamera) {
    const std::vector<std::string> pages = {"blox", "coins",  "defocus", "ihc",
                                            "logo", "retina", "robot",   "textR"};
    training_test::ProjectFolder project;
    std::vector<std::string> labels;
    for (const std::string& page : pages)
        labels.push_back(project.AddPage(page));

    ui::MessageBoxRecorder boxes;
    ImmediateWindow window;
    CMatchProgDlg dialog(window);
    dialog.Init(&project.Xml(), project.DBFolder(), project.Name());
    dialog.OnInitDialog();
    for (int tick = 0; tick <= int(pages.size()) && window.ended == 0; ++tick)
        dialog.OnTimer(window.timers.back());
    ASSERT_EQ(IDOK, window.ended);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_THAT(training_test::labels_in(project.DatabasePath()), ElementsAreArray(labels));

    CPageRecognizer recognizer;
    ASSERT_TRUE(recognizer.LoadDatabase(project.DatabasePath()));
    const struct {
        const char* view;
        const char* page; // empty: none
    } table[] = {
        {"syn_logo_0.jpg", "logo.jpg"}, {"syn_coins_1.jpg", "coins.jpg"}, {"neg_desk_0.jpg", ""}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.view);
        recognizer.SetFrameSource(view_of(row.view));
        ASSERT_EQ(1, recognizer.CaptureFrame(0));
        std::string label;
        const int result = recognizer.Recognize(0, label);
        // Teach mode takes a page only for a result above 1.
        if (*row.page != '\0') {
            EXPECT_GT(result, 1);
            EXPECT_EQ(row.page, label);
        } else {
            EXPECT_LE(result, 1) << label;
        }
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace
