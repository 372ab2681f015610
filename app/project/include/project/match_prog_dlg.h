// The progress dialog that brings a project's recognition database up to date before a save:
// models of deleted and vanished pages are removed, then every page picture without a model is
// trained, one page per timer tick. These are the dialog's rules without its window; the window
// forwards its timer ticks here and does what MatchProgWindow asks.
#pragma once

#include "project/project_xml.h"
#include "project/rx_trainer.h"

#include <platform/ui/win_ui.h>

#include <set>
#include <string>

// What the rules ask of the dialog's window.
class MatchProgWindow {
public:
    virtual ~MatchProgWindow() = default;
    virtual void SetTimer(UINT_PTR id, UINT periodMs) = 0;
    virtual void KillTimer(UINT_PTR id) = 0;
    // The progress bar, 0 to 100.
    virtual void SetProgress(int position) = 0;
    virtual void EndDialog(int result) = 0;
};

class CMatchProgDlg {
public:
    static constexpr UINT IDD = 138;
    static constexpr UINT IDC_PROGRESS = 1003;

    explicit CMatchProgDlg(MatchProgWindow& window);

    // Called before the dialog is shown. removedPages: the document's pictures of pages deleted
    // since the last save (full paths); the update empties it. Null: none.
    void Init(CProjectXml* xml, const std::string& dbFolder, const std::string& projectName,
              std::set<std::string>* removedPages = nullptr);
    void OnInitDialog();
    void OnTimer(UINT_PTR id);

    const std::string& GetDatabasePath() const { return m_databasePath; }
    UINT GetNextPage() const { return m_nextPage; }
    UINT GetPageCount() const { return m_pageCount; }
    CRXTrainer& GetTrainer() { return m_trainer; }

private:
    // Starts the timer that suits the page count.
    void StartTimer();

    MatchProgWindow& m_window;
    CProjectXml* m_xml = nullptr;
    std::set<std::string>* m_removedPages = nullptr;
    std::string m_databasePath;
    CRXTrainer m_trainer;
    UINT m_nextPage = 0;
    UINT m_pageCount = 0;
    // A page's failure message is a modal box, under which timer ticks keep coming: a tick that
    // arrives while a page is being handled is dropped.
    bool m_busy = false;
};
