#include <shell/skin_background.h>
#include <shell/text_statics.h>

#include <wx/dcclient.h>

wxIMPLEMENT_DYNAMIC_CLASS(CSlTransparentStatic, wxControl);
wxIMPLEMENT_DYNAMIC_CLASS(CWhiteStatic, wxControl);

bool CDrawnStatic::Create(wxWindow* parent, int id, const wxString& text, const wxPoint& at,
                          const wxSize& size) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxControl::Create(parent, id, at, size, wxBORDER_NONE))
        return false;
    SetLabel(text);
    Bind(wxEVT_PAINT, &CDrawnStatic::OnPaint, this);
    return true;
}

wxSize CDrawnStatic::DoGetBestSize() const {
    return GetTextExtent(GetLabel());
}

// Child windows are not composed over their parent here, so what lies beneath is painted first;
// an opaque label whitens only the text's own box.
void CDrawnStatic::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    PaintOwnerBackground(this, dc);
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    if (m_opaque) {
        dc.SetTextBackground(*wxWHITE);
        dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
    } else {
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    }
    dc.DrawText(GetLabel(), 0, 0);
}
