// The recognizer's picture slots over camera frames of every size, the display buffer, saving
// the capture slot, and the recognition results (keypoints, database, the 2 percent rule).
#include "project/page_recognizer.h"

#include <platform/ui/message_box.h>

#include "training_fixture.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// An upright blue-green-red picture whose channels differ and change along both axes, so that
// a flip, a channel swap or a shift shows; `textured` adds a fine pattern to the red channel.
cv::Mat test_picture(int width, int height, bool textured = true) {
    cv::Mat column(1, width, CV_8U), row(height, 1, CV_8U), pattern(height, width, CV_8U);
    for (int x = 0; x < width; ++x)
        column.at<uchar>(0, x) = uchar(x * 255 / width);
    for (int y = 0; y < height; ++y)
        row.at<uchar>(y, 0) = uchar(y * 255 / height);
    pattern.setTo(160);
    if (textured) {
        for (int y = 0; y < height; y += 5)
            for (int x = (y / 5) % 2 * 7; x < width; x += 14)
                pattern(cv::Rect(x, y, std::min(7, width - x), std::min(5, height - y))).setTo(60);
    }
    cv::Mat picture;
    cv::merge(
        std::vector<cv::Mat>{cv::repeat(column, height, 1), cv::repeat(row, 1, width), pattern},
        picture);
    return picture;
}

// A camera that delivers one picture as the sample grabber does: bottom-up, blue first.
struct FakeCamera {
    cv::Mat upright;
    int calls = 0;
    bool delivers = true;

    std::vector<BYTE> Frame() const {
        cv::Mat bottom_up;
        cv::flip(upright, bottom_up, 0);
        return std::vector<BYTE>(bottom_up.data, bottom_up.data + bottom_up.total() * 3);
    }
    CPageRecognizer::FrameSource Source() {
        return [this](int* width, int* height, BYTE** bits) {
            ++calls;
            if (!delivers)
                return 0;
            const std::vector<BYTE> frame = Frame();
            *bits = new BYTE[frame.size()];
            std::memcpy(*bits, frame.data(), frame.size());
            *width = upright.cols;
            *height = upright.rows;
            return 1;
        };
    }
};

cv::Mat rgb_of(Vudaviz::Image& slot) {
    return cv::Mat(int(slot.get_height()), int(slot.get_width()), CV_8UC3, slot.get_raw_data());
}

// Slot 0 as the camera road should make it: reduced by whole blocks counted from the bottom
// row (rows that do not fill a block are the picture's top ones), cut to at most 320 × 240
// keeping the bottom rows and the left columns, upright, red first.
cv::Mat expected_slot(const cv::Mat& upright, int factor) {
    const int w = upright.cols / factor, h = upright.rows / factor;
    cv::Mat used = upright(cv::Rect(0, upright.rows - h * factor, w * factor, h * factor));
    cv::Mat reduced;
    cv::resize(used, reduced, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    const int kept_w = std::min(w, 320), kept_h = std::min(h, 240);
    cv::Mat cut = reduced(cv::Rect(0, h - kept_h, kept_w, kept_h)).clone();
    cv::cvtColor(cut, cut, cv::COLOR_BGR2RGB);
    return cut;
}

TEST(PageRecognizerSlots, EachCameraSizeGivesAnUprightReducedSlotAndAnUntouchedCapture) {
    const struct {
        int width, height, factor, slot_width, slot_height;
    } table[] = {
        {320, 240, 1, 320, 240},  {640, 480, 2, 320, 240},   {800, 600, 2, 320, 240},
        {1280, 960, 4, 320, 240}, {1600, 1200, 5, 320, 240}, {2048, 1536, 6, 320, 240},
        {1280, 720, 4, 320, 180}, {1000, 200, 1, 320, 200},  {100, 80, 1, 100, 80},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        FakeCamera camera{test_picture(row.width, row.height)};
        CPageRecognizer recognizer;
        recognizer.SetFrameSource(camera.Source());

        ASSERT_EQ(1, recognizer.CaptureFrame(0));
        int height = 0, width = 0;
        EXPECT_EQ(row.slot_width, recognizer.GetSize(height, width));
        ASSERT_EQ(row.slot_height, height);
        ASSERT_EQ(row.slot_width, width);
        int frame_width = 0, frame_height = 0;
        recognizer.GetFrameSize(frame_width, frame_height);
        EXPECT_EQ(row.width, frame_width);
        EXPECT_EQ(row.height, frame_height);
        const cv::Mat expected = expected_slot(camera.upright, row.factor);
        EXPECT_LE(cv::norm(rgb_of(recognizer.GetSlot(0)), expected, cv::NORM_INF), 1.0);

        // The display is the slot in blue-green-red, black outside it.
        const cv::Mat display(240, 320, CV_8UC3, const_cast<BYTE*>(recognizer.GetDisplayBits(0)));
        cv::Mat expected_display(240, 320, CV_8UC3, cv::Scalar::all(0));
        cv::cvtColor(expected, expected_display(cv::Rect(0, 0, expected.cols, expected.rows)),
                     cv::COLOR_RGB2BGR);
        EXPECT_LE(cv::norm(display, expected_display, cv::NORM_INF), 1.0);

        ASSERT_EQ(1, recognizer.CaptureFrame(1));
        Vudaviz::Image& capture = recognizer.GetSlot(1);
        ASSERT_EQ(unsigned(row.width), capture.get_width());
        ASSERT_EQ(unsigned(row.height), capture.get_height());
        const std::vector<BYTE> frame = camera.Frame();
        ASSERT_EQ(frame.size(), capture.get_data_size());
        EXPECT_EQ(0, std::memcmp(frame.data(), capture.get_raw_data(), frame.size()));
    }
}

TEST(PageRecognizerSlots, WithoutAFrameTheSlotsStayAndAnEmptySlotShowsBlack) {
    FakeCamera camera{test_picture(640, 480)};
    CPageRecognizer recognizer;
    const BYTE* empty = recognizer.GetDisplayBits(0);
    ASSERT_NE(nullptr, empty);
    EXPECT_TRUE(std::all_of(empty, empty + 320 * 240 * 3, [](BYTE b) { return b == 0; }));
    EXPECT_EQ(0, recognizer.CaptureFrame(0)); // no camera yet

    recognizer.SetFrameSource(camera.Source());
    ASSERT_EQ(1, recognizer.CaptureFrame(0));
    const cv::Mat before = rgb_of(recognizer.GetSlot(0)).clone();
    camera.delivers = false;
    EXPECT_EQ(0, recognizer.CaptureFrame(0));
    EXPECT_EQ(0, cv::norm(rgb_of(recognizer.GetSlot(0)), before, cv::NORM_INF));
    int width = -1, height = -1;
    recognizer.GetFrameSize(width, height);
    EXPECT_EQ(0, width);
    EXPECT_EQ(0, height);
}

class PageRecognizerSave : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return FromNativePath(dir_.file(name)); }
    test_support::TempDir dir_{"qk318-recognizer"};
};

TEST_F(PageRecognizerSave, TheCaptureSlotIsWrittenUprightInTrueColours) {
    for (const cv::Size size : {cv::Size(640, 480), cv::Size(1600, 1200)}) {
        FakeCamera camera{test_picture(size.width, size.height, false)};
        CPageRecognizer recognizer;
        recognizer.SetFrameSource(camera.Source());
        ASSERT_EQ(1, recognizer.CaptureFrame(0));
        ASSERT_EQ(1, recognizer.CaptureFrame(1));
        const std::string path = Path("page" + std::to_string(size.width) + ".jpg");
        ASSERT_TRUE(recognizer.SaveImageFile(1, path));
        const cv::Mat written = cv::imread(ToNativePath(path));
        ASSERT_EQ(size, written.size());
        cv::Mat difference;
        cv::absdiff(written, camera.upright, difference);
        const cv::Scalar mean = cv::mean(difference);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_LT(mean[channel], 2.0) << channel;
        EXPECT_EQ(size.width, recognizer.GetBitmap().GetBitmapInfo().biWidth);
        EXPECT_EQ(size.height, recognizer.GetBitmap().GetBitmapInfo().biHeight);
    }
}

TEST_F(PageRecognizerSave, ASlotThatIsNotTheRecordedFrameIsNotWritten) {
    FakeCamera camera{test_picture(640, 480)};
    CPageRecognizer recognizer;
    recognizer.SetFrameSource(camera.Source());
    EXPECT_FALSE(recognizer.SaveImageFile(1, Path("empty.jpg"))); // nothing taken yet

    ASSERT_EQ(1, recognizer.CaptureFrame(0));
    camera.upright = test_picture(800, 600); // the camera changed size between the two
    ASSERT_EQ(1, recognizer.CaptureFrame(1));
    std::ofstream(dir_.file("kept.jpg")) << "an earlier picture";
    EXPECT_FALSE(recognizer.SaveImageFile(1, Path("other.jpg")));
    EXPECT_FALSE(recognizer.SaveImageFile(1, Path("kept.jpg")));
    std::ifstream kept(dir_.file("kept.jpg"));
    EXPECT_EQ("an earlier picture", std::string(std::istreambuf_iterator<char>(kept), {}));
    EXPECT_FALSE(recognizer.SaveImageFile(0, Path("reduced.jpg"))); // 320 × 240 of 640 × 480

    // A frame that did not come leaves the recorded size at 0 × 0.
    camera.delivers = false;
    EXPECT_EQ(0, recognizer.CaptureFrame(0));
    EXPECT_FALSE(recognizer.SaveImageFile(1, Path("lost.jpg")));
    for (const char* name : {"empty.jpg", "other.jpg", "reduced.jpg", "lost.jpg"})
        EXPECT_FALSE(std::filesystem::exists(dir_.file(name))) << name;
}

TEST(PageRecognizerResults, FewKeypointsOrNoDatabaseFindNothingQuietly) {
    ui::MessageBoxRecorder boxes;
    FakeCamera blank{cv::Mat(240, 320, CV_8UC3, cv::Scalar(200, 200, 200))};
    CPageRecognizer recognizer;
    recognizer.SetFrameSource(blank.Source());
    ASSERT_EQ(1, recognizer.CaptureFrame(0));
    std::string label = "kept";
    EXPECT_EQ(0, recognizer.Recognize(0, label)); // no database
    EXPECT_EQ(nullptr, recognizer.GetDatabase());

    test_support::TempDir dir{"qk318-recognizer"};
    EXPECT_FALSE(recognizer.LoadDatabase(FromNativePath(dir.file("missing.ndb"))));
    ASSERT_NE(nullptr, recognizer.GetDatabase());
    EXPECT_LT(recognizer.CountKeypoints(0), 10);
    EXPECT_EQ(CPageRecognizer::kTooFewKeypoints, recognizer.Recognize(0, label));

    // A page under the camera against the empty database that the failed load left.
    FakeCamera page{cv::imread(training_test::page_picture("blox"))};
    recognizer.SetFrameSource(page.Source());
    ASSERT_EQ(1, recognizer.CaptureFrame(0));
    EXPECT_GE(recognizer.CountKeypoints(0), 10);
    EXPECT_EQ(0, recognizer.Recognize(0, label));
    EXPECT_EQ("kept", label);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(PageRecognizerResults, AMatchCountsFromTwoPercentOfTheKeypointsAndAlwaysNamesItsPage) {
    const struct {
        unsigned features, keypoints;
        int result;
    } table[] = {{3, 200, 0}, {4, 200, 4}, {1, 10, 1}, {0, 10, 0}};
    for (const auto& row : table) {
        SCOPED_TRACE(std::to_string(row.features) + " of " + std::to_string(row.keypoints));
        FakeCamera camera{cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(255))};
        CPageRecognizer recognizer;
        recognizer.SetFrameSource(camera.Source());
        ASSERT_EQ(1, recognizer.CaptureFrame(0));
        Vudaviz::RuzAdeQuery::MatchInfo match;
        match.label = "IMAGE0002.jpg";
        match.num_features = row.features;
        const float outline[8] = {10, 20, 200, 20, 200, 150, 10, 150};
        std::copy(outline, outline + 8, match.pose_and_outline + 6);
        std::string label = "IMAGE0001.jpg";
        EXPECT_EQ(row.result, recognizer.TakeMatch(0, row.keypoints, match, label));
        EXPECT_EQ("IMAGE0002.jpg", label);
        // The outline is drawn in blue on each of its four sides.
        Vudaviz::Image& slot = recognizer.GetSlot(0);
        for (const auto& [x, y] : {std::pair{100, 20}, {200, 80}, {100, 150}, {10, 80}}) {
            unsigned char r = 0, g = 0, b = 0;
            slot.get_pixel_rgb(unsigned(x), unsigned(y), &r, &g, &b);
            EXPECT_EQ(0, r);
            EXPECT_EQ(0, g);
            EXPECT_EQ(255, b);
        }
    }
}

} // namespace
