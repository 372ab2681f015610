// Printing one picture on one A4 sheet per copy: the dialog with its preview, printer list,
// copies, scale and monochrome choice, and the print routine. Jobs go to the print system as PDF
// documents drawn by us, so that every printer gets the same pages.
#pragma once

#include <platform/ui/win_ui.h>

#include <wx/bitmap.h>
#include <wx/dialog.h>

#include <functional>
#include <string>
#include <vector>

class ButtonCtrl;
class wxCheckBox;
class wxChoice;
class wxSpinButton;
class wxSpinEvent;
class wxTextCtrl;
class wxWindow;

namespace print {

// The sheet as the print routine sees it: an A4 page at 600 dots per inch.
constexpr int kDeviceWidth = 4960;
constexpr int kDeviceHeight = 7016;
// The sheet in tenths of a millimetre.
constexpr int kSheetWidth = 2100;
constexpr int kSheetHeight = 2970;

struct PageLayout {
    int ox = 0, oy = 0; // the page origin, in device pixels
    int x = 0, y = 0;   // the picture's place and size in tenths of a millimetre from the origin
    int width = 0, height = 0;
};

// Where a picture of width × height (already turned) goes on the sheet at `scale` percent.
PageLayout LayoutPage(int width, int height, int scale, int deviceWidth = kDeviceWidth,
                      int deviceHeight = kDeviceHeight);

// The preview's rectangle inside an area of areaWidth × areaHeight: the area at `scale` percent,
// centred, and inside it a picture of pictureWidth × pictureHeight as large as it fits with its
// own proportions (the whole box when the picture's size is not known).
struct PreviewBox {
    int x, y, width, height;
};
PreviewBox PreviewRect(int areaWidth, int areaHeight, int scale, int pictureWidth = 0,
                       int pictureHeight = 0);

// A typed copy count or scale: above 100 gives 100, 0 or below gives 1.
int ClampTyped(int value);

// The print system's queues in its order, and the default one (empty when there is none).
std::vector<std::string> ListPrinters(std::string* defaultPrinter);

struct PrintSettings {
    int copies = 1;
    int scale = 100;
    bool monochrome = false;
};

// Draws the picture file into a PDF file, one page per copy; false when the picture cannot be
// read or the file cannot be written. `turns`: quarter turns clockwise.
bool RenderPdf(const std::string& picturePath, const PrintSettings& settings, int turns,
               const std::string& pdfPath);
// Renders and sends the job; false when nothing was sent.
bool PrintPicture(const std::string& printer, const std::string& picturePath,
                  const PrintSettings& settings, int turns);

// The toolkit's printer and page setup, opened over `parent`; what the user chose there is offered
// again at the next opening.
void ShowPrintSetup(wxWindow* parent);

// The main view's layout step (quarter turns of the camera picture); 0 until one is set.
void SetLayoutStepSource(std::function<int()> source);
int LayoutStep();

} // namespace print

class CPrintDlg : public wxDialog {
public:
    enum : UINT {
        IDC_COPIES_SPIN = 1008,
        IDC_SCALE_SPIN = 1010,
        IDC_PRINTERS = 1012,
        IDC_PREVIEW = 1013,
        IDC_MONOCHROME = 1016,
        IDC_PRINT = 11155,
        IDC_CANCEL = 11157,
        IDC_COPIES = 11158,
        IDC_SCALE = 11159,
    };

    CPrintDlg(wxWindow* parent, const std::string& picturePath);
    ~CPrintDlg() override;

    // Prints with the current settings on the printer chosen in the list (or, when the list was
    // never confirmed, the default printer). When nothing could be printed the user is told;
    // false then.
    bool PrintToCurrentPrinter();

    // The handlers, callable from tests.
    void OnCommand(UINT id);
    void SpinStep(UINT spin, int delta);
    void TypedText(UINT edit, const std::string& text);

    const print::PrintSettings& GetSettings() const { return _settings; }
    std::string GetChosenPrinter() const;
    const std::vector<std::string>& GetPrinters() const { return _printers; }
    wxChoice* GetPrinterList() const { return _list; }
    wxWindow* GetPreview() const { return _preview; }
    int GetPrintCount() const { return _printCount; }

private:
    void CreateControls();
    void ReadBack();
    void ShowValues();
    bool PrintNow(const std::string& printer);
    void OnButton(wxCommandEvent& event);
    void OnPaintPreview();

    std::string _path;
    wxBitmap _picture;
    wxBitmap _background;
    print::PrintSettings _settings;
    std::vector<std::string> _printers;
    std::string _defaultPrinter;
    std::string _confirmedPrinter; // the list's choice when the dialog closed with OK
    wxChoice* _list = nullptr;
    wxWindow* _preview = nullptr;
    wxTextCtrl* _copies = nullptr;
    wxTextCtrl* _scale = nullptr;
    wxCheckBox* _mono = nullptr;
    bool _updating = false;
    int _printCount = 0;
};
