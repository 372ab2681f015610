#include "make_frame.h"

#include "main_view.h"
#include "picture_windows.h"
#include "teach_frame.h"

#include <camera/app_access.h>
#include <platform/ui/message_box.h>
#include <platform/ui/messages.h>
#include <platform/ui/resources.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_window.h>
#include <project/page_recognizer.h>
#include <project/path_helpers.h>
#include <project/thumb_list_ctrl.h>
#include <project/varano_doc.h>

#include <cstdio>

namespace {

RECT rectOf(int x, int y, int w, int h) {
    return RECT{x, y, x + w, y + h};
}

} // namespace

bool CVaranoInnerMake::Create(wxWindow* parent, int id) {
    if (!CVaranoInnerFrame::Create(parent, id))
        return false;
    m_cameraView = new wxWindow(this, kCameraView, wxPoint(35, 28), wxSize(384, 288));
    m_picture = new CSCGDIPlus(this, kPicture, wxPoint(607, 27), wxSize(388, 292));
    m_bar = new CMakeWorkToolBar;
    if (!m_bar->Create(this, kPageBar, this)) {
        std::fputs("It was failed to create work toolbar.\n", stderr);
        return true;
    }
    if (m_capture.Create(this, UINT(kCaptureButton), rectOf(432, 152, 128, 29)))
        m_capture.SetBitmaps(149, 152, 150, 151, TRUE, RGB(255, 0, 0), TRUE);
    for (int i = 0; i < kLinks; ++i) {
        if (!m_links[i].Create(this, UINT(kFirstLink + i), rectOf(0, 0, 158, 31))) {
            std::fputs("It was failed to create Link Icon image button.\n", stderr);
            return true;
        }
        m_links[i].SetIconTextLayout(TRUE);
    }
    for (int i = 0; i < kLinks; ++i) {
        // Their command numbers lie beyond the toolkit's window ids: each is known by its index.
        m_autoPlay[i] = new wxRadioButton(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                          wxSize(14, 14), i == 0 ? wxRB_GROUP : 0);
        m_autoPlay[i]->SetBackgroundColour(*wxWHITE);
        m_autoPlay[i]->Bind(wxEVT_RADIOBUTTON,
                            [this, i](wxCommandEvent&) { SetAutoPlay(m_autoPlaySlot[i]); });
    }
    m_cameraView->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) { CapturePage(); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
        if (event.GetId() == kCaptureButton)
            CapturePage();
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        LayOutChildren();
        event.Skip();
    });
    ui::BindMessage(this, WM_TIMER, [this](WPARAM timer, LPARAM) -> LRESULT {
        if (timer == kPreviewTimer)
            GetPageRecognizer().CaptureFrame(0);
        return 0;
    });
    ShowPageLinks(-1);
    return true;
}

CProjectXml* CVaranoInnerMake::ProjectXml() const {
    CVaranoDoc* doc = GetMainDoc();
    return doc != nullptr && doc->IsProjectOpen() ? &doc->GetProjectXml() : nullptr;
}

// Positions for the design size, moved by half of what the window has more (C++ truncates, as
// the layout always has, also on windows smaller than the design).
void CVaranoInnerMake::LayOutChildren() {
    if (m_bar == nullptr)
        return;
    const wxSize size = GetClientSize();
    const int dx = (size.x - 1008) / 2, dy = (size.y - 670) / 2;
    m_cameraView->SetSize(36, 29, dx + 382, dy + 288);
    m_capture.SetSize(dx + 432, dy / 2 + 152, 128, 29);
    m_picture->SetSize(dx + 607, 27, dx + 388, dy + 292);
    m_bar->SetSize(23, dy + 368, dx + 552, dy + 205);
    for (int i = 0; i < kLinks; ++i) {
        const int x = i < 4 ? dx + 632 : dx + 822, y = dy + 385 + 45 * (i % 4);
        m_links[i].SetSize(x, y, 158, 31);
        m_autoPlay[i]->SetSize(x - 17, y + 9, 14, 14);
    }
    ShowPageLinks(m_selectedPage);
}

void CVaranoInnerMake::Activate(int) {
    ShowPageLinks(-1);
    if (m_camera != nullptr) {
        CCameraWnd* camera = m_camera;
        GetPageRecognizer().SetFrameSource([camera](int* width, int* height, BYTE** bits) {
            return camera->GetCurrentFrame(width, height, bits);
        });
    }
    if (auto* view = dynamic_cast<CVaranoView*>(GetParent()))
        ui::SendMessage(ui::HandleOf(view), WM_RELOAD_PAGE_LIST, 0, 0);
    else
        ReloadPages();
    ui::SetTimer(ui::HandleOf(this), kPreviewTimer, 700);
}

void CVaranoInnerMake::Deactivate() {
    ui::KillTimer(ui::HandleOf(this), kPreviewTimer);
    ShowPageLinks(-1);
}

int CVaranoInnerMake::GetSelectedPageIndex() {
    m_selectedPage =
        m_bar != nullptr
            ? int(m_bar->GetListCtrl()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            : -1;
    return m_selectedPage;
}

void CVaranoInnerMake::ShowPicture(const std::string& path) {
    m_shownPicture = path;
    m_picture->LoadImage(ToNativePath(path));
    m_picture->Refresh();
}

void CVaranoInnerMake::ReloadPages() {
    if (m_bar == nullptr)
        return;
    m_bar->ReloadPageList();
    m_selectedPage = -1;
    ShowPageLinks(-1);
    ShowNoPagePicture();
}

void CVaranoInnerMake::ShowNoPagePicture() {
    ShowPicture(ui::ProgramFolder() + "/image/main_orvantek.bmp");
}

void CVaranoInnerMake::SelectPage(int page) {
    CProjFolderListCtrl* list = m_bar->GetListCtrl();
    if (list->GetItemCount() == 0) {
        ShowNoPagePicture();
        return;
    }
    for (long item = 0; item < list->GetItemCount(); ++item)
        list->SetItemState(item, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    if (page >= 0 && page < list->GetItemCount()) {
        list->SetItemState(page, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        list->EnsureVisible(page);
    }
    const int selected = GetSelectedPageIndex();
    ShowPageLinks(selected);
    CProjectXml* xml = ProjectXml();
    if (xml == nullptr || selected < 0)
        return;
    std::string path = xml->GetImagePath(selected, 1);
    if (path.empty())
        path = xml->GetCameraImageFullPath(selected);
    ShowPicture(path);
}

void CVaranoInnerMake::ShowPageLinks(int page) {
    CProjectXml* xml = ProjectXml();
    int next = 0;
    if (xml != nullptr && page >= 0)
        for (int j = 0; j < kLinks; ++j) {
            const std::string path = xml->GetLinkPath(page, 0, j);
            if (path.empty())
                continue;
            ButtonCtrl& button = m_links[next];
            const UINT type = xml->GetIconType(page, 0, j);
            UINT normal = 0, hover = 0, pressed = 0;
            if (type == 0) {
                button.Hide();
            } else {
                if (LinkBitmapIds(type, &normal, &hover, &pressed))
                    button.SetBitmaps(normal, hover, hover, 0, FALSE, RGB(255, 255, 255), FALSE);
                button.SetToolTipText(path.c_str());
                button.SetIconText(wxString::FromUTF8(xml->GetIconTitle(page, 0, j)));
                button.Show();
            }
            const bool sound = type == 5 || type == 6;
            m_autoPlaySlot[next] = j;
            m_autoPlay[next]->Show(sound);
            if (sound)
                m_autoPlay[next]->SetValue(xml->GetAutoRun(page, 0, j) != 0);
            ++next;
        }
    for (int i = next; i < kLinks; ++i) {
        m_links[i].Hide();
        m_autoPlay[i]->Hide();
    }
}

void CVaranoInnerMake::CapturePage() {
    CVaranoDoc* doc = GetMainDoc();
    if (doc == nullptr || doc->GetWorkMode() != 1)
        return;
    CProjFolderListCtrl* list = m_bar->GetListCtrl();
    if (list->GetItemCount() >= CMakeWorkToolBar::kMaxPages) {
        ui::MessageBox(2004);
        return;
    }
    CProjectXml* xml = ProjectXml();
    if (xml == nullptr) {
        ui::MessageBox(2005);
        return;
    }
    const std::string name = doc->GetNextImageFileName();
    const std::string path = doc->GetImageFolder() + "\\" + name;
    CPageRecognizer& recognizer = GetPageRecognizer();
    // A frame that does not come or cannot be written makes no page.
    if (recognizer.CaptureFrame(1) != 1)
        return;
    // The stored picture is checked against the recorded frame size, which only the preview
    // tick set so far: a capture before the first tick, or after the camera changed its
    // resolution, wrote nothing and made no page.
    const Vudaviz::Image& frame = recognizer.GetSlot(1);
    recognizer.SetFrameSize(int(frame.get_width()), int(frame.get_height()));
    if (!recognizer.SaveImageFile(1, path))
        return;
    doc->GetCapturedFileList().push_back(path);
    m_picture->Show();
    m_bar->AddPage(path);
    SelectPage(list->GetItemCount() - 1);
    doc->SetModifiedFlag(TRUE);
    ReloadAlternates(GetSelectedPageIndex());
}

void CVaranoInnerMake::RemoveLink(int k) {
    CVaranoDoc* doc = GetMainDoc();
    CProjectXml* xml = ProjectXml();
    const int page = GetSelectedPageIndex();
    if (xml == nullptr || page < 0 || k < 0 || k >= kLinks)
        return;
    const UINT type = xml->GetIconType(page, 0, k);
    const std::string path = xml->GetLinkPath(page, 0, k);
    // Only the project's own copy goes at the next save, never the user's file elsewhere.
    const std::string folder = doc->GetProjectFolder() + "\\";
    if (type != 0 && type != 2 && type != 3 && path.compare(0, folder.size(), folder) == 0)
        doc->GetRemovedFileList().push_back(path);
    for (int i = k; i < kLinks - 1; ++i) {
        xml->SetIconTitle(page, 0, i, xml->GetIconTitle(page, 0, i + 1));
        xml->SetLinkPath(page, 0, i, xml->GetLinkPath(page, 0, i + 1));
        xml->SetIconType(page, 0, i, xml->GetIconType(page, 0, i + 1));
        xml->SetAutoRun(page, 0, i, xml->GetAutoRun(page, 0, i + 1));
        xml->SetIconTitle(page, 0, i + 1, "");
        xml->SetLinkPath(page, 0, i + 1, "");
        xml->SetIconType(page, 0, i + 1, 0);
        xml->SetAutoRun(page, 0, i + 1, FALSE);
    }
    ShowPageLinks(page);
    doc->SetModifiedFlag(TRUE);
}

void CVaranoInnerMake::SetAutoPlay(int i) {
    CProjectXml* xml = ProjectXml();
    const int page = GetSelectedPageIndex();
    if (xml == nullptr || page < 0)
        return;
    for (int j = 0; j < kLinks; ++j)
        xml->SetAutoRun(page, 0, j, j == i);
    GetMainDoc()->SetModifiedFlag(TRUE);
}
