// The picture editor dialog.

#include <camera/image_editor.h>

#include <camera/app_access.h>
#include <camera/camera_graph_manager.h>
#include <camera/debug_trace.h>
#include <project/picture_file.h>
#include <project/print_dlg.h>
#include <shell/bitmap_slider.h>
#include <shell/button_ctrl.h>

#include "dialog_background.h"

#include <platform/ui/dialog_keys.h>
#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>
#include <platform/ui/wx_resources.h>
#include <platform/ui/wx_window.h>

#include <wx/dcclient.h>
#include <wx/menu.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr UINT kBackground = 244;
constexpr int kBrightnessLimit = 80;
constexpr int kSharpMin = -50, kSharpMax = 30;
constexpr int kZoomStep = 10;
constexpr UINT kCursorCrop = 305, kCursorMove = 307, kCursorPan = 312;
constexpr UINT kSelectionMenu = 306;
constexpr UINT kMessageBadFile = 3025;
// How far the pointer may wander between a double click's second press and its release, as a hand
// does, for the double click still to crop: the toolkit's own distance between the two presses.
constexpr LONG kClickSlop = 5;

struct ControlSkin {
    UINT id;
    const char* role;
    UINT bitmaps; // normal, hover, pressed, disabled from here; a slider's channel
};

// The roles name the controls in the trace when one cannot be made.
constexpr ControlSkin kButtons[] = {
    {CImageCapDlg::IDC_CANCEL, "Cancel", 952},
    {CImageCapDlg::IDC_BRIGHT_MINUS, "Brightness Minus", 944},
    {CImageCapDlg::IDC_BRIGHT_PLUS, "Brightness Plus", 948},
    {CImageCapDlg::IDC_CONTRAST_MINUS, "Contrast Minus", 944},
    {CImageCapDlg::IDC_CONTRAST_PLUS, "Contrast Plus", 948},
    {CImageCapDlg::IDC_SHARP_MINUS, "Sharpness Minus", 944},
    {CImageCapDlg::IDC_SHARP_PLUS, "Sharpness Plus", 948},
    {CImageCapDlg::IDC_ROTATE_LEFT, "Rotate Left", 924},
    {CImageCapDlg::IDC_ROTATE_RIGHT, "Rotate Right", 928},
    {CImageCapDlg::IDC_ROTATE_HALF, "Rotate Half", 932},
    {CImageCapDlg::IDC_MIRROR, "Rotate Right<->Left", 936},
    {CImageCapDlg::IDC_FLIP, "Rotate Up<->Down", 940},
    {CImageCapDlg::IDC_ZOOM_MINUS, "Zoom Minus", 944},
    {CImageCapDlg::IDC_ZOOM_PLUS, "Zoom Plus", 948},
    {CImageCapDlg::IDC_OPEN, "Open", 984},
    {CImageCapDlg::IDC_SAVE, "Save", 904},
    {CImageCapDlg::IDC_PRINT, "Print", 908},
    {CImageCapDlg::IDC_CROP, "Crop", 912},
    {CImageCapDlg::IDC_COPY, "Copy", 916},
    {CImageCapDlg::IDC_INVERT, "Invert", 920},
    {CImageCapDlg::IDC_TEXT, "Text", 980},
};

constexpr UINT kThumb = 958;
constexpr ControlSkin kSliders[] = {
    {CImageCapDlg::IDC_BRIGHT_SLIDER, "Brightness Slider", 957},
    {CImageCapDlg::IDC_CONTRAST_SLIDER, "Contrast Slider", 957},
    {CImageCapDlg::IDC_SHARP_SLIDER, "Sharpness Slider", 957},
    {CImageCapDlg::IDC_ZOOM_SLIDER, "Zoom Slider", 956},
};

bool ReadPicture(const std::string& path, CDibImage& picture) {
    RgbPicture read;
    if (!ReadPictureFile(path, read))
        return false;
    // The picture's rows padded to the bitmap's stride.
    const size_t stride = size_t(CDibImage::Stride(read.width, 24));
    const size_t row = size_t(read.width) * 3;
    std::vector<BYTE> rows(stride * size_t(read.height), 0);
    for (size_t y = 0; y < size_t(read.height); ++y)
        std::memcpy(&rows[y * stride], &read.rgb[y * row], row);
    return picture.CreateFromRGB(rows.data(), read.width, read.height) != FALSE;
}

bool WritePicture(const CDibImage& picture, const std::string& path, std::string* why = nullptr) {
    if (!picture.IsValid()) {
        if (why != nullptr)
            *why = "There is no picture.";
        return false;
    }
    RgbPicture out;
    out.width = picture.GetWidth();
    out.height = picture.GetHeight();
    out.rgb.resize(size_t(out.width) * size_t(out.height) * 3);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const CRgbPixel pixel = picture.GetPixel(x, y);
            uint8_t* to = &out.rgb[(size_t(y) * size_t(out.width) + size_t(x)) * 3];
            to[0] = pixel.Red();
            to[1] = pixel.Green();
            to[2] = pixel.Blue();
        }
    return WritePictureFile(path, out, why);
}

} // namespace

CImageCapDlg::CImageCapDlg(wxWindow* parent, const CDibImage& picture)
    : wxDialog(parent, wxID_ANY, "Edit Picture", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    _background = camera_dialogs::LoadBackground(*this, kBackground, wxSize(992, 626));
    CreateControls();
    Bind(wxEVT_PAINT, &CImageCapDlg::OnPaint, this);
    Bind(wxEVT_BUTTON, &CImageCapDlg::OnButton, this);
    Bind(wxEVT_MENU, &CImageCapDlg::OnMenu, this);
    Bind(wxEVT_CHAR_HOOK, &CImageCapDlg::OnCharHook, this);
    for (const wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP, wxEVT_MOTION,
                                   wxEVT_RIGHT_DOWN, wxEVT_MOUSEWHEEL})
        Bind(wxEventTypeTag<wxMouseEvent>(type), &CImageCapDlg::OnMouseEvent, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
    ui::BindMessage(this, WM_SLIDER_STEP, [this](WPARAM id, LPARAM position) {
        StepSlider(UINT(id), int(position));
        return LRESULT(0);
    });
    ui::BindMessage(this, WM_EDIT_VIEW_MOUSE, [this](WPARAM panning, LPARAM) {
        SetCursor(panning == 0 ? ui::LoadCursor(kCursorPan) : wxCursor(wxCURSOR_ARROW));
        return LRESULT(0);
    });
    // Escape is the Cancel button's; Return presses only a focused button, it never closes.
    ui::AnswerDialogKeys(this, {0, int(IDC_CANCEL)});
    ShowPicture(picture);
}

CImageCapDlg::~CImageCapDlg() {
    if (HasCapture())
        ReleaseMouse();
}

void CImageCapDlg::CreateControls() {
    const QkRcDialog* layout = ui::FindDialog(101);
    auto place = [layout](UINT id) {
        if (const QkRcControl* c = layout ? ui::FindControl(*layout, id) : nullptr)
            return RECT{LONG(c->x), LONG(c->y), LONG(c->x + c->width), LONG(c->y + c->height)};
        return RECT{0, 0, 0, 0};
    };
    const RECT canvasRect = place(IDC_CANVAS);
    _canvas = new CImageEditView(
        this, int(IDC_CANVAS), wxPoint(canvasRect.left, canvasRect.top),
        wxSize(canvasRect.right - canvasRect.left, canvasRect.bottom - canvasRect.top));
    _canvas->SetSelection(&_tracker);
    const wxSize size = _canvas->GetClientSize();
    _tracker.SetBounds(RECT{0, 0, size.x, size.y});

    for (const ControlSkin& skin : kButtons) {
        auto* button = new ButtonCtrl;
        if (!button->Create(this, skin.id, place(skin.id))) {
            DebugTrace("It was failed to create %s button.\n", skin.role);
            continue;
        }
        button->SetBitmaps(skin.bitmaps, skin.bitmaps + 1, skin.bitmaps + 2, skin.bitmaps + 3,
                           FALSE, 0, FALSE);
        // The text button has no place on the dialog.
        if (skin.id == IDC_TEXT)
            button->Hide();
    }
    for (const ControlSkin& skin : kSliders) {
        auto* slider = new CBitmapSlider;
        if (!slider->Create(this, skin.id, place(skin.id))) {
            DebugTrace("It was failed to create %s button.\n", skin.role);
            continue;
        }
        slider->SetChannelBitmaps(skin.bitmaps, 0, FALSE, 0);
        slider->SetThumbBitmaps(kThumb, 0, FALSE, 0);
    }
    GetSlider(IDC_BRIGHT_SLIDER)->SetRange(-kBrightnessLimit, kBrightnessLimit);
    GetSlider(IDC_CONTRAST_SLIDER)->SetRange(-kBrightnessLimit, kBrightnessLimit);
    GetSlider(IDC_SHARP_SLIDER)->SetRange(kSharpMin, kSharpMax);
    GetSlider(IDC_ZOOM_SLIDER)->SetRange(-CImageEditView::kMaxZoom, CImageEditView::kMaxZoom);
    // The keyboard walks the controls as the layout lists them, top to bottom; the canvas is the
    // mouse's.
    _canvas->DisableFocusFromKeyboard();
    std::vector<wxWindow*> order;
    for (size_t i = 0; layout != nullptr && i < layout->control_count; ++i)
        if (wxWindow* control = FindWindow(int(layout->controls[i].id));
            control && control != _canvas)
            order.push_back(control);
    ui::OrderTabs(order);
}

CBitmapSlider* CImageCapDlg::GetSlider(UINT id) const {
    return dynamic_cast<CBitmapSlider*>(FindWindow(int(id)));
}

ButtonCtrl* CImageCapDlg::GetButton(UINT id) const {
    return dynamic_cast<ButtonCtrl*>(FindWindow(int(id)));
}

void CImageCapDlg::ShowPicture(const CDibImage& picture) {
    _base = picture;
    _canvas->SetImage(_base);
    const int fit = _canvas->FitZoom();
    CBitmapSlider* zoom = GetSlider(IDC_ZOOM_SLIDER);
    zoom->SetRange(fit, CImageEditView::kMaxZoom);
    zoom->SetPos(fit);
    _working = _base;
    _brightness = _contrast = _sharpness = 0;
    for (UINT id : {IDC_BRIGHT_SLIDER, IDC_CONTRAST_SLIDER, IDC_SHARP_SLIDER})
        GetSlider(id)->SetPos(0);
    _cropMode = false;
    _canvas->SetCropMode(false);
    EraseSelection();
}

// The working picture is always the base picture with the current tone settings applied, so
// that settings can go back and forth without the losses of filtering twice.
void CImageCapDlg::Retone() {
    _working = _base;
    _working.AdjustBrightness(_brightness);
    _working.AdjustContrast(_contrast);
    if (_sharpness > 0)
        _working.Sharpen(_sharpness);
    else if (_sharpness < 0)
        _working.Smooth(_sharpness);
    _canvas->SetImage(_working);
}

void CImageCapDlg::ApplyGeometry(void (CDibImage::*operation)()) {
    (_base.*operation)();
    (_working.*operation)();
    _canvas->SetImage(_working);
}

void CImageCapDlg::SetZoomFromSlider(int zoom) {
    CBitmapSlider* slider = GetSlider(IDC_ZOOM_SLIDER);
    slider->SetPos(std::clamp(zoom, slider->GetRangeMin(), CImageEditView::kMaxZoom));
    _canvas->SetZoom(slider->GetPos());
}

void CImageCapDlg::EraseSelection() {
    _tracker.Erase();
    _hasSelection = false;
    _rubberBand = false;
    _moving = false;
    _canvas->Refresh();
}

void CImageCapDlg::StepSlider(UINT id, int position) {
    switch (id) {
    case IDC_BRIGHT_SLIDER:
        _brightness = std::clamp(position, -kBrightnessLimit, kBrightnessLimit);
        break;
    case IDC_CONTRAST_SLIDER:
        _contrast = std::clamp(position, -kBrightnessLimit, kBrightnessLimit);
        break;
    case IDC_SHARP_SLIDER:
        _sharpness = std::clamp(position, kSharpMin, kSharpMax);
        break;
    case IDC_ZOOM_SLIDER:
        SetZoomFromSlider(position);
        return;
    default:
        return;
    }
    GetSlider(id)->SetPos(position);
    Retone();
}

void CImageCapDlg::OnCommand(UINT id) {
    if (id != ID_SELECTION_CROP)
        EraseSelection();
    switch (id) {
    case IDC_CANCEL:
        EndModal(wxID_CANCEL);
        break;
    case IDC_BRIGHT_MINUS:
    case IDC_BRIGHT_PLUS:
        StepSlider(IDC_BRIGHT_SLIDER, _brightness + (id == IDC_BRIGHT_PLUS ? 5 : -5));
        break;
    case IDC_CONTRAST_MINUS:
    case IDC_CONTRAST_PLUS:
        StepSlider(IDC_CONTRAST_SLIDER, _contrast + (id == IDC_CONTRAST_PLUS ? 5 : -5));
        break;
    case IDC_SHARP_MINUS:
    case IDC_SHARP_PLUS:
        StepSlider(IDC_SHARP_SLIDER, _sharpness + (id == IDC_SHARP_PLUS ? 10 : -10));
        break;
    case IDC_ROTATE_LEFT:
        ApplyGeometry(&CDibImage::RotateLeft);
        _turn = (_turn + 3) % 4;
        break;
    case IDC_ROTATE_RIGHT:
        ApplyGeometry(&CDibImage::RotateRight);
        _turn = (_turn + 1) % 4;
        break;
    case IDC_ROTATE_HALF:
        ApplyGeometry(&CDibImage::RotateHalf);
        _turn = (_turn + 2) % 4;
        break;
    case IDC_MIRROR:
        ApplyGeometry(&CDibImage::Mirror);
        break;
    case IDC_FLIP:
        ApplyGeometry(&CDibImage::Flip);
        break;
    case IDC_ZOOM_MINUS:
    case IDC_ZOOM_PLUS:
        SetZoomFromSlider(GetSlider(IDC_ZOOM_SLIDER)->GetPos() +
                          (id == IDC_ZOOM_PLUS ? kZoomStep : -kZoomStep));
        break;
    case IDC_OPEN:
        Open();
        break;
    case IDC_SAVE:
        Save();
        break;
    case IDC_PRINT:
        Print();
        break;
    case IDC_CROP:
        _cropMode = !_cropMode;
        _canvas->SetCropMode(_cropMode);
        break;
    case IDC_COPY:
        if (_working.IsValid())
            _working.CopyToClipboard();
        break;
    case IDC_INVERT:
        if (_base.IsValid()) {
            _base.Invert();
            _working.Invert();
            _canvas->SetImage(_working);
        }
        break;
    case ID_SELECTION_CROP:
        CropToSelection();
        break;
    case ID_SELECTION_RESET:
    default:
        break;
    }
}

void CImageCapDlg::Open() {
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Open;
    request.default_ext = "jpg";
    request.filter = "Image File (*.jpg,*.bmp)| *.jpg; *.bmp;||";
    const ui::FileDialogResult answer = ui::ShowFileDialog(request);
    if (!answer.ok || answer.paths.empty())
        return;
    CDibImage picture;
    if (!ReadPicture(answer.paths.front(), picture)) {
        ui::MessageBox(kMessageBadFile);
        return;
    }
    ShowPicture(picture);
}

void CImageCapDlg::Save() {
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Save;
    request.title = "Save";
    request.default_ext = ".jpg";
    request.file_name = "noname";
    request.filter = "Jpeg File (*.jpg)|*.jpg|Bitmap File (*.bmp)|*.bmp|";
    request.initial_dir = ui::UserFolderPath(ui::UserFolder::Pictures);
    const ui::FileDialogResult answer = ui::ShowFileDialog(request);
    if (!answer.ok || answer.paths.empty())
        return;
    const std::string path = ui::WithDefaultExtension(answer.paths.front(), request.default_ext);
    std::string why;
    if (!WritePicture(_working, path, &why))
        ui::MessageBox("The picture could not be saved as " + path + ".\n\n" + why,
                       MB_OK | MB_ICONSTOP);
}

void CImageCapDlg::Print() {
    if (!_working.IsValid())
        return;
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::path(ui::UserFolderPath(ui::UserFolder::Documents)) / "Varano_Image";
    std::filesystem::create_directories(folder, error);
    const std::string file = (folder / "noname_temp.jpg").string();
    if (!WritePicture(_working, file)) {
        ui::MessageBox("The picture could not be written to " + folder.string() +
                           " for printing, so nothing was printed.",
                       MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    {
        CPrintDlg dialog(this, file);
        dialog.ShowModal();
    }
    std::filesystem::remove(file, error);
}

bool CImageCapDlg::PointOnPicture(POINT point) const {
    const RECT& drawn = _canvas->GetDrawnRect();
    const wxPoint at = _canvas->GetPosition();
    return point.x >= drawn.left + at.x && point.x < drawn.right + at.x &&
           point.y >= drawn.top + at.y && point.y < drawn.bottom + at.y;
}

void CImageCapDlg::CropToSelection() {
    if (!_hasSelection || !_working.IsValid())
        return;
    const RECT& drawn = _canvas->GetDrawnRect();
    const RECT& selection = _tracker.GetRect();
    const LONG drawnWidth = drawn.right - drawn.left;
    const LONG drawnHeight = drawn.bottom - drawn.top;
    if (drawnWidth <= 0 || drawnHeight <= 0)
        return;
    // The selection may reach past a picture smaller than the canvas: the crop keeps to the
    // picture, which gains no black bands.
    const POINT first{std::clamp<LONG>(selection.left - (drawn.left + 11), 0, drawnWidth),
                      std::clamp<LONG>(selection.top - (drawn.top + 11), 0, drawnHeight)};
    const POINT second{std::clamp<LONG>(selection.right - (drawn.left + 14), 0, drawnWidth),
                       std::clamp<LONG>(selection.bottom - (drawn.top + 14), 0, drawnHeight)};
    EraseSelection();
    if (second.x <= first.x || second.y <= first.y)
        return;
    const double scale = double(_working.GetWidth()) / double(drawnWidth);
    _working.CropZoom(first, second, scale);
    _canvas->SetImage(_working);
    const int fit = _canvas->FitZoom();
    _base = _working;
    CBitmapSlider* zoom = GetSlider(IDC_ZOOM_SLIDER);
    zoom->SetRange(fit, CImageEditView::kMaxZoom);
    zoom->SetPos(fit);
}

bool CImageCapDlg::MouseDown(POINT point) {
    _doubleClick = false;
    if (_hasSelection) {
        const int hit = _tracker.HitTest(point);
        if (hit != 0) {
            _tracker.BeginDrag(point, hit);
            _moving = true;
            return true;
        }
    }
    EraseSelection();
    if (_cropMode && PointOnPicture(point)) {
        _tracker.Start(point);
        _rubberBand = true;
        _canvas->Refresh();
        return true;
    }
    return false;
}

// The toolkit reports a second press soon after the first and near it as a double click, in place
// of the press: a teacher's second quick drag from where the last one began comes this way, and
// must draw its selection like the first.
bool CImageCapDlg::MouseDoubleClick(POINT point) {
    const bool capture = MouseDown(point);
    _doubleClick = true;
    _pressAt = point;
    return capture;
}

void CImageCapDlg::MouseMove(POINT point) {
    wxCursor cursor(wxCURSOR_ARROW);
    const bool onPicture = PointOnPicture(point);
    if (_cropMode && onPicture)
        cursor = ui::LoadCursor(kCursorCrop);
    else if (onPicture && _canvas->GetZoom() > _canvas->GetFitZoom())
        cursor = ui::LoadCursor(kCursorMove);
    if (_hasSelection) {
        const int hit = _moving ? _tracker.GetGrabbedHandle() : _tracker.HitTest(point);
        static constexpr UINT kHandleCursor[9] = {308, 309, 310, 311, 311, 310, 309, 308, 307};
        if (hit != 0)
            cursor = ui::LoadCursor(kHandleCursor[hit - 1]);
    }
    if (cursor.IsOk()) {
        SetCursor(cursor);
        _canvas->SetCursor(cursor);
    }
    if (_rubberBand) {
        _tracker.SetSecond(point);
        _canvas->Refresh();
    } else if (_moving) {
        _tracker.DragTo(point);
        _canvas->Refresh();
    }
}

void CImageCapDlg::MouseUp(POINT point) {
    if (_rubberBand) {
        _rubberBand = false;
        _tracker.SetSecond(point);
        _tracker.Layout();
        const RECT& r = _tracker.GetRect();
        _hasSelection = r.right > r.left && r.bottom > r.top;
        if (!_hasSelection)
            _tracker.Erase();
    } else if (_moving) {
        // A quick drag may bring no move between press and release: the release says where the
        // drag ended.
        _moving = false;
        _tracker.DragTo(point);
        _tracker.CommitDrag();
    }
    _canvas->Refresh();
    if (_doubleClick) {
        _doubleClick = false;
        if (std::abs(point.x - _pressAt.x) <= kClickSlop &&
            std::abs(point.y - _pressAt.y) <= kClickSlop)
            OnCommand(ID_SELECTION_CROP);
    }
}

void CImageCapDlg::RightDown(POINT point) {
    if (!_cropMode)
        return;
    std::unique_ptr<wxMenu> menu(ui::CreatePopupMenu(kSelectionMenu, 0));
    if (!menu)
        return;
    for (UINT command : {UINT(ID_SELECTION_CROP), UINT(ID_SELECTION_RESET)})
        menu->Enable(ui::ToolkitCommandId(command), true);
    PopupMenu(menu.get(), wxPoint(point.x, point.y));
}

void CImageCapDlg::OnButton(wxCommandEvent& event) {
    OnCommand(UINT(event.GetId()));
}

void CImageCapDlg::OnMenu(wxCommandEvent& event) {
    OnCommand(ui::CommandFromToolkitId(event.GetId()));
}

void CImageCapDlg::OnMouseEvent(wxMouseEvent& event) {
    const POINT point{event.GetX(), event.GetY()};
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK) {
        const bool capture = type == wxEVT_LEFT_DOWN ? MouseDown(point) : MouseDoubleClick(point);
        if (capture && !HasCapture())
            CaptureMouse();
    } else if (type == wxEVT_MOTION) {
        MouseMove(point);
    } else if (type == wxEVT_LEFT_UP) {
        MouseUp(point);
        if (HasCapture())
            ReleaseMouse();
    } else if (type == wxEVT_RIGHT_DOWN) {
        RightDown(point);
    } else if (type == wxEVT_MOUSEWHEEL) {
        OnCommand(event.GetWheelRotation() > 0 ? IDC_ZOOM_PLUS : IDC_ZOOM_MINUS);
    }
}

void CImageCapDlg::OnCharHook(wxKeyEvent& event) {
    // Enter does not close the editor.
    if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER)
        return;
    event.Skip();
}

void CImageCapDlg::OnPaint(wxPaintEvent&) {
    camera_dialogs::PaintBackground(*this, _background);
}

void ShowImageEditor(const BITMAPINFOHEADER& header, const BYTE* bits) {
    CDibImage picture;
    if (!picture.CreateFromBits(bits, int(header.biWidth), std::abs(int(header.biHeight)),
                                int(header.biBitCount), nullptr))
        return;
    CImageCapDlg dialog(ui::WindowFromHandle(GetMainViewWindow()), picture);
    dialog.ShowModal();
}

void InstallImageEditor() {
    CCameraGraphManager::SetStillHandler(&ShowImageEditor);
}
