// What the window tests check on each dialog and window the program opens: a picture of it, no
// toolkit critical or warning, every shown control at least its natural size and inside the
// window, skinned buttons showing their bitmaps whole.
#pragma once

#include <shell/button_ctrl.h>

#include <platform/ui/resources.h>

#include "dialog_check.h"
#include "temp_dir.h"
#include "wx_test_support.h"

#include <gtest/gtest.h>

#include <wx/dialog.h>

#include <functional>
#include <string>
#include <vector>

namespace program_dialogs {

using test_support::PumpEvents;

class ProgramDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
    }

    // Shows `dialog` as the program would (its initialisation included), checks it and closes it.
    void Check(wxDialog* dialog, const std::string& name) {
        ASSERT_NE(dialog, nullptr);
        dialog->SetPosition(wxPoint(0, 0));
        Show(dialog);
        Examine(dialog, name);
        dialog->Destroy();
        PumpEvents();
        EXPECT_EQ(messages.TakeToolkitMessages(), std::vector<std::string>{}) << name;
    }

    static void Show(wxTopLevelWindow* window) {
        window->Show();
        test_support::PumpUntil([&] { return window->IsShownOnScreen(); }, 10);
        PumpEvents();
    }

    // Runs `open`, which shows one modal dialog, checks that dialog once it is drawn and closes it.
    void CheckModal(const std::function<void()>& open, const std::string& name) {
        test_support::ModalCheck check([&](wxDialog& dialog) { Examine(&dialog, name); });
        open();
        EXPECT_EQ(check.Checked(), 1) << name;
        PumpEvents();
        EXPECT_EQ(messages.TakeToolkitMessages(), std::vector<std::string>{}) << name;
    }

    // The checks of a shown window: a picture, every control whole and inside the window.
    static void Examine(wxTopLevelWindow* dialog, const std::string& name) {
        const std::string shot = test_support::SaveShot(dialog, name);
        EXPECT_EQ(test_support::Undersized(dialog), std::vector<std::string>{})
            << name << " " << shot;
        // Skinned buttons show their bitmaps whole.
        for (wxWindow* child : dialog->GetChildren()) {
            if (auto* button = dynamic_cast<ButtonCtrl*>(child); button && button->IsShown()) {
                EXPECT_TRUE(wxRect(button->GetSize()).Contains(wxRect(button->GetBitmapSize())))
                    << name << ": button " << button->GetId() << " " << shot;
            }
        }
        // Nothing lies outside the dialog's client area.
        const wxRect client(dialog->GetClientSize());
        for (wxWindow* child : dialog->GetChildren()) {
            if (child->IsShown() && !child->IsTopLevel()) {
                EXPECT_TRUE(client.Contains(child->GetRect()))
                    << name << ": " << child->GetClassInfo()->GetClassName() << " "
                    << child->GetId() << " " << shot;
            }
        }
    }

    test_support::TempDir dir{"dialogs"};
    test_support::StderrCatcher messages;
};

} // namespace program_dialogs
