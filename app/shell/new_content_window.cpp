#include <shell/new_content_window.h>
#include <shell/template_dialog.h>

#include <platform/ui/dialog_keys.h>
#include <platform/ui/file_dialog.h>
#include <platform/ui/resources.h>
#include <project/path_helpers.h>

namespace {

std::string Text(const wxTextCtrl* edit) {
    return edit ? edit->GetValue().ToStdString(wxConvUTF8) : std::string();
}

} // namespace

CNewContentWindow::CNewContentWindow(wxWindow* parent, CNewContentDlg& rules)
    : wxDialog(parent, wxID_ANY, wxString()), m_rules(rules) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(kDialogFace);
    if (const QkRcDialog* layout = ui::FindDialog(CNewContentDlg::IDD))
        SetTitle(wxString::FromUTF8(layout->title ? layout->title : ""));
    LayOutTemplate(this, CNewContentDlg::IDD, [this](const QkRcControl& c) {
        const wxPoint at(c.x, c.y);
        const wxSize size(c.width, c.height);
        if (c.kind == QK_CTL_EDIT) {
            if (c.id == CNewContentDlg::IDC_NAME_EDIT) {
                m_name = new wxTextCtrl(this, int(c.id), wxString(), at, size);
                m_name->SetMaxLength(CNewContentDlg::kNameLimit);
            } else if (c.id == CNewContentDlg::IDC_FOLDER_EDIT) {
                // Shown, not typed into: the browse button picks the folder.
                m_folder = new wxTextCtrl(this, int(c.id), wxString(), at, size, wxTE_READONLY);
                m_folder->SetBackgroundColour(kDialogFace);
            }
            return;
        }
        ButtonCtrl** slot = c.id == IDOK                         ? &m_ok
                            : c.id == IDCANCEL                   ? &m_cancel
                            : c.id == CNewContentDlg::IDC_BROWSE ? &m_browse
                                                                 : nullptr;
        if (!slot)
            return;
        *slot = new ButtonCtrl;
        (*slot)->Create(this, c.id, RECT{c.x, c.y, c.x + c.width, c.y + c.height});
    });
    Bind(wxEVT_PAINT, &CNewContentWindow::OnPaint, this);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == IDOK)
            OnOK();
        else if (e.GetId() == IDCANCEL)
            EndModal(IDCANCEL);
        else if (e.GetId() == int(CNewContentDlg::IDC_BROWSE))
            OnBrowse();
    });
    if (m_name)
        m_name->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
            // The folder edit shows the folder the rules hold, as the file system names it.
            m_rules.OnChangeName(Text(m_name), m_rules.GetFolder());
        });
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent&) { OnInitDialog(); });
    ui::AnswerDialogKeys(this, {IDOK, IDCANCEL});
}

void CNewContentWindow::OnInitDialog() {
    if (m_browse)
        m_browse->SetBitmaps(217, 218, 219, 220, FALSE, RGB(255, 255, 255), FALSE);
    if (m_ok)
        m_ok->SetBitmaps(209, 210, 211, 212, FALSE, RGB(255, 255, 255), FALSE);
    if (m_cancel)
        m_cancel->SetBitmaps(197, 198, 199, 200, FALSE, RGB(255, 255, 255), FALSE);
    m_rules.OnInitDialog();
    if (m_folder)
        m_folder->ChangeValue(wxString::FromUTF8(DisplayPath(m_rules.GetFolder())));
    if (m_name)
        m_name->SetFocus();
}

int CNewContentWindow::DoModal() {
    return ShowModal() == IDOK ? IDOK : IDCANCEL;
}

void CNewContentWindow::OnBrowse() {
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Folder;
    request.message = "Select Content Folder";
    request.initial_dir = m_rules.GetFolder();
    const ui::FileDialogResult picked = ui::ShowFileDialog(request);
    if (!picked.ok || picked.paths.empty())
        return;
    m_rules.OnFolderPicked(FromNativePath(picked.paths.front()));
    if (m_folder)
        m_folder->ChangeValue(wxString::FromUTF8(DisplayPath(m_rules.GetFolder())));
}

void CNewContentWindow::OnOK() {
    if (m_rules.OnOK(Text(m_name))) {
        if (IsModal())
            EndModal(IDOK);
        return;
    }
    // Refused: the name as typed, selected, so that what is typed next replaces it.
    if (m_name) {
        m_name->SetFocus();
        m_name->SelectAll();
    }
}

void CNewContentWindow::OnPaint(wxPaintEvent&) {
    PaintDialogFace(this);
}

int RunNewContentWindow(wxWindow* parent, CNewContentDlg& rules) {
    CNewContentWindow window(parent, rules);
    return window.DoModal();
}
