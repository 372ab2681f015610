#include "project/match_prog_window.h"

#include "project/match_prog_dlg.h"

#include <platform/ui/dialog_keys.h>
#include <platform/ui/resource_format.h>
#include <platform/ui/resources.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_window.h>

#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/sizer.h>

namespace {

class MatchProgDialog : public wxDialog, public MatchProgWindow {
public:
    explicit MatchProgDialog(wxWindow* parent)
        : wxDialog(parent, wxID_ANY, Title(), wxDefaultPosition, wxDefaultSize,
                   wxCAPTION | wxCLOSE_BOX),
          m_rules(*this) {
        SetBackgroundColour(wxColour(219, 227, 253));
        m_gauge = new wxGauge(this, CMatchProgDlg::IDC_PROGRESS, 100);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(m_gauge, 0, wxEXPAND | wxALL, 12);
        SetSizer(sizer);
        const QkRcDialog* layout = ui::FindDialog(CMatchProgDlg::IDD);
        SetClientSize(layout != nullptr ? wxSize(layout->width, layout->height) : wxSize(300, 48));
        ui::BindMessage(this, WM_TIMER, [this](WPARAM id, LPARAM) {
            m_rules.OnTimer(UINT_PTR(id));
            return LRESULT(0);
        });
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndDialog(IDCANCEL); });
        // Escape stops the update as the close box does.
        ui::AnswerDialogKeys(this, {});
    }

    CMatchProgDlg& Rules() { return m_rules; }

    // The update starts before the window is shown: one that cannot start ends (its message
    // said) without a window left waiting for it.
    int Run() {
        m_rules.OnInitDialog();
        if (m_endedEarly)
            return m_earlyResult;
        return ShowModal();
    }

    void SetTimer(UINT_PTR id, UINT periodMs) override {
        ui::SetTimer(ui::HandleOf(this), id, periodMs);
    }
    void KillTimer(UINT_PTR id) override { ui::KillTimer(ui::HandleOf(this), id); }
    void SetProgress(int position) override { m_gauge->SetValue(position); }
    void EndDialog(int result) override {
        ui::KillTimer(ui::HandleOf(this), 1);
        ui::KillTimer(ui::HandleOf(this), 2);
        if (IsModal()) {
            EndModal(result);
        } else if (!IsShown()) {
            m_endedEarly = true;
            m_earlyResult = result;
        } else {
            // Ended while being shown, before its modal loop runs: ended from that loop.
            CallAfter([this, result] {
                if (IsModal())
                    EndModal(result);
            });
        }
    }

private:
    static wxString Title() {
        const QkRcDialog* layout = ui::FindDialog(CMatchProgDlg::IDD);
        return layout != nullptr && layout->title != nullptr ? wxString::FromUTF8(layout->title)
                                                             : wxString();
    }

    CMatchProgDlg m_rules;
    wxGauge* m_gauge = nullptr;
    bool m_endedEarly = false;
    int m_earlyResult = IDCANCEL;
};

} // namespace

int RunMatchProgDialog(wxWindow* parent, CProjectXml& xml, const std::string& dbFolder,
                       const std::string& projectName, std::set<std::string>* removedPages) {
    MatchProgDialog dialog(parent);
    dialog.Rules().Init(&xml, dbFolder, projectName, removedPages);
    const int result = dialog.Run();
    return result == IDOK ? IDOK : IDCANCEL;
}
