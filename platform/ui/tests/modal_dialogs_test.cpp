// The modal dialogs' stack: nested dialogs of each kind (the program's own, a native message box,
// a file dialog) are ended from inside their loops, innermost first, through their own close
// handling; a refused dialog returns at once; a window kept above the others goes before a
// dialog shows.
#include "wx_test_support.h"

#include <platform/ui/modal_dialogs.h>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs `step` from the loop that runs once the next dialog is up.
class Later : public wxTimer {
public:
    explicit Later(std::function<void()> step) : _step(std::move(step)) { StartOnce(10); }
    void Notify() override { _step(); }

private:
    std::function<void()> _step;
};

// A dialog of the program's kind whose close box is handled by its own code.
class OwnDialog : public wxDialog {
public:
    explicit OwnDialog(bool keepsOpen) : wxDialog(nullptr, wxID_ANY, "own") {
        Bind(wxEVT_CLOSE_WINDOW, [this, keepsOpen](wxCloseEvent& e) {
            closedByItsHandler = true;
            if (keepsOpen)
                e.Veto();
            else
                EndModal(wxID_ABORT);
        });
    }
    bool closedByItsHandler = false;
};

struct ModalDialogs : ::testing::Test {
    void TearDown() override {
        ui::SetModalDialogFilter(nullptr);
        ui::SetBeforeModalDialog(nullptr);
    }
};

TEST_F(ModalDialogs, NestedDialogsOfEachKindEndInnermostFirstThroughTheirOwnClosing) {
    std::vector<std::string> seen;
    OwnDialog outer(false);
    int fileAnswer = 0, boxAnswer = 0;
    Later inOuter([&] {
        seen.push_back("outer " + std::to_string(ui::OpenModalDialogs()));
        wxFileDialog file(&outer, "file");
        Later inFile([&] {
            seen.push_back("file " + std::to_string(ui::OpenModalDialogs()));
            wxMessageDialog box(&outer, "box");
            Later inBox([&] {
                seen.push_back("box " + std::to_string(ui::OpenModalDialogs()));
                EXPECT_TRUE(ui::EndInnermostModalDialog());
                // Already ended: its loop returns once this step is over.
                EXPECT_FALSE(ui::EndInnermostModalDialog());
            });
            boxAnswer = box.ShowModal();
            EXPECT_TRUE(ui::EndInnermostModalDialog());
        });
        fileAnswer = file.ShowModal();
        EXPECT_TRUE(ui::EndInnermostModalDialog());
    });
    EXPECT_EQ(wxID_ABORT, outer.ShowModal());
    EXPECT_EQ(wxID_CANCEL, boxAnswer);
    EXPECT_EQ(wxID_CANCEL, fileAnswer);
    EXPECT_TRUE(outer.closedByItsHandler);
    EXPECT_EQ((std::vector<std::string>{"outer 1", "file 2", "box 3"}), seen);
    EXPECT_EQ(0u, ui::OpenModalDialogs());
    EXPECT_FALSE(ui::EndInnermostModalDialog());
}

TEST_F(ModalDialogs, ADialogWhoseCloseHandlerKeepsItOpenStillEnds) {
    OwnDialog dialog(true);
    Later inDialog([&] { ui::EndInnermostModalDialog(); });
    EXPECT_EQ(wxID_CANCEL, dialog.ShowModal());
    EXPECT_TRUE(dialog.closedByItsHandler);
}

TEST_F(ModalDialogs, ARefusedDialogIsNeverShownAndReturnsCancelled) {
    int before = 0;
    ui::SetBeforeModalDialog([&] { ++before; });
    ui::SetModalDialogFilter([](wxDialog& d) { return !ui::IsMessageBox(d); });
    wxMessageDialog box(nullptr, "refused");
    EXPECT_EQ(wxID_CANCEL, box.ShowModal());
    EXPECT_EQ(0, before);
    // Another kind still shows, after the hook.
    OwnDialog dialog(false);
    Later inDialog([&] {
        EXPECT_TRUE(dialog.IsShown());
        ui::EndInnermostModalDialog();
    });
    EXPECT_EQ(wxID_ABORT, dialog.ShowModal());
    EXPECT_EQ(1, before);
}

TEST_F(ModalDialogs, AWindowKeptAboveTheOthersIsTakenDownBeforeABoxShows) {
    test_support::TestFrame above;
    above.frame->SetWindowStyle(above.frame->GetWindowStyle() | wxSTAY_ON_TOP);
    above.frame->Show();
    ui::SetBeforeModalDialog([&] { above.frame->Hide(); });
    bool aboveShownWithBox = true;
    wxMessageDialog box(nullptr, "over");
    Later inBox([&] {
        aboveShownWithBox = above.frame->IsShown();
        ui::EndInnermostModalDialog();
    });
    box.ShowModal();
    EXPECT_FALSE(aboveShownWithBox);
}

} // namespace
