#include <shell/skin_background.h>
#include <shell/text_statics.h>

#include <wx/dcclient.h>

wxIMPLEMENT_DYNAMIC_CLASS(CSlTransparentStatic, wxControl);
wxIMPLEMENT_DYNAMIC_CLASS(CWhiteStatic, wxControl);

namespace {

bool createLabel(wxControl* label, wxWindow* parent, int id, const wxString& text,
                 const wxPoint& at, const wxSize& size) {
    label->SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!label->Create(parent, id, at, size, wxBORDER_NONE))
        return false;
    label->SetLabel(text);
    return true;
}

} // namespace

CSlTransparentStatic::CSlTransparentStatic(wxWindow* parent, int id, const wxString& text,
                                           const wxPoint& at, const wxSize& size) {
    Create(parent, id, text, at, size);
}

bool CSlTransparentStatic::Create(wxWindow* parent, int id, const wxString& text, const wxPoint& at,
                                  const wxSize& size) {
    if (!createLabel(this, parent, id, text, at, size))
        return false;
    Bind(wxEVT_PAINT, &CSlTransparentStatic::OnPaint, this);
    return true;
}

// Child windows are not composed over their parent here, so what lies beneath is painted first.
void CSlTransparentStatic::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    PaintOwnerBackground(this, dc);
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawText(GetLabel(), 0, 0);
}

CWhiteStatic::CWhiteStatic(wxWindow* parent, int id, const wxString& text, const wxPoint& at,
                           const wxSize& size) {
    Create(parent, id, text, at, size);
}

bool CWhiteStatic::Create(wxWindow* parent, int id, const wxString& text, const wxPoint& at,
                          const wxSize& size) {
    if (!createLabel(this, parent, id, text, at, size))
        return false;
    Bind(wxEVT_PAINT, &CWhiteStatic::OnPaint, this);
    return true;
}

// Only the text's own box is white; the rest of the control shows what lies beneath.
void CWhiteStatic::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    PaintOwnerBackground(this, dc);
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    dc.SetTextBackground(*wxWHITE);
    dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
    dc.DrawText(GetLabel(), 0, 0);
}
