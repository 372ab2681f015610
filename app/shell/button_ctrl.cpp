#include <shell/button_ctrl.h>

#include <platform/ui/dialog_keys.h>
#include <platform/ui/resources.h>
#include <platform/ui/tool_tip.h>
#include <platform/ui/window_stacking.h>
#include <platform/ui/wx_dib.h>
#include <platform/ui/wx_window.h>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <algorithm>
#include <vector>

#include <cstdio>

namespace {

wxColour colourOf(COLORREF c) {
    return wxColour(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The modal dialogs open now, the last on top: a button outside the top one cannot be reached.
class ModalDialogs : public wxModalDialogHook {
public:
    static ModalDialogs& Get() {
        static ModalDialogs* hook = [] {
            auto* made = new ModalDialogs;
            made->Register();
            return made;
        }();
        return *hook;
    }
    const wxDialog* Top() const { return _open.empty() ? nullptr : _open.back(); }

protected:
    int Enter(wxDialog* dialog) override {
        _open.push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        const auto at = std::find(_open.rbegin(), _open.rend(), dialog);
        if (at != _open.rend())
            _open.erase(std::next(at).base());
    }

private:
    std::vector<wxDialog*> _open;
};

} // namespace

// Known to the toolkit's run-time type information by its plain name.
wxIMPLEMENT_DYNAMIC_CLASS(ButtonCtrl, wxControl);

ButtonCtrl::~ButtonCtrl() {
    _hoverCheck.Stop();
    if (HasCapture())
        ReleaseMouse();
}

bool ButtonCtrl::Create(wxWindow* parent, UINT id, const RECT& rect) {
    // The bitmaps and what lies under them are all there is to draw.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxControl::Create(parent, int(id), wxPoint(rect.left, rect.top),
                           wxSize(rect.right - rect.left, rect.bottom - rect.top), wxBORDER_NONE))
        return false;
    _iconText = new wxStaticText(this, int(kIconTextId), wxString(), wxPoint(0, 0), wxSize(0, 0),
                                 wxST_ELLIPSIZE_END | wxST_NO_AUTORESIZE);
    if (_iconText->GetHandle() == nullptr) {
        std::fputs("It was failed to create icon text.\n", stderr);
        return false;
    }
    _iconText->SetFont(wxFont(
        wxFontInfo(wxSize(0, 14)).FaceName("Verdana").Family(wxFONTFAMILY_SWISS).Weight(100)));
    _iconText->SetForegroundColour(*wxBLACK);

    Bind(wxEVT_PAINT, &ButtonCtrl::OnPaint, this);
    using MouseType = wxEventTypeTag<wxMouseEvent>;
    for (const MouseType& type : {wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_MOTION,
                                  wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP})
        Bind(type, &ButtonCtrl::OnMouse, this);
    // The pointer over the caption is over the button all the same.
    for (const MouseType& type : {wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP})
        _iconText->Bind(type, &ButtonCtrl::OnMouse, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &ButtonCtrl::OnCaptureLost, this);
    // Focused, the button answers Space and Return as a desktop button does, before its dialog
    // takes Return for its default button.
    Bind(wxEVT_CHAR_HOOK, &ButtonCtrl::OnKey, this);
    // The focus mark shows where the keyboard put the focus; a click needs none, nor does the
    // focus a window without a manager gets as the pointer comes over it.
    ui::BindFocusMark(this, _focusMarked, ui::UnmarkedFocus::click_or_pointer);
    ModalDialogs::Get();
    // The tip below the pointer covers the next button of a bar: a click there reaches it.
    ui::LetClicksThroughToolTips();
    _hoverCheck.SetOwner(this);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { CheckHover(); }, _hoverCheck.GetId());
    ui::BindMessage(this, kToggleMessage, [this](WPARAM, LPARAM) -> LRESULT {
        if (_toggle) {
            _checked = !_checked;
            Refresh();
        }
        return 0;
    });
    return true;
}

wxBitmap ButtonCtrl::Prepare(const ui::Dib& picture) const {
    wxBitmap bitmap = ui::DibToBitmap(picture);
    if (bitmap.IsOk() && _transparent)
        bitmap.SetMask(new wxMask(bitmap, colourOf(_key)));
    return bitmap;
}

BOOL ButtonCtrl::SetBitmaps(UINT normal, UINT hover, UINT pressed, UINT disabled, BOOL transparent,
                            COLORREF key, BOOL makeRegion) {
    _bitmaps = {};
    _fittedHeight = 0;
    const ui::Dib normalPicture = ui::LoadBitmap(normal);
    if (normalPicture.IsEmpty())
        return FALSE;
    // The key is needed to prepare the bitmaps; it is the one the caller gave.
    _transparent = transparent != FALSE;
    _key = key;
    _bitmapSize = wxSize(normalPicture.Width(), normalPicture.Height());
    _bitmaps[size_t(ButtonBitmap::Normal)] = Prepare(normalPicture);
    BOOL result = TRUE;
    for (auto [id, which] :
         {std::pair{hover, ButtonBitmap::Hover}, std::pair{pressed, ButtonBitmap::Pressed},
          std::pair{disabled, ButtonBitmap::Disabled}}) {
        if (id == 0)
            continue;
        const ui::Dib picture = ui::LoadBitmap(id);
        if (picture.IsEmpty())
            result = FALSE;
        else
            _bitmaps[size_t(which)] = Prepare(picture);
    }
    if (makeRegion && !_hasRegion)
        MakeRegion(normalPicture, key, 1);
    _bitmapsLoaded = true;
    Refresh();
    return result;
}

BOOL ButtonCtrl::SetBitmapsFromDC(wxDC* source, int width, int height, BOOL transparent,
                                  COLORREF key) {
    if (source == nullptr || !source->IsOk() || width <= 0 || height <= 0)
        return FALSE;
    wxBitmap copy(width, height, 24);
    {
        wxMemoryDC memory(copy);
        memory.Blit(0, 0, width, height, source, 0, 0, wxCOPY);
    }
    _transparent = transparent != FALSE;
    _key = key;
    const ui::Dib picture = ui::DibFromImage(copy.ConvertToImage());
    for (wxBitmap& bitmap : _bitmaps)
        bitmap = Prepare(picture);
    _fittedHeight = 0;
    _bitmapsLoaded = true;
    Refresh();
    return TRUE;
}

BOOL ButtonCtrl::LoadBitmapStrip(const std::string& path, BOOL transparent, COLORREF key,
                                 BOOL makeRegion) {
    wxImage image;
    if (!wxFileExists(path) || !image.LoadFile(path, wxBITMAP_TYPE_BMP) || image.GetWidth() < 3)
        return FALSE;
    _transparent = transparent != FALSE;
    _key = key;
    const ui::Dib picture = ui::DibFromImage(image);
    _strip = Prepare(picture);
    _bitmapSize = wxSize(image.GetWidth() / 3, image.GetHeight());
    if (makeRegion && !_hasRegion)
        MakeRegion(picture, RGB(255, 255, 255), 3);
    _bitmapsLoaded = false;
    Refresh();
    return TRUE;
}

void ButtonCtrl::MakeRegion(const ui::Dib& bitmap, COLORREF key, int divisor) {
    _region.Clear();
    for (const RECT& r : BitmapToRuns(bitmap, key, divisor))
        _region.Union(r.left, r.top, r.right - r.left, r.bottom - r.top);
    _hasRegion = true;
    Refresh();
}

bool ButtonCtrl::InShape(const wxPoint& point) const {
    if (!wxRect(GetClientSize()).Contains(point))
        return false;
    return !_hasRegion || _region.Contains(point) == wxInRegion;
}

ButtonCtrl& ButtonCtrl::SetCheckStyle(BOOL toggle) {
    if (_bitmapsLoaded)
        _toggle = toggle != FALSE;
    return *this;
}

ButtonCtrl& ButtonCtrl::SetToggleMode(BOOL toggle) {
    _toggle = toggle != FALSE;
    return *this;
}

void ButtonCtrl::SetCheck(BOOL checked) {
    _checked = checked != FALSE;
    Refresh();
}

ButtonCtrl& ButtonCtrl::SetNoHover(BOOL noHover) {
    _noHover = noHover != FALSE;
    return *this;
}

ButtonCtrl& ButtonCtrl::SetIconTextLayout(BOOL layout) {
    _iconTextLayout = layout != FALSE;
    return *this;
}

void ButtonCtrl::SetIconText(const wxString& text) {
    if (_iconText == nullptr)
        return;
    _iconText->Hide();
    _iconText->SetLabelText(text); // a link's title as typed: "&" is no mnemonic here
    _iconText->Show();
    _iconText->Refresh();
    _iconTextShown = true;
}

void ButtonCtrl::SetToolTipText(UINT stringId, BOOL activate) {
    const std::string text = ui::LoadString(stringId);
    if (!text.empty())
        SetToolTipText(text.c_str(), activate);
}

void ButtonCtrl::SetToolTipText(const char* text, BOOL activate) {
    if (text == nullptr)
        return;
    _toolTip = text;
    _hasTool = true;
    ActivateToolTip(activate);
}

void ButtonCtrl::ActivateToolTip(BOOL activate) {
    if (!_hasTool)
        return;
    _tipHeld = false;
    if (activate)
        SetToolTip(wxString::FromUTF8(_toolTip));
    else
        UnsetToolTip();
}

// A link's picture serves buttons of more than one height (Make lays them out lower than Teach):
// in a lower one it is fitted whole rather than losing its bottom rows. Other pictures are drawn
// as they are, cut to the button.
const wxBitmap& ButtonCtrl::Shown(ButtonBitmap which, int height) {
    const wxBitmap& bitmap = _bitmaps[size_t(which)];
    if (!_iconTextLayout || _transparent || !bitmap.IsOk() || bitmap.GetHeight() <= height)
        return bitmap;
    if (_fittedHeight != height) {
        _fitted = {};
        _fittedHeight = height;
    }
    wxBitmap& fitted = _fitted[size_t(which)];
    if (!fitted.IsOk())
        fitted = ui::DibToBitmap(FitIconPicture(ui::DibFromImage(bitmap.ConvertToImage()), height));
    return fitted;
}

void ButtonCtrl::PopupContextMenu(wxWindow* owner, wxMenu& menu, const wxPoint& at) {
    // The toolkit takes a tip down on a press only once the press has been handled, which is
    // after the menu it opened has closed: the tip under the pointer stood over the menu's items.
    // Unset, the tip goes now (the toolkit asks again what tip the pointer's place has), and it
    // stays away while the menu is open.
    _menuOpen = true;
    if (_hasTool && GetToolTip() != nullptr) {
        UnsetToolTip();
        _tipHeld = true;
    }
    if (!_hoverCheck.IsRunning())
        _hoverCheck.Start(kHoverCheckMs);
    owner->PopupMenu(&menu, at);
    _menuOpen = false;
}

ButtonDrawState ButtonCtrl::GetDrawState() const {
    // A disabled button shows its disabled face, even under the pointer.
    return {_selected, _hovering && IsThisEnabled(), !IsThisEnabled()};
}

void ButtonCtrl::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    // The caption stays inside a button lower than its picture.
    const wxRect caption(40, std::clamp((size.y - 25) / 2, 0, 7), 110, 25);
    if (_iconText != nullptr && _iconTextLayout && _iconText->GetRect() != caption)
        _iconText->SetSize(caption);
    // What the key and the cut-away shape leave out shows the owner beneath.
    PaintOwnerBackground(this, dc);
    if (_hasRegion)
        dc.SetDeviceClippingRegion(_region);
    const ButtonDrawState state = GetDrawState();
    if (_bitmapsLoaded) {
        std::array<bool, 4> loaded{};
        for (size_t i = 0; i < loaded.size(); ++i)
            loaded[i] = _bitmaps[i].IsOk();
        const wxBitmap& bitmap =
            Shown(ChooseButtonBitmap(_toggle, _checked, loaded, state), size.y);
        if (bitmap.IsOk()) {
            // Unstretched, cut to the button's rectangle.
            wxMemoryDC memory;
            memory.SelectObjectAsSource(bitmap);
            dc.Blit(0, 0, std::min(size.x, bitmap.GetWidth()), std::min(size.y, bitmap.GetHeight()),
                    &memory, 0, 0, wxCOPY, _transparent);
        }
    } else if (_strip.IsOk()) {
        wxMemoryDC memory;
        memory.SelectObjectAsSource(_strip);
        const int frameX = StripFrameX(state, _bitmapSize.x);
        dc.Blit(0, 0, std::min(size.x, _bitmapSize.x), std::min(size.y, _bitmapSize.y), &memory,
                frameX, 0, wxCOPY, _transparent);
    }
    dc.DestroyClippingRegion();
    if (_focusMarked && HasFocus())
        ui::DrawFocusMark(dc, wxRect(size));
    // The caption stays above the picture.
    if (_iconTextShown && _iconText != nullptr && !_iconText->IsShown())
        _iconText->Show();
}

void ButtonCtrl::OnMouse(wxMouseEvent& event) {
    event.Skip();
    wxPoint at = event.GetPosition();
    if (event.GetEventObject() == _iconText)
        at += _iconText->GetPosition();
    const bool over = InShape(at);
    const ButtonDrawState before = GetDrawState();
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_ENTER_WINDOW || type == wxEVT_MOTION) {
        if (!_noHover)
            _hovering = over;
        if (_held)
            _selected = over;
    } else if (type == wxEVT_LEAVE_WINDOW) {
        if (!_noHover)
            _hovering = false;
        if (_held)
            _selected = false;
    } else if ((type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK) && IsThisEnabled() && over) {
        // The press itself keeps the pointer's events here until the release. A grab of our own
        // would come only once the press is handled, which can be after the release and the next
        // press (quick clicks down a list of links, a busy program): it took that press from the
        // button it was meant for.
        _held = _selected = true;
    } else if (type == wxEVT_LEFT_UP && _held) {
        const bool click = _selected && over;
        _held = _selected = false;
        Refresh();
        // The press took the tool tip down; what it covered is painted before the click's work
        // may take a picture of the screen (the whiteboard keeps one as its background).
        if (click && _hasTool)
            ui::PaintUncovered();
        if (click) {
            wxCommandEvent command(wxEVT_BUTTON, GetId());
            command.SetEventObject(this);
            ProcessWindowEvent(command);
        }
        return;
    }
    const ButtonDrawState after = GetDrawState();
    if (before.selected != after.selected || before.hovering != after.hovering)
        Refresh();
    if (_hovering && !_hoverCheck.IsRunning())
        _hoverCheck.Start(kHoverCheckMs);
}

// The toolkit tells no leave when the pointer went while a window opened over the button (a
// dialog its click opened, a save box) or the button was hidden: the hover face and the tool
// tip would stay. While hovering, the pointer is looked for now and then.
void ButtonCtrl::CheckHover() {
    const wxDialog* modal = ModalDialogs::Get().Top();
    const bool reachable = !_menuOpen && (modal == nullptr || wxGetTopLevelParent(this) == modal);
    // Asked of the X server: the toolkit's own search walks windows shown but not yet mapped.
    const bool over = reachable && IsShownOnScreen() && ui::IsUnderPointer(this) &&
                      InShape(ScreenToClient(wxGetMousePosition()));
    if (_held || (over && !_tipHeld))
        return;
    if (over) {
        // Reachable again: the tip comes back.
        _tipHeld = false;
        SetToolTip(wxString::FromUTF8(_toolTip));
        return;
    }
    if (_hovering) {
        _hovering = false;
        Refresh();
    }
    // Unset, the tip is taken down where it still shows; under a modal window it stays down (the
    // toolkit would show it over a button that cannot be clicked) until the button can be reached.
    if (_hasTool && GetToolTip() != nullptr) {
        UnsetToolTip();
        _tipHeld = true;
    }
    if (reachable && _tipHeld) {
        _tipHeld = false;
        SetToolTip(wxString::FromUTF8(_toolTip));
    }
    if (!_tipHeld)
        _hoverCheck.Stop();
}

void ButtonCtrl::OnKey(wxKeyEvent& event) {
    // A button that leaves the keyboard to its owner is not pressed by it either, even when a
    // window gave it the focus directly.
    if (!ui::IsButtonPressKey(event) || !IsThisEnabled() || !_takesFocus) {
        event.Skip();
        return;
    }
    _focusMarked = true;
    Refresh();
    wxCommandEvent command(wxEVT_BUTTON, GetId());
    command.SetEventObject(this);
    ProcessWindowEvent(command);
}

void ButtonCtrl::OnCaptureLost(wxMouseCaptureLostEvent&) {
    _held = _selected = false;
    Refresh();
}
