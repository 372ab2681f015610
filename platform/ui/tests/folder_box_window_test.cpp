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

#include <chrono>
#include <cstdio>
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
// once (the box may still be reading its folder), Return once the field shows it. Each key is
// pressed once, when the box is ready for it: a second Ctrl+L hides the field it showed. A step
// the box never lets happen ends the box, and the test says where it stood.
class FolderBoxDriver : public wxModalDialogHook {
public:
    explicit FolderBoxDriver(std::string typed) : _typed(std::move(typed)) { Register(); }
    ~FolderBoxDriver() override { Unregister(); }

    std::string acceptLabel;
    std::string fieldBeforeTyping = "(never shown)";
    std::string fieldWhenDone;
    std::string stuck;

protected:
    int Enter(wxDialog* dialog) override {
        _stepBegan = std::chrono::steady_clock::now();
        _timer.Bind(wxEVT_TIMER, [this, dialog](wxTimerEvent&) { Step(dialog); });
        _timer.Start(20);
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { _timer.Stop(); }

private:
    void Next() {
        ++_step;
        _stepBegan = std::chrono::steady_clock::now();
    }

    void Step(wxDialog* dialog) {
        auto* box = static_cast<GtkWidget*>(dialog->GetHandle());
        if (box == nullptr || !stuck.empty())
            return;
        GtkWidget* field = Find(box, "GtkFileChooserEntry");
        const bool fieldShown = field != nullptr && gtk_widget_get_mapped(field);
        if (std::chrono::steady_clock::now() - _stepBegan > std::chrono::seconds(60)) {
            stuck = "step " + std::to_string(_step) + ": the box " +
                    (gtk_widget_get_mapped(box) ? "shown" : "not shown") + ", " +
                    (gtk_window_is_active(GTK_WINDOW(box)) ? "active" : "not active") +
                    "; the field " + (fieldShown ? "shown" : "not shown") + ", " +
                    (fieldShown && gtk_widget_has_focus(field) ? "focused" : "not focused") +
                    ", holding \"" + (field ? gtk_entry_get_text(GTK_ENTRY(field)) : "") + "\"";
            stuck += " (\"" + fieldBeforeTyping + "\" before typing)";
            std::fprintf(stderr, "the folder box is ended at %s\n", stuck.c_str());
            // A box the folder box shows over itself (an error it reports) is ended first.
            GList* shown = gtk_window_list_toplevels();
            for (GList* window = shown; window != nullptr; window = window->next)
                if (GTK_IS_DIALOG(window->data) && window->data != box)
                    gtk_dialog_response(GTK_DIALOG(window->data), GTK_RESPONSE_DELETE_EVENT);
            g_list_free(shown);
            gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
            return;
        }
        switch (_step) {
        case 0:
            // Keys reach the box once it has the keyboard, with a window manager or without.
            if (!gtk_widget_get_mapped(box) || !gtk_window_is_active(GTK_WINDOW(box)))
                return;
            if (GtkWidget* accept =
                    gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT))
                acceptLabel = gtk_button_get_label(GTK_BUTTON(accept));
            RunOutput("xdotool key ctrl+l");
            Next();
            break;
        case 1:
            if (!fieldShown || !gtk_widget_has_focus(field))
                return;
            fieldBeforeTyping = gtk_entry_get_text(GTK_ENTRY(field));
            // "." as the field held it on a fresh start without a window manager (and as a click
            // in it leaves it): the cursor after it, nothing selected. Anything else is left as
            // the box made it: on a busy machine the box may have read its folder first and
            // offered the start its folders share ("folder "), selected, for the typing to replace.
            if (fieldBeforeTyping == ".")
                gtk_editable_set_position(GTK_EDITABLE(field), -1);
            RunOutput("xdotool type --delay 20 '" + _typed + "'");
            Next();
            break;
        case 2:
            // Whatever the field made of it: the path typed is all in it.
            if (!fieldShown ||
                std::string(gtk_entry_get_text(GTK_ENTRY(field))).find(_typed) == std::string::npos)
                return;
            fieldWhenDone = gtk_entry_get_text(GTK_ENTRY(field));
            RunOutput("xdotool key Return");
            Next();
            break;
        default:
            // Return given: the box ends, or the bound above says it did not.
            break;
        }
    }

    std::string _typed;
    int _step = 0;
    std::chrono::steady_clock::time_point _stepBegan;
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
    ASSERT_TRUE(test_support::PumpUntil([&] { return main.frame->IsShownOnScreen(); }));
    // The user works in the main window when the box is asked for.
    if (managed) {
        main.frame->Raise();
        ASSERT_TRUE(test_support::PumpUntil([&] { return main.frame->IsActive(); }));
    }

    ToolkitComplaints complaints;
    FolderBoxDriver driver(target);
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Folder;
    request.message = "This process will export the current project folder to a location of your "
                      "choice.\nThe initial location is set to the Desktop.";
    request.initial_dir = shown;
    const ui::FileDialogResult answer = ui::ShowFileDialog(request);
    test_support::PumpEvents();

    ASSERT_EQ("", driver.stuck);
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
