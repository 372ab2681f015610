// The launcher's skinned push button: one of its faces by state (normal, under the mouse,
// pressed, disabled), drawn with a see-through key colour so that the window behind shows, a
// text label over the face and a tool tip. A click sends wxEVT_BUTTON with the button's id.
#pragma once

#include "button_faces.h"

#include <platform/ui/dib.h>

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/region.h>
#include <wx/stattext.h>

#include <array>
#include <string>

namespace launcher {

// Draws the faces of SetBitmapsFromPainter.
class ButtonPainter {
public:
    virtual ~ButtonPainter() = default;
    // `face` is to be drawn into `picture`, which has the button's size.
    virtual void Paint(ButtonFace face, ui::Dib& picture) = 0;
};

class ButtonCtrl : public wxControl {
public:
    ButtonCtrl() = default;
    ~ButtonCtrl() override;
    // The button's window and its label; false when either cannot be made.
    bool Create(wxWindow* parent, UINT id, const RECT& rect);

    // Faces from the program's bitmaps; 0 leaves a state without a face. FALSE when the normal
    // face is missing or another face could not be loaded.
    BOOL SetBitmaps(UINT normal, UINT hover, UINT pressed, UINT disabled, bool transparent,
                    COLORREF key, bool make_region);
    // One picture file holding the normal, pressed and hover faces side by side.
    BOOL LoadFacesFromFile(const std::string& path, bool transparent, COLORREF key,
                           bool make_region);
    // Faces drawn by `painter`, normal, pressed, hover and disabled in that order.
    int SetBitmapsFromPainter(ButtonPainter* painter, int width, int height, bool transparent,
                              COLORREF key);

    void SetLabel(const wxString& text) override;
    void SetToolTipText(UINT string_id, bool activate = true);
    void ActivateToolTip(bool activate);
    void SetCheckStyle(bool on);
    void SetChecked(bool checked);
    bool IsChecked() const { return _rules.checked; }
    void SetNoHover(bool on) { _no_hover = on; }

    // What the next paint shows: the face, or the x offset into the three-face picture.
    ButtonFace CurrentFace() const;
    int CurrentFaceOffset() const { return ThreeFaceOffset(DrawState(), _face_width); }
    bool FacesFromResources() const { return _from_resources; }
    wxSize FaceSize() const { return {_face_width, _face_height}; }
    const wxRegion& WindowRegion() const { return _region; }
    wxStaticText* Label() const { return _label; }
    ButtonDrawState DrawState() const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void MakeRegion(const ui::Dib& picture, COLORREF key, int faces);
    bool InRegion(const wxPoint& point) const;
    void SetFace(ButtonFace face, const ui::Dib& picture);
    void PlaceLabel();

    ButtonFaceRules _rules;
    bool _hovering = false;
    bool _focus_marked = false; // the focus came by the keyboard: its mark is drawn
    bool _held = false;         // the left button went down on us and is not yet up
    bool _selected = false;     // held with the mouse over the button
    int _face_width = 0, _face_height = 0;
    wxBitmap _three_faces;
    bool _has_region = false;
    wxRegion _region;
    std::string _tool_tip;
    bool _has_tool = false;
    wxStaticText* _label = nullptr;
    COLORREF _key = 0;
    bool _from_resources = false;
    bool _transparent = false;
    bool _has_label = false;
    int _face_x = 0;
    bool _no_hover = false;
    bool _label_visible = false;
    std::array<wxBitmap, 4> _faces;

    wxDECLARE_DYNAMIC_CLASS(ButtonCtrl);
};

} // namespace launcher
