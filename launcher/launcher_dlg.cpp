#include "launcher_dlg.h"

#include "launcher_actions.h"
#include "launcher_ids.h"
#include "launcher_resources.h"

#include <platform/ui/wx_dib.h>

#include <wx/dcclient.h>

namespace launcher {

const std::array<ButtonLayout, 4> kLauncherButtons = {{
    {IDC_INSTALL, {80, 170, 237, 197}, IDS_INSTALL, IDS_INSTALL},
    {IDC_MANUAL, {80, 212, 237, 239}, IDS_MANUAL, IDS_MANUAL_TIP},
    {IDC_PDF_READER, {80, 254, 237, 281}, IDS_PDF_READER, IDS_PDF_READER},
    {IDC_EXIT, {80, 296, 237, 323}, IDS_EXIT, IDS_EXIT},
}};

bool CLauncherDlg::Create(wxWindow* parent) {
    // A fixed window: no resizing border, no maximising.
    if (!wxDialog::Create(parent, int(IDD_LAUNCHER_DIALOG), "QK318 Launcher", wxDefaultPosition,
                          wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX))
        return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    _background = LoadBitmap(IDB_BACKGROUND);
    SetClientSize(600, 420);
    SetMinClientSize(wxSize(600, 420));
    SetMaxClientSize(wxSize(600, 420));

    for (const ButtonLayout& layout : kLauncherButtons) {
        ButtonCtrl& button = Button(layout.command);
        if (!button.Create(this, layout.command, layout.rect))
            return false;
        button.SetBitmaps(IDB_BUTTON_NORMAL, IDB_BUTTON_HOVER, IDB_BUTTON_PRESSED,
                          IDB_BUTTON_PRESSED, true, kFaceKey, false);
    }

    _icon.CopyFromBitmap(ui::DibToBitmap(LoadBitmap(IDR_MAINFRAME)));
    SetIcon(_icon);
    for (const ButtonLayout& layout : kLauncherButtons) {
        ButtonCtrl& button = Button(layout.command);
        button.SetLabel(wxString::FromUTF8(LoadString(layout.label)));
        button.SetToolTip(wxString::FromUTF8(LoadString(layout.tool_tip)));
    }
    // The samples string is loaded as the window's other texts are, though no button shows it.
    (void)LoadString(IDS_SAMPLES);

    Bind(wxEVT_PAINT, &CLauncherDlg::OnPaint, this);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { OnCommand(UINT(event.GetId())); });
    Bind(wxEVT_MENU, &CLauncherDlg::OnExitCommand, this, int(ID_APP_EXIT));
    // Escape leaves, as in any dialog, though this one has no Cancel button for it to press.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() != WXK_ESCAPE) {
            event.Skip();
            return;
        }
        if (IsModal())
            EndModal(wxID_CANCEL);
        else
            Close();
    });
    Centre();
    return true;
}

ButtonCtrl& CLauncherDlg::Button(UINT command) {
    switch (command) {
    case IDC_INSTALL:
        return _install;
    case IDC_MANUAL:
        return _manual;
    case IDC_PDF_READER:
        return _pdf_reader;
    case IDC_EXIT:
        return _exit;
    default:
        return _samples;
    }
}

void CLauncherDlg::OnCommand(UINT command) {
    switch (command) {
    case IDC_EXIT: {
        // Sent the way the framework's exit command comes, and handled as that command.
        auto* exit = new wxCommandEvent(wxEVT_MENU, int(ID_APP_EXIT));
        exit->SetEventObject(this);
        QueueEvent(exit);
        break;
    }
    case IDC_SAMPLES:
        InstallSamples(LauncherFolder());
        break;
    default:
        RunShellCommand(command, LauncherFolder());
        break;
    }
}

void CLauncherDlg::OnExitCommand(wxCommandEvent&) {
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Close();
}

void CLauncherDlg::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    ui::DrawDib(dc, 0, 0, _background);
}

} // namespace launcher
