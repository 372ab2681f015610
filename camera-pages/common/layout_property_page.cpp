#include <camera_pages/layout_property_page.h>

#include <platform/property_page.h>
#include <platform/ui/wx_window.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <vector>

LayoutPropertyPage::LayoutPropertyPage(ComServerModule& module, int dialog_id,
                                       const PageLayout& layout)
    : BasePropertyPage(module, dialog_id), layout_(layout) {}

LayoutPropertyPage::~LayoutPropertyPage() {
    if (dialog_)
        dialog_->Destroy();
}

HRESULT LayoutPropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    wxWindow* parent_window = ui::WindowFromHandle(parent);
    if (!parent_window)
        return E_INVALIDARG;
    if (dialog_)
        return E_UNEXPECTED;
    Build(parent_window);
    if (rect)
        Move(rect);
    OnActivate();
    return S_OK;
}

HRESULT LayoutPropertyPage::Deactivate() {
    if (!dialog_)
        return S_OK;
    OnDeactivate();
    wxWindow* dialog = dialog_;
    dialog_ = nullptr;
    if (dialog)
        dialog->Destroy();
    return S_OK;
}

HRESULT LayoutPropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    const HRESULT hr = BasePropertyPage::GetPageInfo(info);
    if (SUCCEEDED(hr))
        info->size = SIZE{layout_.width, layout_.height};
    return hr;
}

HRESULT LayoutPropertyPage::Show(uint32_t show) {
    if (!dialog_)
        return E_UNEXPECTED;
    dialog_->Show(show != 0);
    return S_OK;
}

HRESULT LayoutPropertyPage::Move(LPCRECT rect) {
    if (!dialog_)
        return E_UNEXPECTED;
    if (!rect)
        return E_POINTER;
    dialog_->SetSize(rect->left, rect->top, std::max<LONG>(rect->right - rect->left, layout_.width),
                     std::max<LONG>(rect->bottom - rect->top, layout_.height));
    return S_OK;
}

wxWindow* LayoutPropertyPage::dialog() const {
    return dialog_;
}

HWND LayoutPropertyPage::page_window() const {
    return dialog_ ? ui::HandleOf(dialog_) : nullptr;
}

wxWindow* LayoutPropertyPage::control(int id) const {
    return dialog_ ? dialog_->FindWindow(id) : nullptr;
}

void LayoutPropertyPage::Build(wxWindow* parent) {
    auto* dialog =
        new wxPanel(parent, wxID_ANY, wxPoint(0, 0), wxSize(layout_.width, layout_.height));
    dialog_ = dialog;
    no_selection_.clear();
    std::vector<int> group;
    for (const PageControl& c : layout_.controls) {
        const wxPoint at(c.x, c.y);
        const wxSize size(c.width, c.height);
        const wxString text(c.text ? c.text : L"");
        wxWindow* w = nullptr;
        switch (c.kind) {
        case PageControlKind::PushButton:
            w = new wxButton(dialog, c.id, text, at, size);
            w->Bind(wxEVT_BUTTON, [this, id = c.id](wxCommandEvent&) { OnCommand(id); });
            break;
        case PageControlKind::RadioButton:
            w = new wxRadioButton(dialog, c.id, text, at, size, c.group ? wxRB_GROUP : 0);
            w->Bind(wxEVT_RADIOBUTTON, [this, id = c.id](wxCommandEvent&) { OnRadioClicked(id); });
            group.push_back(c.id);
            if (&c == &layout_.controls.back() || (&c)[1].kind != PageControlKind::RadioButton ||
                (&c)[1].group) {
                // A hidden last button of the group: checking it clears the group, which the
                // toolkit's radio buttons cannot do by themselves.
                auto* none = new wxRadioButton(dialog, wxID_ANY, wxEmptyString);
                none->Hide();
                none->SetValue(true);
                for (int id : group)
                    no_selection_[id] = none;
                group.clear();
            }
            break;
        case PageControlKind::CheckBox:
            w = new wxCheckBox(dialog, c.id, text, at, size);
            w->Bind(wxEVT_CHECKBOX, [this, id = c.id](wxCommandEvent&) { OnCommand(id); });
            break;
        case PageControlKind::Label:
            w = new wxStaticText(dialog, c.id, text, at, size);
            break;
        case PageControlKind::GroupBox:
            w = new wxStaticBox(dialog, c.id, text, at, size);
            break;
        case PageControlKind::NumberField:
            w = new wxTextCtrl(dialog, c.id, text, at, size, wxTE_READONLY | wxTE_RIGHT);
            break;
        case PageControlKind::DropList:
            w = new wxChoice(dialog, c.id, at, size);
            w->Bind(wxEVT_CHOICE, [this, id = c.id](wxCommandEvent&) { OnCommand(id); });
            break;
        case PageControlKind::Spin: {
            // An up-down pair of arrows, each press one step; it has no range to run out of.
            auto* pair = new wxPanel(dialog, c.id, at, size);
            const wxSize half(c.width, c.height / 2);
            auto* up = new wxButton(pair, wxID_ANY, L"\u25B2", wxPoint(0, 0), half, wxBU_EXACTFIT);
            auto* down = new wxButton(pair, wxID_ANY, L"\u25BC", wxPoint(0, c.height / 2), half,
                                      wxBU_EXACTFIT);
            up->Bind(wxEVT_BUTTON, [this, id = c.id](wxCommandEvent&) { OnSpin(id, -1); });
            down->Bind(wxEVT_BUTTON, [this, id = c.id](wxCommandEvent&) { OnSpin(id, 1); });
            w = pair;
            break;
        }
        }
        (void)w;
    }
}

void LayoutPropertyPage::OnRadioClicked(int id) {
    // The toolkit already cleared the others of the group.
    OnCommand(id);
}

bool LayoutPropertyPage::IsChecked(int id) const {
    wxWindow* w = control(id);
    if (auto* radio = dynamic_cast<wxRadioButton*>(w))
        return radio->GetValue();
    if (auto* box = dynamic_cast<wxCheckBox*>(w))
        return box->GetValue();
    return false;
}

void LayoutPropertyPage::SetCheck(int id, bool checked) {
    wxWindow* w = control(id);
    if (auto* radio = dynamic_cast<wxRadioButton*>(w)) {
        if (checked)
            radio->SetValue(true);
        else if (radio->GetValue())
            if (auto none = no_selection_.find(id); none != no_selection_.end())
                none->second->SetValue(true);
    } else if (auto* box = dynamic_cast<wxCheckBox*>(w))
        box->SetValue(checked);
}

void LayoutPropertyPage::CheckRadioButton(int first, int last, int id) {
    if (id >= first && id <= last) {
        SetCheck(id, true);
        return;
    }
    for (int i = first; i <= last; ++i)
        SetCheck(i, false);
}

void LayoutPropertyPage::EnableControl(int id, bool enable) {
    if (wxWindow* w = control(id))
        w->Enable(enable);
}

void LayoutPropertyPage::ShowControl(int id, bool show) {
    if (wxWindow* w = control(id))
        w->Show(show);
}

void LayoutPropertyPage::SetControlText(int id, const std::wstring& text) {
    wxWindow* w = control(id);
    if (auto* field = dynamic_cast<wxTextCtrl*>(w))
        field->ChangeValue(text); // SetValue would send a change notification
    else if (w)
        w->SetLabel(text);
}
