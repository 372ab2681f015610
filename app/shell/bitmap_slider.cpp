#include <shell/bitmap_slider.h>
#include <shell/skin_background.h>

#include <platform/ui/dialog_keys.h>
#include <platform/ui/messages.h>
#include <platform/ui/resources.h>
#include <platform/ui/wx_dib.h>
#include <platform/ui/wx_window.h>

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The bitmap with its key left out when transparent; an invalid bitmap when it cannot be loaded.
wxBitmap loadSkin(UINT id, bool transparent, COLORREF key, int x, int y) {
    const ui::Dib picture = ui::LoadBitmap(id);
    if (picture.IsEmpty())
        return wxBitmap();
    wxBitmap bitmap = ui::DibToBitmap(picture);
    if (transparent) {
        if (key == CBitmapSlider::kKeyFromPixel)
            key = picture.GetPixel(std::clamp(x, 0, picture.Width() - 1),
                                   std::clamp(y, 0, picture.Height() - 1));
        bitmap.SetMask(
            new wxMask(bitmap, wxColour(GetRValue(key), GetGValue(key), GetBValue(key))));
    }
    return bitmap;
}

void drawPart(wxDC& dc, const wxBitmap& bitmap, int x, int y, int sx, int width) {
    if (width <= 0)
        return;
    wxMemoryDC memory;
    memory.SelectObjectAsSource(bitmap);
    dc.Blit(x, y, width, bitmap.GetHeight(), &memory, sx, 0, wxCOPY, bitmap.GetMask() != nullptr);
}

} // namespace

CBitmapSlider::~CBitmapSlider() {
    if (HasCapture())
        ReleaseMouse();
}

bool CBitmapSlider::Create(wxWindow* parent, UINT id, const RECT& rect) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Arrow and page keys are the slider's.
    if (!wxControl::Create(parent, int(id), wxPoint(rect.left, rect.top),
                           wxSize(rect.right - rect.left, rect.bottom - rect.top),
                           wxBORDER_NONE | wxWANTS_CHARS))
        return false;
    Bind(wxEVT_PAINT, &CBitmapSlider::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CBitmapSlider::OnMouse, this);
    Bind(wxEVT_LEFT_DCLICK, &CBitmapSlider::OnMouse, this);
    Bind(wxEVT_MOTION, &CBitmapSlider::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &CBitmapSlider::OnMouse, this);
    Bind(wxEVT_KEY_DOWN, &CBitmapSlider::OnKeyDown, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CBitmapSlider::OnCaptureLost, this);
    // The focus mark shows where the keyboard put the focus; a click needs none.
    ui::BindFocusMark(this, _focused);
    return true;
}

void CBitmapSlider::SetRange(int min, int max, BOOL redraw) {
    SetMin(min, FALSE);
    SetMax(max, redraw);
}

void CBitmapSlider::SetMin(int min, BOOL redraw) {
    _scale.minimum = min;
    if (redraw)
        Refresh();
}

void CBitmapSlider::SetMax(int max, BOOL redraw) {
    _scale.maximum = max;
    if (redraw)
        Refresh();
}

void CBitmapSlider::SetPos(int pos) {
    pos = std::min(pos, _scale.maximum);
    _position = std::max(pos, _scale.minimum);
    Refresh();
}

int CBitmapSlider::SetPageSize(int step) {
    const int old = _pageStep;
    _pageStep = step;
    return old;
}

void CBitmapSlider::SetMargins(int left, int top, int right, int bottom) {
    _scale.leftMargin = left;
    _marginTop = top;
    _scale.rightMargin = right;
    _marginBottom = bottom;
}

void CBitmapSlider::Enable(BOOL enable) {
    _enabled = enable != FALSE;
    if (!_enabled && _dragging)
        EndDrag();
    Refresh();
}

void CBitmapSlider::SetDrawFocus(BOOL drawFocus, BOOL redraw) {
    _drawFocus = drawFocus != FALSE;
    if (redraw)
        Refresh();
}

BOOL CBitmapSlider::SetChannelBitmaps(UINT channel, UINT active, BOOL transparent, COLORREF key,
                                      int x, int y) {
    if (channel == 0) {
        _channelLoaded = false;
        _channel = _activeChannel = wxBitmap();
        Refresh();
        return TRUE;
    }
    _channel = loadSkin(channel, transparent, key, x, y);
    _activeChannel = active != 0 ? loadSkin(active, transparent, key, x, y) : wxBitmap();
    _channelLoaded = _channel.IsOk();
    _hasActiveChannel = _activeChannel.IsOk();
    _channelTransparent = transparent != FALSE;
    if (!_channelLoaded || (active != 0 && !_hasActiveChannel))
        return FALSE;
    _scale.channelWidth = _channel.GetWidth();
    _channelHeight = _channel.GetHeight();
    SetSize(_channel.GetWidth(), _channel.GetHeight());
    Refresh();
    return TRUE;
}

BOOL CBitmapSlider::SetThumbBitmaps(UINT thumb, UINT active, BOOL transparent, COLORREF key, int x,
                                    int y) {
    if (thumb == 0) {
        _thumbLoaded = false;
        _thumb = _activeThumb = wxBitmap();
        Refresh();
        return TRUE;
    }
    _thumb = loadSkin(thumb, transparent, key, x, y);
    _activeThumb = active != 0 ? loadSkin(active, transparent, key, x, y) : wxBitmap();
    _thumbLoaded = _thumb.IsOk();
    _hasActiveThumb = _activeThumb.IsOk();
    _thumbTransparent = transparent != FALSE;
    if (!_thumbLoaded || (active != 0 && !_hasActiveThumb))
        return FALSE;
    _scale.thumbWidth = _thumb.GetWidth();
    _thumbHeight = _thumb.GetHeight();
    // Without a channel the window's own width is the track.
    if (!_channelLoaded)
        _scale.channelWidth = GetClientSize().x;
    Refresh();
    return TRUE;
}

void CBitmapSlider::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    // What a see-through or missing channel leaves out shows the owner beneath.
    if (!_channelLoaded || _channelTransparent) {
        PaintOwnerBackground(this, dc);
    } else {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(GetBackgroundColour()));
        dc.DrawRectangle(0, 0, size.x, size.y);
    }
    const int centre = GetThumbCentre();
    if (_channelLoaded) {
        if (!_hasActiveChannel || !_enabled) {
            drawPart(dc, _channel, 0, 0, 0, _channel.GetWidth());
        } else {
            drawPart(dc, _channel, centre, 0, centre, _channel.GetWidth() - centre);
            drawPart(dc, _activeChannel, 0, 0, 0, std::min(centre, _activeChannel.GetWidth()));
        }
    }
    if (_thumbLoaded && _enabled) {
        const wxBitmap& thumb = _dragging && _hasActiveThumb ? _activeThumb : _thumb;
        drawPart(dc, thumb, centre - _scale.thumbWidth / 2, _marginTop, 0, thumb.GetWidth());
    }
    if (_drawFocus && _focused && HasFocus())
        ui::DrawFocusMark(dc, wxRect(size));
}

void CBitmapSlider::Post(UINT message) {
    if (GetParent() != nullptr)
        ui::PostMessage(ui::HandleOf(GetParent()), message, WPARAM(GetId()), LPARAM(_position));
}

void CBitmapSlider::MoveTo(int cursorX) {
    const int low = _scale.leftMargin + _scale.thumbWidth / 2;
    const int high = _scale.channelWidth - _scale.rightMargin - _scale.thumbWidth / 2;
    const int x = std::max(low, std::min(cursorX - _grabOffset, high));
    if (x == GetThumbCentre())
        return;
    SetPos(_scale.PosForCentre(x));
    Post(WM_SLIDER_DRAG);
}

void CBitmapSlider::EndDrag() {
    if (HasCapture())
        ReleaseMouse();
    _dragging = false;
}

void CBitmapSlider::OnMouse(wxMouseEvent& event) {
    if (!_enabled)
        return;
    const wxEventType type = event.GetEventType();
    const int x = event.GetX();
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK) {
        if (!HasCapture())
            CaptureMouse();
        SetFocus();
        _dragging = true;
        const int centre = GetThumbCentre();
        _grabOffset = std::abs(x - centre) > _scale.thumbWidth / 2 ? 0 : x - centre;
        MoveTo(x);
        Refresh();
    } else if (type == wxEVT_MOTION) {
        if (_dragging)
            MoveTo(x);
    } else if (type == wxEVT_LEFT_UP && _dragging) {
        EndDrag();
        Refresh();
        Post(WM_SLIDER_STEP);
    }
}

void CBitmapSlider::OnCaptureLost(wxMouseCaptureLostEvent&) {
    _dragging = false;
    Refresh();
}

void CBitmapSlider::OnKeyDown(wxKeyEvent& event) {
    if (!_enabled) {
        event.Skip();
        return;
    }
    int pos;
    switch (event.GetKeyCode()) {
    case WXK_PAGEUP:
        pos = _position - _pageStep;
        break;
    case WXK_PAGEDOWN:
        pos = _position + _pageStep;
        break;
    case WXK_END:
        pos = _scale.maximum;
        break;
    case WXK_HOME:
        pos = _scale.minimum;
        break;
    case WXK_LEFT:
    case WXK_UP:
        pos = _position - 1;
        break;
    case WXK_RIGHT:
    case WXK_DOWN:
        pos = _position + 1;
        break;
    case WXK_TAB:
        // Tab still moves between the dialog's controls.
        Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward
                                   : wxNavigationKeyEvent::IsForward);
        return;
    default:
        event.Skip();
        return;
    }
    SetPos(pos);
    Post(WM_SLIDER_STEP);
}
