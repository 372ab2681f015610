#include <shell/button_ctrl.h>
#include <shell/template_dialog.h>
#include <shell/text_statics.h>

#include <platform/ui/resources.h>

#include <wx/dcclient.h>

const wxColour kDialogFace(219, 227, 253);

namespace {

// The number the templates give a static that nobody addresses.
constexpr uint32_t kUnnamedControl = 0xFFFF;

} // namespace

bool LayOutTemplate(wxWindow* dialog, unsigned id,
                    const std::function<void(const QkRcControl&)>& make, TemplatePlaces* kept) {
    const QkRcDialog* layout = ui::FindDialog(id);
    if (!layout)
        return false;
    TemplatePlaces made;
    made.extent = wxSize(layout->width, layout->height);
    for (uint32_t i = 0; i < layout->control_count; ++i) {
        const QkRcControl& c = layout->controls[i];
        const wxRect rect(c.x, c.y, c.width, c.height);
        const size_t before = dialog->GetChildren().size();
        switch (c.kind) {
        case QK_CTL_STATIC_TEXT:
            // Statics lie on the dialog's face without a background of their own; one with a
            // number of its own is found by it.
            new CSlTransparentStatic(dialog, c.id == kUnnamedControl ? wxID_ANY : int(c.id),
                                     wxString::FromUTF8(c.text ? c.text : ""), rect.GetPosition(),
                                     rect.GetSize());
            break;
        case QK_CTL_EDIT:
        case QK_CTL_OWNERDRAW_BUTTON:
        case QK_CTL_PUSHBUTTON:
        case QK_CTL_DEFPUSHBUTTON:
            make(c);
            break;
        default:
            break;
        }
        // The window a control became is the dialog's newest child.
        if (dialog->GetChildren().size() > before)
            made.places.push_back({dialog->GetChildren().back(), rect});
    }
    FitTemplate(dialog, made);
    if (kept)
        *kept = std::move(made);
    return true;
}

void FitTemplate(wxWindow* dialog, const TemplatePlaces& kept) {
    // A skinned button shows its bitmap whole, and no more than the template gives it.
    std::vector<ui::TemplatePlace> places = kept.places;
    for (ui::TemplatePlace& place : places)
        if (auto* button = dynamic_cast<ButtonCtrl*>(place.window)) {
            place.least.IncTo(button->GetBitmapSize());
            place.stretch = false;
        }
    dialog->SetClientSize(ui::PlaceAtNaturalSize(places, kept.extent));
}

void PaintDialogFace(wxWindow* dialog) {
    wxPaintDC dc(dialog);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(kDialogFace));
    const wxSize size = dialog->GetClientSize();
    dc.DrawRectangle(0, 0, size.x, size.y);
}
