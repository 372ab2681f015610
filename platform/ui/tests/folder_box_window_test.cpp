// The folder box as a user drives it from the keyboard, the first box of a fresh program, with a
// window manager and without one: Ctrl+L, a whole folder path typed, Return. The location field
// held "." (this folder) with the cursor after it, so the typed path was taken as a folder below
// the one shown; the box must give the folder typed, say on its button that it chooses a folder,
// and put no toolkit complaint on the program's output.
#include "window_manager.h"
#include "wx_test_support.h"

#include <platform/ui/file_dialog.h>

#include <gtest/gtest.h>

#include "../../../core/base/tests/run_output.h"
#include "../../../core/base/tests/temp_dir.h"

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <gtk/gtk.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

using test_support::RunOutput;

// Counts the toolkit's warnings and criticals while it lives (they still reach the output).
class ToolkitComplaints {
public:
    ToolkitComplaints() {
        for (const char* domain : kDomains)
            _ids.push_back(g_log_set_handler(
                domain, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
                [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer self) {
                    auto* complaints = static_cast<ToolkitComplaints*>(self);
                    complaints->text += std::string(domain ? domain : "") + ": " + message + "\n";
                    g_log_default_handler(domain, level, message, nullptr);
                },
                this));
    }
    ~ToolkitComplaints() {
        for (size_t i = 0; i < _ids.size(); ++i)
            g_log_remove_handler(kDomains[i], _ids[i]);
    }
    std::string text;

private:
    static constexpr const char* kDomains[] = {"Gtk", "Gdk", "GLib-GObject", "GLib", "GLib-GIO"};
    std::vector<guint> _ids;
};

GtkWidget* Find(GtkWidget* widget, const char* type) {
    if (std::strcmp(G_OBJECT_TYPE_NAME(widget), type) == 0)
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
        found = Find(GTK_WIDGET(child->data), type);
    g_list_free(children);
    return found;
}

// Drives the next folder box as the user did: the location field asked for, the path typed at
// once (the box may still be reading its folder), Return once the field shows it.
class FolderBoxDriver : public wxModalDialogHook {
public:
    FolderBoxDriver(std::string typed, bool managed) : _typed(std::move(typed)), _managed(managed) {
        Register();
    }
    ~FolderBoxDriver() override { Unregister(); }

    std::string acceptLabel;
    std::string fieldBeforeTyping = "(never shown)";
    std::string fieldWhenDone;

protected:
    int Enter(wxDialog* dialog) override {
        _timer.Bind(wxEVT_TIMER, [this, dialog](wxTimerEvent&) { Step(dialog); });
        _timer.Start(20);
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { _timer.Stop(); }

private:
    void Step(wxDialog* dialog) {
        auto* box = static_cast<GtkWidget*>(dialog->GetHandle());
        if (box == nullptr || !gtk_widget_get_mapped(box))
            return;
        GtkWidget* field = Find(box, "GtkFileChooserEntry");
        const bool fieldShown = field != nullptr && gtk_widget_get_mapped(field);
        switch (_step) {
        case 0:
            // Under a window manager keys reach the box once it has given it the keyboard.
            if (_managed && !gtk_window_is_active(GTK_WINDOW(box)))
                return;
            if (GtkWidget* accept =
                    gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT))
                acceptLabel = gtk_button_get_label(GTK_BUTTON(accept));
            RunOutput("xdotool key ctrl+l");
            ++_step;
            break;
        case 1:
            if (!fieldShown || !gtk_widget_has_focus(field)) {
                // A key the box was not ready for is asked again.
                if (++_waited % 50 == 0)
                    RunOutput("xdotool key ctrl+l");
                return;
            }
            fieldBeforeTyping = gtk_entry_get_text(GTK_ENTRY(field));
            // As the field was on a fresh start without a window manager (and as a click in it
            // leaves it): the cursor after what it holds, nothing selected.
            gtk_editable_set_position(GTK_EDITABLE(field), -1);
            RunOutput("xdotool type --delay 20 '" + _typed + "'");
            ++_step;
            break;
        case 2:
            // Whatever the field made of it: the path typed is all in it.
            if (!fieldShown ||
                std::string(gtk_entry_get_text(GTK_ENTRY(field))).find(_typed) == std::string::npos)
                return;
            fieldWhenDone = gtk_entry_get_text(GTK_ENTRY(field));
            RunOutput("xdotool key Return");
            ++_step;
            break;
        default:
            break;
        }
    }

    std::string _typed;
    bool _managed;
    int _step = 0;
    int _waited = 0;
    wxTimer _timer;
};

void TypedFolderIsChosen(bool managed) {
    test_support::TempDir dir{"qk318-folder-box"};
    const std::string shown = dir.file("Desktop"), target = dir.file("Exports/Week 1");
    std::filesystem::create_directories(shown);
    std::filesystem::create_directories(target);
    for (int i = 0; i < 50; ++i)
        std::filesystem::create_directories(shown + "/folder " + std::to_string(i));

    test_support::TestFrame main;
    main.frame->SetSize(500, 400);
    main.frame->Show();
    wxTheApp->SetTopWindow(main.frame);
    ASSERT_TRUE(test_support::PumpUntil([&] { return main.frame->IsShownOnScreen(); }, 10));
    // The user works in the main window when the box is asked for.
    if (managed) {
        main.frame->Raise();
        ASSERT_TRUE(test_support::PumpUntil([&] { return main.frame->IsActive(); }, 10));
    }

    ToolkitComplaints complaints;
    FolderBoxDriver driver(target, managed);
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Folder;
    request.message = "This process will export the current project folder to a location of your "
                      "choice.\nThe initial location is set to the Desktop.";
    request.initial_dir = shown;
    const ui::FileDialogResult answer = ui::ShowFileDialog(request);
    test_support::PumpEvents();

    EXPECT_EQ("_Select", driver.acceptLabel);
    EXPECT_EQ(0u, driver.fieldWhenDone.rfind(target, 0)) << driver.fieldWhenDone;
    ASSERT_TRUE(answer.ok);
    ASSERT_EQ(1u, answer.paths.size());
    EXPECT_EQ(target, answer.paths[0]) << "the field held \"" << driver.fieldBeforeTyping << "\"";
    EXPECT_EQ("", complaints.text);
}

TEST(FolderBox, ATypedFolderIsChosenTheFirstTimeWithoutAWindowManager) {
    TypedFolderIsChosen(false);
}

TEST(FolderBox, ATypedFolderIsChosenTheFirstTimeUnderAWindowManager) {
    test_support::WindowManager manager;
    ASSERT_TRUE(manager.Ok());
    TypedFolderIsChosen(true);
}

} // namespace
