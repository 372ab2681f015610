#include <camera_pages/layout_property_page.h>

#include <platform/property_page.h>
#include <platform/ui/natural_layout.h>
#include <platform/ui/property_frame.h>
#include <platform/ui/wx_window.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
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
    // The page's texts are translated now: they may need more room.
    FitPageControls(dialog_, layout_);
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
    const wxSize least = dialog_->GetMinSize();
    dialog_->SetSize(rect->left, rect->top,
                     std::max<LONG>(rect->right - rect->left, std::max(least.x, layout_.width)),
                     std::max<LONG>(rect->bottom - rect->top, std::max(least.y, layout_.height)));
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

bool is_no_selection(const wxWindow* w) {
    return w->GetName().StartsWith("no-selection-");
}

// A page's status mark: a green disc with a white tick, on the page's own background.
wxBitmap status_mark(int width, int height) {
    const int side = std::max(1, std::min(width, height));
    wxImage mark(side, side);
    mark.InitAlpha();
    const double r = side / 2.0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double dx = x + 0.5 - r, dy = y + 0.5 - r;
            const bool inside = dx * dx + dy * dy <= (r - 0.5) * (r - 0.5);
            // The tick: a short stroke down to the lowest point, a long one up to the right.
            const double u = (x + 0.5) / side, v = (y + 0.5) / side;
            const bool tick = (u >= 0.25 && u <= 0.45 && std::abs(v - (0.5 + (u - 0.25))) < 0.08) ||
                              (u >= 0.42 && u <= 0.75 && std::abs(v - (0.7 - (u - 0.45))) < 0.08);
            if (tick && inside)
                mark.SetRGB(x, y, 255, 255, 255);
            else
                mark.SetRGB(x, y, 40, 160, 60);
            mark.SetAlpha(x, y, inside ? 255 : 0);
        }
    return wxBitmap(mark);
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
            // It shows what the slider or the arrows beside it set: no field to type into.
            w = new wxTextCtrl(dialog, c.id, text, at, size, wxTE_READONLY | wxTE_RIGHT);
            ui::MakeDisplayField(w);
            break;
        case PageControlKind::DropList:
            w = new wxChoice(dialog, c.id, at, size);
            break;
        case PageControlKind::Spin: {
            // An up-down pair of arrows, each press one step; it has no range to run out of.
            // The arrows share the pair's height, each at least as tall as GTK draws it.
            auto* pair = new wxPanel(dialog, c.id, at, size);
            auto* column = new wxBoxSizer(wxVERTICAL);
            column->Add(new wxButton(pair, wxID_ANY, L"\u25B2", wxDefaultPosition, wxDefaultSize,
                                     wxBU_EXACTFIT),
                        1, wxEXPAND);
            column->Add(new wxButton(pair, wxID_ANY, L"\u25BC", wxDefaultPosition, wxDefaultSize,
                                     wxBU_EXACTFIT),
                        1, wxEXPAND);
            pair->SetSizer(column);
            w = pair;
            break;
        }
        case PageControlKind::Slider:
            w = new wxSlider(dialog, c.id, 0, 0, 100, at, size, wxSL_HORIZONTAL);
            break;
        case PageControlKind::Icon:
            w = new wxStaticBitmap(dialog, c.id, status_mark(c.width, c.height), at, size);
            break;
        }
        if (w && c.hidden)
            w->Hide();
    }
    FitPageControls(dialog, layout);
}

wxSize FitPageControls(wxWindow* dialog, const PageLayout& layout) {
    // The controls are the dialog's children in the layout's order, past the hidden buttons
    // that clear a radio group.
    std::vector<ui::TemplatePlace> places;
    auto control = layout.controls.begin();
    for (wxWindow* w : dialog->GetChildren()) {
        if (control == layout.controls.end())
            break;
        if (is_no_selection(w))
            continue;
        ui::TemplatePlace place{w, wxRect(control->x, control->y, control->width, control->height)};
        // A number field is filled once the page runs: room for four digits from the start.
        if (auto* field = dynamic_cast<wxTextCtrl*>(w))
            place.least.x = ui::TextFieldWidth(field, "0000");
        places.push_back(place);
        ++control;
    }
    const wxSize size = ui::PlaceAtNaturalSize(places, wxSize(layout.width, layout.height));
    // A page grows to hold its controls; it never shrinks below what its parent gave it.
    if (dialog->IsTopLevel()) {
        dialog->SetMinClientSize(size);
        const wxSize now = dialog->GetClientSize();
        dialog->SetClientSize(std::max(now.x, size.x), std::max(now.y, size.y));
    } else {
        dialog->SetMinSize(size);
        const wxSize now = dialog->GetSize();
        dialog->SetSize(std::max(now.x, size.x), std::max(now.y, size.y));
    }
    return size;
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
    FitPageControls(dialog_, layout_);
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
