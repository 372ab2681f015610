// The new-project dialog's window: a name, the folder it goes into, and the project file's path
// composed from both as the user types.
#pragma once

#include <project/new_content_dlg.h>
#include <shell/button_ctrl.h>

#include <wx/dialog.h>
#include <wx/textctrl.h>

class CNewContentWindow : public wxDialog {
public:
    CNewContentWindow(wxWindow* parent, CNewContentDlg& rules);

    // IDOK or IDCANCEL.
    int DoModal();

    wxTextCtrl* NameEdit() const { return m_name; }
    wxTextCtrl* FolderEdit() const { return m_folder; }
    // The buttons' commands, as a click runs them.
    void OnBrowse();
    void OnOK();

private:
    void OnInitDialog();
    void OnPaint(wxPaintEvent& event);

    CNewContentDlg& m_rules;
    wxTextCtrl* m_name = nullptr;
    wxTextCtrl* m_folder = nullptr;
    ButtonCtrl* m_browse = nullptr;
    ButtonCtrl* m_ok = nullptr;
    ButtonCtrl* m_cancel = nullptr;
};

// Runs the dialog over parent; IDOK or IDCANCEL.
int RunNewContentWindow(wxWindow* parent, CNewContentDlg& rules);
