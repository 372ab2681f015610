#include <camera/image_editor.h>

#include <camera/camera_graph_manager.h>
#include <shell/bitmap_slider.h>

#include <crvresource/image.h>
#include <crvresource/image_io.h>
#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>

#include <gtest/gtest.h>

#include "screenshot.h"
#include "temp_dir.h"
#include "wx_test_support.h"

#include <wx/app.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Editor = CImageCapDlg;

CDibImage RandomPicture(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<BYTE> rows(size_t(CDibImage::Stride(width, 24)) * size_t(height));
    for (BYTE& b : rows)
        b = BYTE(random() & 0xFF);
    CDibImage picture;
    picture.CreateFromRGB(rows.data(), width, height);
    return picture;
}

bool SamePixels(const CDibImage& a, const CDibImage& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (!(a.GetPixel(x, y) == b.GetPixel(x, y)))
                return false;
    return true;
}

// An environment variable set (or unset, for null) for the scope.
class Environment {
public:
    Environment(const char* name, const char* value) : _name(name) {
        const char* old = std::getenv(name);
        _had = old != nullptr;
        _old = _had ? old : "";
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    ~Environment() { _had ? setenv(_name, _old.c_str(), 1) : unsetenv(_name); }

private:
    const char* _name;
    bool _had = false;
    std::string _old;
};

class ImageEditorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
    }

    void Open(const CDibImage& picture) {
        editor = new Editor(nullptr, picture);
        editor->Show();
        test_support::PumpEvents();
    }
    void TearDown() override {
        if (editor)
            editor->Destroy();
        test_support::PumpEvents();
    }
    void Press(UINT id, int times = 1) {
        for (int i = 0; i < times; ++i)
            editor->OnCommand(id);
    }

    Editor* editor = nullptr;
    ui::MessageBoxRecorder boxes;
    ui::ScriptedFileDialogs dialogs;
};

TEST(ImageEditViewTest, FitZoomByShapeAndSize) {
    struct Case {
        int width, height, canvasWidth, canvasHeight, zoom;
    };
    const Case cases[] = {
        {2048, 1536, 640, 480, -69}, // 4:3 by width: floor(-68.75)
        {640, 480, 800, 600, 0},     // fits already
        {800, 600, 800, 600, -0},    // exactly the canvas: factor 0
        {480, 1000, 800, 600, -40},  // taller than 4:3 fits by height
        {480, 500, 800, 600, 0},     // taller, but below the canvas
        {1600, 400, 800, 600, -50},  // wide
    };
    for (const Case& c : cases)
        EXPECT_EQ(CImageEditView::ComputeFitZoom(c.width, c.height, c.canvasWidth, c.canvasHeight),
                  c.zoom)
            << c.width << "x" << c.height << " in " << c.canvasWidth << "x" << c.canvasHeight;
}

TEST(SelectionTrackerTest, ClampsLaysOutAndHitTests) {
    CSelectionTracker tracker;
    tracker.SetBounds(RECT{0, 0, 800, 600}); // bounds 13, 13 .. 813, 613
    struct ClampCase {
        POINT in, out;
    };
    const ClampCase clamps[] = {
        {{0, 0}, {13, 13}},       {{100, 200}, {100, 200}}, {{802, 602}, {802, 602}},
        {{803, 603}, {799, 599}}, {{900, 50}, {799, 50}},
    };
    for (const ClampCase& c : clamps) {
        const POINT p = tracker.Clamp(c.in);
        EXPECT_EQ(p.x, c.out.x) << c.in.x << "," << c.in.y;
        EXPECT_EQ(p.y, c.out.y) << c.in.x << "," << c.in.y;
    }

    // Drawn from bottom right to top left: normalised.
    tracker.Start(POINT{300, 200});
    tracker.SetSecond(POINT{100, 100});
    tracker.Layout();
    EXPECT_EQ(tracker.GetRect().left, 100);
    EXPECT_EQ(tracker.GetRect().top, 100);
    EXPECT_EQ(tracker.GetRect().right, 300);
    EXPECT_EQ(tracker.GetRect().bottom, 200);
    struct HitCase {
        POINT at;
        int hit;
    };
    const HitCase hits[] = {
        {{100, 100}, 1}, {{200, 100}, 2}, {{300, 100}, 3}, {{100, 150}, 4}, {{300, 150}, 5},
        {{100, 200}, 6}, {{200, 200}, 7}, {{300, 200}, 8}, {{150, 150}, 9}, {{104, 150}, 9},
        {{101, 130}, 0}, {{400, 400}, 0}, {{98, 98}, 1},   {{103, 101}, 0},
    };
    for (const HitCase& c : hits)
        EXPECT_EQ(tracker.HitTest(c.at), c.hit) << c.at.x << "," << c.at.y;
}

TEST(SelectionTrackerTest, MovesWithinBoundsAndResizesByHandle) {
    CSelectionTracker tracker;
    tracker.SetBounds(RECT{0, 0, 800, 600});
    tracker.Start(POINT{100, 100});
    tracker.SetSecond(POINT{300, 200});
    tracker.Layout();

    // A move far to the top left stops at the bounds; the size stays.
    tracker.BeginDrag(POINT{150, 150}, CSelectionTracker::kInner);
    tracker.DragTo(POINT{0, 0});
    tracker.CommitDrag();
    EXPECT_EQ(tracker.GetRect().left, 13);
    EXPECT_EQ(tracker.GetRect().top, 13);
    EXPECT_EQ(tracker.GetRect().right, 213);
    EXPECT_EQ(tracker.GetRect().bottom, 113);
    // And to the bottom right at 11 pixels before the far edges.
    tracker.BeginDrag(POINT{50, 50}, CSelectionTracker::kInner);
    tracker.DragTo(POINT{2000, 2000});
    tracker.CommitDrag();
    EXPECT_EQ(tracker.GetRect().right, 802);
    EXPECT_EQ(tracker.GetRect().bottom, 602);

    struct ResizeCase {
        int handle;
        RECT expected; // from 100,100-300,200 dragged from the handle by (+10, +20) to 310, 220
    };
    const ResizeCase cases[] = {
        {1, {110, 120, 300, 200}}, {2, {100, 120, 300, 200}}, {3, {100, 120, 310, 200}},
        {4, {110, 100, 300, 200}}, {5, {100, 100, 310, 200}}, {6, {110, 100, 300, 220}},
        {7, {100, 100, 300, 220}}, {8, {100, 100, 310, 220}},
    };
    for (const ResizeCase& c : cases) {
        tracker.Start(POINT{100, 100});
        tracker.SetSecond(POINT{300, 200});
        tracker.Layout();
        tracker.BeginDrag(POINT{300, 200}, c.handle);
        tracker.DragTo(POINT{310, 220});
        tracker.CommitDrag();
        const RECT& r = tracker.GetRect();
        EXPECT_EQ(r.left, c.expected.left) << "handle " << c.handle;
        EXPECT_EQ(r.top, c.expected.top) << "handle " << c.handle;
        EXPECT_EQ(r.right, c.expected.right) << "handle " << c.handle;
        EXPECT_EQ(r.bottom, c.expected.bottom) << "handle " << c.handle;
    }
}

TEST_F(ImageEditorTest, SlidersStopAtTheirLimitsAndZoomStopsAt300) {
    Open(RandomPicture(64, 48, 1));
    Press(Editor::IDC_BRIGHT_PLUS, 20);
    EXPECT_EQ(editor->GetBrightness(), 80);
    EXPECT_EQ(editor->GetSlider(Editor::IDC_BRIGHT_SLIDER)->GetPos(), 80);
    Press(Editor::IDC_CONTRAST_MINUS, 20);
    EXPECT_EQ(editor->GetContrast(), -80);
    Press(Editor::IDC_SHARP_MINUS, 10);
    EXPECT_EQ(editor->GetSharpness(), -50);
    Press(Editor::IDC_SHARP_PLUS, 10);
    EXPECT_EQ(editor->GetSharpness(), 30);

    // A small picture is shown at its size; the zoom slider then runs from 0.
    EXPECT_EQ(editor->GetCanvas()->GetZoom(), 0);
    EXPECT_EQ(editor->GetSlider(Editor::IDC_ZOOM_SLIDER)->GetRangeMin(), 0);
    Press(Editor::IDC_ZOOM_MINUS);
    EXPECT_EQ(editor->GetCanvas()->GetZoom(), 0);
    editor->StepSlider(Editor::IDC_ZOOM_SLIDER, 295);
    EXPECT_EQ(editor->GetCanvas()->GetZoom(), 295);
    Press(Editor::IDC_ZOOM_PLUS);
    EXPECT_EQ(editor->GetCanvas()->GetZoom(), 300);
    Press(Editor::IDC_ZOOM_PLUS);
    EXPECT_EQ(editor->GetCanvas()->GetZoom(), 300);
    const RECT& drawn = editor->GetCanvas()->GetDrawnRect();
    EXPECT_EQ(drawn.right - drawn.left, 64 * 4);
}

TEST_F(ImageEditorTest, LargePictureIsFittedToTheCanvas) {
    Open(RandomPicture(2048, 1536, 2));
    // 800 × 600 canvas: f = 800 / 2048 - 1.
    EXPECT_EQ(editor->GetCanvas()->GetFitZoom(), -61);
    EXPECT_EQ(editor->GetSlider(Editor::IDC_ZOOM_SLIDER)->GetRangeMin(), -61);
    EXPECT_EQ(editor->GetSlider(Editor::IDC_ZOOM_SLIDER)->GetPos(), -61);
}

TEST_F(ImageEditorTest, TurnStateAndGeometryReachBothPictures) {
    const CDibImage original = RandomPicture(40, 30, 3);
    Open(original);
    Press(Editor::IDC_BRIGHT_PLUS, 2);
    Press(Editor::IDC_ROTATE_LEFT);
    EXPECT_EQ(editor->GetTurnState(), 3);
    Press(Editor::IDC_ROTATE_HALF);
    EXPECT_EQ(editor->GetTurnState(), 1);
    Press(Editor::IDC_ROTATE_RIGHT, 3);
    EXPECT_EQ(editor->GetTurnState(), 0);
    // Net: one right turn then a mirror, on both pictures; the tone survives.
    Press(Editor::IDC_ROTATE_RIGHT);
    Press(Editor::IDC_MIRROR);
    CDibImage expected = original;
    expected.RotateRight();
    expected.Mirror();
    EXPECT_TRUE(SamePixels(editor->GetBasePicture(), expected));
    expected.AdjustBrightness(10);
    EXPECT_TRUE(SamePixels(editor->GetWorkingPicture(), expected));
}

TEST_F(ImageEditorTest, ToneIsRebuiltFromTheBasePicture) {
    const CDibImage original = RandomPicture(32, 24, 4);
    Open(original);
    // Clipping at 80 would lose detail if filters were stacked; going back restores it.
    Press(Editor::IDC_BRIGHT_PLUS, 16);
    Press(Editor::IDC_CONTRAST_PLUS, 4);
    Press(Editor::IDC_BRIGHT_MINUS, 16);
    Press(Editor::IDC_CONTRAST_MINUS, 4);
    EXPECT_TRUE(SamePixels(editor->GetWorkingPicture(), original));

    // Brightness, contrast, then smoothing with the sharpness value (-20: centre weight 30).
    Press(Editor::IDC_BRIGHT_PLUS, 1);
    Press(Editor::IDC_CONTRAST_PLUS, 2);
    Press(Editor::IDC_SHARP_MINUS, 2);
    CDibImage expected = original;
    expected.AdjustBrightness(5);
    expected.AdjustContrast(10);
    expected.Smooth(-20);
    EXPECT_TRUE(SamePixels(editor->GetWorkingPicture(), expected));
    // A step of the slider itself does the same as the buttons.
    editor->StepSlider(Editor::IDC_SHARP_SLIDER, 0);
    expected = original;
    expected.AdjustBrightness(5);
    expected.AdjustContrast(10);
    EXPECT_TRUE(SamePixels(editor->GetWorkingPicture(), expected));
    // Inverting works on the base too: the tone is applied to the inverted base.
    Press(Editor::IDC_INVERT);
    CDibImage inverted = original;
    inverted.Invert();
    EXPECT_TRUE(SamePixels(editor->GetBasePicture(), inverted));
}

TEST_F(ImageEditorTest, CropTakesTheSelectionWithItsCornerOffsets) {
    // As large as the canvas: drawn at its size from the canvas's corner.
    const CDibImage original = RandomPicture(800, 600, 5);
    Open(original);
    ASSERT_EQ(editor->GetCanvas()->GetDrawnRect().left, 0);
    Press(Editor::IDC_CROP);
    ASSERT_TRUE(editor->IsCropMode());
    EXPECT_TRUE(editor->MouseDown(POINT{120, 90}));
    editor->MouseMove(POINT{250, 200});
    editor->MouseUp(POINT{320, 240});
    ASSERT_TRUE(editor->GetTracker().IsShown());
    editor->OnCommand(Editor::ID_SELECTION_CROP);

    CDibImage expected = original;
    expected.CropZoom(POINT{120 - 11, 90 - 11}, POINT{320 - 14, 240 - 14}, 1.0);
    EXPECT_EQ(editor->GetWorkingPicture().GetWidth(), 320 - 14 - (120 - 11));
    EXPECT_TRUE(SamePixels(editor->GetWorkingPicture(), expected));
    EXPECT_TRUE(SamePixels(editor->GetBasePicture(), expected));
    EXPECT_FALSE(editor->GetTracker().IsShown());

    // Outside crop mode a press makes no selection, and leaving crop mode erases one.
    Press(Editor::IDC_CROP);
    Press(Editor::IDC_CROP);
    // The cropped picture is shown centred: a band starts only on it.
    EXPECT_FALSE(editor->MouseDown(POINT{100, 100}));
    EXPECT_TRUE(editor->MouseDown(POINT{400, 300}));
    editor->MouseUp(POINT{450, 330});
    EXPECT_TRUE(editor->GetTracker().IsShown());
    Press(Editor::IDC_CROP);
    EXPECT_FALSE(editor->GetTracker().IsShown());
    EXPECT_FALSE(editor->MouseDown(POINT{400, 300}));
}

TEST_F(ImageEditorTest, SelectionOverlayShownTwiceIsGone) {
    CDibImage white;
    white.CreateFilled(800, 600, RGB(255, 255, 255));
    Open(white);
    Press(Editor::IDC_CROP);
    editor->MouseDown(POINT{100, 100});
    editor->MouseUp(POINT{300, 200});
    test_support::PumpEvents();
    auto borderPixel = [&] {
        editor->GetCanvas()->Update();
        const wxImage shot = test_support::Screenshot(editor->GetCanvas());
        // The top edge, halfway between two handles, in canvas coordinates.
        return shot.GetRed(150 - 13, 100 - 13);
    };
    EXPECT_EQ(borderPixel(), 0);
    editor->GetTracker().Draw();
    editor->GetCanvas()->Refresh();
    EXPECT_EQ(borderPixel(), 255);
    editor->GetTracker().Draw();
    editor->GetCanvas()->Refresh();
    EXPECT_EQ(borderPixel(), 0);
}

TEST_F(ImageEditorTest, OpenShowsAPictureAndABadFileKeepsTheCurrentOne) {
    test_support::TempDir folder("editor");
    const std::string bad = folder.path() + "/bad.jpg";
    std::ofstream(bad) << "not a picture";
    const CDibImage original = RandomPicture(40, 30, 6);
    Open(original);
    dialogs.Answer({bad});
    Press(Editor::IDC_OPEN);
    EXPECT_EQ(boxes.Ids(), std::vector<UINT>{3025});
    EXPECT_TRUE(SamePixels(editor->GetBasePicture(), original));
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].filter, "Image File (*.jpg,*.bmp)| *.jpg; *.bmp;||");

    // A bitmap file written by the image library comes back pixel for pixel; the tone resets.
    Press(Editor::IDC_BRIGHT_PLUS);
    const std::string bmp = folder.path() + "/page.bmp";
    dialogs.Answer({bmp});
    Press(Editor::IDC_SAVE);
    const ui::FileDialogRequest& save = dialogs.Requests().back();
    EXPECT_EQ(save.title, "Save");
    EXPECT_EQ(save.file_name, "noname");
    EXPECT_EQ(save.filter, "Jpeg File (*.jpg)|*.jpg|Bitmap File (*.bmp)|*.bmp|");
    const CDibImage saved = editor->GetWorkingPicture();
    Press(Editor::IDC_BRIGHT_MINUS, 4);
    dialogs.Answer({bmp});
    Press(Editor::IDC_OPEN);
    EXPECT_TRUE(SamePixels(editor->GetBasePicture(), saved));
    EXPECT_EQ(editor->GetBrightness(), 0);
    EXPECT_EQ(boxes.Ids().size(), 1u);
}

// The save box starts where every other box of the program looks for pictures: the folder the
// desktop names, else ~/Pictures where it exists, else home.
TEST_F(ImageEditorTest, TheSaveBoxStartsInThePicturesFolder) {
    test_support::TempDir folder("editor");
    const std::string home = folder.path() + "/home";
    const Environment ownHome("HOME", home.c_str());
    const Environment noConfig("XDG_CONFIG_HOME", nullptr);
    const struct {
        const char* where;
        std::vector<std::string> folders; // under home
        const char* named;                // the user-dirs line, or null for no file
        std::string expected;
    } table[] = {
        {"the usual folder", {"Pictures"}, nullptr, home + "/Pictures"},
        {"the named folder",
         {"Pictures", "Fotos"},
         "XDG_PICTURES_DIR=\"$HOME/Fotos\"",
         home + "/Fotos"},
        {"a named folder that is gone",
         {"Pictures"},
         "XDG_PICTURES_DIR=\"$HOME/Fotos\"",
         home + "/Pictures"},
        {"none", {}, nullptr, home},
    };
    Open(RandomPicture(40, 30, 8));
    for (const auto& row : table) {
        SCOPED_TRACE(row.where);
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home + "/.config");
        for (const std::string& name : row.folders)
            std::filesystem::create_directories(home + "/" + name);
        if (row.named != nullptr)
            std::ofstream(home + "/.config/user-dirs.dirs") << row.named << "\n";
        dialogs.Cancel();
        Press(Editor::IDC_SAVE);
        ASSERT_FALSE(dialogs.Requests().empty());
        EXPECT_EQ(dialogs.Requests().back().initial_dir, row.expected);
    }
    EXPECT_TRUE(boxes.Ids().empty());
}

// The picture printed is written first into the user's documents folder; where it cannot be
// written, that is said and no print box opens.
TEST_F(ImageEditorTest, APrintWhosePictureCannotBeWrittenSaysSo) {
    test_support::TempDir folder("editor");
    const std::string home = folder.path() + "/home";
    const Environment ownHome("HOME", home.c_str());
    const Environment noConfig("XDG_CONFIG_HOME", nullptr);
    std::filesystem::create_directories(home + "/Documents");
    std::ofstream(home + "/Documents/Varano_Image") << "a file where the folder would be";
    Open(RandomPicture(40, 30, 8));
    Press(Editor::IDC_PRINT);
    EXPECT_EQ(boxes.Lines(),
              (std::vector<std::string>{"The picture could not be written to " + home +
                                        "/Documents/Varano_Image for "
                                        "printing, so nothing was printed."}));
}

TEST_F(ImageEditorTest, SavedJpegReadsBackCloseToThePicture) {
    test_support::TempDir folder("editor");
    // Smooth content, as a camera gives: JPEG keeps it within a few levels.
    CDibImage picture;
    picture.CreateFilled(64, 48, 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            picture.SetPixel(x, y, CRgbPixel(BYTE(x * 4), BYTE(y * 5), BYTE(128)));
    Open(picture);
    // No extension: the default one is added.
    dialogs.Answer({folder.path() + "/shot"});
    Press(Editor::IDC_SAVE);
    Vudaviz::Image* image = nullptr;
    ASSERT_EQ(Vudaviz::ImageIO::read((folder.path() + "/shot.jpg").c_str(), "JPEG",
                                     Vudaviz::FORMAT_RGB24, &image),
              0u);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->get_width(), 64u);
    EXPECT_EQ(image->get_height(), 48u);
    double error = 0;
    const unsigned char* data = image->get_raw_data();
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const CRgbPixel p = picture.GetPixel(x, y);
            const unsigned char* q = data + (size_t(y) * 64 + size_t(x)) * 3;
            error +=
                std::abs(q[0] - p.Red()) + std::abs(q[1] - p.Green()) + std::abs(q[2] - p.Blue());
        }
    image->remove_ref();
    EXPECT_LT(error / (64 * 48 * 3), 3.0);

    // A name typed without extension with "Bitmap File" chosen is saved as a bitmap.
    dialogs.AnswerTyped(folder.path() + "/out3", 1);
    Press(Editor::IDC_SAVE);
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/out3.jpg"));
    std::ifstream bmp(folder.path() + "/out3.bmp", std::ios::binary);
    char magic[2] = {};
    ASSERT_TRUE(bmp.read(magic, 2)) << "out3.bmp was not written";
    EXPECT_EQ(std::string(magic, 2), "BM");
}

TEST_F(ImageEditorTest, StillCaptureOpensTheEditorWithTheFrame) {
    InstallImageEditor();
    const CDibImage frame = RandomPicture(32, 16, 7);
    BITMAPINFOHEADER header{};
    std::memcpy(&header, frame.GetDib(), sizeof header);
    bool seen = false;
    wxTheApp->CallAfter([&] {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* shown = dynamic_cast<Editor*>(window)) {
                seen = SamePixels(shown->GetBasePicture(), frame);
                shown->EndModal(wxID_CANCEL);
            }
    });
    ShowImageEditor(header, frame.GetBits());
    EXPECT_TRUE(seen);
    CCameraGraphManager::SetStillHandler(nullptr);
}

} // namespace
