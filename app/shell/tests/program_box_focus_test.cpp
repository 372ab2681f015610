// A box a dialog of the program opens (a file or folder box, a message box, a dialog of its own)
// gives the keyboard back to that dialog as it closes, with no window manager as under one: the
// X server's focus is on the dialog again, and the dialog answers Escape with the pointer away
// from it (keys with the focus on the root window go to whatever is under the pointer).

#include <camera/dib_image.h>
#include <camera/image_editor.h>
#include <platform/ui/window_stacking.h>
#include <project/link_files_dlg.h>
#include <project/new_content_dlg.h>
#include <project/print_dlg.h>
#include <shell/new_content_window.h>

#include "media_test_support.h" // the devices simulated, the sound unheard
#include "program_dialogs.h"
#include "window_manager.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <wx/display.h>
#include <wx/uiaction.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using program_dialogs::ProgramDialogs;
using test_support::Keyboard;
using test_support::PumpUntil;

struct BoxCase {
    const char* name;
    std::function<int()> run;            // shows the dialog modally
    std::function<void(wxDialog&)> open; // opens the dialog's box, as its button does
    bool shown = true;                   // false: this machine shows no such box
};

class BoxFocus : public ProgramDialogs, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            manager = std::make_unique<test_support::WindowManager>();
            ASSERT_TRUE(manager->Ok());
        }
    }
    void TearDown() override { manager.reset(); }

    // Runs the dialog of `c`; once it is drawn, with the keyboard, the pointer is taken off it and
    // its box opened (and closed, as its close button does, once drawn). Then the dialog must
    // have the keyboard again and close on Escape.
    void Walk(const BoxCase& c) {
        SCOPED_TRACE(c.name);
        wxDialog* first = nullptr;
        int boxes = 0;
        bool back = false, escaped = false;
        test_support::ModalCheck check([&](wxDialog& dialog) {
            if (first != nullptr) {
                ++boxes;
                return;
            }
            first = &dialog;
            ASSERT_TRUE(Keyboard::Reach(&dialog)) << "the dialog never became active";
            PointerAwayFrom(dialog);
            c.open(dialog);
            back = PumpUntil([&] { return ui::HasXKeyboard(&dialog); }, 10);
            Keyboard::Press(WXK_ESCAPE);
            escaped = PumpUntil([&] { return !dialog.IsModal(); }, 10);
        });
        c.run();
        EXPECT_EQ(boxes, 1) << "the box was never drawn";
        EXPECT_TRUE(back) << "the keyboard did not come back to the dialog";
        EXPECT_TRUE(escaped) << "Escape did not reach the dialog";
        test_support::PumpEvents();
        EXPECT_EQ(messages.TakeToolkitMessages(), std::vector<std::string>{});
    }

    // The pointer rests in a corner of the screen that the dialog leaves free.
    static void PointerAwayFrom(const wxDialog& dialog) {
        const wxRect screen = wxDisplay(0u).GetGeometry();
        const wxRect over = dialog.GetScreenRect();
        wxPoint away(screen.GetRight() - 1, screen.GetBottom() - 1);
        if (over.Contains(away))
            away = screen.GetTopLeft() + wxPoint(1, 1);
        wxUIActionSimulator input;
        input.MouseMove(away);
        PumpUntil([&] { return wxGetMousePosition() == away; }, 10);
    }

    static CDibImage Picture() {
        CDibImage picture;
        std::vector<BYTE> rows(size_t(CDibImage::Stride(320, 24)) * 240, 128);
        picture.CreateFromRGB(rows.data(), 320, 240);
        return picture;
    }

    std::unique_ptr<test_support::WindowManager> manager;
};

TEST_P(BoxFocus, TheDialogHasTheKeyboardAgainOnceItsBoxCloses) {
    CNewContentDlg rules(dir.path());
    const std::string square = dir.path() + "/square.png";
    ASSERT_TRUE(cv::imwrite(square, cv::Mat(60, 60, CV_8UC3, cv::Scalar(0, 0, 255))));
    const auto editor = [](const char* name, UINT button) {
        return BoxCase{
            name, [] { return CImageCapDlg(nullptr, Picture()).ShowModal(); },
            [button](wxDialog& dialog) { static_cast<CImageCapDlg&>(dialog).OnCommand(button); }};
    };
    const BoxCase cases[] = {
        {"new-project > Browse (folder box)",
         [&] { return CNewContentWindow(nullptr, rules).DoModal(); },
         [](wxDialog& dialog) {
             wxCommandEvent browse(wxEVT_BUTTON, int(CNewContentDlg::IDC_BROWSE));
             dialog.ProcessWindowEvent(browse);
         }},
        {"links > Browse (file box)", [] { return CLinkFilesDlg(nullptr).ShowModal(); },
         [](wxDialog& dialog) {
             static_cast<CLinkFilesDlg&>(dialog).OnCommand(CLinkFilesDlg::IDC_BROWSE);
         }},
        editor("picture-editor > Open (file box)", CImageCapDlg::IDC_OPEN),
        editor("picture-editor > Save (save box)", CImageCapDlg::IDC_SAVE),
        editor("picture-editor > Print (print dialog)", CImageCapDlg::IDC_PRINT),
        // Without a printer OK says so in a message box.
        {"print > OK (no printer box)", [&] { return CPrintDlg(nullptr, square).ShowModal(); },
         [](wxDialog& dialog) { static_cast<CPrintDlg&>(dialog).OnCommand(wxID_OK); },
         print::ListPrinters(nullptr).empty()},
    };
    for (const BoxCase& c : cases)
        if (c.shown)
            Walk(c);
}

INSTANTIATE_TEST_SUITE_P(Desktops, BoxFocus, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "UnderAWindowManager" : "Bare";
                         });

} // namespace
