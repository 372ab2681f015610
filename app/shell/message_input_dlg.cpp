#include <shell/message_input_dlg.h>
#include <shell/template_dialog.h>

#include <platform/ui/dialog_keys.h>

CMessageInputDlg::CMessageInputDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, wxString()) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(kDialogFace);
    LayOutTemplate(
        this, kTemplate,
        [this](const QkRcControl& c) {
            const wxPoint at(c.x, c.y);
            const wxSize size(c.width, c.height);
            if (c.kind == QK_CTL_EDIT) {
                if (c.id == kSecondField)
                    m_secondEdit = new wxTextCtrl(this, int(c.id), wxString(), at, size);
                return;
            }
            if (c.id != IDOK && c.id != IDCANCEL)
                return;
            auto* button = new ButtonCtrl;
            button->Create(this, c.id, RECT{c.x, c.y, c.x + c.width, c.y + c.height});
            (c.id == IDOK ? m_ok : m_cancel) = button;
        },
        &m_places);
    m_prompt = dynamic_cast<CSlTransparentStatic*>(FindWindow(kFirstField));
    Bind(wxEVT_PAINT, &CMessageInputDlg::OnPaint, this);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == IDOK)
            OnOK();
        else if (e.GetId() == IDCANCEL)
            EndModal(IDCANCEL);
    });
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent&) { OnInitDialog(); });
    ui::AnswerDialogKeys(this, {IDOK, IDCANCEL});
}

void CMessageInputDlg::OnInitDialog() {
    if (m_ok)
        m_ok->SetBitmaps(209, 210, 211, 212, FALSE, RGB(255, 255, 255), FALSE);
    if (m_cancel)
        m_cancel->SetBitmaps(197, 198, 199, 200, FALSE, RGB(255, 255, 255), FALSE);
    // The prompt is read, not edited: it keeps to the width the template gives it, on as many
    // lines as it takes, so that a long reason makes the dialog taller, never wider.
    if (m_prompt) {
        m_prompt->SetLabel(wxString::FromUTF8(m_first));
        for (const ui::TemplatePlace& place : m_places.places)
            if (place.window == m_prompt)
                m_prompt->SetWrapWidth(place.rect.width);
    }
    if (m_secondEdit)
        m_secondEdit->ChangeValue(wxString::FromUTF8(m_second));
    SetTitle(wxString::FromUTF8(m_title));
    FitTemplate(this, m_places);
    // The keyboard goes to the name: what is typed replaces the name offered.
    if (m_secondEdit) {
        m_secondEdit->SetFocus();
        m_secondEdit->SelectAll();
    }
}

int CMessageInputDlg::DoModal() {
    return ShowModal() == IDOK ? IDOK : IDCANCEL;
}

void CMessageInputDlg::OnOK() {
    if (m_secondEdit)
        m_second = m_secondEdit->GetValue().ToStdString(wxConvUTF8);
    if (IsModal())
        EndModal(IDOK);
}

void CMessageInputDlg::OnPaint(wxPaintEvent&) {
    PaintDialogFace(this);
}
