#include <platform/ui/dialog_keys.h>
#include <platform/ui/window_stacking.h>

#include <wx/anybutton.h>
#include <wx/event.h>
#include <wx/pen.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

namespace ui {

namespace {

bool is_return(int code) {
    return code == WXK_RETURN || code == WXK_NUMPAD_ENTER;
}

// Return belongs to a focused button, which presses itself, or to a field that takes several
// lines.
bool takes_return(const wxWindow* focus) {
    if (dynamic_cast<const wxAnyButton*>(focus) != nullptr)
        return true;
    const auto* text = dynamic_cast<const wxTextCtrl*>(focus);
    return text != nullptr && text->IsMultiLine();
}

// The letter a label marks with "&" ("&&" is a plain ampersand), or 0.
wxChar mnemonic_of(const wxString& label) {
    for (size_t i = 0; i + 1 < label.length(); ++i) {
        if (label[i] != '&')
            continue;
        if (label[i + 1] == '&') {
            ++i;
            continue;
        }
        return wxChar(wxToupper(label[i + 1]));
    }
    return 0;
}

// The control after `label` among its siblings that takes the keyboard: what a label names.
wxWindow* named_by(wxWindow* label) {
    wxWindow* parent = label->GetParent();
    if (parent == nullptr)
        return nullptr;
    bool after = false;
    for (wxWindow* sibling : parent->GetChildren()) {
        if (sibling == label) {
            after = true;
            continue;
        }
        if (after && !sibling->IsTopLevel())
            if (wxWindow* found = FirstFocusable(sibling))
                return found;
    }
    return nullptr;
}

// Alt and a label's marked letter: the focus goes to the control the label names. A control
// that shows its own marked letter (a toolkit button or box) answers it itself.
bool follow_mnemonic(wxWindow* window, wxChar letter) {
    for (wxWindow* child : window->GetChildren()) {
        if (child->IsTopLevel() || !child->IsShown())
            continue;
        if (dynamic_cast<wxStaticText*>(child) != nullptr &&
            mnemonic_of(child->GetLabel()) == letter) {
            if (wxWindow* target = named_by(child)) {
                target->SetFocus();
                return true;
            }
        }
        if (follow_mnemonic(child, letter))
            return true;
    }
    return false;
}

} // namespace

bool PressButton(wxWindow* button) {
    if (button == nullptr || !button->IsShown() || !button->IsEnabled())
        return false;
    wxCommandEvent command(wxEVT_BUTTON, button->GetId());
    command.SetEventObject(button);
    button->ProcessWindowEvent(command);
    return true;
}

bool IsButtonPressKey(const wxKeyEvent& event) {
    const int code = event.GetKeyCode();
    return (code == WXK_SPACE || is_return(code)) && !event.ControlDown() && !event.AltDown() &&
           !event.MetaDown();
}

void AnswerDialogKeys(wxTopLevelWindow* dialog, DialogKeys keys) {
    dialog->Bind(wxEVT_CHAR_HOOK, [dialog, keys](wxKeyEvent& event) {
        const int code = event.GetKeyCode();
        const bool plain = !event.ControlDown() && !event.AltDown() && !event.MetaDown();
        if (code == WXK_ESCAPE && plain) {
            if (keys.cancel_id == 0)
                dialog->Close();
            else
                PressButton(dialog->FindWindow(keys.cancel_id));
            return;
        }
        if (is_return(code) && plain && keys.default_id != 0 &&
            !takes_return(wxWindow::FindFocus())) {
            PressButton(dialog->FindWindow(keys.default_id));
            return;
        }
        if (event.AltDown() && !event.ControlDown() && code > 32 && code < 127 &&
            follow_mnemonic(dialog, wxChar(wxToupper(code))))
            return;
        event.Skip();
    });
}

void DrawFocusMark(wxDC& dc, const wxRect& client) {
    // Clear of a face's rounded corners and edge.
    const wxRect rect = wxRect(client).Deflate(3);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(*wxWHITE, 1));
    dc.DrawRectangle(rect);
    dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
    dc.DrawRectangle(rect);
}

void BindFocusMark(wxWindow* control, bool& marked, UnmarkedFocus unmarked) {
    control->Bind(wxEVT_SET_FOCUS, [control, &marked, unmarked](wxFocusEvent& event) {
        marked = !wxGetMouseState().LeftIsDown() &&
                 !(unmarked == UnmarkedFocus::click_or_pointer && IsUnderPointer(control));
        control->Refresh();
        event.Skip();
    });
    control->Bind(wxEVT_KILL_FOCUS, [control, &marked](wxFocusEvent& event) {
        marked = false;
        control->Refresh();
        event.Skip();
    });
}

void OrderTabs(const std::vector<wxWindow*>& windows) {
    wxWindow* previous = nullptr;
    for (wxWindow* window : windows) {
        if (window == nullptr)
            continue;
        if (previous != nullptr)
            window->MoveAfterInTabOrder(previous);
        else if (wxWindow* parent = window->GetParent();
                 parent != nullptr && parent->GetChildren().GetFirst()->GetData() != window)
            window->MoveBeforeInTabOrder(parent->GetChildren().GetFirst()->GetData());
        previous = window;
    }
}

void KeepFocusIn(wxWindow* top, wxWindow* preferred) {
    wxWindow* focus = wxWindow::FindFocus();
    if (focus != nullptr && top->IsDescendant(focus) && focus->IsEnabled() &&
        focus->IsShownOnScreen())
        return;
    wxWindow* target =
        preferred != nullptr && preferred->CanAcceptFocusFromKeyboard() ? preferred : nullptr;
    if (target == nullptr)
        for (wxWindow* child : top->GetChildren())
            if (!child->IsTopLevel() && (target = FirstFocusable(child)) != nullptr)
                break;
    if (target != nullptr)
        target->SetFocus();
}

wxWindow* FirstFocusable(wxWindow* window) {
    if (window == nullptr || !window->IsShown() || !window->IsEnabled())
        return nullptr;
    if (window->AcceptsFocusFromKeyboard() && !window->IsTopLevel())
        return window;
    for (wxWindow* child : window->GetChildren())
        if (!child->IsTopLevel())
            if (wxWindow* found = FirstFocusable(child))
                return found;
    return nullptr;
}

} // namespace ui
