#include <platform/ui/modal_dialogs.h>

#include "window_focus.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace ui {
namespace {

// A modal window takes the keyboard as it comes on the screen: a window manager gives it the
// focus, but without one nobody does, and the keys would go on to the window under it. One that
// went again before the toolkit heard that it came (a box closed at once) is left alone: asked
// to take the keyboard, a hidden window would be shown again.
gboolean FocusModalWindow(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* object = G_VALUE_HOLDS_OBJECT(&values[0])
                       ? static_cast<GObject*>(g_value_get_object(&values[0]))
                       : nullptr;
    if (object != nullptr && GTK_IS_WINDOW(object) && gtk_window_get_modal(GTK_WINDOW(object)) &&
        gtk_widget_get_mapped(GTK_WIDGET(object)))
        detail::FocusWindow(GTK_WIDGET(object));
    return TRUE;
}

// Whether the X server's keyboard went with `box`: it is on the box, which is on its way off the
// screen, or already back on the root window, where the X server puts it when the window that
// had it goes. The toolkit hears of it later: a box closed at once may not know it had it.
bool KeyboardWentWith(GtkWidget* box) {
    GdkWindow* shown = gtk_widget_get_window(box);
    return shown != nullptr && detail::XKeyboardOf(shown) != detail::XKeyboard::Elsewhere;
}

// A box that had the keyboard gives it back as it goes to the dialog it stood over, which waits
// on: a window manager does so, but without one the X server gives it to the root window, and
// the keys then go to whatever is under the pointer. The toolkit's own boxes (a file box's
// "choose an existing file") go this way too. The main window, which waits for no box, gets the
// keyboard back from the hook run after the last dialog.
gboolean FocusBoxOwner(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* object = G_VALUE_HOLDS_OBJECT(&values[0])
                       ? static_cast<GObject*>(g_value_get_object(&values[0]))
                       : nullptr;
    if (object == nullptr || !GTK_IS_WINDOW(object))
        return TRUE;
    GtkWindow* box = GTK_WINDOW(object);
    GtkWindow* owner = gtk_window_get_transient_for(box);
    if (owner != nullptr && gtk_window_get_window_type(box) == GTK_WINDOW_TOPLEVEL &&
        gtk_window_get_modal(owner) && gtk_widget_get_mapped(GTK_WIDGET(owner)) &&
        KeyboardWentWith(GTK_WIDGET(box)))
        detail::FocusWindow(GTK_WIDGET(owner));
    return TRUE;
}

class ModalStack : public wxModalDialogHook {
public:
    ModalStack() { Register(); }

    std::function<void()> before;
    std::function<void(wxWindow*)> after;
    std::function<bool(wxDialog&)> filter;

    // A dialog that entered twice (a file dialog and its base) counts once.
    size_t Open() const {
        size_t count = 0;
        for (size_t i = 0; i < _open.size(); ++i)
            count += i == 0 || _open[i].dialog != _open[i - 1].dialog;
        return count;
    }

    bool EndInnermost() {
        if (_open.empty() || _open.back().ended)
            return false;
        wxDialog* dialog = _open.back().dialog;
        // A dialog may enter twice (a file dialog and its base); it ends once.
        for (Entry& entry : _open)
            if (entry.dialog == dialog)
                entry.ended = true;
        if (dialog->IsModal()) {
            // Its own close handling first (a recording stops, a property page lets go), then
            // the loop is ended for a dialog whose handler kept it open.
            dialog->Close();
            if (dialog->IsModal())
                dialog->EndModal(wxID_CANCEL);
        } else if (GtkWidget* widget = static_cast<GtkWidget*>(dialog->GetHandle());
                   widget != nullptr && GTK_IS_DIALOG(widget)) {
            // A native dialog running the toolkit's own loop (a message box).
            gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_DELETE_EVENT);
        }
        return true;
    }

    wxDialog* InnermostShown() const {
        for (auto entry = _open.rbegin(); entry != _open.rend(); ++entry)
            if (!entry->ended && entry->dialog->IsShown())
                return entry->dialog;
        return nullptr;
    }

protected:
    int Enter(wxDialog* dialog) override {
        if (filter && !filter(*dialog))
            return wxID_CANCEL;
        static const bool focusing = [] {
            g_signal_add_emission_hook(g_signal_lookup("map-event", GTK_TYPE_WIDGET), 0,
                                       FocusModalWindow, nullptr, nullptr);
            g_signal_add_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), 0, FocusBoxOwner,
                                       nullptr, nullptr);
            return true;
        }();
        (void)focusing;
        if (before)
            before();
        _open.push_back(Entry{dialog, false});
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        const auto last = std::find_if(_open.rbegin(), _open.rend(),
                                       [dialog](const Entry& e) { return e.dialog == dialog; });
        if (last != _open.rend())
            _open.erase(std::next(last).base());
        if (!_open.empty() || !after || wxTheApp == nullptr)
            return;
        // Once the dialog's window is gone and the code that ran it has gone on (it may open
        // the next dialog at once, which then keeps the keyboard).
        wxWindow* parent = dialog->GetParent();
        wxWeakRef<wxWindow> owner(parent != nullptr ? wxGetTopLevelParent(parent) : nullptr);
        wxTheApp->CallAfter([this, owner] {
            if (_open.empty() && after)
                after(owner.get());
        });
    }

private:
    struct Entry {
        wxDialog* dialog;
        bool ended;
    };
    std::vector<Entry> _open;
};

// Registered as the library loads, before any dialog can run.
ModalStack hook;

ModalStack& stack() {
    return hook;
}

} // namespace

void SetBeforeModalDialog(std::function<void()> before) {
    stack().before = std::move(before);
}

void SetAfterModalDialogs(std::function<void(wxWindow* owner)> after) {
    stack().after = std::move(after);
}

void SetModalDialogFilter(std::function<bool(wxDialog&)> shown) {
    stack().filter = std::move(shown);
}

size_t OpenModalDialogs() {
    return stack().Open();
}

bool EndInnermostModalDialog() {
    return stack().EndInnermost();
}

wxWindow* BoxOwner() {
    if (wxDialog* dialog = stack().InnermostShown())
        return dialog;
    return wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
}

bool IsMessageBox(const wxDialog& dialog) {
    return dynamic_cast<const wxMessageDialogBase*>(&dialog) != nullptr;
}

} // namespace ui
