// The program's main windows: the main frame, its view with the camera window, the splash and
// the about box, and the application object that starts them.
#pragma once

#include "main_view.h"

#include <camera/camera_wnd.h>
#include <project/varano_doc.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <memory>
#include <string>
#include <vector>

class CMainFrame : public wxFrame {
public:
    static constexpr UINT ID_APP_EXIT = 57665;
    static constexpr UINT ID_APP_ABOUT = 57664;

    CMainFrame();
    ~CMainFrame() override;

    CVaranoView* GetView() const { return m_view; }
    // Files dropped on the window: the first project among them is opened as File > Open does,
    // once the drop is over; false when there was none.
    bool OpenDroppedFiles(const std::vector<std::string>& paths);
    // The frame's smallest size, by the width of the sizing frame.
    static wxSize MinimumTrackingSize();
    // Takes the keyboard back for the main window once nothing else of the program holds it (a
    // dialog, a box, a menu): raised and focused, with a control of it taking the keys.
    void TakeKeyboard();
    // Lays the recent projects into the File menu, from the list as it is now.
    void UpdateRecentFileMenu();
    // Gives the window its menu (none in full screen): the entries that show a state with their
    // check mark, the recent projects as they are now.
    void InstallMenuBar();

private:
    void RegisterCameraNotification();
    LRESULT OnDeviceChange(WPARAM event, LPARAM data);
    void OnClose(wxCloseEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnUpdateUI(wxUpdateUIEvent& event);
    // Whether a control of the main window can hold the keys: shown, enabled, not the view
    // (which passes no keys on).
    bool TakesKeys(wxWindow* window) const;
    // A control greyed or hidden while it had the focus takes the keys with it; they go where
    // the mode keeps them (the Teach picture, the live picture).
    void KeepFocusOnAControlThatTakesKeys();

    CVaranoView* m_view = nullptr;
    // The control that had the focus last: a box or a dialog over the window takes the focus
    // away, and the window gets it back there.
    wxWeakRef<wxWindow> m_lastFocus;
};

class CVaranoSplashDlg : public wxFrame {
public:
    CVaranoSplashDlg();

private:
    void OnPaint(wxPaintEvent& event);
    wxBitmap m_bitmap;
    int m_width = 0;
    int m_height = 0;
};

class CAboutDlg : public wxDialog {
public:
    explicit CAboutDlg(wxWindow* parent);
};

class CVaranoApp : public wxApp {
public:
    static constexpr UINT ID_FILE_MRU_FILE1 = 57616;
    static constexpr int kRecentFiles = 10;

    bool OnInit() override;
    // The main loop's status, or 1 when the save of an ending asked for failed.
    int OnRun() override;
    int OnExit() override;
    // The command line may name one project to open at start-up.
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    // Calls queued for after the event of the moment (the keyboard given back after a dialog, a
    // link's failure to tell) run beside timers and input: left to the toolkit's idle time, they
    // waited as long as a busy machine kept the timers of the live picture or of recognition due.
    void WakeUpIdle() override;

    // Opens recent file `index` (0 the most recent) in the current document; an entry whose
    // project no longer opens leaves the list.
    void OnOpenRecentFile(int index);

    // Ends the program as File > Exit does, whatever window is open, without asking the user:
    // the open dialogs are closed as cancelled, a changed project is saved, then the main
    // window closes. Asked for by SIGTERM.
    void EndOnRequest();

private:
    bool InitInstance();
    // The start-up window goes before anything else is shown.
    void TakeDownSplash();
    // One step of an ending: the innermost open dialog is closed, or once the main loop runs
    // again with none open, the program ends.
    void OnEndTick();
    void FinishEnd();

    // The project named on the command line, as an absolute path; empty when none.
    std::string m_commandLineProject;
    std::unique_ptr<DocumentHost> m_host;
    std::unique_ptr<CVaranoDoc> m_doc;
    CMainFrame* m_frame = nullptr;
    CVaranoSplashDlg* m_splash = nullptr;
    wxTimer m_endTimer;
    bool m_ending = false;
    // The ending saves the project: the save's own progress dialog may run, no other.
    bool m_endSaving = false;
    // That save failed: the program ends with a status that says so.
    bool m_endSaveFailed = false;
};

// The program's answer to SIGTERM: CVaranoApp::EndOnRequest once the application exists.
void EndProgramOnRequest();

// What the document asks of the program's windows, answered by the frame and the view.
std::unique_ptr<DocumentHost> MakeShellDocumentHost();

CMainFrame* GetMainFrame();
CVaranoView* GetMainView();
