// Two text labels drawn by the program itself: the text over whatever lies beneath, and the text
// on white.
#pragma once

#include <wx/control.h>

#include <vector>

// The text at (0, 0) in the label's font and colour, over what lies beneath; opaque labels put
// the background colour behind the text itself.
class CDrawnStatic : public wxControl {
public:
    bool Create(wxWindow* parent, int id, const wxString& text, const wxPoint& at,
                const wxSize& size);

    // A label, never a stop of the keyboard.
    bool AcceptsFocus() const override { return false; }

    // The text goes onto as many lines as it takes to keep within `width` pixels (a word longer
    // than that is broken inside); 0 keeps it on its own lines, however long.
    void SetWrapWidth(int width);
    // The lines drawn.
    std::vector<wxString> Lines() const;

protected:
    explicit CDrawnStatic(bool opaque) : m_opaque(opaque) {}
    // The text's own extent, so that a layout never cuts it.
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    bool m_opaque;
    int m_wrapWidth = 0;
};

class CSlTransparentStatic : public CDrawnStatic {
public:
    CSlTransparentStatic() : CDrawnStatic(false) {}
    CSlTransparentStatic(wxWindow* parent, int id, const wxString& text, const wxPoint& at,
                         const wxSize& size)
        : CDrawnStatic(false) {
        Create(parent, id, text, at, size);
    }

private:
    wxDECLARE_DYNAMIC_CLASS(CSlTransparentStatic);
};

class CWhiteStatic : public CDrawnStatic {
public:
    CWhiteStatic() : CDrawnStatic(true) {}
    CWhiteStatic(wxWindow* parent, int id, const wxString& text, const wxPoint& at,
                 const wxSize& size)
        : CDrawnStatic(true) {
        Create(parent, id, text, at, size);
    }

private:
    wxDECLARE_DYNAMIC_CLASS(CWhiteStatic);
};
