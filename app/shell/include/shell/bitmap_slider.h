// The program's skinned horizontal slider: a channel bitmap with a thumb bitmap on it, each
// with an optional second bitmap (the channel left of the thumb, the thumb while dragged) and an
// optional colour key. Dragging and stepping reach the parent as posted messages.
#pragma once

#include <shell/slider_scale.h>

#include <platform/ui/win_ui.h>

#include <wx/bitmap.h>
#include <wx/control.h>

// Posted to the parent: wParam the slider's control id, lParam the new position.
constexpr UINT WM_SLIDER_DRAG = WM_USER + 9425;
constexpr UINT WM_SLIDER_STEP = WM_USER + 9426;

class CBitmapSlider : public wxControl {
public:
    // A key of this value stands for the colour of the bitmap's pixel at the given x, y.
    static constexpr COLORREF kKeyFromPixel = 0xFF000000;

    CBitmapSlider() = default;
    ~CBitmapSlider() override;
    bool Create(wxWindow* parent, UINT id, const RECT& rect);

    void SetRange(int min, int max, BOOL redraw = FALSE);
    void SetMin(int min, BOOL redraw = FALSE);
    void SetMax(int max, BOOL redraw = FALSE);
    int GetRangeMin() const { return _scale.minimum; }
    int GetRangeMax() const { return _scale.maximum; }
    // Clamped to the range.
    void SetPos(int pos);
    int GetPos() const { return _position; }
    // The old step.
    int SetPageSize(int step);
    void SetMargins(int left, int top, int right, int bottom);
    // The slider's own enabling: a disabled slider ignores keys and the mouse and hides its thumb.
    void Enable(BOOL enable);
    BOOL IsSliderEnabled() const { return _enabled; }
    void SetDrawFocus(BOOL drawFocus, BOOL redraw = FALSE);

    // Resource ids; 0 clears. FALSE when a bitmap cannot be loaded.
    BOOL SetChannelBitmaps(UINT channel, UINT active, BOOL transparent, COLORREF key, int x = 0,
                           int y = 0);
    BOOL SetThumbBitmaps(UINT thumb, UINT active, BOOL transparent, COLORREF key, int x = 0,
                         int y = 0);

    // The thumb centre's x for the current position.
    int GetThumbCentre() const { return _scale.CentreForPos(_position); }
    bool IsDragging() const { return _dragging; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void MoveTo(int cursorX);
    void Post(UINT message);
    void EndDrag();

    SliderScale _scale;
    int _position = 0;
    int _pageStep = 20;
    int _channelHeight = 0, _thumbHeight = 0;
    int _marginTop = 0, _marginBottom = 0;
    int _grabOffset = 0;
    bool _hasActiveChannel = false, _hasActiveThumb = false;
    bool _thumbLoaded = false, _channelLoaded = false;
    bool _dragging = false;
    bool _focused = false;
    bool _drawFocus = true;
    bool _enabled = true;
    // Masked with their keys when transparent.
    wxBitmap _channel, _activeChannel, _thumb, _activeThumb;
    bool _channelTransparent = false, _thumbTransparent = false;
};
