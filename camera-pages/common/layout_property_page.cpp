#include <camera_pages/layout_property_page.h>

#include <platform/property_page.h>
#include <platform/ui/wx_window.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <vector>

LayoutPropertyPage::LayoutPropertyPage(ComServerModule& module, int dialog_id,
                                       const PageLayout& layout)
    : BasePropertyPage(module, dialog_id), layout_(layout) {}

LayoutPropertyPage::~LayoutPropertyPage() {
    if (dialog_ && !attached_)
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
    // A dialog the page was attached to belongs to the sheet that made it.
    if (dialog && !attached_)
        dialog->Destroy();
    attached_ = false;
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

namespace {

// The hidden last button of a radio group: checking it clears the group, which the toolkit's
// radio buttons cannot do by themselves. Named after the group's first button.
wxString no_selection_name(int first_id) {
    return wxString::Format("no-selection-%d", first_id);
}

bool ends_group(const PageLayout& layout, const PageControl& c) {
    return &c == &layout.controls.back() || (&c)[1].kind != PageControlKind::RadioButton ||
           (&c)[1].group;
}

} // namespace

void CreatePageControls(wxWindow* dialog, const PageLayout& layout) {
    int group_first = 0;
    for (const PageControl& c : layout.controls) {
        const wxPoint at(c.x, c.y);
        const wxSize size(c.width, c.height);
        const wxString text(c.text ? c.text : L"");
        wxWindow* w = nullptr;
        switch (c.kind) {
        case PageControlKind::PushButton:
            w = new wxButton(dialog, c.id, text, at, size);
            break;
        case PageControlKind::RadioButton:
            w = new wxRadioButton(dialog, c.id, text, at, size, c.group ? wxRB_GROUP : 0);
            if (c.group || group_first == 0)
                group_first = c.id;
            if (ends_group(layout, c)) {
                auto* none = new wxRadioButton(dialog, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                               wxDefaultSize, 0, wxDefaultValidator,
                                               no_selection_name(group_first));
                none->Hide();
                none->SetValue(true);
                group_first = 0;
            }
            break;
        case PageControlKind::CheckBox:
            w = new wxCheckBox(dialog, c.id, text, at, size);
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
            break;
        case PageControlKind::Spin: {
            // An up-down pair of arrows, each press one step; it has no range to run out of.
            auto* pair = new wxPanel(dialog, c.id, at, size);
            const wxSize half(c.width, c.height / 2);
            new wxButton(pair, wxID_ANY, L"\u25B2", wxPoint(0, 0), half, wxBU_EXACTFIT);
            new wxButton(pair, wxID_ANY, L"\u25BC", wxPoint(0, c.height / 2), half, wxBU_EXACTFIT);
            w = pair;
            break;
        }
        case PageControlKind::Slider:
            w = new wxSlider(dialog, c.id, 0, 0, 100, at, size, wxSL_HORIZONTAL);
            break;
        case PageControlKind::Icon: {
            wxBitmap mark(wxSize(std::max(c.width, 1), std::max(c.height, 1)));
            w = new wxStaticBitmap(dialog, c.id, mark, at, size);
            break;
        }
        }
        if (w && c.hidden)
            w->Hide();
    }
}

void LayoutPropertyPage::Build(wxWindow* parent) {
    auto* dialog =
        new wxPanel(parent, wxID_ANY, wxPoint(0, 0), wxSize(layout_.width, layout_.height));
    CreatePageControls(dialog, layout_);
    dialog_ = dialog;
    BindControls();
}

void LayoutPropertyPage::BindControls() {
    no_selection_.clear();
    std::vector<int> group;
    for (const PageControl& c : layout_.controls) {
        wxWindow* w = control(c.id);
        if (!w)
            continue;
        switch (c.kind) {
        case PageControlKind::PushButton:
            w->Bind(wxEVT_BUTTON, [this, id = c.id](wxCommandEvent&) { OnCommand(id); });
            break;
        case PageControlKind::RadioButton:
            w->Bind(wxEVT_RADIOBUTTON, [this, id = c.id](wxCommandEvent&) { OnRadioClicked(id); });
            group.push_back(c.id);
            if (ends_group(layout_, c)) {
                auto* none = dynamic_cast<wxRadioButton*>(
                    dialog_->FindWindow(no_selection_name(group.front())));
                for (int id : group)
                    if (none)
                        no_selection_[id] = none;
                group.clear();
            }
            break;
        case PageControlKind::CheckBox:
            w->Bind(wxEVT_CHECKBOX, [this, id = c.id](wxCommandEvent&) { OnCommand(id); });
            break;
        case PageControlKind::DropList:
            w->Bind(wxEVT_CHOICE, [this, id = c.id](wxCommandEvent&) { OnCommand(id); });
            break;
        case PageControlKind::NumberField:
            w->Bind(wxEVT_TEXT, [this, id = c.id](wxCommandEvent&) { OnFieldChanged(id); });
            break;
        case PageControlKind::Spin: {
            const wxWindowList& arrows = w->GetChildren();
            if (arrows.size() != 2)
                break;
            arrows.front()->Bind(wxEVT_BUTTON,
                                 [this, id = c.id](wxCommandEvent&) { OnSpin(id, -1); });
            arrows.back()->Bind(wxEVT_BUTTON,
                                [this, id = c.id](wxCommandEvent&) { OnSpin(id, 1); });
            break;
        }
        case PageControlKind::Slider: {
            static const std::pair<wxEventTypeTag<wxScrollEvent>, SliderMove> kMoves[] = {
                {wxEVT_SCROLL_LINEUP, SliderMove::Line},
                {wxEVT_SCROLL_LINEDOWN, SliderMove::Line},
                {wxEVT_SCROLL_PAGEUP, SliderMove::Page},
                {wxEVT_SCROLL_PAGEDOWN, SliderMove::Page},
                {wxEVT_SCROLL_TOP, SliderMove::Edge},
                {wxEVT_SCROLL_BOTTOM, SliderMove::Edge},
                {wxEVT_SCROLL_THUMBTRACK, SliderMove::Track},
                {wxEVT_SCROLL_THUMBRELEASE, SliderMove::Released},
                {wxEVT_SCROLL_CHANGED, SliderMove::Changed},
            };
            for (const auto& [type, move] : kMoves)
                w->Bind(type, [this, id = c.id, move = move](wxScrollEvent& event) {
                    OnSlider(id, move, event.GetPosition());
                });
            break;
        }
        default:
            break;
        }
    }
}

HRESULT LayoutPropertyPage::Attach(HWND window) {
    wxWindow* dialog = ui::WindowFromHandle(window);
    if (!dialog)
        return E_INVALIDARG;
    if (dialog_ || !CanAttach())
        return E_UNEXPECTED;
    dialog_ = dialog;
    attached_ = true;
    BindControls();
    OnActivate();
    return S_OK;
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

std::wstring LayoutPropertyPage::ControlText(int id) const {
    wxWindow* w = control(id);
    if (auto* field = dynamic_cast<wxTextCtrl*>(w))
        return field->GetValue().ToStdWstring();
    return w ? w->GetLabel().ToStdWstring() : std::wstring();
}

void LayoutPropertyPage::SetSlider(int id, int min, int max, int position) {
    if (auto* slider = dynamic_cast<wxSlider*>(control(id))) {
        slider->SetRange(min, max);
        slider->SetValue(position);
    }
}

void LayoutPropertyPage::SetSliderPosition(int id, int position) {
    if (auto* slider = dynamic_cast<wxSlider*>(control(id)))
        slider->SetValue(position);
}

int LayoutPropertyPage::SliderPosition(int id) const {
    auto* slider = dynamic_cast<wxSlider*>(control(id));
    return slider ? slider->GetValue() : 0;
}

void LayoutPropertyPage::EnableAllControls(bool enable) {
    for (const PageControl& c : layout_.controls)
        EnableControl(c.id, enable);
}
