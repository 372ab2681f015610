#include "shell_windows.h"

#include "camera_removal.h"
#include "recent_menu.h"
#include "single_instance.h"

#include <camera/app_access.h>
#include <camera/image_editor.h>
#include <platform/com.h>
#include <platform/ui/device_change.h>
#include <platform/ui/file_types.h>
#include <platform/ui/message_box.h>
#include <platform/ui/messages.h>
#include <platform/ui/metrics.h>
#include <platform/ui/modal_dialogs.h>
#include <platform/ui/natural_layout.h>
#include <platform/ui/resources.h>
#include <platform/ui/settings.h>
#include <platform/ui/window_stacking.h>
#include <platform/ui/wx_dib.h>
#include <platform/ui/wx_resources.h>
#include <platform/ui/wx_window.h>
#include <project/match_prog_window.h>
#include <project/path_helpers.h>
#include <project/print_dlg.h>
#include <shell/new_content_window.h>

#include <wx/button.h>
#include <wx/cmdline.h>
#include <wx/menu.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

CMainFrame* g_frame = nullptr;

// An ending looks every few milliseconds whether the dialogs it closed have returned.
constexpr int kEndTickMs = 20;

// What the document asks of the windows, answered by the frame and the view.
class ShellDocumentHost : public DocumentHost {
public:
    bool HasMainWindow() override { return g_frame != nullptr; }
    bool HasMainView() override { return g_frame && g_frame->GetView(); }
    void SetTitle(const std::string& title) override { SetWindowText(title); }
    void SetWindowText(const std::string& text) override {
        if (g_frame)
            g_frame->SetTitle(wxString::FromUTF8(text));
    }
    void EnableToolbarButton(int key, bool enable) override {
        if (CVaranoView* view = GetMainView())
            view->EnableToolbarButton(key, enable);
    }
    void PostReloadPageList() override {
        if (CVaranoView* view = GetMainView())
            ui::PostMessage(ui::HandleOf(view), WM_RELOAD_PAGE_LIST, 0, 0);
    }
    void DeactivateFrame() override {
        if (CVaranoView* view = GetMainView())
            if (CVaranoInnerFrame* frame = view->GetCurrentFrame())
                frame->Deactivate();
    }
    void ActivateFrame(BOOL changed) override {
        if (CVaranoView* view = GetMainView())
            if (CVaranoInnerFrame* frame = view->GetCurrentFrame())
                frame->Activate(changed);
    }
    int LoadRecognitionDatabase() override {
        CVaranoView* view = GetMainView();
        return view ? view->LoadRecognitionDatabase() : 0;
    }
    void AddToRecentFileList(const std::string& path) override {
        ui::Profile profile("QK318");
        ui::RecentFileList recent(profile, CVaranoApp::kRecentFiles);
        recent.Read();
        recent.Add(path);
        if (g_frame)
            g_frame->UpdateRecentFileMenu();
    }
    void SendFileSave() override {
        if (CVaranoDoc* doc = GetMainDoc())
            doc->SaveProject();
    }
    int RunNewContentDialog(CNewContentDlg& dialog) override {
        return RunNewContentWindow(wxTheApp->GetTopWindow(), dialog);
    }
    int RunDatabaseUpdate(CProjectXml& xml, const std::string& dbFolder,
                          const std::string& projectName) override {
        CVaranoDoc* doc = GetMainDoc();
        return RunMatchProgDialog(wxTheApp->GetTopWindow(), xml, dbFolder, projectName,
                                  doc ? &doc->GetRemovedPageSet() : nullptr);
    }
    void BeginWaitCursor() override { wxBeginBusyCursor(); }
    void EndWaitCursor() override {
        if (wxIsBusy())
            wxEndBusyCursor();
    }
};

// A project file by its name.
bool IsProjectFile(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".nvp";
}

// A file manager opens projects with this program, from wherever it was started.
void RegisterProjectFileType() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return;
    ui::FileTypeRegistration type;
    type.mime_type = "application/x-qk318-project";
    type.description = "QK318 project";
    type.pattern = "*.nvp";
    type.id = "qk318-project";
    type.name = "QK318";
    type.program = program.string();
    ui::RegisterFileType(type);
}

} // namespace

std::unique_ptr<DocumentHost> MakeShellDocumentHost() {
    return std::make_unique<ShellDocumentHost>();
}

CMainFrame* GetMainFrame() {
    return g_frame;
}

CVaranoView* GetMainView() {
    return g_frame ? g_frame->GetView() : nullptr;
}

// ---- Main frame ----------------------------------------------------------------------------

wxSize CMainFrame::MinimumTrackingSize() {
    return ui::GetSystemMetrics(ui::SM_CXFRAME) == 8 ? wxSize(1024, 768) : wxSize(1020, 764);
}

CMainFrame::CMainFrame() : wxFrame(nullptr, wxID_ANY, "QK318") {
    g_frame = this;
    SetMinSize(MinimumTrackingSize());
    InstallMenuBar();
    if (GetMenuBar() != nullptr)
        SetAcceleratorTable(ui::LoadAccelerators(128));
    m_view = new CVaranoView(this);
    SetMainViewWindow(ui::HandleOf(m_view));
    m_view->CreateChildren();
    m_view->OnInitialUpdate();
    // Printing turns the picture as the view shows it.
    print::SetLayoutStepSource([view = m_view] { return view->GetLayoutStep(); });
    RegisterCameraNotification();
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_MENU, &CMainFrame::OnMenu, this);
    // A menu keeps the keyboard while it is open; closed, it leaves it where it was, which at
    // the start may be nowhere.
    Bind(wxEVT_MENU_CLOSE, [this](wxMenuEvent& event) {
        event.Skip();
        CallAfter([this] { TakeKeyboard(); });
    });
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateUI, this);
    Bind(wxEVT_CHILD_FOCUS, [this](wxChildFocusEvent& event) {
        event.Skip();
        if (auto* window = dynamic_cast<wxWindow*>(event.GetEventObject()))
            m_lastFocus = window;
    });
    // Checked once the events of the moment are handled: by then a control greyed or hidden by
    // them (the player's buttons as a page without sound is laid) shows as it is.
    Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
        event.Skip();
        KeepFocusOnAControlThatTakesKeys();
    });
    Bind(wxEVT_DROP_FILES, [this](wxDropFilesEvent& event) {
        std::vector<std::string> paths;
        for (int i = 0; i < event.GetNumberOfFiles(); ++i)
            paths.push_back(event.GetFiles()[i].ToStdString(wxConvUTF8));
        OpenDroppedFiles(paths);
    });
}

bool CMainFrame::OpenDroppedFiles(const std::vector<std::string>& paths) {
    const auto project = std::find_if(paths.begin(), paths.end(), IsProjectFile);
    if (project == paths.end())
        return false;
    // The drop finishes first: opening may ask whether to save the project that is open.
    CallAfter([path = *project] {
        if (CVaranoDoc* doc = GetMainDoc())
            doc->OnOpenDocument(path);
    });
    return true;
}

namespace {

bool IsViewCommand(UINT command) {
    return (command >= 32787 && command <= 32819) || command == 57606 || command == 57607 ||
           command == 57600 || command == 57601 || command == 57603;
}

} // namespace

void CMainFrame::OnUpdateUI(wxUpdateUIEvent& event) {
    const UINT command = ui::CommandFromToolkitId(event.GetId());
    if (m_view == nullptr || !IsViewCommand(command)) {
        event.Skip();
        return;
    }
    bool enabled = true, checked = false;
    m_view->GetCommandState(command, &enabled, &checked);
    event.Enable(enabled);
    wxMenuBar* bar = GetMenuBar();
    if (wxMenuItem* item = bar ? bar->FindItem(event.GetId()) : nullptr)
        if (item->IsCheckable())
            event.Check(checked);
}

void CMainFrame::OnMenu(wxCommandEvent& event) {
    const UINT command = ui::CommandFromToolkitId(event.GetId());
    CVaranoDoc* doc = GetMainDoc();
    // A shortcut does what its menu entry does, and nothing while the entry is greyed.
    if (m_view != nullptr && IsViewCommand(command)) {
        bool enabled = true;
        m_view->GetCommandState(command, &enabled, nullptr);
        if (!enabled)
            return;
    }
    if (command >= CVaranoApp::ID_FILE_MRU_FILE1 &&
        command < CVaranoApp::ID_FILE_MRU_FILE1 + CVaranoApp::kRecentFiles) {
        static_cast<CVaranoApp*>(wxTheApp)->OnOpenRecentFile(
            int(command - CVaranoApp::ID_FILE_MRU_FILE1));
        return;
    }
    switch (command) {
    case ID_APP_ABOUT: {
        CAboutDlg about(this);
        about.ShowModal();
        break;
    }
    case ID_APP_EXIT:
        Close();
        break;
    case CVaranoDoc::ID_FILE_NEW:
        if (doc)
            doc->OnFileNew();
        break;
    case CVaranoDoc::ID_FILE_OPEN:
        if (doc)
            doc->OnFileOpen();
        break;
    case CVaranoDoc::ID_FILE_SAVE:
        if (doc)
            doc->SaveProject();
        break;
    default:
        if (m_view != nullptr && IsViewCommand(command))
            m_view->OnCommand(command);
        else
            event.Skip();
    }
}

void CMainFrame::InstallMenuBar() {
    wxMenuBar* bar = ui::CreateMenuBar(128);
    if (bar == nullptr)
        return;
    // Recognition on and off, compare view and freeze show whether they are in force; the
    // menu's resource knows no such entries, and a plain entry never shows a mark.
    for (UINT command : {32794u, 32793u, 32805u, 32808u}) {
        const int id = ui::ToolkitCommandId(command);
        wxMenu* menu = nullptr;
        wxMenuItem* item = bar->FindItem(id, &menu);
        if (item == nullptr || menu == nullptr || item->IsCheckable())
            continue;
        size_t position = 0;
        menu->FindChildItem(id, &position);
        const wxString label = item->GetItemLabel();
        menu->Destroy(item);
        menu->InsertCheckItem(position, id, label);
    }
    SetMenuBar(bar);
    UpdateRecentFileMenu();
}

// The recent-file items of the File menu follow the list as it changes, not as the menu opens:
// items put into a menu that is being shown leave it sized for the old ones (cut short, with a
// scroll arrow).
void CMainFrame::UpdateRecentFileMenu() {
    wxMenuBar* bar = GetMenuBar();
    wxMenu* file = bar ? bar->GetMenu(0) : nullptr;
    if (!file)
        return;
    const int first = ui::ToolkitCommandId(CVaranoApp::ID_FILE_MRU_FILE1);
    int position = -1;
    for (size_t i = 0; i < file->GetMenuItemCount(); ++i) {
        const int id = file->FindItemByPosition(i)->GetId();
        const UINT command = ui::CommandFromToolkitId(id);
        if (command >= CVaranoApp::ID_FILE_MRU_FILE1 &&
            command < CVaranoApp::ID_FILE_MRU_FILE1 + CVaranoApp::kRecentFiles) {
            position = int(i);
            break;
        }
    }
    if (position < 0)
        return;
    for (int k = 0; k < CVaranoApp::kRecentFiles; ++k) {
        const int id = ui::ToolkitCommandId(CVaranoApp::ID_FILE_MRU_FILE1 + UINT(k));
        if (file->FindItem(id))
            file->Destroy(id);
    }
    ui::Profile profile("QK318");
    ui::RecentFileList recent(profile, CVaranoApp::kRecentFiles);
    recent.Read();
    if (recent.Size() == 0) {
        file->Insert(size_t(position), first, "Recent File")->Enable(false);
        return;
    }
    const std::string home = wxGetHomeDir().utf8_string();
    for (int k = 0; k < recent.Size(); ++k)
        file->Insert(size_t(position + k),
                     ui::ToolkitCommandId(CVaranoApp::ID_FILE_MRU_FILE1 + UINT(k)),
                     wxString::FromUTF8(RecentProjectLabel(k, recent.DisplayName(k), home)));
}

void CMainFrame::TakeKeyboard() {
    // A menu open now (the next one along the menu bar, opened before this was called as the last
    // one closed) keeps the keyboard and stays in front; it calls again as it closes.
    if (!IsShown() || IsBeingDeleted() || ui::OpenModalDialogs() > 0 || m_view == nullptr ||
        ui::MenuShown())
        return;
    // A window of the program's own in front (the whiteboard and its bars) stays in front.
    for (wxWindow* window : wxTopLevelWindows)
        if (window != this && window->IsShown() && !window->IsBeingDeleted())
            return;
    ui::GiveKeyboard(this);
    // Until the window is active again the toolkit knows no focus in it: the control that had
    // it before the box keeps it, as the window itself holds it (the page list's own inner
    // window, or its name field while a page is renamed), else as last seen at idle time, which
    // a busy machine may not have given since the focus last moved. Focus nowhere, on a window
    // hidden with its mode or greyed, or on the view: the mode's own control takes the keys.
    wxWindow* focused = FindFocus();
    if (focused == nullptr || wxGetTopLevelParent(focused) != this)
        focused = ui::KeyboardControlOf(this);
    if (!TakesKeys(focused))
        focused = m_lastFocus;
    if (!TakesKeys(focused))
        m_view->FocusKeyboard();
    else if (FindFocus() != focused || !ui::HasKeyboardControl(this))
        focused->SetFocus();
}

bool CMainFrame::TakesKeys(wxWindow* window) const {
    return window != nullptr && window != m_view && !window->IsBeingDeleted() &&
           wxGetTopLevelParent(window) == this && window->IsShownOnScreen() && window->IsEnabled();
}

void CMainFrame::KeepFocusOnAControlThatTakesKeys() {
    if (m_view == nullptr || !IsShown() || IsBeingDeleted() || !IsActive())
        return;
    // Run at every idle time: the usual answer comes first, from the focus alone. The keys are
    // with a control that takes them, with another window of the program's (the whiteboard's),
    // or on the view, which has them where nothing else of the mode can.
    wxWindow* focused = FindFocus();
    // Kept here too: the focus in a list's own inner window (the page list's) or in its name
    // field tells the frame nothing, and a box would give the keys back to the control before.
    if (TakesKeys(focused))
        m_lastFocus = focused;
    if (focused != nullptr &&
        (wxGetTopLevelParent(focused) != this || focused == m_view || TakesKeys(focused)))
        return;
    if (ui::OpenModalDialogs() > 0 || ui::MenuShown())
        return;
    m_view->FocusKeyboard();
}

CMainFrame::~CMainFrame() {
    SetMainViewWindow(nullptr);
    g_frame = nullptr;
}

void CMainFrame::RegisterCameraNotification() {
    ui::BindMessage(this, WM_DEVICECHANGE,
                    [this](WPARAM event, LPARAM data) { return OnDeviceChange(event, data); });
    // The handle is not kept: the registration goes with the window.
    ui::RegisterDeviceNotification(ui::HandleOf(this), ui::KSCATEGORY_CAPTURE);
}

LRESULT CMainFrame::OnDeviceChange(WPARAM event, LPARAM data) {
    const auto* record = reinterpret_cast<const ui::DeviceInterfaceBroadcast*>(data);
    if (!IsCameraRemoval(event, record))
        return 0;
    ui::MessageBox(2002);
    if (CVaranoDoc* doc = GetMainDoc()) {
        // A successful save takes the added files into the project and empties the list, so
        // the discard removes only what a failed save left out.
        if (doc->IsProjectOpen())
            doc->SaveProject();
        doc->DiscardAddedFiles();
        doc->SetModifiedFlag(FALSE);
    }
    CallAfter([this] { Close(); });
    return 0;
}

void CMainFrame::OnClose(wxCloseEvent& event) {
    CVaranoDoc* doc = GetMainDoc();
    if (doc && event.CanVeto()) {
        if (!doc->SaveModified()) {
            event.Veto();
            return;
        }
        // Saved, or not to be saved: what was put into the project since its last save goes
        // with the work it belonged to. (An end nobody was asked about keeps it: its own save
        // has taken it in, or failed and leaves the files as they are.)
        doc->DeleteContents();
    }
    // The program ends with its main window: windows of their own (the whiteboard) go with it,
    // or they would keep it running unseen.
    const std::vector<wxWindow*> others(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    for (wxWindow* window : others)
        if (window != this && window->GetParent() == nullptr && !window->IsBeingDeleted())
            window->Close(true);
    Destroy();
}

// ---- Splash and about ----------------------------------------------------------------------

CVaranoSplashDlg::CVaranoSplashDlg()
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
              wxFRAME_NO_TASKBAR | wxFRAME_SHAPED | wxBORDER_NONE | wxSTAY_ON_TOP) {
    const ui::Dib picture = ui::LoadBitmap(133);
    m_bitmap = ui::DibToBitmap(picture);
    m_width = picture.Width();
    m_height = picture.Height();
    SetSize(0, 0, m_width, m_height);
    // Every pure red pixel of the picture is see-through.
    if (!picture.IsEmpty())
        ui::SetColourKeyShape(this, picture, RGB(255, 0, 0));
    Bind(wxEVT_PAINT, &CVaranoSplashDlg::OnPaint, this);
}

void CVaranoSplashDlg::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    if (m_bitmap.IsOk())
        dc.DrawBitmap(m_bitmap, 0, 0);
}

// Laid out from dialog 100 of the resource library, on a solid light blue.
CAboutDlg::CAboutDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "QK318") {
    SetBackgroundColour(wxColour(219, 227, 253));
    const QkRcDialog* layout = ui::FindDialog(100);
    if (!layout)
        return;
    SetTitle(wxString::FromUTF8(layout->title));
    std::vector<ui::TemplatePlace> places;
    for (uint32_t i = 0; i < layout->control_count; ++i) {
        const QkRcControl& c = layout->controls[i];
        const size_t before = GetChildren().size();
        const wxPoint at(c.x, c.y);
        const wxSize size(c.width, c.height);
        const wxString text = wxString::FromUTF8(c.text ? c.text : "");
        switch (c.kind) {
        case QK_CTL_PUSHBUTTON:
        case QK_CTL_DEFPUSHBUTTON: {
            auto* button = new wxButton(this, c.id == 1 ? wxID_OK : wxID_ANY, text, at, size);
            if (c.kind == QK_CTL_DEFPUSHBUTTON)
                button->SetDefault();
            break;
        }
        case QK_CTL_STATIC_TEXT:
            new wxStaticText(this, wxID_ANY, text, at, size);
            break;
        case QK_CTL_GROUPBOX:
            new wxStaticBox(this, wxID_ANY, text, at, size);
            break;
        default:
            break;
        }
        if (GetChildren().size() > before)
            places.push_back({GetChildren().back(), wxRect(at, size)});
    }
    SetClientSize(ui::PlaceAtNaturalSize(places, wxSize(layout->width, layout->height)));
}

// ---- Application ---------------------------------------------------------------------------

void EndProgramOnRequest() {
    if (auto* app = dynamic_cast<CVaranoApp*>(wxApp::GetInstance()))
        app->EndOnRequest();
}

bool CVaranoApp::OnInit() {
    if (!wxApp::OnInit())
        return false;
    // A box never waits under the start-up window, which is kept above the others.
    ui::SetBeforeModalDialog([this] { TakeDownSplash(); });
    // The window a dialog or box came from gets the keyboard back as it closes: the main window,
    // or a window of its own (the whiteboard) that stays in front of it.
    ui::SetAfterModalDialogs([](wxWindow* owner) {
        auto* window = dynamic_cast<wxTopLevelWindow*>(owner);
        if (window != nullptr && window != g_frame && window->IsShown())
            ui::GiveKeyboard(window);
        else if (g_frame != nullptr)
            g_frame->TakeKeyboard();
    });
    m_endTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnEndTick(); });
    if (InitInstance())
        return true;
    // Asked to end while a box of the start was up (the desktop logging out): an end asked for,
    // not a failed start. The main loop runs only to finish it, and the program ends with 0.
    return m_ending;
}

void CVaranoApp::WakeUpIdle() {
    wxApp::WakeUpIdle();
    if (HasPendingEvents())
        ui::RunQueuedCallsSoon();
}

void CVaranoApp::TakeDownSplash() {
    if (m_splash == nullptr)
        return;
    m_splash->Hide();
    m_splash->Destroy();
    m_splash = nullptr;
}

void CVaranoApp::EndOnRequest() {
    if (m_ending)
        return;
    m_ending = true;
    // Nobody answers any more: a dialog about to open returns at once as cancelled, except the
    // progress of the ending's own save, which ends by itself.
    ui::SetModalDialogFilter(
        [this](wxDialog& dialog) { return m_endSaving && !ui::IsMessageBox(dialog); });
    m_endTimer.Start(kEndTickMs);
}

void CVaranoApp::OnEndTick() {
    if (ui::EndInnermostModalDialog() || ui::OpenModalDialogs() > 0)
        return;
    // The code that ran a dialog goes on once its loop returns; the window goes only when
    // nothing of it is left on the stack.
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    if (active == nullptr || active != GetMainLoop() || active->IsYielding())
        return;
    m_endTimer.Stop();
    FinishEnd();
}

// A desktop logging out asks nobody: a changed project is saved, as when the camera is
// unplugged, so that nothing the teacher made is lost. A save that fails (a full disk) leaves
// the project's files as they are; with nobody to read a box, the error output names the
// project and the exit status tells the session.
void CVaranoApp::FinishEnd() {
    if (m_doc && m_doc->IsModified()) {
        m_endSaving = true;
        m_doc->SaveProject();
        m_endSaving = false;
        // A failed save keeps the document changed.
        if (m_doc->IsModified()) {
            m_endSaveFailed = true;
            std::fprintf(stderr,
                         "QK318: the project %s could not be saved as the program ended; "
                         "the changes since its last save are not in it.\n",
                         ToNativePath(m_doc->GetProjectFilePath()).c_str());
            std::fflush(stderr);
        }
        m_doc->SetModifiedFlag(FALSE);
    }
    if (m_frame != nullptr && g_frame == m_frame)
        m_frame->Close(true);
    else
        ExitMainLoop();
}

void CVaranoApp::OnInitCmdLine(wxCmdLineParser& parser) {
    wxApp::OnInitCmdLine(parser);
    parser.AddParam("project", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
}

bool CVaranoApp::OnCmdLineParsed(wxCmdLineParser& parser) {
    if (!wxApp::OnCmdLineParsed(parser))
        return false;
    if (parser.GetParamCount() > 0) {
        // The toolkit decoded the argument in the locale's encoding (in the "C" locale each byte
        // became a character of its own); the file's name is the argument's own bytes.
        const wxString param = parser.GetParam(0);
        const wxScopedCharBuffer bytes = param.mb_str(wxConvLocal);
        std::error_code error;
        const std::filesystem::path given(bytes.length() > 0
                                              ? std::string(bytes.data(), bytes.length())
                                              : param.ToStdString(wxConvUTF8));
        const std::filesystem::path absolute = std::filesystem::absolute(given, error);
        m_commandLineProject = (error ? given : absolute).lexically_normal().string();
    }
    return true;
}

int CVaranoApp::OnRun() {
    const int status = wxApp::OnRun();
    return m_endSaveFailed ? 1 : status;
}

int CVaranoApp::OnExit() {
    print::SetLayoutStepSource(nullptr);
    m_endTimer.Stop();
    ui::SetBeforeModalDialog(nullptr);
    ui::SetAfterModalDialogs(nullptr);
    ui::SetModalDialogFilter(nullptr);
    SetMainDoc(nullptr);
    m_doc.reset();
    m_host.reset();
    CoUninitialize();
    return wxApp::OnExit();
}

void CVaranoApp::OnOpenRecentFile(int index) {
    ui::Profile profile("QK318");
    ui::RecentFileList recent(profile, kRecentFiles);
    recent.Read();
    if (index < 0 || index >= recent.Size() || !m_doc)
        return;
    // Only a project that cannot be opened leaves the list, not one the user chose to keep the
    // open project for.
    if (!m_doc->OnOpenDocument(recent[index]) && !m_doc->WasOpenDeclined()) {
        recent.Remove(index);
        if (m_frame != nullptr && g_frame == m_frame)
            m_frame->UpdateRecentFileMenu();
    }
}

bool CVaranoApp::InitInstance() {
    if (!ui::LoadResourceLibrary()) {
        ui::MessageBox("It couldn't find resource file.(QK318_RcDll.dll)");
        return false;
    }
    bool alreadyRunning = false;
    if (!TakeSingleInstanceLock(SingleInstanceLockPath(), &alreadyRunning) && alreadyRunning) {
        ui::MessageBox("QK318 is already running.");
        return false;
    }
    // A still capture opens the picture editor.
    InstallImageEditor();
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        ui::MessageBox(100);
        return false;
    }

    RegisterProjectFileType();

    m_host = std::make_unique<ShellDocumentHost>();
    m_doc = std::make_unique<CVaranoDoc>(*m_host);
    SetMainDoc(m_doc.get());
    // The empty document of the start comes before the main window: with a main window the
    // same step asks for a new project.
    m_doc->OnNewDocument();
    m_frame = new CMainFrame;
    SetTopWindow(m_frame);

    wxBeginBusyCursor();
    m_splash = new CVaranoSplashDlg;
    m_splash->Centre();
    m_splash->Show();
    m_splash->Update();

    if (m_frame->GetView()->StartCamera() == 1) {
        TakeDownSplash();
        wxEndBusyCursor();
        ui::MessageBox(2002);
        m_frame->Destroy();
        return false;
    }

    if (ui::GetSystemMetrics(ui::SM_CXSCREEN) < 1024 || ui::GetSystemMetrics(ui::SM_CYSCREEN) < 768)
        ui::MessageBox("This program is less than 1024 * 768 resolution does not run. \n 1024 * "
                       "768 or higher resolution, please post.");

    const wxSize size =
        ui::GetSystemMetrics(ui::SM_CXFRAME) == 8 ? wxSize(1028, 772) : wxSize(1024, 768);
    m_frame->SetSize(0, 0, size.x, size.y);
    m_frame->Centre();
    m_frame->Show();
    m_frame->Update();

    if (!m_commandLineProject.empty()) {
        // The project the program was started with takes the place of the last one; one that
        // does not open ends the program, as a bad command line does.
        if (!m_doc->OnOpenDocument(m_commandLineProject)) {
            TakeDownSplash();
            if (wxIsBusy())
                wxEndBusyCursor();
            // Said once: by the document when it found why, else here.
            if (!m_doc->WasOpenFailureShown())
                ui::MessageBox("The project " + m_commandLineProject + " could not be opened.");
            m_frame->Destroy();
            return false;
        }
    } else {
        char path[MAX_PATH];
        std::memset(path, 0, sizeof path);
        CVaranoDoc::ReadRegistryValue("RECENT_LOADING_PATH", path);
        if (path[0])
            m_doc->OnOpenDocument(path);
        else
            ui::MessageBox(3022);
    }

    TakeDownSplash();
    if (wxIsBusy())
        wxEndBusyCursor();
    m_frame->DragAcceptFiles(true);
    // The keys work from the start, with or without a window manager to focus the window.
    m_frame->CallAfter([frame = m_frame] { frame->TakeKeyboard(); });
    return true;
}
