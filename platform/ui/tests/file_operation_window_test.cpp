#include <platform/ui/file_operation.h>

#include <gtest/gtest.h>

#include "../../../core/base/tests/temp_dir.h"
#include "file_tree.h"
#include "wx_test_support.h"

#include <wx/eventfilter.h>
#include <wx/progdlg.h>

namespace {

// Sees the progress window appear and, when asked, presses its Cancel button.
class ProgressWatch : public wxEventFilter {
public:
    explicit ProgressWatch(bool cancel) : _cancel(cancel) { wxEvtHandler::AddFilter(this); }
    ~ProgressWatch() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent&) override {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxProgressDialog*>(window);
            if (dialog == nullptr || !dialog->IsShown() || dialog == _seen)
                continue;
            _seen = dialog;
            ++shown;
            if (wxWindow* button = dialog->FindWindow(wxID_CANCEL); _cancel && button != nullptr) {
                wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
                click.SetEventObject(button);
                button->GetEventHandler()->ProcessEvent(click);
            }
        }
        return Event_Skip;
    }

    int shown = 0;

private:
    bool _cancel;
    wxProgressDialog* _seen = nullptr;
};

TEST(CopyTreeWindow, TheProgressWindowShowsAndItsCancelTakesTheCopyBack) {
    test_support::TempDir dir{"qk318-copy-window"};
    test_support::FileTree tree;
    for (int i = 0; i < 20; ++i)
        tree["file" + std::to_string(i) + ".txt"] = std::string(1000, char('a' + i));
    test_support::WriteTree(dir.file("from"), tree);
    {
        ProgressWatch watch(false);
        ASSERT_EQ(ui::FileOperationResult::Done, ui::CopyTree(dir.file("from"), dir.file("to")));
        EXPECT_EQ(1, watch.shown);
        EXPECT_EQ(tree, test_support::ReadTree(dir.file("to")));
    }
    {
        ProgressWatch watch(true);
        EXPECT_EQ(ui::FileOperationResult::Aborted,
                  ui::CopyTree(dir.file("from"), dir.file("to2")));
        EXPECT_EQ(1, watch.shown);
        EXPECT_FALSE(std::filesystem::exists(dir.file("to2")));
    }
    test_support::PumpEvents();
    for (wxWindow* window : wxTopLevelWindows)
        EXPECT_FALSE(window->IsShown()) << window->GetName();
}

} // namespace
