// Cropping with the mouse as a teacher does it, the pointer driven through the X server, bare and
// under a window manager. The gestures are quick: the moves before a release reach the toolkit
// together with it and may be folded away, and a second press near the last one comes as a double
// click.
#include <camera/image_editor.h>

#include <platform/ui/resources.h>

#include <gtest/gtest.h>

#include "run_output.h"
#include "screenshot.h"
#include "window_manager.h"
#include "wx_test_support.h"

#include <wx/eventfilter.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// After the toolkit's headers: Xlib's macros name some of their types.
#include "x_window.h"

namespace {

using Editor = CImageCapDlg;

// One step of a gesture, at a point of the canvas.
struct Step {
    enum Kind { Move, Down, Up } kind;
    int x = 0, y = 0;
};

Step At(int x, int y) {
    return Step{Step::Move, x, y};
}
const Step kDown{Step::Down}, kUp{Step::Up};

struct Case {
    const char* name;
    std::vector<Step> gesture;
    // The selection it leaves, in canvas coordinates; none when it crops.
    std::optional<RECT> selection;
    // The working picture's size afterwards: after the crop the gesture made, else after a Crop
    // from the selection's menu.
    int width, height;
};

// A 1600 x 1200 picture is shown at half its size over the whole 800 x 600 canvas. A crop takes
// the selection less 11 pixels at its top left and 14 at its bottom right, twice as large.
const Case kCases[] = {
    {"a quick drag", {At(100, 100), kDown, At(300, 250), kUp}, RECT{100, 100, 300, 250}, 394, 294},
    // The second press comes as a double click.
    {"a click, then a quick drag from there",
     {At(100, 100), kDown, kUp, At(102, 102), kDown, At(200, 180), At(300, 250), kUp},
     RECT{102, 102, 300, 250},
     390,
     290},
    {"a drag from bottom right to top left",
     {At(300, 250), kDown, At(100, 100), kUp},
     RECT{100, 100, 300, 250},
     394,
     294},
    // Held at 14 pixels before the canvas's far edges.
    {"a drag out of the canvas",
     {At(600, 400), kDown, At(900, 700), At(1000, 800), kUp},
     RECT{600, 400, 786, 586},
     366,
     366},
    {"a second quick drag moves the selection",
     {At(100, 100), kDown, At(300, 250), kUp, At(200, 200), kDown, At(250, 300), kUp},
     RECT{150, 200, 350, 350},
     394,
     294},
    // Beside the first one's start, on neither a handle nor the selection: a double click.
    {"a second quick drag from where the first began",
     {At(100, 100), kDown, At(300, 250), kUp, At(96, 96), kDown, At(400, 350), kUp},
     RECT{96, 96, 400, 350},
     602,
     502},
    {"a double click in the selection crops",
     {At(100, 100), kDown, At(300, 250), kUp, At(200, 180), kDown, kUp, kDown, kUp},
     std::nullopt,
     394,
     294},
};

std::string Describe(const RECT& r) {
    std::ostringstream text;
    text << r.left << "," << r.top << " - " << r.right << "," << r.bottom;
    return text.str();
}

// Counts the left button's presses (double clicks among them) and releases that reach the
// toolkit's windows.
class ButtonCounter : public wxEventFilter {
public:
    ButtonCounter() { wxEvtHandler::AddFilter(this); }
    ~ButtonCounter() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
        const wxEventType type = event.GetEventType();
        if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK)
            ++presses;
        if (type == wxEVT_LEFT_DCLICK)
            ++doubles;
        else if (type == wxEVT_LEFT_UP)
            ++releases;
        return Event_Skip;
    }
    int presses = 0, releases = 0, doubles = 0;
};

class CropDragTest : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
    }
    void SetUp() override {
        if (GetParam()) {
            manager_ = std::make_unique<test_support::WindowManager>();
            ASSERT_TRUE(manager_->Ok());
        }
        picture_.CreateFilled(1600, 1200, RGB(255, 255, 255));
    }
    void TearDown() override {
        Close();
        manager_.reset();
    }

    // A fresh editor for each gesture: a double click is never made of two gestures' presses.
    void Open() {
        Close();
        editor_ = new Editor(nullptr, picture_);
        editor_->Show();
        editor_->OnCommand(Editor::IDC_CROP);
        // Shown on the screen, the picture over the canvas's grey, where the X server has the
        // window. Till a window manager has taken a new window in, the toolkit takes it to stand
        // at the screen's corner, where the editor before may still be seen.
        ASSERT_TRUE(test_support::PumpUntil(
            [&] {
                if (!PlacedOnScreen())
                    return false;
                const wxImage shot = test_support::Screenshot(editor_->GetCanvas());
                return shot.IsOk() && shot.GetWidth() == 800 && shot.GetRed(400, 300) == 255;
            },
            30));
    }
    // The editor's window is on the screen, and the toolkit's idea of its place is the X
    // server's.
    bool PlacedOnScreen() const {
        const Window window = test_support::XWindow(editor_);
        Display* x = test_support::XDisplay();
        XWindowAttributes shown;
        if (window == None || !XGetWindowAttributes(x, window, &shown) ||
            shown.map_state != IsViewable)
            return false;
        wxPoint server, toolkit;
        Window child = None;
        XTranslateCoordinates(x, window, shown.root, 0, 0, &server.x, &server.y, &child);
        gdk_window_get_origin(gtk_widget_get_window(static_cast<GtkWidget*>(editor_->GetHandle())),
                              &toolkit.x, &toolkit.y);
        return server == toolkit;
    }
    void Close() {
        if (editor_)
            editor_->Destroy();
        editor_ = nullptr;
        test_support::PumpEvents();
    }

    // Each press goes with the moves and the release before it; the next part waits till the
    // toolkit has the press: a window manager holds the pointer at a press till it has seen it,
    // while the server would already take the moves that follow.
    // Gives the number of presses that came as double clicks.
    int Send(const std::vector<Step>& gesture) {
        ButtonCounter counter;
        const wxPoint origin = editor_->GetCanvas()->ClientToScreen(wxPoint(0, 0));
        std::string command;
        int presses = 0, releases = 0;
        auto run = [&] {
            int status = -1;
            test_support::RunOutput("xdotool" + command, &status);
            ASSERT_EQ(status, 0) << command;
            command.clear();
            ASSERT_TRUE(test_support::PumpUntil(
                [&] { return counter.presses >= presses && counter.releases >= releases; }, 30))
                << "the toolkit did not get the button";
        };
        for (const Step& step : gesture) {
            if (step.kind == Step::Move) {
                command += " mousemove " + std::to_string(origin.x + step.x) + " " +
                           std::to_string(origin.y + step.y);
            } else if (step.kind == Step::Up) {
                command += " mouseup 1";
                ++releases;
            } else {
                command += " mousedown 1";
                ++presses;
                run();
            }
        }
        if (!command.empty())
            run();
        return counter.doubles;
    }

    // The selection in canvas coordinates.
    RECT Selection() const {
        const RECT& r = editor_->GetTracker().GetRect();
        const wxPoint at = editor_->GetCanvas()->GetPosition();
        return RECT{r.left - at.x, r.top - at.y, r.right - at.x, r.bottom - at.y};
    }
    bool Showing(const RECT& expected) const {
        const RECT r = Selection();
        return editor_->HasSelection() && r.left == expected.left && r.top == expected.top &&
               r.right == expected.right && r.bottom == expected.bottom;
    }
    bool Sized(int width, int height) const {
        return editor_->GetWorkingPicture().GetWidth() == width &&
               editor_->GetWorkingPicture().GetHeight() == height;
    }

    std::unique_ptr<test_support::WindowManager> manager_;
    CDibImage picture_;
    Editor* editor_ = nullptr;
};

TEST_P(CropDragTest, EveryQuickGestureSelectsAndCropsWhatItShows) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Open();
        int doubles = Send(c.gesture);
        if (!c.selection) {
            // Two presses make a double click only when the second comes soon enough: on a
            // loaded machine it can come too late, and then only moves the selection by nothing.
            // The double click is made again till the toolkit reports one.
            for (int tries = 0; doubles == 0 && tries < 5; ++tries)
                doubles = Send({kDown, kUp, kDown, kUp});
            ASSERT_GT(doubles, 0) << "no double click reached the toolkit";
        }
        if (c.selection) {
            const RECT& expected = *c.selection;
            EXPECT_TRUE(test_support::PumpUntil([&] { return Showing(expected); }, 20))
                << "selection " << (editor_->HasSelection() ? Describe(Selection()) : "none")
                << ", expected " << Describe(expected) << "; picture "
                << editor_->GetWorkingPicture().GetWidth() << " x "
                << editor_->GetWorkingPicture().GetHeight();
            // Drawn on the white picture: its top edge, between two handles.
            editor_->GetCanvas()->Update();
            const wxImage shot = test_support::Screenshot(editor_->GetCanvas());
            EXPECT_EQ(
                shot.GetRed(expected.left + (expected.right - expected.left) / 4, expected.top), 0)
                << "the selection is not shown";
            EXPECT_TRUE(Sized(1600, 1200)) << "changed before a crop";
            editor_->OnCommand(Editor::ID_SELECTION_CROP);
        }
        EXPECT_TRUE(test_support::PumpUntil([&] { return Sized(c.width, c.height); }, 20))
            << "cropped to " << editor_->GetWorkingPicture().GetWidth() << " x "
            << editor_->GetWorkingPicture().GetHeight() << ", expected " << c.width << " x "
            << c.height;
        EXPECT_FALSE(editor_->HasSelection());
    }
}

// The toolkit may fold away every move between a press and its release: the release alone says
// where a band, a move or a resize ends. In dialog coordinates, the canvas at 13, 13.
TEST(EditorMouseTest, ABandAMoveAndAResizeEndWhereTheButtonComesUp) {
    std::string error;
    ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
    CDibImage picture;
    picture.CreateFilled(800, 600, RGB(255, 255, 255));
    struct PressCase {
        const char* name;
        bool onSelection; // made first: 113,113 - 313,263
        POINT press, release;
        RECT selection;
    };
    const PressCase cases[] = {
        {"a band", false, {313, 263}, {113, 113}, {113, 113, 313, 263}},
        {"a move", true, {200, 200}, {250, 300}, {163, 213, 363, 363}},
        {"a resize by the bottom right handle", true, {313, 263}, {400, 350}, {113, 113, 400, 350}},
        {"a resize by the top left handle", true, {113, 113}, {63, 93}, {63, 93, 313, 263}},
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* editor = new Editor(nullptr, picture);
        editor->OnCommand(Editor::IDC_CROP);
        if (c.onSelection) {
            editor->MouseDown(POINT{113, 113});
            editor->MouseUp(POINT{313, 263});
        }
        editor->MouseDown(c.press);
        editor->MouseUp(c.release);
        const RECT& r = editor->GetTracker().GetRect();
        EXPECT_TRUE(editor->HasSelection());
        EXPECT_EQ(Describe(r), Describe(c.selection));
        editor->Destroy();
        test_support::PumpEvents();
    }
}

// After a first crop the picture is smaller than the canvas and a selection may reach past it; the
// crop keeps to the picture. A white 400 x 300 picture lies at 213,163 - 613,463 in the dialog.
TEST(EditorMouseTest, ASelectionPastThePictureCropsOnlyThePicture) {
    std::string error;
    ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
    CDibImage picture;
    picture.CreateFilled(400, 300, RGB(255, 255, 255));
    struct PastCase {
        const char* name;
        POINT press, release;
        int width, height;
    };
    const PastCase cases[] = {
        {"past the bottom right", {513, 413}, {900, 700}, 98, 48},
        {"past the top left", {513, 413}, {0, 0}, 299, 249},
    };
    for (const PastCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* editor = new Editor(nullptr, picture);
        editor->OnCommand(Editor::IDC_CROP);
        editor->MouseDown(c.press);
        editor->MouseUp(c.release);
        editor->OnCommand(Editor::ID_SELECTION_CROP);
        const CDibImage& cropped = editor->GetWorkingPicture();
        EXPECT_EQ(cropped.GetWidth(), c.width);
        EXPECT_EQ(cropped.GetHeight(), c.height);
        int black = 0;
        for (int y = 0; y < cropped.GetHeight(); ++y)
            for (int x = 0; x < cropped.GetWidth(); ++x)
                black += cropped.GetPixel(x, y).Red() == 0;
        EXPECT_EQ(black, 0);
        editor->Destroy();
        test_support::PumpEvents();
    }
}

// A picture zoomed past the canvas pans by dragging; a quick drag may bring its release alone, and
// a quick second one comes as a double click.
TEST(EditorMouseTest, APanEndsWhereTheButtonComesUp) {
    std::string error;
    ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
    CDibImage picture;
    picture.CreateFilled(800, 600, RGB(255, 255, 255));
    auto* editor = new Editor(nullptr, picture);
    editor->Show();
    test_support::PumpEvents();
    // Drawn 1600 x 1200: the pan may go 400 and 300 either way.
    editor->StepSlider(Editor::IDC_ZOOM_SLIDER, 100);
    CImageEditView* canvas = editor->GetCanvas();
    auto send = [&](wxEventType type, int x, int y) {
        wxMouseEvent event(type);
        event.m_x = x;
        event.m_y = y;
        event.SetEventObject(canvas);
        canvas->GetEventHandler()->ProcessEvent(event);
    };
    send(wxEVT_LEFT_DOWN, 400, 300);
    send(wxEVT_LEFT_UP, 300, 250);
    EXPECT_EQ(canvas->GetPan().x, 100);
    EXPECT_EQ(canvas->GetPan().y, 50);
    send(wxEVT_LEFT_DCLICK, 400, 300);
    send(wxEVT_LEFT_UP, 450, 400);
    EXPECT_EQ(canvas->GetPan().x, 50);
    EXPECT_EQ(canvas->GetPan().y, -50);
    EXPECT_FALSE(canvas->IsPanning());
    editor->Destroy();
    test_support::PumpEvents();
}

INSTANTIATE_TEST_SUITE_P(Desktops, CropDragTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "UnderAWindowManager" : "Bare";
                         });

} // namespace
