#include <camera_pages/layout_property_page.h>

#include <platform/property_page.h>
#include <platform/ui/wx_window.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// A spin control sits in the middle of a wide range and is put back there after every step:
// at either end it would send nothing.
constexpr int kSpinRange = 1000;

} // namespace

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
            // Single buttons that the page keeps exclusive itself: a group may show none.
            w = new wxRadioButton(dialog, c.id, text, at, size, wxRB_SINGLE);
            w->Bind(wxEVT_RADIOBUTTON, [this, id = c.id](wxCommandEvent&) { OnRadioClicked(id); });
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
            auto* spin = new wxSpinButton(dialog, c.id, at, size, wxSP_VERTICAL);
            spin->SetRange(-kSpinRange, kSpinRange);
            spin->SetValue(0);
            auto step = [this, spin, id = c.id](int delta) {
                spin->SetValue(0);
                OnSpin(id, delta);
            };
            spin->Bind(wxEVT_SPIN_UP, [step](wxSpinEvent&) { step(-1); });
            spin->Bind(wxEVT_SPIN_DOWN, [step](wxSpinEvent&) { step(1); });
            w = spin;
            break;
        }
        }
        (void)w;
    }
}

void LayoutPropertyPage::OnRadioClicked(int id) {
    // The radio buttons of a group follow one another in the layout, the first marked.
    const auto& controls = layout_.controls;
    size_t at = 0;
    while (at < controls.size() && controls[at].id != id)
        ++at;
    if (at == controls.size())
        return;
    size_t first = at;
    while (first > 0 && !controls[first].group &&
           controls[first - 1].kind == PageControlKind::RadioButton)
        --first;
    for (size_t i = first; i < controls.size() && controls[i].kind == PageControlKind::RadioButton;
         ++i) {
        if (i != first && controls[i].group)
            break;
        if (controls[i].id != id)
            SetCheck(controls[i].id, false);
    }
    SetCheck(id, true);
    OnCommand(id);
}

bool LayoutPropertyPage::IsChecked(int id) const {
    wxWindow* w = control(id);
    if (auto* radio = wxDynamicCast(w, wxRadioButton))
        return radio->GetValue();
    if (auto* box = wxDynamicCast(w, wxCheckBox))
        return box->GetValue();
    return false;
}

void LayoutPropertyPage::SetCheck(int id, bool checked) {
    wxWindow* w = control(id);
    if (auto* radio = wxDynamicCast(w, wxRadioButton))
        radio->SetValue(checked);
    else if (auto* box = wxDynamicCast(w, wxCheckBox))
        box->SetValue(checked);
}

void LayoutPropertyPage::CheckRadioButton(int first, int last, int id) {
    for (int i = first; i <= last; ++i)
        if (i != id)
            SetCheck(i, false);
    if (id >= first && id <= last)
        SetCheck(id, true);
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
    if (auto* field = wxDynamicCast(w, wxTextCtrl))
        field->ChangeValue(text); // SetValue would send a change notification
    else if (w)
        w->SetLabel(text);
}
