#include <shell/message_input_dlg.h>
#include <shell/text_statics.h>

#include <platform/ui/resources.h>

#include <wx/dcclient.h>

namespace {

const wxColour kFace(219, 227, 253);

} // namespace

CMessageInputDlg::CMessageInputDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, wxString()) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(kFace);
    if (const QkRcDialog* layout = ui::FindDialog(kTemplate)) {
        SetClientSize(layout->width, layout->height);
        for (uint32_t i = 0; i < layout->control_count; ++i) {
            const QkRcControl& c = layout->controls[i];
            const wxPoint at(c.x, c.y);
            const wxSize size(c.width, c.height);
            switch (c.kind) {
            case QK_CTL_EDIT:
                if (c.id == kFirstField || c.id == kSecondField) {
                    auto* edit = new wxTextCtrl(this, int(c.id), wxString(), at, size);
                    (c.id == kFirstField ? m_firstEdit : m_secondEdit) = edit;
                }
                break;
            case QK_CTL_STATIC_TEXT:
                // Statics lie on the dialog's face without a background of their own.
                new CSlTransparentStatic(this, wxID_ANY, wxString::FromUTF8(c.text ? c.text : ""),
                                         at, size);
                break;
            case QK_CTL_OWNERDRAW_BUTTON:
            case QK_CTL_PUSHBUTTON:
            case QK_CTL_DEFPUSHBUTTON: {
                if (c.id != IDOK && c.id != IDCANCEL)
                    break;
                auto* button = new ButtonCtrl;
                button->Create(this, c.id, RECT{c.x, c.y, c.x + c.width, c.y + c.height});
                (c.id == IDOK ? m_ok : m_cancel) = button;
                break;
            }
            default:
                break;
            }
        }
    }
    Bind(wxEVT_PAINT, &CMessageInputDlg::OnPaint, this);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == IDOK)
            OnOK();
        else if (e.GetId() == IDCANCEL)
            EndModal(IDCANCEL);
    });
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent&) { OnInitDialog(); });
}

void CMessageInputDlg::OnInitDialog() {
    if (m_ok)
        m_ok->SetBitmaps(209, 210, 211, 212, FALSE, RGB(255, 255, 255), FALSE);
    if (m_cancel)
        m_cancel->SetBitmaps(197, 198, 199, 200, FALSE, RGB(255, 255, 255), FALSE);
    if (m_firstEdit)
        m_firstEdit->ChangeValue(wxString::FromUTF8(m_first));
    if (m_secondEdit)
        m_secondEdit->ChangeValue(wxString::FromUTF8(m_second));
    SetTitle(wxString::FromUTF8(m_title));
}

int CMessageInputDlg::DoModal() {
    return ShowModal() == IDOK ? IDOK : IDCANCEL;
}

void CMessageInputDlg::OnOK() {
    if (m_firstEdit)
        m_first = m_firstEdit->GetValue().ToStdString(wxConvUTF8);
    if (m_secondEdit)
        m_second = m_secondEdit->GetValue().ToStdString(wxConvUTF8);
    if (IsModal())
        EndModal(IDOK);
}

void CMessageInputDlg::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(kFace));
    const wxSize size = GetClientSize();
    dc.DrawRectangle(0, 0, size.x, size.y);
}
