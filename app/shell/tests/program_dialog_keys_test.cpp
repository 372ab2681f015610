// Every dialog of the program's own at the keyboard alone, with keys that go through the X server
// as a user's do: the focus starts where typing is expected, Tab walks every control with a focus
// that shows, Escape closes, Return presses the default button (or, where the dialog has none,
// closes nothing).

#include "../shell_windows.h"

#include <camera/camera_graph_manager.h>
#include <camera/dib_image.h>
#include <camera/image_editor.h>
#include <camera/movie_dialog.h>
#include <project/link_files_dlg.h>
#include <project/match_prog_window.h>
#include <project/new_content_dlg.h>
#include <project/path_helpers.h>
#include <project/print_dlg.h>
#include <shell/message_input_dlg.h>
#include <shell/new_content_window.h>

#include <platform/media/media.h>
#include <platform/ui/message_box.h>
#include <platform/ui/timers.h>

#include "main_document.h"
#include "media_test_support.h" // the devices simulated, the sound unheard
#include "program_dialogs.h"
#include "scripted_host.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <wx/anybutton.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using program_dialogs::ProgramDialogs;
using test_support::FocusedControl;
using test_support::Keyboard;
using test_support::KeyboardControls;
using test_support::PumpUntil;

// Where the focus is when the dialog opens.
enum class Start {
    Field,  // a field to type in (or a list to choose from)
    Button, // a button: the dialog has no field
    None,   // nothing takes the keyboard (a progress window)
};

// What a key does to the dialog.
constexpr int kStays = -1;

struct KeyCase {
    const char* name;
    // Shows the dialog modally; what ShowModal gave.
    std::function<int()> run;
    Start start;
    int on_escape; // the dialog's result after Escape
    int on_return; // after Return, or kStays
    // Typed before Return, as a user would fill the dialog.
    const char* typed = nullptr;
};

class DialogKeys : public ProgramDialogs {
protected:
    // The toolkit fades a field's focus mark in and out. On a busy machine the next Tab may come
    // before the fade has begun: the field is then left looking as it did with the focus (its
    // text still chosen), and its mark was never seen. Without the fades each picture shows the
    // mark where the focus is when it is drawn.
    void SetUp() override {
        GtkSettings* settings = gtk_settings_get_default();
        g_object_get(settings, "gtk-enable-animations", &animations_, nullptr);
        g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
    }
    void TearDown() override {
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", animations_, nullptr);
    }

    // Runs the dialog twice: Tab round it and Escape, then Return. Each run's keys are pressed
    // once the dialog is drawn, from inside its modal loop; a dialog a key did not close is
    // closed as its close button does.
    void Walk(const KeyCase& c) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunWithKeys(c, [&](wxDialog& dialog) { FocusAndEscape(c, dialog); }), c.on_escape)
            << "Escape";
        int stayed = 0;
        const int result = RunWithKeys(c, [&](wxDialog& dialog) {
            Keyboard::Reach(&dialog);
            if (c.typed != nullptr) {
                wxUIActionSimulator input;
                input.Text(c.typed);
            }
            Keyboard::Press(WXK_RETURN);
            if (c.on_return != kStays) {
                EXPECT_TRUE(PumpUntil([&] { return !dialog.IsModal(); }, 10)) << "Return";
                return;
            }
            // Keys arrive in order: once a Tab after it moved the focus, Return had its turn.
            const std::vector<wxWindow*> controls = KeyboardControls(&dialog);
            wxWindow* before = FocusedControl(controls);
            Keyboard::Press(WXK_TAB);
            if (controls.size() > 1)
                PumpUntil([&] { return FocusedControl(controls) != before || !dialog.IsModal(); },
                          10);
            if (dialog.IsModal())
                ++stayed;
        });
        if (c.on_return == kStays)
            EXPECT_EQ(stayed, 1) << "Return closed the dialog";
        else
            EXPECT_EQ(result, c.on_return) << "Return";
    }

    // The dialog `c` opens, with `keys` run on it (and nothing on a box it opens in turn).
    int RunWithKeys(const KeyCase& c, const std::function<void(wxDialog&)>& keys) {
        wxDialog* first = nullptr;
        test_support::ModalCheck check([&](wxDialog& dialog) {
            if (first != nullptr && first != &dialog)
                return;
            first = &dialog;
            keys(dialog);
        });
        const int result = c.run();
        EXPECT_GE(check.Checked(), 1) << "never drawn";
        test_support::PumpEvents();
        EXPECT_EQ(messages.TakeToolkitMessages(), std::vector<std::string>{});
        return result;
    }

    void FocusAndEscape(const KeyCase& c, wxDialog& dialog) {
        ASSERT_TRUE(Keyboard::Reach(&dialog)) << "the dialog never became active";
        const std::vector<wxWindow*> controls = KeyboardControls(&dialog);
        wxWindow* start = FocusedControl(controls);
        switch (c.start) {
        case Start::Field:
            EXPECT_TRUE(dynamic_cast<wxTextCtrl*>(start) != nullptr ||
                        dynamic_cast<wxChoice*>(start) != nullptr ||
                        dynamic_cast<wxListCtrl*>(start) != nullptr)
                << "starts in " << test_support::Describe(start);
            break;
        case Start::Button:
            EXPECT_TRUE(dynamic_cast<ButtonCtrl*>(start) != nullptr ||
                        dynamic_cast<wxAnyButton*>(start) != nullptr)
                << "starts in " << test_support::Describe(start);
            break;
        case Start::None:
            EXPECT_EQ(controls, std::vector<wxWindow*>{});
            break;
        }
        if (start != nullptr) {
            const test_support::TabWalk walk = test_support::WalkTabs(&dialog);
            std::vector<std::string> missed;
            for (wxWindow* control : controls)
                if (std::find(walk.visited.begin(), walk.visited.end(), control) ==
                    walk.visited.end())
                    missed.push_back(test_support::Describe(control));
            EXPECT_EQ(missed, std::vector<std::string>{}) << "Tab never reached them";
            EXPECT_EQ(walk.unmarked, std::vector<std::string>{}) << "focus not shown";
        }
        Keyboard::Press(WXK_ESCAPE);
        EXPECT_TRUE(PumpUntil([&] { return !dialog.IsModal(); }, 10)) << "Escape";
    }

    static CDibImage Picture() {
        CDibImage picture;
        std::vector<BYTE> rows(size_t(CDibImage::Stride(320, 24)) * 240, 128);
        picture.CreateFromRGB(rows.data(), 320, 240);
        return picture;
    }

    gboolean animations_ = TRUE;
};

TEST_F(DialogKeys, EveryDialogAnswersReturnEscapeAndTab) {
    // The record dialog runs over the picture camera with the program's document open.
    ScriptedHost host;
    std::unique_ptr<CVaranoDoc> doc;
    ASSERT_NO_FATAL_FAILURE(test_support::OpenMainDoc(dir, host, doc));
    std::filesystem::create_directories(dir.path() + "/Lesson/Data");
    std::filesystem::create_directories(dir.path() + "/Lesson/DB");
    doc->SetProjectPaths(dir.path() + "/Lesson/Lesson.xml");
    const int camera = media::AddPictureCamera(QK_PAGE_PICTURE, CCameraGraphManager::ProductId(4));
    const std::string folder = FromNativePath(dir.path() + "/Lesson");
    CProjectXml xml;
    xml.CreateProject("Lesson", "Lesson.ndb", folder);
    CNewContentDlg rules(dir.path());
    std::string typedName, typedImportName;
    const std::string square = dir.path() + "/square.png";
    ASSERT_TRUE(cv::imwrite(square, cv::Mat(60, 60, CV_8UC3, cv::Scalar(0, 0, 255))));
    const bool havePrinter = !print::ListPrinters(nullptr).empty();
    ui::MessageBoxRecorder boxes;
    const KeyCase cases[] = {
        // Its one button is pressed by either key.
        {"about", [] { return CAboutDlg(nullptr).ShowModal(); }, Start::Button, wxID_OK, wxID_OK},
        {"new-project",
         [&] {
             CNewContentWindow window(nullptr, rules);
             const int result = window.DoModal();
             typedName = window.NameEdit()->GetValue().ToStdString();
             return result;
         },
         Start::Field, IDCANCEL, IDOK, "Lesson"},
        // The keyboard starts in the name, which what is typed replaces.
        {"import-name",
         [&] {
             CMessageInputDlg ask(nullptr);
             ask.m_first = "Why";
             ask.m_second = "Lesson";
             const int result = ask.DoModal();
             typedImportName = ask.m_second;
             return result;
         },
         Start::Field, IDCANCEL, IDOK, "Copy"},
        {"links", [] { return CLinkFilesDlg(nullptr).ShowModal(); }, Start::Field, wxID_CANCEL,
         kStays},
        {"picture-editor", [] { return CImageCapDlg(nullptr, Picture()).ShowModal(); },
         Start::Button, wxID_CANCEL, kStays},
        // Without a printer OK says so and the dialog stays; a box recorder answers it.
        {"print", [&] { return CPrintDlg(nullptr, square).ShowModal(); }, Start::Field, wxID_CANCEL,
         havePrinter ? wxID_OK : kStays},
        // Enter never closes the record dialog.
        {"record-video", [] { return CMovieRecDlg(nullptr).ShowModal(); }, Start::Button,
         wxID_CANCEL, kStays},
        // The training update before a save, held at its start: nothing to type in, Escape
        // stops it as its close box does.
        {"training-progress",
         [&] {
             ui::ManualClock clock;
             return RunMatchProgDialog(nullptr, xml, folder + "\\DB", "Lesson", nullptr);
         },
         Start::None, IDCANCEL, kStays},
    };
    for (const KeyCase& c : cases)
        Walk(c);
    EXPECT_EQ(typedName, "Lesson") << "the name typed reached the field";
    EXPECT_EQ(typedImportName, "Copy") << "the name typed replaced the one offered";
    if (!havePrinter) {
        EXPECT_EQ(boxes.Ids(), std::vector<UINT>{3085}) << "no printer: said so";
    }
    media::RemovePictureCamera(camera);
    test_support::CloseMainDoc(doc);
}

// The link dialog's tabs change from the keyboard as a notebook's do, the focus following.
TEST_F(DialogKeys, LinkTabsFollowControlTabAndPageKeys) {
    const std::pair<int, int> presses[] = {{WXK_TAB, wxMOD_CONTROL},
                                           {WXK_PAGEDOWN, wxMOD_CONTROL},
                                           {WXK_PAGEDOWN, wxMOD_CONTROL},
                                           {WXK_TAB, wxMOD_CONTROL | wxMOD_SHIFT},
                                           {WXK_PAGEUP, wxMOD_CONTROL}};
    const int tabs[] = {1, 2, 0, 2, 1};
    CLinkFilesDlg* seen = nullptr;
    test_support::ModalCheck check([&](wxDialog& dialog) {
        auto* links = dynamic_cast<CLinkFilesDlg*>(&dialog);
        if (links == nullptr || seen != nullptr)
            return;
        seen = links;
        ASSERT_TRUE(Keyboard::Reach(links));
        for (size_t i = 0; i < std::size(presses); ++i) {
            Keyboard::Press(presses[i].first, presses[i].second);
            EXPECT_TRUE(PumpUntil([&] { return links->GetTab() == tabs[i]; }, 10)) << i;
            // The keyboard is in the tab shown: a field, or the Record button.
            wxWindow* focus = wxWindow::FindFocus();
            EXPECT_TRUE(focus != nullptr && focus->IsShownOnScreen()) << i;
        }
    });
    CLinkFilesDlg(nullptr).ShowModal();
    EXPECT_EQ(check.Checked(), 1);
}

} // namespace
