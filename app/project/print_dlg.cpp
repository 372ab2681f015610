// Printing a picture: page arithmetic, PDF pages drawn with Cairo, jobs through the print system.

#include <project/print_dlg.h>

#include <project/path_helpers.h>
#include <project/picture_file.h>
#include <shell/button_ctrl.h>

#include <platform/ui/dialog_keys.h>
#include <platform/ui/message_box.h>
#include <platform/ui/natural_layout.h>
#include <platform/ui/resources.h>
#include <platform/ui/wx_resources.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/printdlg.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace print {
namespace {

std::function<int()>& LayoutStepSlot() {
    static std::function<int()> source;
    return source;
}

constexpr double kPointsPerDevicePixel = 72.0 / 600.0;
constexpr double kPageWidthPoints = kSheetWidth / 254.0 * 72.0;
constexpr double kPageHeightPoints = kSheetHeight / 254.0 * 72.0;

} // namespace

PageLayout LayoutPage(int width, int height, int scale, int deviceWidth, int deviceHeight) {
    PageLayout page;
    // The printable area starts a little in from the sheet's corner; the offsets are device
    // pixels taken off tenths of a millimetre, which at 600 dpi leaves a sensible margin.
    page.ox = int(float(deviceWidth) * 0.04761905f);
    page.oy = int(float(deviceHeight) * 0.05050505f);
    const int a = kSheetWidth - page.ox;
    const int b = kSheetHeight - page.oy;
    if (width <= 0 || height <= 0)
        return page;
    int w = 0, h = 0;
    if (width > height) {
        w = a;
        h = int(float(height) * (float(a) / float(width)));
        if (h > b) {
            h = b;
            w = int(float(width) * (float(b) / float(height)));
        }
    } else {
        h = b;
        w = int(float(width) * (float(b) / float(height)));
        if (w > a) {
            w = a;
            h = int(float(height) * (float(a) / float(width)));
        }
    }
    page.width = w * scale / 100;
    page.height = h * scale / 100;
    page.x = (a - page.width) / 2;
    page.y = (b - page.height) / 2;
    return page;
}

PreviewBox PreviewRect(int areaWidth, int areaHeight, int scale, int pictureWidth,
                       int pictureHeight) {
    int w = areaWidth * scale / 100;
    int h = areaHeight * scale / 100;
    if (pictureWidth > 0 && pictureHeight > 0 && w > 0 && h > 0) {
        // The sheet keeps the picture's proportions, so the preview does too.
        if (int64_t(pictureWidth) * h > int64_t(pictureHeight) * w)
            h = int(int64_t(w) * pictureHeight / pictureWidth);
        else
            w = int(int64_t(h) * pictureWidth / pictureHeight);
    }
    return {(areaWidth - w) / 2, (areaHeight - h) / 2, w, h};
}

int ClampTyped(int value) {
    return std::clamp(value, 1, 100);
}

std::vector<std::string> ListPrinters(std::string* defaultPrinter) {
    std::vector<std::string> names;
    if (defaultPrinter)
        defaultPrinter->clear();
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < count; ++i) {
        if (dests[i].instance != nullptr)
            continue;
        names.emplace_back(dests[i].name);
        if (dests[i].is_default && defaultPrinter)
            *defaultPrinter = dests[i].name;
    }
    cupsFreeDests(count, dests);
    return names;
}

bool RenderPdf(const std::string& picturePath, const PrintSettings& settings, int turns,
               const std::string& pdfPath) {
    RgbPicture picture;
    if (!ReadPictureFile(picturePath, picture))
        return false;
    for (int i = 0; i < ((turns % 4) + 4) % 4; ++i)
        picture = TurnRight(picture);

    cairo_surface_t* image =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return false;
    }
    cairo_surface_flush(image);
    unsigned char* pixels = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < picture.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(pixels + size_t(y) * size_t(stride));
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = &picture.rgb[(size_t(y) * size_t(picture.width) + size_t(x)) * 3];
            uint32_t r = p[0], g = p[1], b = p[2];
            if (settings.monochrome)
                r = g = b = (p[0] * 299u + p[1] * 587u + p[2] * 114u + 500u) / 1000u;
            row[x] = (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(image);

    cairo_surface_t* pdf =
        cairo_pdf_surface_create(pdfPath.c_str(), kPageWidthPoints, kPageHeightPoints);
    cairo_t* cr = cairo_create(pdf);
    const PageLayout page = LayoutPage(picture.width, picture.height, settings.scale);
    // Tenths of a millimetre to device pixels to points.
    const double sx = double(kDeviceWidth) / kSheetWidth;
    const double sy = double(kDeviceHeight) / kSheetHeight;
    const double left = (page.ox + page.x * sx) * kPointsPerDevicePixel;
    const double top = (page.oy + page.y * sy) * kPointsPerDevicePixel;
    const double width = page.width * sx * kPointsPerDevicePixel;
    const double height = page.height * sy * kPointsPerDevicePixel;
    for (int copy = 0; copy < settings.copies; ++copy) {
        if (width > 0 && height > 0) {
            cairo_save(cr);
            cairo_translate(cr, left, top);
            cairo_scale(cr, width / picture.width, height / picture.height);
            cairo_set_source_surface(cr, image, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_rectangle(cr, 0, 0, picture.width, picture.height);
            cairo_fill(cr);
            cairo_restore(cr);
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(pdf);
    const bool ok = cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(pdf);
    cairo_surface_destroy(image);
    return ok;
}

bool PrintPicture(const std::string& printer, const std::string& picturePath,
                  const PrintSettings& settings, int turns) {
    if (printer.empty())
        return false;
    // The job's pages wait in the user's own folder, not in a shared one.
    const std::string folder = GetUserTemporaryFolder();
    if (folder.empty())
        return false;
    std::string pdf = FileSystemPath(folder).string() + "/qk318-print-XXXXXX";
    const int fd = mkstemp(pdf.data());
    if (fd < 0)
        return false;
    close(fd);
    bool sent = false;
    if (RenderPdf(picturePath, settings, turns, pdf)) {
        // Copies and scale are in the pages already: the job must not repeat them.
        cups_option_t* options = nullptr;
        int count = 0;
        count = cupsAddOption("copies", "1", count, &options);
        count = cupsAddOption("print-scaling", "none", count, &options);
        count = cupsAddOption("print-color-mode", settings.monochrome ? "monochrome" : "color",
                              count, &options);
        sent = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.c_str(), pdf.c_str(), "QK318", count,
                              options) > 0;
        cupsFreeOptions(count, options);
    }
    std::remove(pdf.c_str());
    ReleaseUserTemporaryFolder();
    return sent;
}

void ShowPrintSetup(wxWindow* parent) {
    static wxPageSetupDialogData* chosen = [] {
        auto* data = new wxPageSetupDialogData;
        data->GetPrintData().SetPaperId(wxPAPER_A4);
        return data;
    }();
    // The toolkit's box stands over a top-level window: a child window would be no owner to it.
    wxPageSetupDialog dialog(parent ? wxGetTopLevelParent(parent) : nullptr, chosen);
    if (dialog.ShowModal() == wxID_OK)
        *chosen = dialog.GetPageSetupDialogData();
}

void SetLayoutStepSource(std::function<int()> source) {
    LayoutStepSlot() = std::move(source);
}

int LayoutStep() {
    return LayoutStepSlot() ? LayoutStepSlot()() : 0;
}

} // namespace print

// --- the dialog -------------------------------------------------------------------------------

namespace {

constexpr UINT kBackground = 806;
constexpr UINT kNoPrinter = 3085, kNotPrinted = 3086;
constexpr UINT kPrintBitmaps = 798, kCancelBitmaps = 197;
const wxColour kStaticColour(219, 227, 253);

wxRect LayoutRect(const QkRcControl& c) {
    return {c.x, c.y, c.width, c.height};
}

// An up and a down arrow in the layout's narrow box: the toolkit's own spin button needs three
// times that height and is drawn empty (with warnings) when squeezed into it.
class StepArrows : public wxWindow {
public:
    StepArrows(wxWindow* parent, int id, const wxRect& at, std::function<void(int)> step)
        : wxWindow(parent, id, at.GetPosition(), at.GetSize(), wxBORDER_SIMPLE),
          _step(std::move(step)) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) { Paint(); });
        const auto press = [this](wxMouseEvent& event) {
            _step(event.GetY() < GetClientSize().y / 2 ? 1 : -1);
        };
        Bind(wxEVT_LEFT_DOWN, press);
        Bind(wxEVT_LEFT_DCLICK, press);
    }

private:
    void Paint() {
        wxPaintDC dc(this);
        const wxSize size = GetClientSize();
        dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
        dc.Clear();
        const int middle = size.y / 2, x = size.x / 2, half = std::max(2, std::min(x - 2, 4));
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
        dc.DrawLine(0, middle, size.x, middle);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT)));
        const int up = middle / 2, down = middle + (size.y - middle) / 2;
        const wxPoint arrowUp[3] = {
            {x - half, up + half / 2}, {x + half, up + half / 2}, {x, up - half / 2 - 1}};
        const wxPoint arrowDown[3] = {
            {x - half, down - half / 2}, {x + half, down - half / 2}, {x, down + half / 2 + 1}};
        dc.DrawPolygon(3, arrowUp);
        dc.DrawPolygon(3, arrowDown);
    }

    std::function<void(int)> _step;
};

} // namespace

CPrintDlg::CPrintDlg(wxWindow* parent, const std::string& picturePath)
    : wxDialog(parent, wxID_ANY, "Print"), _path(picturePath) {
    RgbPicture picture;
    if (ReadPictureFile(_path, picture)) {
        wxImage image(picture.width, picture.height, false);
        std::copy(picture.rgb.begin(), picture.rgb.end(), image.GetData());
        _picture = wxBitmap(image);
    }
    _background = ui::LoadBitmapResource(kBackground);
    SetClientSize(_background.IsOk() ? _background.GetSize() : wxSize(454, 407));
    CreateControls();
    Bind(wxEVT_BUTTON, &CPrintDlg::OnButton, this);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        // Controls GTK draws larger than the skin's places widen the dialog: the skin stretches.
        const wxSize client = GetClientSize();
        if (!_background.IsOk())
            return;
        if (client == _background.GetSize())
            dc.DrawBitmap(_background, 0, 0);
        else
            dc.DrawBitmap(wxBitmap(_background.ConvertToImage().Scale(client.x, client.y)), 0, 0);
    });
    // Escape is the Cancel button's.
    ui::AnswerDialogKeys(this, {0, int(IDC_CANCEL)});
    // Enter is the dialog's default OK.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER)
            OnCommand(wxID_OK);
        else
            event.Skip();
    });

    _printers = print::ListPrinters(&_defaultPrinter);
    for (const std::string& name : _printers)
        _list->Append(wxString::FromUTF8(name));
    // An empty list offers nothing to choose: the keyboard passes it by.
    if (_list)
        _list->Enable(!_printers.empty());
    const auto chosen = std::find(_printers.begin(), _printers.end(), _defaultPrinter);
    if (chosen != _printers.end())
        _list->SetSelection(int(chosen - _printers.begin()));
}

CPrintDlg::~CPrintDlg() = default;

void CPrintDlg::CreateControls() {
    const QkRcDialog* layout = ui::FindDialog(104);
    std::vector<ui::TemplatePlace> places;
    for (uint32_t i = 0; layout && i < layout->control_count; ++i) {
        const QkRcControl& c = layout->controls[i];
        const wxRect r = LayoutRect(c);
        const size_t before = GetChildren().size();
        const wxString text = wxString::FromUTF8(c.text ? c.text : "");
        switch (c.kind) {
        case QK_CTL_STATIC_TEXT: {
            auto* label = new wxStaticText(this, wxID_ANY, text, r.GetPosition(), r.GetSize());
            label->SetBackgroundColour(kStaticColour);
            break;
        }
        case QK_CTL_STATIC_FRAME:
            _preview = new wxWindow(this, int(c.id), r.GetPosition(), r.GetSize(), wxBORDER_NONE);
            _preview->SetBackgroundStyle(wxBG_STYLE_PAINT);
            _preview->Bind(wxEVT_PAINT, [this](wxPaintEvent&) { OnPaintPreview(); });
            _preview->DisableFocusFromKeyboard(); // it only shows
            break;
        case QK_CTL_COMBOBOX:
            _list = new wxChoice(this, int(c.id), r.GetPosition(), r.GetSize());
            break;
        case QK_CTL_EDIT: {
            auto* edit = new wxTextCtrl(this, int(c.id), text, r.GetPosition(), r.GetSize());
            (c.id == IDC_COPIES ? _copies : _scale) = edit;
            edit->Bind(wxEVT_TEXT, [this, id = c.id](wxCommandEvent& event) {
                TypedText(id, event.GetString().ToStdString());
            });
            break;
        }
        case QK_CTL_SPIN:
            // The mouse's: the keyboard types the number into the field beside them.
            (new StepArrows(this, int(c.id), r, [this, id = c.id](int delta) {
                SpinStep(id, delta);
            }))->DisableFocusFromKeyboard();
            break;
        case QK_CTL_CHECKBOX:
            _mono = new wxCheckBox(this, int(c.id), text, r.GetPosition(), r.GetSize());
            _mono->SetBackgroundColour(kStaticColour);
            break;
        default:
            break;
        }
        if (GetChildren().size() > before)
            places.push_back({GetChildren().back(), r});
    }
    const int height = GetClientSize().y;
    struct Skin {
        UINT id, bitmaps;
        int left;
    };
    for (const Skin& skin :
         {Skin{IDC_PRINT, kPrintBitmaps, 260}, Skin{IDC_CANCEL, kCancelBitmaps, 356}}) {
        auto* button = new ButtonCtrl;
        if (button->Create(this, skin.id, RECT{skin.left, height - 27, skin.left + 86, height - 5}))
            button->SetBitmaps(skin.bitmaps, skin.bitmaps + 1, skin.bitmaps + 2, skin.bitmaps + 3,
                               FALSE, 0, FALSE);
        // The skin's bitmap is drawn whole.
        places.push_back({button, button->GetRect(), button->GetBitmapSize(), false});
    }
    SetClientSize(ui::PlaceAtNaturalSize(places, GetClientSize()));
}

// The settings as the edits and the tick box show them.
void CPrintDlg::ReadBack() {
    long value = 0;
    if (_copies && _copies->GetValue().ToLong(&value))
        _settings.copies = print::ClampTyped(int(value));
    if (_scale && _scale->GetValue().ToLong(&value))
        _settings.scale = print::ClampTyped(int(value));
    if (_mono)
        _settings.monochrome = _mono->GetValue();
}

void CPrintDlg::ShowValues() {
    _updating = true;
    if (_copies)
        _copies->ChangeValue(std::to_string(_settings.copies));
    if (_scale)
        _scale->ChangeValue(std::to_string(_settings.scale));
    _updating = false;
}

void CPrintDlg::SpinStep(UINT spin, int delta) {
    if (spin == IDC_COPIES_SPIN) {
        _settings.copies = std::clamp(_settings.copies + delta, 1, 100);
    } else if (spin == IDC_SCALE_SPIN) {
        _settings.scale = std::clamp(_settings.scale + delta, 10, 100);
        if (_preview)
            _preview->Refresh();
    }
    ShowValues();
}

void CPrintDlg::TypedText(UINT edit, const std::string& text) {
    if (_updating)
        return;
    int value = 0;
    try {
        value = std::stoi(text);
    } catch (...) {
        value = 0;
    }
    if (edit == IDC_COPIES)
        _settings.copies = print::ClampTyped(value);
    else if (edit == IDC_SCALE)
        _settings.scale = print::ClampTyped(value);
    else
        return;
    ShowValues();
    if (edit == IDC_SCALE && _preview)
        _preview->Refresh();
}

void CPrintDlg::OnPaintPreview() {
    wxPaintDC dc(_preview);
    dc.SetBackground(wxBrush(kStaticColour));
    dc.Clear();
    if (!_picture.IsOk())
        return;
    const wxSize area = _preview->GetClientSize();
    const print::PreviewBox box = print::PreviewRect(area.x, area.y, _settings.scale,
                                                     _picture.GetWidth(), _picture.GetHeight());
    if (box.width <= 0 || box.height <= 0)
        return;
    const wxImage scaled = _picture.ConvertToImage().Scale(box.width, box.height);
    dc.DrawBitmap(wxBitmap(scaled), box.x, box.y);
}

std::string CPrintDlg::GetChosenPrinter() const {
    if (!_list)
        return _defaultPrinter;
    const int chosen = _list->GetSelection();
    return chosen >= 0 && size_t(chosen) < _printers.size() ? _printers[size_t(chosen)]
                                                            : _defaultPrinter;
}

bool CPrintDlg::PrintNow(const std::string& printer) {
    ReadBack();
    // Nothing printed is never passed over in silence.
    if (printer.empty()) {
        ui::MessageBox(kNoPrinter, MB_ICONSTOP);
        return false;
    }
    if (!print::PrintPicture(printer, _path, _settings, print::LayoutStep() + 1)) {
        ui::MessageBox(kNotPrinted, MB_ICONSTOP);
        return false;
    }
    ++_printCount;
    return true;
}

bool CPrintDlg::PrintToCurrentPrinter() {
    return PrintNow(IsShown() ? GetChosenPrinter()
                              : (_confirmedPrinter.empty() ? _defaultPrinter : _confirmedPrinter));
}

void CPrintDlg::OnButton(wxCommandEvent& event) {
    OnCommand(UINT(event.GetId()));
}

void CPrintDlg::OnCommand(UINT id) {
    switch (id) {
    case IDC_PRINT:
        PrintNow(GetChosenPrinter());
        break;
    case IDC_CANCEL:
        if (IsModal())
            EndModal(wxID_CANCEL);
        break;
    case wxID_OK:
        ReadBack();
        // Without a printer OK could only close the dialog as if it had printed.
        if (GetChosenPrinter().empty()) {
            ui::MessageBox(kNoPrinter, MB_ICONSTOP);
            break;
        }
        _confirmedPrinter = GetChosenPrinter();
        if (IsModal())
            EndModal(wxID_OK);
        else
            Hide();
        break;
    default:
        break;
    }
}
