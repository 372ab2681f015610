// A small dialog that asks for two lines of text (a new name for an imported project).
#pragma once

#include <shell/button_ctrl.h>
#include <shell/template_dialog.h>

#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <string>

class CMessageInputDlg : public wxDialog {
public:
    static constexpr UINT kTemplate = 107;
    static constexpr int kFirstField = 1002;
    static constexpr int kSecondField = 1028;

    explicit CMessageInputDlg(wxWindow* parent);

    // The two fields; set before the dialog runs, read after OK.
    std::string m_first;
    std::string m_second;
    std::string m_title;

    // IDOK or IDCANCEL.
    int DoModal();

    wxTextCtrl* Field(int id) const { return id == kFirstField ? m_firstEdit : m_secondEdit; }
    ButtonCtrl* OkButton() const { return m_ok; }
    ButtonCtrl* CancelButton() const { return m_cancel; }
    // Runs the OK command: the fields are read back and the dialog ends with OK.
    void OnOK();

private:
    void OnInitDialog();
    void OnPaint(wxPaintEvent& event);

    wxTextCtrl* m_firstEdit = nullptr;
    wxTextCtrl* m_secondEdit = nullptr;
    ButtonCtrl* m_ok = nullptr;
    ButtonCtrl* m_cancel = nullptr;
    TemplatePlaces m_places;
};
