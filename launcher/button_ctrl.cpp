#include "button_ctrl.h"

#include "launcher_ids.h"
#include "launcher_resources.h"

#include <platform/ui/dialog_keys.h>
#include <platform/ui/wx_dib.h>

#include <wx/dcclient.h>
#include <wx/image.h>

namespace launcher {
namespace {

wxColour colour_of(COLORREF c) {
    return wxColour(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace

// Known to the toolkit's run-time type information by its plain name.
wxIMPLEMENT_DYNAMIC_CLASS(ButtonCtrl, wxControl);

ButtonCtrl::~ButtonCtrl() {
    if (HasCapture())
        ReleaseMouse();
}

bool ButtonCtrl::Create(wxWindow* parent, UINT id, const RECT& rect) {
    // The faces are all there is to draw; what they leave out shows the window behind.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxControl::Create(parent, int(id), wxPoint(rect.left, rect.top),
                           wxSize(rect.right - rect.left, rect.bottom - rect.top), wxBORDER_NONE))
        return false;
    _label = new wxStaticText(this, int(IDC_BUTTON_LABEL), wxString(), wxPoint(0, 0), wxSize(0, 0),
                              wxALIGN_CENTRE_HORIZONTAL | wxST_ELLIPSIZE_END | wxST_NO_AUTORESIZE);
    if (_label == nullptr || _label->GetHandle() == nullptr)
        return false;
    // The font is asked for by name; the system gives its nearest match.
    _label->SetFont(wxFont(
        wxFontInfo(wxSize(0, 14)).FaceName("Verdana").Family(wxFONTFAMILY_SWISS).Weight(100)));
    _label->SetForegroundColour(*wxBLACK);

    Bind(wxEVT_PAINT, &ButtonCtrl::OnPaint, this);
    Bind(wxEVT_ENTER_WINDOW, &ButtonCtrl::OnMouse, this);
    Bind(wxEVT_LEAVE_WINDOW, &ButtonCtrl::OnMouse, this);
    Bind(wxEVT_MOTION, &ButtonCtrl::OnMouse, this);
    Bind(wxEVT_LEFT_DOWN, &ButtonCtrl::OnMouse, this);
    Bind(wxEVT_LEFT_DCLICK, &ButtonCtrl::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &ButtonCtrl::OnMouse, this);
    // The toolkit gives the pointer over the label to the label: it is the button's all the same.
    _label->Bind(wxEVT_MOTION, &ButtonCtrl::OnMouse, this);
    _label->Bind(wxEVT_LEFT_DOWN, &ButtonCtrl::OnMouse, this);
    _label->Bind(wxEVT_LEFT_DCLICK, &ButtonCtrl::OnMouse, this);
    _label->Bind(wxEVT_LEFT_UP, &ButtonCtrl::OnMouse, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &ButtonCtrl::OnCaptureLost, this);
    // Focused, Space and Return press the button; the focus mark shows where the keyboard put
    // the focus, a click needs none.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (!ui::IsButtonPressKey(event) || !IsThisEnabled()) {
            event.Skip();
            return;
        }
        _focus_marked = true;
        _rules.Press();
        Refresh();
        wxCommandEvent command(wxEVT_BUTTON, GetId());
        command.SetEventObject(this);
        ProcessWindowEvent(command);
    });
    ui::BindFocusMark(this, _focus_marked);
    return true;
}

void ButtonCtrl::SetFace(ButtonFace face, const ui::Dib& picture) {
    wxBitmap bitmap = ui::DibToBitmap(picture);
    if (bitmap.IsOk() && _transparent)
        bitmap.SetMask(new wxMask(bitmap, colour_of(_key)));
    _faces[size_t(face)] = bitmap;
    _rules.present[size_t(face)] = bitmap.IsOk();
}

BOOL ButtonCtrl::SetBitmaps(UINT normal, UINT hover, UINT pressed, UINT disabled, bool transparent,
                            COLORREF key, bool make_region) {
    _faces = {};
    _rules.present = {};
    _transparent = transparent;
    _key = key;
    const ui::Dib normal_face = LoadBitmap(normal);
    if (normal_face.IsEmpty())
        return FALSE;
    _face_width = normal_face.Width();
    _face_height = normal_face.Height();
    SetFace(ButtonFace::Normal, normal_face);
    BOOL result = TRUE;
    for (auto [id, face] :
         {std::pair{hover, ButtonFace::Hover}, std::pair{pressed, ButtonFace::Pressed},
          std::pair{disabled, ButtonFace::Disabled}}) {
        if (id == 0)
            continue;
        const ui::Dib picture = LoadBitmap(id);
        if (picture.IsEmpty())
            result = FALSE;
        else
            SetFace(face, picture);
    }
    if (make_region && !_has_region)
        MakeRegion(normal_face, key, 1);
    _from_resources = true;
    Refresh();
    return result;
}

BOOL ButtonCtrl::LoadFacesFromFile(const std::string& path, bool transparent, COLORREF key,
                                   bool make_region) {
    wxImage image;
    if (!wxFileExists(path) || !image.LoadFile(path, wxBITMAP_TYPE_ANY) || image.GetWidth() < 3)
        return FALSE;
    _transparent = transparent;
    _key = key;
    _three_faces = wxBitmap(image, 24);
    if (transparent)
        _three_faces.SetMask(new wxMask(_three_faces, colour_of(key)));
    _face_width = image.GetWidth() / 3;
    _face_height = image.GetHeight();
    if (make_region && !_has_region)
        MakeRegion(ui::DibFromImage(image), RGB(255, 255, 255), 3);
    _from_resources = false;
    Refresh();
    return TRUE;
}

int ButtonCtrl::SetBitmapsFromPainter(ButtonPainter* painter, int width, int height,
                                      bool transparent, COLORREF key) {
    if (painter == nullptr || width <= 0 || height <= 0)
        return 0;
    _transparent = transparent;
    _key = key;
    for (ButtonFace face :
         {ButtonFace::Normal, ButtonFace::Pressed, ButtonFace::Hover, ButtonFace::Disabled}) {
        ui::Dib picture(width, height);
        painter->Paint(face, picture);
        SetFace(face, picture);
    }
    _face_width = width;
    _face_height = height;
    _from_resources = true;
    Refresh();
    return 1;
}

void ButtonCtrl::MakeRegion(const ui::Dib& picture, COLORREF key, int faces) {
    _region.Clear();
    for (const RECT& r : RegionFromBitmap(picture, key, faces))
        _region.Union(r.left, r.top, r.right - r.left, r.bottom - r.top);
    _has_region = true;
    Refresh();
}

bool ButtonCtrl::InRegion(const wxPoint& point) const {
    return !_has_region || _region.Contains(point) == wxInRegion;
}

void ButtonCtrl::SetLabel(const wxString& text) {
    wxControl::SetLabel(text);
    if (_label == nullptr)
        return;
    _label->Hide();
    _label->SetLabelText(text);
    _has_label = true;
    _label_visible = true;
    PlaceLabel();
    _label->Show();
    _label->Refresh();
}

void ButtonCtrl::PlaceLabel() {
    // Wherever the face is, the label has its one place.
    if (_label != nullptr && _has_label && _label->GetRect() != wxRect(5, 5, 150, 20))
        _label->SetSize(5, 5, 150, 20);
}

void ButtonCtrl::SetToolTipText(UINT string_id, bool activate) {
    const std::string text = LoadString(string_id);
    if (text.empty())
        return;
    _tool_tip = text;
    _has_tool = true;
    ActivateToolTip(activate);
}

void ButtonCtrl::ActivateToolTip(bool activate) {
    if (!_has_tool)
        return;
    if (activate)
        SetToolTip(wxString::FromUTF8(_tool_tip));
    else
        UnsetToolTip();
}

void ButtonCtrl::SetCheckStyle(bool on) {
    if (_from_resources)
        _rules.toggle_mode = on;
}

void ButtonCtrl::SetChecked(bool checked) {
    _rules.SetChecked(checked);
    Refresh();
}

ButtonDrawState ButtonCtrl::DrawState() const {
    return {_selected, _hovering, !IsThisEnabled()};
}

ButtonFace ButtonCtrl::CurrentFace() const {
    return _rules.Choose(DrawState());
}

void ButtonCtrl::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    PlaceLabel();
    if (_has_region)
        dc.SetDeviceClippingRegion(_region);
    wxBitmap face;
    if (_from_resources)
        face = _faces[size_t(CurrentFace())];
    else if (_three_faces.IsOk())
        face = _three_faces.GetSubBitmap(wxRect(CurrentFaceOffset(), 0, _face_width, _face_height));
    if (face.IsOk())
        dc.DrawBitmap(face, _face_x, 0, _transparent);
    dc.DestroyClippingRegion();
    if (_focus_marked && HasFocus())
        ui::DrawFocusMark(dc, wxRect(GetClientSize()));
    if (_label_visible && _label != nullptr && !_label->IsShown())
        _label->Show();
}

void ButtonCtrl::OnMouse(wxMouseEvent& event) {
    event.Skip();
    wxPoint at = event.GetPosition();
    if (event.GetEventObject() == _label)
        at += _label->GetPosition();
    const bool over = wxRect(GetClientSize()).Contains(at) && InRegion(at);
    const ButtonDrawState before = DrawState();
    const bool was_checked = _rules.checked;
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_ENTER_WINDOW || type == wxEVT_MOTION) {
        if (!_no_hover)
            _hovering = over;
        if (_held)
            _selected = over;
    } else if (type == wxEVT_LEAVE_WINDOW) {
        if (!_no_hover)
            _hovering = false;
        if (_held)
            _selected = false;
    } else if ((type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK) && IsThisEnabled() && over) {
        if (!HasCapture())
            CaptureMouse();
        _held = _selected = true;
        _rules.Press();
    } else if (type == wxEVT_LEFT_UP && _held) {
        if (HasCapture())
            ReleaseMouse();
        const bool click = _selected && over;
        _held = _selected = false;
        if (click) {
            wxCommandEvent command(wxEVT_BUTTON, GetId());
            command.SetEventObject(this);
            Refresh();
            ProcessWindowEvent(command);
            return;
        }
    }
    const ButtonDrawState after = DrawState();
    if (before.selected != after.selected || before.hovering != after.hovering ||
        was_checked != _rules.checked)
        Refresh();
}

void ButtonCtrl::OnCaptureLost(wxMouseCaptureLostEvent&) {
    _held = _selected = false;
    Refresh();
}

} // namespace launcher
