#include "button_ctrl.h"
#include "launcher_dlg.h"
#include "launcher_ids.h"
#include "launcher_resources.h"

#include <platform/ui/message_box.h>
#include <platform/ui/wx_dib.h>

#include <gtest/gtest.h>

#include "../../core/base/tests/temp_dir.h"
#include "wx_test_support.h"

#include <wx/image.h>
#include <wx/tooltip.h>

#include <cstdlib>
#include <vector>

using launcher::ButtonCtrl;
using launcher::ButtonFace;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

class ButtonCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        button = new ButtonCtrl;
        ASSERT_TRUE(button->Create(window.frame, launcher::IDC_INSTALL, RECT{10, 10, 210, 50}));
        window.frame->Bind(wxEVT_BUTTON,
                           [this](wxCommandEvent& e) { clicks.push_back(e.GetId()); });
        window.frame->Show();
        test_support::PumpEvents();
    }

    void mouse(wxEventType type, int x = 78, int y = 13) {
        wxMouseEvent event(type);
        event.SetPosition(wxPoint(x, y));
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }
    void click(int x = 78, int y = 13) {
        mouse(wxEVT_LEFT_DOWN, x, y);
        mouse(wxEVT_LEFT_UP, x, y);
    }

    test_support::TestFrame window;
    ButtonCtrl* button = nullptr;
    std::vector<int> clicks;
};

TEST_F(ButtonCtrlTest, FacesFromTheProgramFollowTheMouse) {
    // No hover and no disabled face: those states show the normal face.
    ASSERT_TRUE(button->SetBitmaps(130, 0, 131, 0, true, kRed, false));
    EXPECT_EQ(wxSize(157, 27), button->FaceSize());
    struct Step {
        wxEventType event;
        ButtonFace face;
    };
    const Step partial[] = {{wxEVT_ENTER_WINDOW, ButtonFace::Normal},
                            {wxEVT_LEFT_DOWN, ButtonFace::Pressed},
                            {wxEVT_LEFT_UP, ButtonFace::Normal},
                            {wxEVT_LEAVE_WINDOW, ButtonFace::Normal}};
    for (const Step& s : partial) {
        mouse(s.event);
        EXPECT_EQ(s.face, button->CurrentFace()) << s.event;
    }
    EXPECT_EQ(std::vector<int>{int(launcher::IDC_INSTALL)}, clicks);
    button->Disable();
    EXPECT_EQ(ButtonFace::Normal, button->CurrentFace());

    ASSERT_TRUE(button->SetBitmaps(130, 132, 131, 131, true, kRed, false));
    EXPECT_EQ(ButtonFace::Disabled, button->CurrentFace());
    mouse(wxEVT_LEFT_DOWN);
    EXPECT_EQ(ButtonFace::Disabled, button->CurrentFace()); // a disabled button is not pressed
    button->Enable();
    const Step all[] = {{wxEVT_ENTER_WINDOW, ButtonFace::Hover},
                        {wxEVT_LEFT_DOWN, ButtonFace::Pressed},
                        {wxEVT_LEAVE_WINDOW, ButtonFace::Normal}, // held, but the mouse left
                        {wxEVT_LEFT_UP, ButtonFace::Normal}};
    for (const Step& s : all) {
        mouse(s.event);
        EXPECT_EQ(s.face, button->CurrentFace()) << s.event;
    }
    EXPECT_EQ(1u, clicks.size()); // let go outside: no click

    // A face that cannot be loaded fails the call; the others are still set.
    EXPECT_FALSE(button->SetBitmaps(130, 999, 131, 0, true, kRed, false));
    mouse(wxEVT_ENTER_WINDOW);
    EXPECT_EQ(ButtonFace::Normal, button->CurrentFace());
    mouse(wxEVT_LEFT_DOWN);
    EXPECT_EQ(ButtonFace::Pressed, button->CurrentFace());
    mouse(wxEVT_LEFT_UP);
    EXPECT_FALSE(button->SetBitmaps(999, 132, 131, 131, true, kRed, false));
}

TEST_F(ButtonCtrlTest, ToggleModeFlipsOnEachClickUntilTheCheckIsHeld) {
    ASSERT_TRUE(button->SetBitmaps(130, 132, 131, 131, true, kRed, false));
    button->SetCheckStyle(true);
    for (bool expected : {true, false, true}) {
        click();
        EXPECT_EQ(expected, button->IsChecked());
    }
    mouse(wxEVT_LEAVE_WINDOW);
    EXPECT_EQ(ButtonFace::Pressed, button->CurrentFace()); // checked shows pressed
    button->SetChecked(true);
    click();
    click();
    EXPECT_TRUE(button->IsChecked());
    EXPECT_EQ(5u, clicks.size());
}

TEST_F(ButtonCtrlTest, TheRegionIsTheFacesNonKeyPixelsAndOnlyThereIsAPress) {
    ASSERT_TRUE(button->SetBitmaps(130, 132, 131, 131, true, kRed, true));
    const ui::Dib face = launcher::LoadBitmap(launcher::IDB_BUTTON_NORMAL);
    int inside = 0;
    for (int y = 0; y < face.Height(); ++y)
        for (int x = 0; x < face.Width(); ++x) {
            const bool in = button->WindowRegion().Contains(x, y) == wxInRegion;
            EXPECT_EQ(face.GetPixel(x, y) != kRed, in) << x << "," << y;
            inside += in;
        }
    EXPECT_GT(inside, 157 * 27 * 9 / 10);
    EXPECT_NE(wxInRegion, button->WindowRegion().Contains(157, 5));
    click(0, 0); // a key corner
    EXPECT_TRUE(clicks.empty());
    click(78, 13);
    EXPECT_EQ(1u, clicks.size());
}

TEST_F(ButtonCtrlTest, ThreeFacesFromAFile) {
    test_support::TempDir dir{"qk318-button"};
    // Normal, pressed and hover side by side, each 20 × 10 with white corners.
    wxImage image(60, 10);
    const wxColour colours[] = {wxColour(10, 20, 30), wxColour(40, 50, 60), wxColour(70, 80, 90)};
    for (int f = 0; f < 3; ++f)
        image.SetRGB(wxRect(20 * f, 0, 20, 10), colours[f].Red(), colours[f].Green(),
                     colours[f].Blue());
    for (int f = 0; f < 3; ++f)
        for (auto [x, y] : {std::pair{0, 0}, {19, 0}, {0, 9}, {19, 9}})
            image.SetRGB(20 * f + x, y, 255, 255, 255);
    const std::string path = dir.file("faces.bmp");
    ASSERT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_BMP));

    EXPECT_FALSE(button->LoadFacesFromFile(dir.file("missing.bmp"), true, kWhite, true));
    ASSERT_TRUE(button->LoadFacesFromFile(path, true, kWhite, true));
    EXPECT_FALSE(button->FacesFromResources());
    EXPECT_EQ(wxSize(20, 10), button->FaceSize());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(!((x == 0 || x == 19) && (y == 0 || y == 9)),
                      button->WindowRegion().Contains(x, y) == wxInRegion)
                << x << "," << y;
    EXPECT_NE(wxInRegion, button->WindowRegion().Contains(25, 5)); // only the first face

    EXPECT_EQ(0, button->CurrentFaceOffset());
    mouse(wxEVT_ENTER_WINDOW, 5, 5);
    EXPECT_EQ(40, button->CurrentFaceOffset());
    mouse(wxEVT_LEFT_DOWN, 5, 5);
    EXPECT_EQ(20, button->CurrentFaceOffset());
    mouse(wxEVT_LEFT_UP, 5, 5);
    // Toggle mode is for faces from the program only.
    button->SetCheckStyle(true);
    click(5, 5);
    EXPECT_FALSE(button->IsChecked());
}

TEST_F(ButtonCtrlTest, FacesFromAPainter) {
    struct Painter : launcher::ButtonPainter {
        std::vector<ButtonFace> order;
        void Paint(ButtonFace face, ui::Dib& picture) override {
            order.push_back(face);
            ui::FillRect(picture, 0, 0, picture.Width(), picture.Height(),
                         RGB(10 * int(face), 0, 0));
        }
    } painter;
    EXPECT_EQ(0, button->SetBitmapsFromPainter(nullptr, 30, 12, false, kRed));
    EXPECT_EQ(0, button->SetBitmapsFromPainter(&painter, 0, 12, false, kRed));
    EXPECT_EQ(0, button->SetBitmapsFromPainter(&painter, 30, 0, false, kRed));
    EXPECT_TRUE(painter.order.empty());
    EXPECT_EQ(1, button->SetBitmapsFromPainter(&painter, 30, 12, false, kRed));
    EXPECT_EQ((std::vector<ButtonFace>{ButtonFace::Normal, ButtonFace::Pressed, ButtonFace::Hover,
                                       ButtonFace::Disabled}),
              painter.order);
    EXPECT_EQ(wxSize(30, 12), button->FaceSize());
    EXPECT_TRUE(button->FacesFromResources());
    mouse(wxEVT_ENTER_WINDOW, 5, 5);
    EXPECT_EQ(ButtonFace::Hover, button->CurrentFace());
    button->Disable();
    mouse(wxEVT_LEAVE_WINDOW, 5, 5);
    EXPECT_EQ(ButtonFace::Disabled, button->CurrentFace());
}

TEST_F(ButtonCtrlTest, TheLabelHasItsOnePlaceAndTheToolTipItsString) {
    ASSERT_TRUE(button->SetBitmaps(130, 132, 131, 131, true, kRed, false));
    ASSERT_NE(nullptr, button->Label());
    EXPECT_EQ(int(launcher::IDC_BUTTON_LABEL), button->Label()->GetId());
    button->SetLabel("Install QK318");
    test_support::PumpEvents();
    EXPECT_EQ(wxRect(5, 5, 150, 20), button->Label()->GetRect()); // on a 200 × 40 button
    EXPECT_TRUE(button->Label()->IsShown());
    EXPECT_EQ("Install QK318", button->Label()->GetLabel());
    EXPECT_EQ(*wxBLACK, button->Label()->GetForegroundColour());
    EXPECT_EQ("Verdana", button->Label()->GetFont().GetFaceName());

    button->ActivateToolTip(true); // no tool yet: nothing
    EXPECT_EQ(nullptr, button->GetToolTip());
    button->SetToolTipText(9999); // no such string: nothing
    EXPECT_EQ(nullptr, button->GetToolTip());
    button->SetToolTipText(launcher::IDS_MANUAL_TIP);
    EXPECT_EQ(launcher::LoadString(launcher::IDS_MANUAL_TIP),
              button->GetToolTipText().utf8_string());
    button->ActivateToolTip(false);
    EXPECT_EQ("", button->GetToolTipText());
    button->ActivateToolTip(true);
    EXPECT_EQ("View User Manual (Acrobat Reader needs to be installed.)", button->GetToolTipText());
}

TEST(LauncherWindow, HoldsItsFourButtonsWithTheirTextsOverTheBackground) {
    launcher::CLauncherDlg dialog;
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(wxSize(600, 420), dialog.GetClientSize());
    EXPECT_EQ("QK318 Launcher", dialog.GetTitle());
    EXPECT_EQ(wxSize(600, 420), wxSize(dialog.Background().Width(), dialog.Background().Height()));
    EXPECT_TRUE(dialog.GetIcon().IsOk());
    struct Expected {
        UINT command;
        wxRect rect;
        const char* label;
        const char* tip;
    };
    const Expected buttons[] = {
        {launcher::IDC_INSTALL, {80, 170, 157, 27}, "Install QK318", "Install QK318"},
        {launcher::IDC_MANUAL,
         {80, 212, 157, 27},
         "User's Manual ",
         "View User Manual (Acrobat Reader needs to be installed.)"},
        {launcher::IDC_PDF_READER, {80, 254, 157, 27}, "Get Acrobat Reader", "Get Acrobat Reader"},
        {launcher::IDC_EXIT, {80, 296, 157, 27}, "Exit", "Exit"},
    };
    for (const Expected& e : buttons) {
        ButtonCtrl& b = dialog.Button(e.command);
        SCOPED_TRACE(e.label);
        EXPECT_EQ(int(e.command), b.GetId());
        EXPECT_EQ(e.rect, b.GetRect());
        EXPECT_EQ(e.label, b.Label()->GetLabel().utf8_string());
        EXPECT_EQ(e.tip, b.GetToolTipText().utf8_string());
        EXPECT_EQ(ButtonFace::Normal, b.CurrentFace());
        EXPECT_EQ(wxSize(157, 27), b.FaceSize());
    }
    // The samples command has no button, but the window still carries it out.
    EXPECT_EQ(nullptr, dialog.Button(launcher::IDC_SAMPLES).GetHandle());
    EXPECT_EQ(4u, dialog.GetChildren().size());
    test_support::TempDir registry{"qk318-launcher-registry"};
    setenv("QK318_REGISTRY_DIR", registry.path().c_str(), 1);
    {
        ui::MessageBoxRecorder boxes;
        dialog.OnCommand(launcher::IDC_SAMPLES);
        EXPECT_EQ(std::vector<UINT>{launcher::IDS_INSTALL_FIRST}, boxes.Ids());
    }
    unsetenv("QK318_REGISTRY_DIR");
}

TEST(LauncherWindow, TheButtonClassIsKnownByItsName) {
    const wxClassInfo* info = wxClassInfo::FindClass("ButtonCtrl");
    ASSERT_NE(nullptr, info);
    EXPECT_TRUE(info->IsKindOf(wxCLASSINFO(wxControl)));
    ButtonCtrl button;
    EXPECT_EQ(info, button.GetClassInfo());
}

} // namespace
