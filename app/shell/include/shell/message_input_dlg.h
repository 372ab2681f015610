// A small dialog that asks for a line of text under a prompt that says why (a new name for an
// imported project).
#pragma once

#include <shell/button_ctrl.h>
#include <shell/template_dialog.h>
#include <shell/text_statics.h>

#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <string>

class CMessageInputDlg : public wxDialog {
public:
    static constexpr UINT kTemplate = 107;
    static constexpr int kFirstField = 1002;
    static constexpr int kSecondField = 1028;

    explicit CMessageInputDlg(wxWindow* parent);

    // The prompt (a label) and the text offered in the field; set before the dialog runs. After
    // OK m_second holds what the field held.
    std::string m_first;
    std::string m_second;
    std::string m_title;

    // IDOK or IDCANCEL.
    int DoModal();

    CSlTransparentStatic* Prompt() const { return m_prompt; }
    wxTextCtrl* Field() const { return m_secondEdit; }
    ButtonCtrl* OkButton() const { return m_ok; }
    ButtonCtrl* CancelButton() const { return m_cancel; }
    // Runs the OK command: the field is read back and the dialog ends with OK.
    void OnOK();

private:
    void OnInitDialog();
    void OnPaint(wxPaintEvent& event);

    CSlTransparentStatic* m_prompt = nullptr;
    wxTextCtrl* m_secondEdit = nullptr;
    ButtonCtrl* m_ok = nullptr;
    ButtonCtrl* m_cancel = nullptr;
    TemplatePlaces m_places;
};
