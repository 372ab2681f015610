// Whether a menu of the program is on the screen: a window's own menu and a menu bar's while
// they are open, and not a pop-up window of another kind (a tip).
#include "wx_test_support.h"

#include <platform/ui/window_stacking.h>

#include <gtest/gtest.h>

#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/popupwin.h>
#include <wx/uiaction.h>

#include <optional>

namespace {

TEST(MenuShown, HoldsWhileAMenuIsOpenAndNotForOtherPopUps) {
    test_support::TestFrame top;
    auto* bar = new wxMenuBar;
    auto* file = new wxMenu;
    file->Append(wxID_OPEN, "&Open");
    bar->Append(file, "&File");
    top.frame->SetMenuBar(bar);
    auto* panel = new wxPanel(top.frame);
    top.frame->SetSize(400, 300);
    top.frame->Show();
    ASSERT_TRUE(test_support::PumpUntil([&] { return panel->IsShownOnScreen(); }, 10));
    EXPECT_FALSE(ui::MenuShown());

    // A pop-up window that is no menu.
    auto* tip = new wxPopupWindow(top.frame);
    tip->SetSize(80, 20);
    tip->Show();
    ASSERT_TRUE(test_support::PumpUntil([&] { return tip->IsShownOnScreen(); }, 10));
    EXPECT_FALSE(ui::MenuShown()) << "a tip taken for a menu";
    tip->Destroy();

    // Menus are looked at from their own loop once open, then closed with Escape.
    wxUIActionSimulator input;
    std::optional<bool> whileOpen;
    top.frame->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        event.Skip();
        top.frame->CallAfter([&] {
            whileOpen = ui::MenuShown();
            input.Char(WXK_ESCAPE);
        });
    });
    {
        SCOPED_TRACE("a window's own menu");
        wxMenu own;
        own.Append(wxID_COPY, "&Copy");
        top.frame->PopupMenu(&own, 20, 20);
        ASSERT_TRUE(whileOpen.has_value()) << "the menu never opened";
        EXPECT_TRUE(*whileOpen);
        EXPECT_TRUE(test_support::PumpUntil([] { return !ui::MenuShown(); }, 10));
    }
    {
        SCOPED_TRACE("the menu bar's");
        whileOpen.reset();
        ui::GiveKeyboard(top.frame);
        ASSERT_TRUE(test_support::PumpUntil([&] { return top.frame->IsActive(); }, 10));
        input.KeyDown('F', wxMOD_ALT);
        input.KeyUp('F', wxMOD_ALT);
        ASSERT_TRUE(test_support::PumpUntil([&] { return whileOpen.has_value(); }, 20))
            << "Alt+F opened no menu";
        EXPECT_TRUE(*whileOpen);
        EXPECT_TRUE(test_support::PumpUntil([] { return !ui::MenuShown(); }, 10));
    }
}

} // namespace
