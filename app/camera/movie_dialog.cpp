// The film recording dialog.

#include <camera/movie_dialog.h>

#include <camera/app_access.h>
#include <camera/debug_trace.h>
#include <project/path_helpers.h>
#include <project/varano_doc.h>
#include <shell/bitmap_slider.h>
#include <shell/button_ctrl.h>

#include "dialog_background.h"

#include <platform/ui/dialog_keys.h>
#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>
#include <platform/ui/timers.h>
#include <platform/ui/window_stacking.h>
#include <platform/ui/wx_resources.h>
#include <platform/ui/wx_window.h>

#include <wx/dcclient.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {

constexpr UINT kBackground = 797;
constexpr UINT kChannel = 972, kThumb = 973;
constexpr UINT kTipRecord = 3037, kTipStop = 3038;
constexpr UINT kNotSaved = 3004; // "The video was not saved."
// The controls' background, as the dialog paints it.
const wxColour kControlColour(219, 227, 253);
constexpr int kPreviewX = 15, kPreviewY = 15, kPreviewWidth = 640, kPreviewHeight = 480;

RECT LayoutRect(UINT id) {
    const QkRcDialog* layout = ui::FindDialog(102);
    if (const QkRcControl* c = layout ? ui::FindControl(*layout, id) : nullptr)
        return RECT{LONG(c->x), LONG(c->y), LONG(c->x + c->width), LONG(c->y + c->height)};
    return RECT{0, 0, 0, 0};
}

wxPoint At(const RECT& r) {
    return {int(r.left), int(r.top)};
}
wxSize Size(const RECT& r) {
    return {int(r.right - r.left), int(r.bottom - r.top)};
}

// A name in the project's Data folder as the system's temporary names are formed: the prefix and
// the unique number in hexadecimal. The file itself is not made. Without an open project the film
// waits in the system's temporary folder: it gets its final name when recording stops anyway.
std::string TemporaryName() {
    CVaranoDoc* doc = GetMainDoc();
    std::error_code error;
    const std::filesystem::path folder = doc != nullptr && !doc->GetDataFolder().empty()
                                             ? FileSystemPath(doc->GetDataFolder())
                                             : std::filesystem::temp_directory_path(error);
    if (folder.empty())
        return {};
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    char name[32];
    std::snprintf(name, sizeof name, "tmp%X.tmp", unsigned((ticks & 0xFFFF) | 1));
    return (folder / name).string();
}

// Replaces `target`; across file systems the film is copied and flushed first. False, with the
// film still at `source`, when it could not be moved.
bool MoveFilm(const std::string& source, const std::string& target) {
    std::error_code error;
    std::filesystem::rename(source, target, error);
    if (!error)
        return true;
    if (error != std::errc::cross_device_link)
        return false;
    const std::string partial = target + ".part";
    if (!std::filesystem::copy_file(source, partial,
                                    std::filesystem::copy_options::overwrite_existing, error)) {
        std::filesystem::remove(partial, error);
        return false;
    }
    if (FILE* file = std::fopen(partial.c_str(), "rb+")) {
        std::fflush(file);
        fsync(fileno(file));
        std::fclose(file);
    }
    std::filesystem::rename(partial, target, error);
    if (error) {
        std::filesystem::remove(partial, error);
        return false;
    }
    std::filesystem::remove(source, error);
    return true;
}

void RemoveFile(const std::string& path) {
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove(path, ignored);
}

} // namespace

CMovieRecDlg::CMovieRecDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Record Video", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    _background = camera_dialogs::LoadBackground(*this, kBackground, wxSize(669, 548));
    CreateControls();
    Bind(wxEVT_PAINT, &CMovieRecDlg::OnPaint, this);
    Bind(wxEVT_BUTTON, &CMovieRecDlg::OnButton, this);
    Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& event) { OnCommand(UINT(event.GetId())); });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        // Enter does not close the dialog; Escape is its cancel.
        if (event.GetKeyCode() == WXK_ESCAPE)
            Cancel();
        else if (event.GetKeyCode() != WXK_RETURN && event.GetKeyCode() != WXK_NUMPAD_ENTER)
            event.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Cancel(); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        if (_preview && _sizeMode == 1)
            _preview->SetSize(kPreviewX, kPreviewY, kPreviewWidth, kPreviewHeight);
        event.Skip();
    });
    // The dialog stays over the main window while it is dragged.
    Bind(wxEVT_MOVE, [this](wxMoveEvent& event) {
        event.Skip();
        wxWindow* main = GetParent() ? wxGetTopLevelParent(GetParent()) : nullptr;
        if (main == nullptr)
            return;
        const wxRect bounds = main->GetScreenRect();
        wxRect mine = GetScreenRect();
        if (mine.y < bounds.y)
            mine.y = bounds.y;
        else if (mine.GetBottom() > bounds.GetBottom())
            mine.y = std::max(bounds.y, bounds.GetBottom() - mine.height + 1);
        if (mine.GetPosition() != GetScreenPosition())
            Move(mine.GetPosition());
    });
    ui::BindMessage(this, WM_TIMER, [this](WPARAM id, LPARAM) {
        OnTimer(UINT_PTR(id));
        return LRESULT(0);
    });

    // Dialog initialisation.
    _vga->SetValue(true);
    _sizeMode = 1;
    _temporary = TemporaryName();
    EnableButtons(false);
    Prepare(_sizeMode);
    ui::SetTimer(ui::HandleOf(this), TIMER_AUTO_FOCUS, 5000);
    ui::CentreOverOwner(this);
}

CMovieRecDlg::~CMovieRecDlg() {
    // An unsaved film goes with the dialog: its graph first, whose writer would otherwise end
    // the file again after it was removed.
    if (!_closing) {
        StopGraphs();
        RemoveFile(_temporary);
    }
}

void CMovieRecDlg::Finish(int code) {
    if (IsModal()) {
        EndModal(code);
    } else {
        SetReturnCode(code);
        Hide();
    }
}

void CMovieRecDlg::CreateControls() {
    const wxSize client = GetClientSize();
    _progress = new CBitmapSlider;
    if (!_progress->Create(this, IDC_PROGRESS, RECT{250, client.y - 30, 496, client.y - 16})) {
        DebugTrace("It was failed to create image button.\n");
        return;
    }
    _progress->SetChannelBitmaps(kChannel, 0, FALSE, 0);
    _progress->SetThumbBitmaps(kThumb, 0, FALSE, 0);
    _progress->SetRange(0, kMaxSeconds);
    _progress->SetPos(0);

    _preview = new wxWindow(this, int(IDC_PREVIEW), wxPoint(kPreviewX, kPreviewY),
                            wxSize(kPreviewWidth, kPreviewHeight), wxBORDER_NONE);
    _preview->SetBackgroundColour(*wxBLACK);
    // The keyboard goes to the choices and buttons: the picture and the time bar only show.
    _preview->DisableFocusFromKeyboard();
    _progress->DisableFocusFromKeyboard();
    const RECT elapsed = LayoutRect(IDC_ELAPSED);
    _elapsed = new wxStaticText(this, int(IDC_ELAPSED), "00:00", At(elapsed), Size(elapsed));
    _elapsed->SetBackgroundColour(kControlColour);
    // The choices keep the desktop's colours: over a background of ours the theme's dot of the
    // chosen one (drawn in the background's place) would not show.
    const RECT qvga = LayoutRect(IDC_SIZE_QVGA);
    _qvga =
        new wxRadioButton(this, int(IDC_SIZE_QVGA), "320 x 240", At(qvga), Size(qvga), wxRB_GROUP);
    const RECT vga = LayoutRect(IDC_SIZE_VGA);
    _vga = new wxRadioButton(this, int(IDC_SIZE_VGA), "640 x 480", At(vga), Size(vga));

    struct Skin {
        UINT id, bitmaps, tip;
    };
    for (const Skin& skin : {Skin{IDC_RECORD, 960, kTipRecord}, Skin{IDC_STOP_SAVE, 964, kTipStop},
                             Skin{IDC_CLOSE, 968, 0}}) {
        auto* button = new ButtonCtrl;
        if (!button->Create(this, skin.id, LayoutRect(skin.id)))
            continue;
        button->SetBitmaps(skin.bitmaps, skin.bitmaps + 1, skin.bitmaps + 2, skin.bitmaps + 3,
                           FALSE, 0, FALSE);
        if (skin.tip != 0)
            button->SetToolTipText(skin.tip);
    }
}

ButtonCtrl* CMovieRecDlg::GetButton(UINT id) const {
    return dynamic_cast<ButtonCtrl*>(FindWindow(int(id)));
}

bool CMovieRecDlg::IsRecordReady() const {
    const ButtonCtrl* record = GetButton(IDC_RECORD);
    return record != nullptr && record->IsEnabled() && _graph.GetCameraState() == 5;
}

void CMovieRecDlg::EnableButtons(bool enable) {
    const bool graphRuns = _graph.GetCameraState() == 5;
    for (UINT id : {IDC_RECORD, IDC_STOP_SAVE, IDC_CLOSE})
        if (ButtonCtrl* button = GetButton(id)) {
            button->Enable(enable && id != IDC_STOP_SAVE && (id != IDC_RECORD || graphRuns));
            button->Refresh();
        }
    _qvga->Enable(enable);
    _vga->Enable(enable);
    if (_progress)
        _progress->Enable(enable);
}

// The recording graph runs with its preview; the film's streams wait for the record button. The
// graph runs once the camera's first frames have come through it, so recording can start as soon
// as this returns: the buttons come on then. Record stays off when no graph runs, as there is
// nothing to record.
void CMovieRecDlg::Prepare(int sizeMode) {
    {
        // Finding the devices and starting the camera take a moment: the user sees it.
        wxBusyCursor wait;
        const HWND preview = ui::HandleOf(_preview);
        _graph.StartVideoRecord(preview, _temporary, sizeMode);
    }
    EnableButtons(true);
    // The controls were off while the camera started: the keyboard goes to Record.
    ui::KeepFocusIn(this, GetButton(IDC_RECORD));
}

std::string CMovieRecDlg::ElapsedText(int seconds) {
    char text[16];
    if (seconds < 60)
        std::snprintf(text, sizeof text, "00:%02d", seconds);
    else
        std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    return text;
}

void CMovieRecDlg::OnButton(wxCommandEvent& event) {
    OnCommand(UINT(event.GetId()));
}

void CMovieRecDlg::OnCommand(UINT id) {
    switch (id) {
    case IDC_RECORD: {
        wxBusyCursor wait;
        ButtonCtrl* record = GetButton(IDC_RECORD);
        ButtonCtrl* stop = GetButton(IDC_STOP_SAVE);
        if (!_temporary.empty() && _graph.GetCameraState() == 5) {
            _graph.StartCaptureStreams();
            ui::SetTimer(ui::HandleOf(this), TIMER_ELAPSED, 1000);
            if (stop != nullptr)
                stop->Enable(true);
            // The keyboard goes on to Stop and Save before Record is disabled under it: the
            // toolkit drops the focus of a control disabled while it has it, and every key of the
            // dialog, Escape too, would then go nowhere while the film runs.
            if (stop != nullptr &&
                (wxWindow::FindFocus() == nullptr || !IsDescendant(wxWindow::FindFocus()) ||
                 wxWindow::FindFocus() == record))
                stop->SetFocus();
            if (record != nullptr)
                record->Enable(false);
        }
        _qvga->Enable(false);
        _vga->Enable(false);
        ui::KeepFocusIn(this, stop);
        break;
    }
    case IDC_STOP_SAVE:
        StopAndSave();
        break;
    case IDC_SIZE_QVGA:
        SwitchSize(0);
        break;
    case IDC_SIZE_VGA:
        SwitchSize(1);
        break;
    case IDC_CLOSE:
        Cancel();
        break;
    default:
        break;
    }
}

void CMovieRecDlg::OnTimer(UINT_PTR id) {
    const HWND self = ui::HandleOf(this);
    switch (id) {
    case TIMER_ELAPSED:
        if (_graph.GetCameraState() != 3)
            break;
        ++_seconds;
        _progress->SetPos(_seconds);
        if (_seconds >= kMaxSeconds) {
            StopAndSave();
            break;
        }
        _elapsed->SetLabel(ElapsedText(_seconds));
        _elapsed->Update();
        break;
    case TIMER_FOCUS:
        ui::KillTimer(self, id);
        _graph.TriggerFocus(1, 0);
        break;
    case TIMER_AUTO_FOCUS:
        ui::KillTimer(self, id);
        _graph.EnableAutoFocus();
        break;
    default:
        break;
    }
}

void CMovieRecDlg::SwitchSize(int sizeMode) {
    if (sizeMode == _sizeMode)
        return;
    _sizeMode = sizeMode;
    _qvga->SetValue(sizeMode == 0);
    _vga->SetValue(sizeMode == 1);
    _preview->Hide();
    // Off on the screen before the camera starts again, so that no click meanwhile falls on a
    // button that looks ready; clicks that wait meanwhile are taken once the graph runs.
    EnableButtons(false);
    Update();
    if (sizeMode == 0) {
        const wxSize client = GetClientSize();
        _preview->SetSize((client.x - 320) / 2, (client.y - 240) / 2, 320, 240);
    } else {
        _preview->SetSize(kPreviewX, kPreviewY, kPreviewWidth, kPreviewHeight);
    }
    _graph.StopVideoRecord();
    Prepare(sizeMode);
    ui::SetTimer(ui::HandleOf(this), TIMER_AUTO_FOCUS, 5000);
    _preview->Show();
}

void CMovieRecDlg::StopGraphs() {
    const HWND self = ui::HandleOf(this);
    switch (_graph.GetCameraState()) {
    case 1:
        _graph.StopPreview(TRUE);
        break;
    case 3:
        _graph.StopVideoRecord();
        ui::KillTimer(self, TIMER_ELAPSED);
        break;
    case 5:
        _graph.StopVideoRecord();
        break;
    default:
        break;
    }
}

void CMovieRecDlg::StopAndSave() {
    StopGraphs();
    ui::KillTimer(ui::HandleOf(this), TIMER_ELAPSED);
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Save;
    request.default_ext = "*.wmv";
    request.filter = "Windows Media File (*.WMV)|*.wmv||";
    request.initial_dir = ui::UserFolderPath(ui::UserFolder::Videos);
    _closing = true;
    // A place the film cannot be written to is said so, with its path, and another is asked
    // for: the film waits in the Data folder until it is saved or the teacher cancels.
    for (;;) {
        const ui::FileDialogResult answer = ui::ShowFileDialog(request);
        if (!answer.ok || answer.paths.empty() || answer.paths.front().empty()) {
            RemoveFile(_temporary);
            Finish(wxID_CANCEL);
            return;
        }
        const std::string target =
            ui::WithDefaultExtension(answer.paths.front(), request.default_ext);
        if (_temporary.empty()) {
            Finish(wxID_CANCEL);
            return;
        }
        if (MoveFilm(_temporary, target)) {
            Finish(wxID_OK);
            return;
        }
        ui::MessageBox(ui::LoadString(kNotSaved) + "\n" + target, MB_OK | MB_ICONEXCLAMATION);
    }
}

void CMovieRecDlg::Cancel() {
    if (_closing)
        return;
    StopGraphs();
    _closing = true;
    RemoveFile(_temporary);
    Finish(wxID_CANCEL);
}

void CMovieRecDlg::OnPaint(wxPaintEvent&) {
    camera_dialogs::PaintBackground(*this, _background);
}
