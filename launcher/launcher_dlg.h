// The launcher's one window: the background picture with the install, manual, PDF reader and
// exit buttons. Its commands are carried out by the launcher's actions.
#pragma once

#include "button_ctrl.h"

#include <platform/ui/dib.h>

#include <wx/dialog.h>
#include <wx/icon.h>

#include <array>

namespace launcher {

struct ButtonLayout {
    UINT command;
    RECT rect;
    UINT label;
    UINT tool_tip;
};

// The four buttons that are made: left 80, 157 × 27, one under the other 42 pixels apart.
extern const std::array<ButtonLayout, 4> kLauncherButtons;

class CLauncherDlg : public wxDialog {
public:
    CLauncherDlg() = default;
    bool Create(wxWindow* parent = nullptr);

    // A command of the window (a button's, or the samples command that has no button).
    void OnCommand(UINT command);

    ButtonCtrl& Button(UINT command);
    const ui::Dib& Background() const { return _background; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnExitCommand(wxCommandEvent& event);

    // In the order the window holds them; the samples button is never made.
    ButtonCtrl _install, _samples, _manual, _exit, _pdf_reader;
    ui::Dib _background;
    wxIcon _icon;
};

} // namespace launcher
