// Two text labels drawn by the program itself: the text over whatever lies beneath, and the text
// on white.
#pragma once

#include <wx/control.h>

class CSlTransparentStatic : public wxControl {
public:
    CSlTransparentStatic() = default;
    CSlTransparentStatic(wxWindow* parent, int id, const wxString& text, const wxPoint& at,
                         const wxSize& size);
    bool Create(wxWindow* parent, int id, const wxString& text, const wxPoint& at,
                const wxSize& size);

private:
    void OnPaint(wxPaintEvent& event);
    wxDECLARE_DYNAMIC_CLASS(CSlTransparentStatic);
};

class CWhiteStatic : public wxControl {
public:
    CWhiteStatic() = default;
    CWhiteStatic(wxWindow* parent, int id, const wxString& text, const wxPoint& at,
                 const wxSize& size);
    bool Create(wxWindow* parent, int id, const wxString& text, const wxPoint& at,
                const wxSize& size);

private:
    void OnPaint(wxPaintEvent& event);
    wxDECLARE_DYNAMIC_CLASS(CWhiteStatic);
};
