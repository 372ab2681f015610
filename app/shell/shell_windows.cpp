#include "shell_windows.h"

#include "camera_removal.h"
#include "single_instance.h"

#include <camera/app_access.h>
#include <platform/com.h>
#include <platform/ui/device_change.h>
#include <platform/ui/message_box.h>
#include <platform/ui/metrics.h>
#include <platform/ui/resources.h>
#include <platform/ui/settings.h>
#include <platform/ui/wx_dib.h>
#include <platform/ui/wx_window.h>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace {

CMainFrame* g_frame = nullptr;
std::atomic<bool> g_terminate{false};

extern "C" void on_terminate(int) {
    g_terminate = true;
}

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
    void EnableToolbarButton(int, bool) override {}
    void PostReloadPageList() override {}
    void DeactivateFrame() override {}
    void ActivateFrame(BOOL) override {}
    int LoadRecognitionDatabase() override { return 0; }
    void AddToRecentFileList(const std::string& path) override {
        ui::Profile profile("QK318");
        ui::RecentFileList recent(profile, 10);
        recent.Read();
        recent.Add(path);
    }
    void SendFileSave() override {
        if (CVaranoDoc* doc = GetMainDoc())
            doc->SaveProject();
    }
    int RunNewContentDialog(CNewContentDlg&) override { return IDCANCEL; }
    int RunDatabaseUpdate(CProjectXml&, const std::string&, const std::string&) override {
        return IDOK;
    }
    void BeginWaitCursor() override { wxBeginBusyCursor(); }
    void EndWaitCursor() override {
        if (wxIsBusy())
            wxEndBusyCursor();
    }
};

// Polls for a termination request so that it is carried out on the user-interface thread.
class TerminationWatch : public wxTimer {
public:
    void Notify() override {
        if (g_terminate.exchange(false) && g_frame)
            g_frame->Close();
    }
};
TerminationWatch* g_watch = nullptr;

} // namespace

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
    m_view = new CVaranoView(this);
    SetMainViewWindow(ui::HandleOf(m_view));
    RegisterCameraNotification();
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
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
    if (doc && event.CanVeto() && !doc->SaveModified()) {
        event.Veto();
        return;
    }
    Destroy();
}

// ---- View ----------------------------------------------------------------------------------

CVaranoView::CVaranoView(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    SetBackgroundColour(wxColour(219, 227, 253));
    m_camera = new CCameraWnd(this, CCameraWnd::kControlId);
    Bind(wxEVT_SIZE, &CVaranoView::OnSize, this);
}

CVaranoView::~CVaranoView() = default;

int CVaranoView::StartCamera() {
    const int result = m_camera->StartCamera(1);
    if (result == 0)
        Layout(0);
    return result;
}

void CVaranoView::OnSize(wxSizeEvent& event) {
    Layout(0);
    event.Skip();
}

void CVaranoView::Layout(int offset) {
    if (!m_camera)
        return;
    m_camera->FitVideoWindow(offset);
    CCameraGraphManager& graph = m_camera->GraphManager();
    const int level = graph.GetZoomLevel();
    const wxSize inside = m_camera->GetClientSize();
    graph.SetBaseRect(RECT{0, 0, inside.x, inside.y});
    graph.ResetZoom();
    for (int i = 0; i < level; ++i)
        graph.ZoomIn();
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

CAboutDlg::CAboutDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "QK318") {
    SetBackgroundColour(wxColour(219, 227, 253));
}

// ---- Application ---------------------------------------------------------------------------

bool CVaranoApp::OnInit() {
    if (!wxApp::OnInit())
        return false;
    struct sigaction action {};
    action.sa_handler = on_terminate;
    sigaction(SIGTERM, &action, nullptr);
    g_watch = new TerminationWatch;
    g_watch->Start(100);
    return InitInstance();
}

int CVaranoApp::OnExit() {
    delete g_watch;
    g_watch = nullptr;
    SetMainDoc(nullptr);
    m_doc.reset();
    m_host.reset();
    CoUninitialize();
    return wxApp::OnExit();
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
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        ui::MessageBox(100);
        return false;
    }

    m_host = std::make_unique<ShellDocumentHost>();
    m_doc = std::make_unique<CVaranoDoc>(*m_host);
    SetMainDoc(m_doc.get());
    m_frame = new CMainFrame;
    SetTopWindow(m_frame);
    m_doc->OnNewDocument();

    wxBeginBusyCursor();
    auto* splash = new CVaranoSplashDlg;
    splash->Centre();
    splash->Show();
    splash->Update();

    if (m_frame->GetView()->StartCamera() == 1) {
        splash->Destroy();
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

    char path[MAX_PATH];
    std::memset(path, 0, sizeof path);
    CVaranoDoc::ReadRegistryValue("RECENT_LOADING_PATH", path);
    if (path[0])
        m_doc->OnOpenDocument(path);
    else
        ui::MessageBox(3022);

    splash->Destroy();
    if (wxIsBusy())
        wxEndBusyCursor();
    m_frame->DragAcceptFiles(true);
    return true;
}
