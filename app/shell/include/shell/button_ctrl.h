// The program's skinned push button: one of four state bitmaps (normal, pressed, hover,
// disabled) or a frame of a three-frame strip, a toggle whose checked state shows pressed, a
// colour key left out of the picture, a shape cut from the bitmap for drawing and for the mouse,
// a tool tip and a short caption over the picture. Clicks reach the owner as wxEVT_BUTTON with
// the button's id; the button never changes its own checked state on a click.
#pragma once

#include <shell/button_picture.h>
#include <shell/skin_background.h>

#include <platform/ui/dib.h>
#include <platform/ui/win_ui.h>

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/menu.h>
#include <wx/region.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <array>
#include <string>

class ButtonCtrl : public wxControl {
public:
    static constexpr UINT kIconTextId = 1483;
    // Flips a toggle's checked state.
    static constexpr UINT kToggleMessage = 0xBD11;

    ButtonCtrl() = default;
    ~ButtonCtrl() override;
    bool Create(wxWindow* parent, UINT id, const RECT& rect);

    // Resource ids, 0 for none. FALSE when a bitmap could not be loaded; a missing normal bitmap
    // stops at once, the others still load.
    BOOL SetBitmaps(UINT normal, UINT hover, UINT pressed, UINT disabled, BOOL transparent,
                    COLORREF key, BOOL makeRegion);
    // The same picture for every state, from the top-left width × height of `source`.
    BOOL SetBitmapsFromDC(wxDC* source, int width, int height, BOOL transparent, COLORREF key);
    // A BMP file of three frames side by side: normal, pressed, hover.
    BOOL LoadBitmapStrip(const std::string& path, BOOL transparent, COLORREF key, BOOL makeRegion);

    // Only once bitmaps are loaded.
    ButtonCtrl& SetCheckStyle(BOOL toggle);
    ButtonCtrl& SetToggleMode(BOOL toggle);
    void SetCheck(BOOL checked);
    BOOL GetCheck() const { return _checked; }
    ButtonCtrl& SetNoHover(BOOL noHover);
    ButtonCtrl& SetIconTextLayout(BOOL layout);
    void SetIconText(const wxString& text);
    void SetToolTipText(UINT stringId, BOOL activate = TRUE);
    void SetToolTipText(const char* text, BOOL activate = TRUE);
    void ActivateToolTip(BOOL activate);
    // Opens the button's context menu from `owner` (at `at` in the owner's coordinates, or at
    // the pointer) and returns once it closed; no tool tip shows while it is open.
    void PopupContextMenu(wxWindow* owner, wxMenu& menu, const wxPoint& at = wxDefaultPosition);
    wxSize GetBitmapSize() const { return _bitmapSize; }
    // A button that leaves the keyboard where it was when clicked: a tool bar's buttons, whose
    // owner takes the keys (a focused button that is then disabled would swallow them).
    ButtonCtrl& SetTakesFocus(bool takes) {
        _takesFocus = takes;
        return *this;
    }
    bool AcceptsFocus() const override { return _takesFocus && wxControl::AcceptsFocus(); }

    bool IsToggle() const { return _toggle; }
    bool IsHovering() const { return _hovering; }
    // Focused by the keyboard: the focus mark is drawn.
    bool IsFocusMarked() const { return _focusMarked && HasFocus(); }
    bool HasWindowRegion() const { return _hasRegion; }
    const wxRegion& GetWindowRegion() const { return _region; }
    wxStaticText* GetIconTextStatic() const { return _iconText; }
    ButtonDrawState GetDrawState() const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKey(wxKeyEvent& event);
    void CheckHover();
    bool InShape(const wxPoint& point) const;
    void MakeRegion(const ui::Dib& bitmap, COLORREF key, int divisor);
    wxBitmap Prepare(const ui::Dib& picture) const;
    const wxBitmap& Shown(ButtonBitmap which, int height);

    std::array<wxBitmap, 4> _bitmaps; // by ButtonBitmap
    std::array<wxBitmap, 4> _fitted;  // the same fitted to a button lower than they are
    int _fittedHeight = 0;
    bool _hovering = false;
    bool _takesFocus = true;
    wxSize _bitmapSize;
    wxBitmap _strip;
    bool _hasRegion = false;
    wxRegion _region;
    std::string _toolTip;
    bool _hasTool = false;
    wxStaticText* _iconText = nullptr;
    COLORREF _key = 0;
    bool _toggle = false;
    bool _checked = false;
    bool _bitmapsLoaded = false;
    bool _transparent = false;
    bool _iconTextLayout = false;
    bool _noHover = false;
    bool _iconTextShown = false;
    bool _held = false;        // the left button went down on us
    bool _selected = false;    // held with the mouse over the button
    bool _focusMarked = false; // the focus came by the keyboard: its mark is drawn
    wxTimer _hoverCheck;
    bool _tipHeld = false;  // the tool tip is taken away while a modal window is over the button
    bool _menuOpen = false; // its context menu is open
    static constexpr int kHoverCheckMs = 150;

    wxDECLARE_DYNAMIC_CLASS(ButtonCtrl);
};
