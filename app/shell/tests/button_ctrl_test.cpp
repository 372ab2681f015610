#include <shell/button_ctrl.h>

#include <platform/ui/messages.h>
#include <platform/ui/resources.h>
#include <platform/ui/wx_dib.h>
#include <platform/ui/wx_window.h>

#include <gtest/gtest.h>

#include "screen.h"
#include "shown_tool_tip.h"
#include "wx_test_support.h"

#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

using test_support::PointerTo;
using test_support::ShowsWithin;
using test_support::Xdotool;

namespace {

// Tool-bar button bitmaps of the resource library, 40 × 42 on a white key.
constexpr UINT kNormal = 605, kPressed = 606, kDisabled = 607, kHover = 608;
// A tab, 84 × 42, shaped on a red key.
constexpr UINT kTabNormal = 617, kTabPressed = 618;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kOwner = RGB(0, 160, 0);

class ButtonCtrlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
    }

    void SetUp() override {
        Xdotool("mousemove 1200 1000");
        frame = new wxFrame(nullptr, wxID_ANY, "buttons", wxPoint(0, 0), wxSize(300, 200));
        owner = new wxPanel(frame, wxID_ANY);
        owner->SetBackgroundColour(
            wxColour(GetRValue(kOwner), GetGValue(kOwner), GetBValue(kOwner)));
        field = new wxTextCtrl(owner, wxID_ANY, "", wxPoint(150, 5), wxSize(120, -1));
        button = new ButtonCtrl;
        ASSERT_TRUE(button->Create(owner, 1001, RECT{20, 30, 60, 72}));
        // The pictures show the faces alone, without a focus mark (the keyboard's own test
        // lets it take the focus).
        button->SetTakesFocus(false);
        owner->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { clicks.push_back(e.GetId()); });
        frame->Show();
        test_support::PumpUntil([&] { return button->IsShownOnScreen(); });
        test_support::PumpEvents();
    }
    void TearDown() override {
        Xdotool("mouseup 1");
        delete frame;
        test_support::PumpEvents();
    }

    // What the screen is to show: the bitmap over the owner's colour where it has the key.
    static ui::Dib composed(UINT id, COLORREF key = kWhite) {
        ui::Dib picture = ui::LoadBitmap(id);
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
                if (picture.GetPixel(x, y) == key)
                    picture.SetPixel(x, y, kOwner);
        return picture;
    }
    void hover(int x = 20, int y = 21) {
        PointerTo(button, x, y);
        ASSERT_TRUE(test_support::PumpUntil([&] { return button->IsHovering(); }));
    }
    void leave() {
        Xdotool("mousemove 1200 1000");
        ASSERT_TRUE(test_support::PumpUntil([&] { return !button->IsHovering(); }));
    }
    void press() {
        Xdotool("mousedown 1");
        ASSERT_TRUE(test_support::PumpUntil([&] { return button->GetDrawState().selected; }));
    }
    // A second button, 1002, below the first, whose tip `text` shows over it once the pointer
    // rests on the first; `middle` the tip's middle on the screen.
    void tipOverTheNextButton(const char* text, ButtonCtrl*& next, wxPoint& middle) {
        ASSERT_TRUE(button->SetBitmaps(kNormal, kHover, kPressed, kDisabled, TRUE, kWhite, FALSE));
        button->SetToolTipText(text);
        next = new ButtonCtrl;
        ASSERT_TRUE(next->Create(owner, 1002, RECT{0, 72, 300, 200}));
        next->SetTakesFocus(false);
        ASSERT_TRUE(next->SetBitmaps(kNormal, kHover, kPressed, kDisabled, TRUE, kWhite, FALSE));
        test_support::PumpUntil([&] { return next->IsShownOnScreen(); });
        hover(20, 35);
        // Resting there, the tip comes; a pixel's move after a long while, should the button
        // have missed the pointer's coming.
        int step = 0;
        wxRect tip;
        ASSERT_TRUE(test_support::PumpUntil(
            [&] {
                tip = test_support::ShownToolTip();
                if (tip.IsEmpty() && ++step % 2500 == 0)
                    PointerTo(button, 20 + step / 2500 % 2, 35);
                return !tip.IsEmpty();
            },
            60))
            << "no tip came";
        middle = wxPoint(tip.x + tip.width / 2, tip.y + tip.height / 2);
        ASSERT_TRUE(next->GetScreenRect().Contains(middle)) << "the tip stands off the next button";
    }
    void release() {
        Xdotool("mouseup 1");
        ASSERT_TRUE(test_support::PumpUntil([&] { return !button->GetDrawState().selected; }));
        test_support::PumpEvents();
    }

    wxFrame* frame = nullptr;
    wxPanel* owner = nullptr;
    wxTextCtrl* field = nullptr;
    ButtonCtrl* button = nullptr;
    std::vector<int> clicks;
};

TEST_F(ButtonCtrlTest, PicturesByStateOnTheScreen) {
    ASSERT_TRUE(button->SetBitmaps(kNormal, kHover, kPressed, kDisabled, TRUE, kWhite, FALSE));
    EXPECT_EQ(wxSize(40, 42), button->GetBitmapSize());
    EXPECT_EQ(0, ShowsWithin(button, composed(kNormal))) << "normal";
    hover();
    EXPECT_EQ(0, ShowsWithin(button, composed(kHover))) << "hover";
    press();
    EXPECT_EQ(0, ShowsWithin(button, composed(kPressed))) << "pressed";
    release();
    EXPECT_EQ(std::vector<int>{1001}, clicks);
    EXPECT_FALSE(button->GetCheck()); // a click changes no check
    EXPECT_EQ(0, ShowsWithin(button, composed(kHover))) << "hover after the click";
    leave();
    EXPECT_EQ(0, ShowsWithin(button, composed(kNormal))) << "left";

    // A checked toggle shows pressed in the normal and the hover state alike.
    button->SetCheckStyle(TRUE);
    button->SetCheck(TRUE);
    EXPECT_EQ(0, ShowsWithin(button, composed(kPressed))) << "checked";
    hover();
    EXPECT_EQ(0, ShowsWithin(button, composed(kPressed))) << "checked, hover";
    leave();
    button->SetCheck(FALSE);
    button->Disable();
    EXPECT_EQ(0, ShowsWithin(button, composed(kDisabled))) << "disabled";
    // A disabled button takes no mouse input.
    PointerTo(button, 20, 21);
    Xdotool("mousedown 1");
    test_support::PumpUntil([] { return false; }, 0.3);
    EXPECT_FALSE(button->GetDrawState().selected);
    EXPECT_EQ(0, ShowsWithin(button, composed(kDisabled))) << "disabled under the mouse";
    Xdotool("mouseup 1");
    test_support::PumpEvents();
    EXPECT_EQ(1u, clicks.size());
    // Disabled while the pointer is over it (its click froze the picture): greyed all the same.
    button->Enable();
    hover();
    button->Disable();
    EXPECT_EQ(0, ShowsWithin(button, composed(kDisabled))) << "disabled while hovered";
}

// A click that opens a modal window (the record dialog, a save box): the button cannot be reached
// while it is open, whether the window covers it or not, so it leaves its hover face and its tool
// tip is taken down; the tip is back once the window has gone.
TEST_F(ButtonCtrlTest, AModalWindowTakesTheHoverFaceAndTheTipAway) {
    ASSERT_TRUE(button->SetBitmaps(kNormal, kHover, kPressed, kDisabled, TRUE, kWhite, FALSE));
    button->SetToolTipText("Record a video");
    for (const wxPoint at : {wxPoint(0, 0), wxPoint(600, 500)}) {
        SCOPED_TRACE(at.x == 0 ? "over the button" : "beside it");
        hover();
        wxDialog modal(frame, wxID_ANY, "modal", at, wxSize(300, 200));
        bool left = false, tipDown = false;
        modal.CallAfter([&] {
            left = test_support::PumpUntil([&] { return !button->IsHovering(); }, 10);
            tipDown = button->GetToolTip() == nullptr;
            modal.EndModal(0);
        });
        modal.ShowModal();
        EXPECT_TRUE(left) << "the hover face stayed under the modal window";
        EXPECT_TRUE(tipDown);
        ASSERT_TRUE(test_support::PumpUntil([&] { return button->GetToolTip() != nullptr; }, 10));
        EXPECT_EQ(button->GetToolTip()->GetTip(), "Record a video");
        leave();
    }
}

// A click whose work takes a picture of the screen (the whiteboard keeps one as its background):
// the tool tip shown as the button was pressed is not in it, nor a hole where it was.
TEST_F(ButtonCtrlTest, AClickTakingAPictureOfTheScreenFindsNoToolTipInIt) {
    ASSERT_TRUE(button->SetBitmaps(kNormal, kHover, kPressed, kDisabled, TRUE, kWhite, FALSE));
    button->SetToolTipText("Whiteboard");
    // The owner below the button, where the tip shows.
    const wxRect below(owner->ClientToScreen(wxPoint(0, 80)), wxSize(300, 120));
    const auto notOwner = [&] {
        const ui::Dib seen = test_support::GrabScreen(below.x, below.y, below.width, below.height);
        int count = seen.IsEmpty() ? -1 : 0;
        for (int y = 0; y < seen.Height(); ++y)
            for (int x = 0; x < seen.Width(); ++x)
                count += seen.GetPixel(x, y) != kOwner;
        return count;
    };
    ASSERT_EQ(0, notOwner());
    hover(20, 35);
    ASSERT_TRUE(test_support::PumpUntil([&] { return notOwner() > 0; }, 10)) << "no tip shown";
    int inPicture = -1;
    owner->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { inPicture = notOwner(); });
    Xdotool("click 1");
    ASSERT_TRUE(test_support::PumpUntil([&] { return inPicture >= 0; }, 10));
    EXPECT_EQ(0, inPicture);
}

// The tip of a button stands over the next one of its bar: a quick click there, before the tip
// goes, presses that button.
TEST_F(ButtonCtrlTest, AClickWhereATipLiesPressesTheButtonBeneath) {
    ButtonCtrl* next = nullptr;
    wxPoint middle;
    ASSERT_NO_FATAL_FAILURE(tipOverTheNextButton("Pen", next, middle));
    Xdotool("mousemove " + std::to_string(middle.x) + " " + std::to_string(middle.y) + " click 1");
    EXPECT_TRUE(test_support::PumpUntil([&] { return !clicks.empty(); }, 30))
        << "the tip took the click";
    EXPECT_EQ(std::vector<int>{1002}, clicks);
}

// A right click on the next button of a bar, where the tip of the one above lies: the menu opens
// with no tip over it (the toolkit took the tip down only once the menu had closed).
TEST_F(ButtonCtrlTest, NoTipStandsOverAContextMenu) {
    ButtonCtrl* next = nullptr;
    wxPoint middle;
    ASSERT_NO_FATAL_FAILURE(tipOverTheNextButton("notes.txt", next, middle));
    next->SetToolTipText("lesson.pdf");
    wxMenu menu;
    menu.Append(wxID_ANY, "Remove Link");
    bool opened = false, closed = false, tipGone = false;
    next->Bind(wxEVT_CONTEXT_MENU, [&](wxContextMenuEvent&) {
        owner->CallAfter([&] {
            tipGone =
                test_support::PumpUntil([] { return test_support::ShownToolTip().IsEmpty(); }, 10);
            Xdotool("key Escape");
        });
        opened = true;
        next->PopupContextMenu(owner, menu);
        closed = true;
    });
    Xdotool("mousemove " + std::to_string(middle.x) + " " + std::to_string(middle.y) + " click 3");
    ASSERT_TRUE(test_support::PumpUntil([&] { return closed; }, 30)) << "opened: " << opened;
    EXPECT_TRUE(tipGone) << "a tip stood over the menu";
    // Back over the button once the menu has gone, its own tip is there again.
    EXPECT_TRUE(test_support::PumpUntil([&] { return next->GetToolTip() != nullptr; }, 10));
}

TEST_F(ButtonCtrlTest, MissingBitmapsKeepTheNormalPicture) {
    // No hover and no disabled bitmap.
    ASSERT_TRUE(button->SetBitmaps(kNormal, 0, kPressed, 0, TRUE, kWhite, FALSE));
    hover();
    EXPECT_EQ(0, ShowsWithin(button, composed(kNormal))) << "hover without its bitmap";
    leave();
    button->Disable();
    EXPECT_EQ(0, ShowsWithin(button, composed(kNormal))) << "disabled without its bitmap";
    button->Enable();

    // Without hover, the hover bitmap is never shown.
    ASSERT_TRUE(button->SetBitmaps(kNormal, kHover, kPressed, kDisabled, TRUE, kWhite, FALSE));
    button->SetNoHover(TRUE);
    PointerTo(button, 20, 21);
    test_support::PumpUntil([] { return false; }, 0.3);
    EXPECT_FALSE(button->IsHovering());
    EXPECT_EQ(0, ShowsWithin(button, composed(kNormal))) << "no hover";

    // A bitmap that cannot be loaded fails the call; the others load all the same.
    EXPECT_FALSE(button->SetBitmaps(kNormal, 999, kPressed, kDisabled, TRUE, kWhite, FALSE));
    button->Disable();
    EXPECT_EQ(0, ShowsWithin(button, composed(kDisabled)));
    EXPECT_FALSE(button->SetBitmaps(999, kHover, kPressed, kDisabled, TRUE, kWhite, FALSE));
}

TEST_F(ButtonCtrlTest, TheRegionClipsDrawingAndTheMouse) {
    button->SetSize(84, 42);
    ASSERT_TRUE(button->SetBitmaps(kTabNormal, 0, kTabPressed, 0, TRUE, kRed, TRUE));
    ASSERT_TRUE(button->HasWindowRegion());
    const ui::Dib tab = ui::LoadBitmap(kTabNormal);
    int inside = 0;
    for (int y = 0; y < tab.Height(); ++y)
        for (int x = 0; x < tab.Width(); ++x) {
            const bool in = button->GetWindowRegion().Contains(x, y) == wxInRegion;
            EXPECT_EQ(tab.GetPixel(x, y) != kRed, in) << x << "," << y;
            inside += in;
        }
    EXPECT_GT(inside, 84 * 42 / 2);
    EXPECT_EQ(0, ShowsWithin(button, composed(kTabNormal, kRed)));

    // Opaque drawing is still cut to the shape.
    ASSERT_TRUE(button->SetBitmaps(kTabNormal, 0, kTabPressed, 0, FALSE, kRed, TRUE));
    EXPECT_EQ(0, ShowsWithin(button, composed(kTabNormal, kRed)));

    // The key corner is not the button's: no hover, no press.
    PointerTo(button, 0, 0);
    test_support::PumpUntil([] { return false; }, 0.3);
    EXPECT_FALSE(button->IsHovering());
    Xdotool("mousedown 1");
    Xdotool("mouseup 1");
    test_support::PumpUntil([] { return false; }, 0.3);
    EXPECT_TRUE(clicks.empty());
    hover(40, 21);
    press();
    release();
    EXPECT_EQ(std::vector<int>{1001}, clicks);
}

TEST_F(ButtonCtrlTest, TheEditorAndRecordingButtonsHaveTheirLayoutSizes) {
    struct Case {
        UINT first; // normal, hover, pressed, disabled
        wxSize size;
    };
    for (const Case c :
         {Case{984, {35, 35}}, Case{920, {35, 35}}, Case{924, {35, 24}}, Case{940, {35, 24}},
          Case{944, {18, 14}}, Case{948, {18, 14}}, Case{952, {80, 26}}, Case{980, {35, 24}},
          Case{960, {60, 26}}, Case{968, {60, 26}}}) {
        EXPECT_TRUE(
            button->SetBitmaps(c.first, c.first + 1, c.first + 2, c.first + 3, TRUE, kWhite, FALSE))
            << c.first;
        EXPECT_EQ(c.size, button->GetBitmapSize()) << c.first;
    }
}

// Focused by the keyboard, the button shows a mark over its face and Space and Return press it;
// the mark goes with the focus.
TEST_F(ButtonCtrlTest, AFocusedButtonShowsItAndTakesSpaceAndReturn) {
    button->SetTakesFocus(true);
    ASSERT_TRUE(button->SetBitmaps(kNormal, 0, kPressed, 0, TRUE, kWhite, FALSE));
    // Keys go where the pointer is when no window manager gives the focus.
    PointerTo(field, 5, 5);
    ASSERT_TRUE(test_support::PumpUntil([&] { return frame->IsActive(); }));
    button->SetFocus();
    ASSERT_TRUE(test_support::PumpUntil([&] { return button->HasFocus(); }));
    EXPECT_TRUE(button->IsFocusMarked());
    EXPECT_NE(0, ShowsWithin(button, composed(kNormal), 0)) << "the mark shows";
    Xdotool("key space");
    ASSERT_TRUE(test_support::PumpUntil([&] { return clicks.size() == 1; }));
    Xdotool("key Return");
    ASSERT_TRUE(test_support::PumpUntil([&] { return clicks.size() == 2; }));
    EXPECT_EQ((std::vector<int>{1001, 1001}), clicks);

    field->SetFocus();
    ASSERT_TRUE(test_support::PumpUntil([&] { return field->HasFocus(); }));
    EXPECT_EQ(0, ShowsWithin(button, composed(kNormal))) << "the mark goes with the focus";
}

TEST_F(ButtonCtrlTest, ToggleStyleNeedsBitmapsToggleModeDoesNot) {
    button->SetCheckStyle(TRUE);
    EXPECT_FALSE(button->IsToggle());
    button->SetToggleMode(TRUE);
    EXPECT_TRUE(button->IsToggle());
    // The private toggle message flips only a toggle.
    ui::SendMessage(ui::HandleOf(button), ButtonCtrl::kToggleMessage);
    EXPECT_TRUE(button->GetCheck());
    button->SetToggleMode(FALSE);
    ui::SendMessage(ui::HandleOf(button), ButtonCtrl::kToggleMessage);
    EXPECT_TRUE(button->GetCheck());

    ASSERT_TRUE(button->SetBitmaps(kNormal, kHover, kPressed, 0, TRUE, kWhite, FALSE));
    button->SetCheckStyle(TRUE);
    EXPECT_TRUE(button->IsToggle());
    EXPECT_EQ(0, ShowsWithin(button, composed(kPressed)));
}

TEST_F(ButtonCtrlTest, StripFramesFromAFile) {
    // Normal, pressed and hover frames of 40 × 42, each one colour, white at the top-left.
    const COLORREF colours[] = {RGB(200, 0, 0), RGB(0, 0, 200), RGB(200, 200, 0)};
    ui::Dib strip(120, 42);
    for (int f = 0; f < 3; ++f) {
        ui::FillRect(strip, 40 * f, 0, 40, 42, colours[f]);
        ui::FillRect(strip, 40 * f, 0, 5, 5, kWhite);
    }
    char path[] = "/tmp/qk318-strip-XXXXXX.bmp";
    const int fd = mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(ui::DibToImage(strip).SaveFile(path, wxBITMAP_TYPE_BMP));
    ASSERT_TRUE(button->LoadBitmapStrip(path, TRUE, kWhite, TRUE));
    std::remove(path);
    EXPECT_EQ(wxSize(40, 42), button->GetBitmapSize());
    EXPECT_EQ(wxOutRegion, button->GetWindowRegion().Contains(2, 2));
    EXPECT_EQ(wxInRegion, button->GetWindowRegion().Contains(6, 2));
    button->SetCheckStyle(TRUE); // strip mode: ignored
    EXPECT_FALSE(button->IsToggle());

    const auto frame = [&](int f) {
        ui::Dib expected(40, 42);
        ui::FillRect(expected, 0, 0, 40, 42, colours[f]);
        ui::FillRect(expected, 0, 0, 5, 5, kOwner);
        return expected;
    };
    EXPECT_EQ(0, ShowsWithin(button, frame(0))) << "normal";
    hover();
    EXPECT_EQ(0, ShowsWithin(button, frame(2))) << "hover";
    press();
    EXPECT_EQ(0, ShowsWithin(button, frame(1))) << "pressed";
    release();
    EXPECT_FALSE(button->LoadBitmapStrip("/nonexistent/strip.bmp", TRUE, kWhite, FALSE));
}

TEST_F(ButtonCtrlTest, BitmapsFromADrawingShowInEveryState) {
    wxBitmap source(60, 60, 24);
    {
        wxMemoryDC dc(source);
        dc.SetBackground(wxBrush(wxColour(10, 90, 200)));
        dc.Clear();
        wxMemoryDC copy(source);
        EXPECT_FALSE(button->SetBitmapsFromDC(nullptr, 40, 42, FALSE, 0));
        EXPECT_FALSE(button->SetBitmapsFromDC(&dc, 0, 42, FALSE, 0));
        ASSERT_TRUE(button->SetBitmapsFromDC(&dc, 40, 42, FALSE, 0));
    }
    ui::Dib expected(40, 42);
    ui::FillRect(expected, 0, 0, 40, 42, RGB(10, 90, 200));
    EXPECT_EQ(0, ShowsWithin(button, expected));
    hover();
    EXPECT_EQ(0, ShowsWithin(button, expected));
}

// An owner with a picture behind its buttons: two colours split at x = 40 of its own area.
class PictureOwner : public wxPanel, public SkinBackground {
public:
    static constexpr COLORREF kLeft = RGB(200, 30, 30), kRight = RGB(30, 30, 200);
    explicit PictureOwner(wxWindow* parent)
        : wxPanel(parent, wxID_ANY, wxPoint(0, 0), wxSize(200, 150)) {}
    void PaintSkinBackground(wxDC& dc, const wxRect& area) override {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(GetRValue(kLeft), GetGValue(kLeft), GetBValue(kLeft))));
        dc.DrawRectangle(0, 0, 40, 150);
        dc.SetBrush(wxBrush(wxColour(GetRValue(kRight), GetGValue(kRight), GetBValue(kRight))));
        dc.DrawRectangle(40, 0, 160, 150);
        painted = area;
    }
    wxRect painted;
};

TEST_F(ButtonCtrlTest, AnOwnersPictureShowsUnderTheKey) {
    auto* pictureOwner = new PictureOwner(owner);
    auto* shaped = new ButtonCtrl;
    ASSERT_TRUE(shaped->Create(pictureOwner, 1002, RECT{20, 30, 104, 72}));
    ASSERT_TRUE(shaped->SetBitmaps(kTabNormal, 0, 0, 0, TRUE, kRed, FALSE));
    ui::Dib expected = ui::LoadBitmap(kTabNormal);
    for (int y = 0; y < expected.Height(); ++y)
        for (int x = 0; x < expected.Width(); ++x)
            if (expected.GetPixel(x, y) == kRed)
                expected.SetPixel(x, y, 20 + x < 40 ? PictureOwner::kLeft : PictureOwner::kRight);
    EXPECT_EQ(0, ShowsWithin(shaped, expected));
    EXPECT_EQ(wxRect(20, 30, 84, 42), pictureOwner->painted);
}

// A link's pictures (158 × 39) serve Teach's buttons, as tall, and Make's, 31 high: in both the
// button shows its frame all round and its icon whole and in proportion.
TEST_F(ButtonCtrlTest, ALinksPictureIsWholeInALowerButton) {
    constexpr UINT kLink = 746, kLinkHover = 747;
    const ui::Dib picture = ui::LoadBitmap(kLink), hovered = ui::LoadBitmap(kLinkHover);
    ASSERT_EQ(39, picture.Height());
    // The icon's ink: dark pixels inside the frame, left of the caption.
    const auto inkBox = [](const ui::Dib& shown) {
        wxRect box;
        for (int y = 3; y < shown.Height() - 3; ++y)
            for (int x = 3; x < 40; ++x)
                if (GetRValue(shown.GetPixel(x, y)) < 120)
                    box.Union(wxRect(x, y, 1, 1));
        return box;
    };
    const wxRect drawn = inkBox(picture);
    ASSERT_FALSE(drawn.IsEmpty());
    for (const int height : {39, 31}) {
        SCOPED_TRACE(height);
        auto* link = new ButtonCtrl;
        ASSERT_TRUE(link->Create(owner, 1003, RECT{10, 80, 168, 80 + height}));
        link->SetTakesFocus(false);
        link->SetIconTextLayout(TRUE);
        ASSERT_TRUE(link->SetBitmaps(kLink, kLinkHover, kLinkHover, 0, FALSE, kWhite, FALSE));
        test_support::PumpUntil([&] { return link->IsShownOnScreen(); });
        if (height == picture.Height()) {
            EXPECT_EQ(0, ShowsWithin(link, picture)) << "a button as tall shows it as it is";
        }
        for (const ui::Dib* face : {&picture, &hovered}) {
            if (face == &hovered) {
                PointerTo(link, 100, height / 2);
                ASSERT_TRUE(test_support::PumpUntil([&] { return link->IsHovering(); }));
            }
            // The frame's rows at the top and at the bottom as the picture has them.
            ui::Dib expected(158, height);
            ui::CopyRect(expected, 0, 0, *face, 0, 0, 158, 3);
            ui::CopyRect(expected, 0, height - 3, *face, 0, 39 - 3, 158, 3);
            ui::Dib shown;
            test_support::PumpUntil(
                [&] {
                    link->Update();
                    shown = test_support::GrabWindow(link);
                    ui::Dib edges(158, height);
                    ui::CopyRect(edges, 0, 0, shown, 0, 0, 158, 3);
                    ui::CopyRect(edges, 0, height - 3, shown, 0, height - 3, 158, 3);
                    return edges == expected;
                },
                5);
            for (const int y : {0, 1, 2, height - 3, height - 2, height - 1})
                for (int x = 0; x < 158; ++x)
                    ASSERT_EQ(expected.GetPixel(x, y), shown.GetPixel(x, y))
                        << (face == &hovered ? "hover" : "normal") << " edge row " << y << " at "
                        << x;
            // The icon inside the frame, scaled alike both ways.
            const wxRect icon = inkBox(shown);
            ASSERT_FALSE(icon.IsEmpty());
            EXPECT_GE(icon.y, 3);
            EXPECT_LE(icon.GetBottom(), height - 4);
            EXPECT_GE(icon.height, drawn.height * (height - 6) / 33 - 1) << "the icon is cut";
            EXPECT_NEAR(double(icon.width) / icon.height, double(drawn.width) / drawn.height, 0.12);
        }
        Xdotool("mousemove 1200 1000");
        link->Destroy();
        test_support::PumpEvents();
    }
}

TEST_F(ButtonCtrlTest, IconTextAndToolTip) {
    ASSERT_TRUE(button->SetBitmaps(kNormal, 0, 0, 0, FALSE, kWhite, FALSE));
    wxStaticText* text = button->GetIconTextStatic();
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(int(ButtonCtrl::kIconTextId), text->GetId());
    button->SetIconTextLayout(TRUE);
    button->SetIconText("Pages");
    button->Refresh();
    button->Update();
    test_support::PumpEvents();
    EXPECT_EQ("Pages", text->GetLabel());
    EXPECT_TRUE(text->IsShown());
    EXPECT_EQ(wxRect(40, 7, 110, 25), text->GetRect());
    // A title as the teacher typed it: the toolkit's mnemonic character is shown, not eaten.
    const wxString typed = wxString::FromUTF8("übung?a=1&b=2");
    button->SetIconText(typed);
    EXPECT_EQ(typed, text->GetLabelText());

    button->SetToolTipText(static_cast<const char*>(nullptr));
    EXPECT_EQ(nullptr, button->GetToolTip());
    button->SetToolTipText(2072u);
    ASSERT_NE(nullptr, button->GetToolTip());
    EXPECT_EQ("Capture a still picture", button->GetToolTip()->GetTip());
    button->ActivateToolTip(FALSE);
    EXPECT_EQ(nullptr, button->GetToolTip());
    button->SetToolTipText(99999u); // no such string: nothing changes
    EXPECT_EQ(nullptr, button->GetToolTip());
}

} // namespace
