#include "project/match_prog_dlg.h"

#include "project/path_helpers.h"

#include <platform/ui/message_box.h>

namespace {

constexpr UINT_PTR kPageTimer = 1;
constexpr UINT_PTR kStartTimer = 2;

} // namespace

CMatchProgDlg::CMatchProgDlg(MatchProgWindow& window) : m_window(window) {}

void CMatchProgDlg::Init(CProjectXml* xml, const std::string& dbFolder,
                         const std::string& projectName, std::set<std::string>* removedPages) {
    m_xml = xml;
    m_removedPages = removedPages;
    m_databasePath = dbFolder + "\\" + projectName + ".ndb";
}

// A failure ends the update as cancelled: the save is then refused and the project stays
// modified, so that it can be saved again once the cause is mended.
void CMatchProgDlg::OnInitDialog() {
    m_window.SetProgress(0);
    m_nextPage = 0;
    const int count = m_xml != nullptr ? m_xml->GetFileInfoCount() : -1;
    m_pageCount = count > 0 ? UINT(count) : 0;

    if (m_removedPages != nullptr && !m_removedPages->empty()) {
        std::set<std::string> names;
        for (const std::string& path : *m_removedPages)
            names.insert(GetFileNameFromPath(path));
        const int cleared = m_trainer.RemoveModelsOf(names, m_databasePath);
        m_removedPages->clear();
        if (!cleared) {
            ui::MessageBox("Error of Database clearance 1.", MB_OK);
            m_window.EndDialog(IDCANCEL);
            return;
        }
    }
    if (m_pageCount > 0) {
        std::set<std::string> names;
        for (UINT i = 0; i < m_pageCount; ++i)
            names.insert(GetFileNameFromPath(m_xml->GetCameraImageFullPath(int(i))));
        if (!m_trainer.RemoveModelsNotIn(names, m_databasePath)) {
            ui::MessageBox("Error of Database clearance 2.", MB_OK);
            m_window.EndDialog(IDCANCEL);
            return;
        }
    }
    if (!m_trainer.LoadDatabase(m_databasePath)) {
        ui::MessageBox("Error of Database rebuild.", MB_OK);
        m_window.EndDialog(IDCANCEL);
        return;
    }
    StartTimer();
}

void CMatchProgDlg::StartTimer() {
    if (m_pageCount < 5)
        m_window.SetTimer(kPageTimer, 100);
    else if (m_pageCount < 10)
        m_window.SetTimer(kPageTimer, 70);
    else if (m_pageCount < 15)
        m_window.SetTimer(kPageTimer, 50);
    else
        m_window.SetTimer(kStartTimer, 5);
}

void CMatchProgDlg::OnTimer(UINT_PTR id) {
    if (m_busy)
        return;
    if (id == kStartTimer) {
        m_window.KillTimer(kStartTimer);
        m_window.SetTimer(kPageTimer, 30);
        return;
    }
    if (id != kPageTimer)
        return;
    if (m_nextPage < m_pageCount) {
        // Multiplied first: in whole numbers next / count is 0 until the last page.
        m_window.SetProgress(int(m_nextPage * 100 / m_pageCount));
        const std::string path = m_xml->GetCameraImageFullPath(int(m_nextPage));
        ++m_nextPage;
        // A page that fails has shown its message; the next tick goes on with the next page.
        m_busy = true;
        m_trainer.Train(path, GetFileNameFromPath(path));
        m_busy = false;
        return;
    }
    m_window.KillTimer(kPageTimer);
    m_trainer.ReleaseDatabase();
    m_window.EndDialog(IDOK);
}
