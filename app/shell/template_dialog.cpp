#include <shell/template_dialog.h>
#include <shell/text_statics.h>

#include <platform/ui/resources.h>

#include <wx/dcclient.h>

const wxColour kDialogFace(219, 227, 253);

bool LayOutTemplate(wxWindow* dialog, unsigned id,
                    const std::function<void(const QkRcControl&)>& make) {
    const QkRcDialog* layout = ui::FindDialog(id);
    if (!layout)
        return false;
    dialog->SetClientSize(layout->width, layout->height);
    for (uint32_t i = 0; i < layout->control_count; ++i) {
        const QkRcControl& c = layout->controls[i];
        switch (c.kind) {
        case QK_CTL_STATIC_TEXT:
            // Statics lie on the dialog's face without a background of their own.
            new CSlTransparentStatic(dialog, wxID_ANY, wxString::FromUTF8(c.text ? c.text : ""),
                                     wxPoint(c.x, c.y), wxSize(c.width, c.height));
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
    }
    return true;
}

void PaintDialogFace(wxWindow* dialog) {
    wxPaintDC dc(dialog);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(kDialogFace));
    const wxSize size = dialog->GetClientSize();
    dc.DrawRectangle(0, 0, size.x, size.y);
}
