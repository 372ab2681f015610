#include <shell/skin_background.h>

void PaintOwnerBackground(wxWindow* control, wxDC& dc) {
    wxWindow* owner = control->GetParent();
    const wxSize size = control->GetClientSize();
    if (auto* background = dynamic_cast<SkinBackground*>(owner)) {
        const wxPoint at = control->GetPosition();
        dc.SetDeviceOrigin(-at.x, -at.y);
        background->PaintSkinBackground(dc, wxRect(at, size));
        dc.SetDeviceOrigin(0, 0);
        return;
    }
    const wxColour colour = owner != nullptr ? owner->GetBackgroundColour() : *wxWHITE;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(colour));
    dc.DrawRectangle(0, 0, size.x, size.y);
}
