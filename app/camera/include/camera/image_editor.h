// The picture editor a still capture opens: quarter turns, mirroring, brightness, contrast,
// sharpness or smoothing, zoom with panning, cropping by a rubber-band selection, inversion, copy,
// open, save and print. All picture work is done on CDibImage.
#pragma once

#include <camera/dib_image.h>

#include <platform/media/dshow.h>
#include <platform/ui/win_ui.h>

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/window.h>

#include <array>
#include <functional>
#include <string>

class ButtonCtrl;
class CBitmapSlider;
class wxDC;

// Posted by the canvas to the dialog on every mouse move outside crop mode: wParam 0 while
// panning, 1 otherwise.
constexpr UINT WM_EDIT_VIEW_MOUSE = WM_USER + 804;

// The crop selection: a rectangle in the dialog's client coordinates, kept inside the canvas, with
// eight handles and an inner area for moving. Shown as an overlay on the canvas: showing it a
// second time takes it away again, as an inverting pen would.
class CSelectionTracker {
public:
    static constexpr int kInner = 9;

    // The canvas's rectangle in the dialog; the bounds lie 13 pixels further in.
    void SetBounds(const RECT& canvas);
    const RECT& GetBounds() const { return _bounds; }
    POINT Clamp(POINT point) const;

    // A rubber band from `first`; SetSecond moves its free corner (both clamped).
    void Start(POINT first);
    void SetSecond(POINT second);
    // Normalises the rectangle and places the handles.
    void Layout();
    const RECT& GetRect() const { return _rect; }
    const RECT& GetHandle(int index) const { return _hits[size_t(index)]; } // 0..8

    // 1..8 for the handles in order, 9 inside, 0 elsewhere.
    int HitTest(POINT point) const;

    // Moving (handle 9) or resizing by a handle from `start`.
    void BeginDrag(POINT start, int handle);
    void DragTo(POINT point);
    // The rectangle the drag would give now.
    const RECT& GetDragRect() const { return _dragRect; }
    void CommitDrag();
    int GetGrabbedHandle() const { return _handle; }

    // Toggles the overlay, as drawing with an inverting pen does.
    void Draw() { _shown = !_shown; }
    bool IsShown() const { return _shown; }
    void Erase() { _shown = false; }
    // Paints the overlay (when shown) on a device context whose origin lies at `origin` in the
    // dialog's coordinates.
    void Paint(wxDC& dc, POINT origin) const;

private:
    RECT DraggedRect(POINT point) const;

    RECT _bounds{};
    RECT _rect{};
    std::array<RECT, 9> _hits{};
    POINT _dragStart{};
    RECT _dragRect{};
    int _handle = 0;
    bool _shown = false;
};

// The canvas: shows the working picture zoomed, centred and panned; in crop mode its mouse goes to
// the dialog.
class CImageEditView : public wxWindow {
public:
    static constexpr int kMaxZoom = 300;

    CImageEditView(wxWindow* parent, int id, const wxPoint& at, const wxSize& size);

    void SetImage(const CDibImage& picture);
    const CDibImage& GetImage() const { return _picture; }
    // Fits the picture to the canvas: the zoom and the fit zoom both become the result.
    int FitZoom();
    // floor(100 f), with f the factor that makes the picture fit (0 when it already fits).
    static int ComputeFitZoom(int width, int height, int canvasWidth, int canvasHeight);
    void SetZoom(int zoom);
    int GetZoom() const { return _zoom; }
    int GetFitZoom() const { return _fitZoom; }
    // Where the picture was last drawn, in canvas coordinates.
    const RECT& GetDrawnRect() const { return _drawn; }
    POINT GetPan() const { return _pan; }
    void SetCropMode(bool crop) { _cropMode = crop; }
    bool IsPanning() const { return _panning; }
    void SetSelection(const CSelectionTracker* tracker) { _tracker = tracker; }

private:
    void UpdateDrawnRect();
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    CDibImage _picture;
    int _zoom = 100;
    int _fitZoom = 0;
    POINT _pan{};
    POINT _panStart{};
    RECT _drawn{};
    bool _panning = false;
    bool _cropMode = false;
    const CSelectionTracker* _tracker = nullptr;
};

class CImageCapDlg : public wxDialog {
public:
    enum : UINT {
        IDC_CANCEL = 11175,
        IDC_BRIGHT_MINUS = 11176,
        IDC_BRIGHT_PLUS = 11177,
        IDC_CONTRAST_MINUS = 11178,
        IDC_CONTRAST_PLUS = 11179,
        IDC_SHARP_MINUS = 11180,
        IDC_SHARP_PLUS = 11181,
        IDC_BRIGHT_SLIDER = 11182,
        IDC_CONTRAST_SLIDER = 11183,
        IDC_SHARP_SLIDER = 11184,
        IDC_ROTATE_LEFT = 11185,
        IDC_ROTATE_RIGHT = 11186,
        IDC_ROTATE_HALF = 11187,
        IDC_MIRROR = 11188,
        IDC_FLIP = 11189,
        IDC_ZOOM_SLIDER = 11190,
        IDC_OPEN = 11191,
        IDC_SAVE = 11192,
        IDC_PRINT = 11193,
        IDC_CROP = 11194,
        IDC_COPY = 11195,
        IDC_INVERT = 11196,
        IDC_TEXT = 11197,
        IDC_CANVAS = 11198,
        IDC_ZOOM_MINUS = 11200,
        IDC_ZOOM_PLUS = 11201,
        ID_SELECTION_CROP = 32815,
        ID_SELECTION_RESET = 32816,
    };

    CImageCapDlg(wxWindow* parent, const CDibImage& picture);
    ~CImageCapDlg() override;

    // Runs a command as its button or menu item does.
    void OnCommand(UINT id);
    // Sets a slider as a step of the slider does.
    void StepSlider(UINT id, int position);
    // Makes a picture the base and working picture and fits it.
    void ShowPicture(const CDibImage& picture);
    // Crops the working picture to the selection.
    void CropToSelection();

    const CDibImage& GetBasePicture() const { return _base; }
    const CDibImage& GetWorkingPicture() const { return _working; }
    int GetTurnState() const { return _turn; }
    int GetBrightness() const { return _brightness; }
    int GetContrast() const { return _contrast; }
    int GetSharpness() const { return _sharpness; }
    bool IsCropMode() const { return _cropMode; }
    // A finished selection stands, as the tracker's rectangle.
    bool HasSelection() const { return _hasSelection; }
    CImageEditView* GetCanvas() const { return _canvas; }
    CBitmapSlider* GetSlider(UINT id) const;
    ButtonCtrl* GetButton(UINT id) const;
    CSelectionTracker& GetTracker() { return _tracker; }

    // The mouse in dialog coordinates, from the dialog itself or passed on by the canvas.
    // MouseDown is true when the window that got the press should capture the mouse.
    bool MouseDown(POINT point);
    // A press that the toolkit reports as a double click's second: a press like any other, which
    // crops when the button comes up where it went down.
    bool MouseDoubleClick(POINT point);
    void MouseMove(POINT point);
    void MouseUp(POINT point);
    // The selection's menu, in crop mode.
    void RightDown(POINT point);

private:
    void CreateControls();
    void Retone();
    void ApplyGeometry(void (CDibImage::*operation)());
    void SetZoomFromSlider(int zoom);
    void EraseSelection();
    void Open();
    void Save();
    void Print();
    bool PointOnPicture(POINT point) const;
    void OnButton(wxCommandEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnMouseEvent(wxMouseEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnPaint(wxPaintEvent& event);

    CDibImage _base;
    CDibImage _working;
    int _turn = 0;
    int _brightness = 0, _contrast = 0, _sharpness = 0;
    bool _cropMode = false;
    bool _rubberBand = false;
    bool _moving = false; // moving or resizing the selection
    bool _hasSelection = false;
    bool _doubleClick = false; // the press now down is a double click's second
    POINT _pressAt{};
    CImageEditView* _canvas = nullptr;
    CSelectionTracker _tracker;
    wxBitmap _background;
};

// Opens the editor, modal over the main view, with a captured frame (24-bit rows bottom-up).
void ShowImageEditor(const BITMAPINFOHEADER& header, const BYTE* bits);
// Makes still capture open the editor.
void InstallImageEditor();
