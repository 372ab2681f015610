// Printing: the page arithmetic, the dialog's settings, and real jobs through a print server the
// test starts for itself, with a raw queue whose device is a socket the test listens on.
#include <project/print_dlg.h>

#include <project/picture_file.h>

#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "print_server.h"
#include "temp_dir.h"
#include "wx_test_support.h"

#include <cups/cups.h>

#include <wx/checkbox.h>
#include <wx/choice.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(PrintLayoutTest, PicturesFitTheSheetByTheirLongerSide) {
    struct Case {
        int width, height, scale;
        print::PageLayout page;
    };
    // A4 at 600 dpi: the origin is 236, 354 device pixels, the area 1864 × 2616.
    const Case cases[] = {
        {640, 480, 100, {236, 354, 0, 609, 1864, 1398}},
        // Larger than the sheet: the same rule scales it down.
        {4000, 3000, 100, {236, 354, 0, 609, 1864, 1398}},
        // Taller: the height first, then the width when it would not fit.
        {480, 640, 100, {236, 354, 0, 65, 1864, 2485}},
        {300, 1000, 100, {236, 354, 540, 0, 784, 2616}},
        // As wide as high counts as taller.
        {100, 100, 100, {236, 354, 0, 376, 1864, 1864}},
        // Scale shrinks the drawn size and centres it.
        {640, 480, 50, {236, 354, 466, 958, 932, 699}},
    };
    for (const Case& c : cases) {
        const print::PageLayout p = print::LayoutPage(c.width, c.height, c.scale);
        EXPECT_EQ((std::vector<int>{p.ox, p.oy, p.x, p.y, p.width, p.height}),
                  (std::vector<int>{c.page.ox, c.page.oy, c.page.x, c.page.y, c.page.width,
                                    c.page.height}))
            << c.width << "x" << c.height << " at " << c.scale;
    }
}

TEST(PrintLayoutTest, PreviewKeepsThePicturesProportionsAtScaleAndTypedValuesAreClamped) {
    struct Case {
        int scale, pictureWidth, pictureHeight, x, y, width, height;
    };
    const Case cases[] = {
        // No picture: the area at scale, centred.
        {100, 0, 0, 0, 0, 250, 350},
        {50, 0, 0, 62, 87, 125, 175},
        {10, 0, 0, 112, 157, 25, 35},
        // A square stays square, a wide picture stays wide, a tall one fills the height.
        {100, 100, 100, 0, 50, 250, 250},
        {100, 640, 480, 0, 81, 250, 187},
        {100, 300, 1000, 72, 0, 105, 350},
        {50, 100, 100, 62, 112, 125, 125},
    };
    for (const Case& c : cases) {
        const print::PreviewBox box =
            print::PreviewRect(250, 350, c.scale, c.pictureWidth, c.pictureHeight);
        EXPECT_EQ((std::vector<int>{box.x, box.y, box.width, box.height}),
                  (std::vector<int>{c.x, c.y, c.width, c.height}))
            << c.pictureWidth << "x" << c.pictureHeight << " at " << c.scale;
    }
    const std::pair<int, int> typed[] = {{0, 1}, {-5, 1}, {1, 1}, {55, 55}, {100, 100}, {250, 100}};
    for (const auto& [in, out] : typed)
        EXPECT_EQ(print::ClampTyped(in), out) << in;
}

using test_support::RunOutput;

class PrintServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
        root = new test_support::TempDir("print");
        server = new test_support::PrintServer(root->path());
        ASSERT_TRUE(server->Running()) << server->ErrorLog();
        printer = new test_support::SocketPrinter;
        server->AddSocketQueue("front", printer->Port());
        // A second queue whose device answers nobody: its jobs wait on the server.
        server->AddSocketQueue("back", test_support::FreeLoopbackPort());
        server->SetDefault("front");
        cupsSetServer(server->Host().c_str());
    }
    static void TearDownTestSuite() {
        cupsSetServer(nullptr);
        delete printer;
        delete server;
        delete root;
    }

    void SetUp() override {
        // A 200 × 100 picture: red top-left quarter on white, so the turn shows.
        cv::Mat picture(100, 200, CV_8UC3, cv::Scalar(255, 255, 255));
        picture(cv::Rect(0, 0, 100, 50)).setTo(cv::Scalar(0, 0, 255));
        path = folder.path() + "/page.png";
        ASSERT_TRUE(cv::imwrite(path, picture));
    }

    // Waits for the printer to have received `count` jobs.
    std::vector<std::string> JobsReceived(size_t count) {
        std::vector<std::string> jobs;
        test_support::PumpUntil(
            [&] {
                jobs = printer->Jobs();
                return jobs.size() >= count;
            },
            60);
        return jobs;
    }

    std::string SavePdf(const std::string& bytes, const std::string& name) {
        const std::string file = folder.path() + "/" + name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    static inline test_support::TempDir* root = nullptr;
    static inline test_support::PrintServer* server = nullptr;
    static inline test_support::SocketPrinter* printer = nullptr;
    test_support::TempDir folder{"print-job"};
    std::string path;
    ui::MessageBoxRecorder boxes;
};

TEST_F(PrintServerTest, ListsTheQueuesWithTheDefaultChosenAndPrintsAPdfPerCopy) {
    CPrintDlg dialog(nullptr, path);
    EXPECT_EQ(dialog.GetPrinters(), (std::vector<std::string>{"back", "front"}));
    EXPECT_EQ(dialog.GetChosenPrinter(), "front");

    const size_t before = printer->Jobs().size();
    dialog.TypedText(CPrintDlg::IDC_COPIES, "2");
    dialog.OnCommand(CPrintDlg::IDC_PRINT);
    EXPECT_EQ(dialog.GetPrintCount(), 1);
    const std::vector<std::string> jobs = JobsReceived(before + 1);
    ASSERT_EQ(jobs.size(), before + 1);
    const std::string pdf = SavePdf(jobs.back(), "job.pdf");
    ASSERT_EQ(jobs.back().rfind("%PDF", 0), 0u);
    const std::string info = RunOutput("pdfinfo " + pdf);
    std::istringstream pages(info.substr(info.find("Pages:") + 6));
    int pageCount = 0;
    pages >> pageCount;
    EXPECT_EQ(pageCount, 2) << info;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;

    // The first page at 60 dpi, a tenth of the 600-dpi device pixels: the picture turned once
    // clockwise, fitted by its height 2616 into the area below the origin.
    RunOutput("pdftoppm -r 60 -f 1 -l 1 -png " + pdf + " " + folder.path() + "/page");
    const cv::Mat page = cv::imread(folder.path() + "/page-1.png");
    ASSERT_FALSE(page.empty());
    ASSERT_NEAR(page.cols, 496, 1);
    // Turned, the picture is 100 × 200: height 2616, width 1308, x (1864 - 1308) / 2 = 278.
    // In device pixels at 600 dpi: left 236 + 278 × 4960 / 2100, top 354 + 0.
    const double left = (236 + 278 * 4960.0 / 2100) / 10, top = 354 / 10.0;
    const double width = 1308 * 4960.0 / 2100 / 10, height = 2616 * 7016.0 / 2970 / 10;
    auto colour = [&](double fx, double fy) {
        return page.at<cv::Vec3b>(int(top + fy * height), int(left + fx * width));
    };
    // The red quarter was top-left; a right turn puts it top-right.
    EXPECT_EQ(colour(0.75, 0.25), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(colour(0.25, 0.25), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(colour(0.75, 0.75), cv::Vec3b(255, 255, 255));
    // Outside the box the sheet is blank.
    EXPECT_EQ(page.at<cv::Vec3b>(int(top + height / 2), int(left - 5)), cv::Vec3b(255, 255, 255));
}

TEST_F(PrintServerTest, MonochromeIsDrawnGrey) {
    CPrintDlg dialog(nullptr, path);
    const size_t before = printer->Jobs().size();
    dialog.Show();
    dynamic_cast<wxCheckBox*>(dialog.FindWindow(int(CPrintDlg::IDC_MONOCHROME)))->SetValue(true);
    dialog.OnCommand(CPrintDlg::IDC_PRINT);
    const std::vector<std::string> jobs = JobsReceived(before + 1);
    ASSERT_EQ(jobs.size(), before + 1);
    const std::string pdf = SavePdf(jobs.back(), "grey.pdf");
    RunOutput("pdftoppm -r 60 -png " + pdf + " " + folder.path() + "/grey");
    const cv::Mat page = cv::imread(folder.path() + "/grey-1.png");
    ASSERT_FALSE(page.empty());
    int reds = 0, greys = 0;
    for (int y = 0; y < page.rows; ++y)
        for (int x = 0; x < page.cols; ++x) {
            const cv::Vec3b p = page.at<cv::Vec3b>(y, x);
            if (p[0] == p[1] && p[1] == p[2] && p[0] < 200)
                ++greys;
            else if (p[2] > 200 && p[0] < 50)
                ++reds;
        }
    EXPECT_EQ(reds, 0);
    EXPECT_GT(greys, 1000);
}

TEST_F(PrintServerTest, OkKeepsTheChosenPrinterForLaterPrinting) {
    CPrintDlg dialog(nullptr, path);
    dialog.Show();
    dialog.GetPrinterList()->SetSelection(0); // "back"
    dialog.OnCommand(wxID_OK);
    ASSERT_FALSE(dialog.IsShown());
    cups_job_t* jobs = nullptr;
    const int before = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "back", 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(before, jobs);
    dialog.PrintToCurrentPrinter();
    EXPECT_EQ(dialog.GetPrintCount(), 1);
    const int after = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "back", 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(after, jobs);
    EXPECT_EQ(after, before + 1);
}

TEST_F(PrintServerTest, SettingsClampAndAnUnreadablePicturePrintsNothing) {
    CPrintDlg dialog(nullptr, folder.path() + "/missing.jpg");
    dialog.TypedText(CPrintDlg::IDC_SCALE, "0");
    EXPECT_EQ(dialog.GetSettings().scale, 1);
    dialog.TypedText(CPrintDlg::IDC_SCALE, "250");
    EXPECT_EQ(dialog.GetSettings().scale, 100);
    dialog.TypedText(CPrintDlg::IDC_SCALE, "12");
    dialog.SpinStep(CPrintDlg::IDC_SCALE_SPIN, -1);
    dialog.SpinStep(CPrintDlg::IDC_SCALE_SPIN, -1);
    dialog.SpinStep(CPrintDlg::IDC_SCALE_SPIN, -1);
    EXPECT_EQ(dialog.GetSettings().scale, 10);
    dialog.SpinStep(CPrintDlg::IDC_COPIES_SPIN, 1);
    EXPECT_EQ(dialog.GetSettings().copies, 2);
    dialog.SpinStep(CPrintDlg::IDC_COPIES_SPIN, -5);
    EXPECT_EQ(dialog.GetSettings().copies, 1);

    // Nothing was printed, and the user is told so.
    dialog.OnCommand(CPrintDlg::IDC_PRINT);
    EXPECT_EQ(dialog.GetPrintCount(), 0);
    EXPECT_EQ(boxes.Ids(), std::vector<UINT>{3086});
}

// With no printer at all neither Print nor OK (Return) pretends: each says that nothing can be
// printed, and OK leaves the dialog open for Cancel.
TEST(PrintWithoutServerTest, NoServerMeansNoPrintersAndNoJobAndTheUserIsTold) {
    std::string error;
    ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
    test_support::TempDir folder("print-none");
    cupsSetServer(("127.0.0.1:" + std::to_string(test_support::FreeLoopbackPort())).c_str());
    const std::string path = folder.path() + "/page.png";
    ASSERT_TRUE(cv::imwrite(path, cv::Mat(10, 10, CV_8UC3, cv::Scalar(0, 0, 0))));
    ui::MessageBoxRecorder boxes;
    CPrintDlg dialog(nullptr, path);
    dialog.Show();
    EXPECT_TRUE(dialog.GetPrinters().empty());
    dialog.OnCommand(CPrintDlg::IDC_PRINT);
    EXPECT_EQ(dialog.GetPrintCount(), 0);
    dialog.OnCommand(wxID_OK);
    EXPECT_TRUE(dialog.IsShown());
    EXPECT_FALSE(dialog.PrintToCurrentPrinter());
    EXPECT_EQ(dialog.GetPrintCount(), 0);
    EXPECT_EQ(boxes.Ids(), (std::vector<UINT>{3085, 3085, 3085}));
    EXPECT_FALSE(ui::LoadString(3085).empty());
    cupsSetServer(nullptr);
}

} // namespace
