#include "make_frame.h"

#include "main_view.h"
#include "picture_windows.h"
#include "teach_frame.h"

#include <camera/app_access.h>
#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/messages.h>
#include <platform/ui/resources.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_resources.h>
#include <platform/ui/wx_window.h>
#include <project/link_files_dlg.h>
#include <project/page_recognizer.h>
#include <project/path_helpers.h>
#include <project/picture_file.h>
#include <project/thumb_list_ctrl.h>
#include <project/varano_doc.h>

#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/menu.h>

#include <algorithm>
#include <cstdio>

namespace {

RECT rectOf(int x, int y, int w, int h) {
    return RECT{x, y, x + w, y + h};
}

} // namespace

bool CVaranoInnerMake::Create(wxWindow* parent, int id) {
    if (!CVaranoInnerFrame::Create(parent, id))
        return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    LoadSkinBitmaps();
    LoadBackgroundBitmap(134);
    m_cameraView = new wxWindow(this, kCameraView, wxPoint(35, 28), wxSize(384, 288));
    m_picture = new CSCGDIPlus(this, kPicture, wxPoint(607, 27), wxSize(388, 292));
    m_bar = new CMakeWorkToolBar;
    if (!m_bar->Create(this, kPageBar, this)) {
        std::fputs("It was failed to create work toolbar.\n", stderr);
        return true;
    }
    m_bar->SetSize(23, 368, 552, 208);
    if (!m_add.Create(this, UINT(kAddButton), RECT{24, 341, 208, 362})) {
        std::fputs("It was failed to create work toolbar's add button.\n", stderr);
        return true;
    }
    m_add.SetBitmaps(153, 156, 154, 155, FALSE, 0, FALSE);
    if (!m_capture.Create(this, UINT(kCaptureButton), RECT{432, 152, 560, 181})) {
        std::fputs("It was failed to create work toolbar's capture button.\n", stderr);
        return true;
    }
    m_capture.SetBitmaps(149, 152, 150, 151, TRUE, RGB(255, 0, 0), TRUE);
    if (CVaranoDoc* doc = GetMainDoc())
        m_alternates = new CImageIconViewMgrWnd(this, *doc, *this);
    if (m_alternates == nullptr) {
        std::fputs("It was failed to create work toolbar's Add Alternate Images Mgr window.\n",
                   stderr);
        return true;
    }
    m_alternates->SetId(kAlternates);
    if (!m_linkFiles.Create(this, UINT(kLinkFilesButton), RECT{613, 343, 713, 364})) {
        std::fputs("It was failed to create work toolbar's Link Files Images button.\n", stderr);
        return true;
    }
    m_linkFiles.SetBitmaps(157, 158, 159, 160, FALSE, 0, FALSE);
    for (int i = 0; i < kLinks; ++i) {
        if (!m_links[i].Create(this, UINT(kFirstLink + i), rectOf(0, 0, 158, 31))) {
            std::fputs("It was failed to create Link Icon image button.\n", stderr);
            return true;
        }
        m_links[i].SetIconTextLayout(TRUE);
        m_links[i].Bind(wxEVT_CONTEXT_MENU, [this, i](wxContextMenuEvent& event) {
            std::unique_ptr<wxMenu> menu = CreateLinkMenu(i);
            if (!menu)
                return;
            m_menuKeysButton = FindFocus() == &m_links[i] ? i : -1;
            // From the keyboard (the menu key) the menu opens under its button.
            m_links[i].PopupContextMenu(this, *menu,
                                        event.GetPosition() == wxDefaultPosition
                                            ? m_links[i].GetRect().GetBottomLeft()
                                            : wxDefaultPosition);
        });
    }
    for (int i = 0; i < kLinks; ++i) {
        // Their command numbers lie beyond the toolkit's window ids: each is known by its index.
        // They keep the desktop's colours, without which the chosen one shows no dot.
        m_autoPlay[i] = new wxRadioButton(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                          wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        m_autoPlay[i]->Bind(wxEVT_RADIOBUTTON,
                            [this, i](wxCommandEvent&) { SetAutoPlay(m_linkSlot[i]); });
    }
    // The toolkit's group always has one member chosen: this one, never shown, is chosen while
    // no link of the page plays by itself, so that no circle shows chosen then.
    m_noAutoPlay = new wxRadioButton(this, wxID_ANY, wxEmptyString);
    m_noAutoPlay->Hide();
    m_add.SetToolTipText(3053);
    m_linkFiles.SetToolTipText(3054);
    m_cameraView->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) { CapturePage(); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
        if (!OnCommand(UINT(event.GetId())))
            event.Skip();
    });
    // The link menu's commands end here: the view gives some of the same numbers other
    // meanings (32812 turns its picture).
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
        if (!OnCommand(ui::CommandFromToolkitId(event.GetId())))
            event.Skip();
    });
    // The menu's states too: left to the main frame, 32812 would show the view's turn state.
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) {
        const UINT command = ui::CommandFromToolkitId(event.GetId());
        if (command == kRemoveLinkCommand)
            event.Enable(m_menuLink >= 0);
        else if (command == kNoAutoPlayCommand)
            event.Enable(m_menuLink >= 0 && ProjectXml() != nullptr &&
                         ProjectXml()->GetAutoRun(GetSelectedPageIndex(), 0, m_menuLink) != 0);
        else
            event.Skip();
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        LayOutChildren();
        Refresh(false);
        event.Skip();
    });
    ui::BindMessage(this, WM_TIMER, [this](WPARAM timer, LPARAM) -> LRESULT {
        if (timer == kPreviewTimer && GetPageRecognizer().CaptureFrame(0) == 1)
            DrawPreview();
        return 0;
    });
    ShowPageLinks(-1);
    return true;
}

bool CVaranoInnerMake::OnCommand(UINT id) {
    CVaranoDoc* doc = GetMainDoc();
    switch (id) {
    case kCaptureButton:
        CapturePage();
        return true;
    case kAddButton:
        if (doc == nullptr || doc->GetWorkMode() != 1)
            return true;
        if (doc->IsProjectOpen())
            ImportPictures();
        else
            ui::MessageBox(2005);
        return true;
    case kLinkFilesButton:
        LinkFiles();
        return true;
    case kRemoveLinkCommand:
        if (m_menuLink >= 0)
            RemoveLink(m_menuLink);
        // The last link shown went: its button is hidden with the keys on it.
        if (m_menuKeysButton >= 0 && !m_links[m_menuKeysButton].IsShown())
            FocusBeforeLink(m_menuKeysButton);
        m_menuLink = m_menuKeysButton = -1;
        return true;
    case kNoAutoPlayCommand: {
        CProjectXml* xml = ProjectXml();
        const int page = GetSelectedPageIndex();
        if (m_menuLink >= 0 && xml != nullptr && page >= 0) {
            xml->SetAutoRun(page, 0, m_menuLink, FALSE);
            ShowPageLinks(page);
            doc->SetModifiedFlag(TRUE);
        }
        m_menuLink = -1;
        return true;
    }
    default:
        return false;
    }
}

std::unique_ptr<wxMenu> CVaranoInnerMake::CreateLinkMenu(int button) {
    CProjectXml* xml = ProjectXml();
    const int page = GetSelectedPageIndex();
    if (xml == nullptr || page < 0 || button < 0 || button >= kLinks ||
        button >= xml->GetLinkItemCount(page, 0) || !m_links[button].IsShown())
        return nullptr;
    std::unique_ptr<wxMenu> menu(ui::CreatePopupMenu(kLinkMenu, 0));
    if (!menu)
        return menu;
    // The link the button shows, which need not be the slot of the button's own number.
    m_menuLink = m_linkSlot[button];
    menu->Enable(ui::ToolkitCommandId(kRemoveLinkCommand), true);
    menu->Enable(ui::ToolkitCommandId(kNoAutoPlayCommand),
                 xml->GetAutoRun(page, 0, m_menuLink) != 0);
    return menu;
}

std::vector<wxWindow*> CVaranoInnerMake::TabStops() {
    if (m_bar == nullptr)
        return {};
    std::vector<wxWindow*> stops = {&m_capture, &m_add, m_bar->GetListCtrl(),
                                    m_alternates != nullptr ? m_alternates->AddButton() : nullptr,
                                    &m_linkFiles};
    for (int i = 0; i < kLinks; ++i) {
        stops.push_back(m_autoPlay[i]);
        stops.push_back(&m_links[i]);
    }
    return stops;
}

void CVaranoInnerMake::FocusBeforeLink(int i) {
    for (int before = i - 1; before >= 0; --before)
        if (m_links[before].IsShown()) {
            m_links[before].SetFocus();
            return;
        }
    m_bar->GetListCtrl()->SetFocus();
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
    m_add.SetSize(24, dy + 342, 184, 21);
    m_linkFiles.SetSize(dx + 610, dy + 343, 100, 21);
    if (m_alternates != nullptr)
        m_alternates->SetSize(21, 2 * dy + 578, 556, 79);
    for (int i = 0; i < kLinks; ++i) {
        const int x = i < 4 ? dx + 632 : dx + 822, y = dy + 385 + 45 * (i % 4);
        m_links[i].SetSize(x, y, 158, 31);
        // A 14 × 14 place; the toolkit's radio button may need more, kept round the same centre.
        const wxSize need = m_autoPlay[i]->GetBestSize();
        const int w = std::max(14, need.x), h = std::max(14, need.y);
        m_autoPlay[i]->SetSize(x - 17 - (w - 14) / 2, y + 9 - (h - 14) / 2, w, h);
    }
    ShowPageLinks(m_selectedPage);
}

void CVaranoInnerMake::Activate(int reset) {
    if (reset && m_alternates != nullptr)
        m_alternates->ResetIcons(-1);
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
    m_picture->LoadImage(path);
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
    wxRadioButton* chosen = m_noAutoPlay;
    if (chosen == nullptr)
        return; // the frame's children were not all made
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
                // The teacher sees where the link leads as the system names it.
                button.SetToolTipText(DisplayPath(path).c_str());
                button.SetIconText(wxString::FromUTF8(xml->GetIconTitle(page, 0, j)));
                button.Show();
            }
            const bool sound = type == 5 || type == 6;
            m_linkSlot[next] = j;
            m_autoPlay[next]->Show(sound);
            // Teach mode plays the last sound marked to play by itself, if any.
            if (sound && xml->GetAutoRun(page, 0, j) != 0)
                chosen = m_autoPlay[next];
            ++next;
        }
    for (int i = next; i < kLinks; ++i) {
        m_links[i].Hide();
        m_autoPlay[i]->Hide();
    }
    chosen->SetValue(true);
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
    std::string why;
    if (!recognizer.SaveImageFile(1, path, &why)) {
        // Not a page in silence: the teacher learns the picture is not there, and why.
        ui::MessageBox("The picture could not be written to " + DisplayPath(path) +
                           ", so no page was added.\n\n" + why,
                       MB_OK | MB_ICONSTOP);
        return;
    }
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

void CVaranoInnerMake::ReloadAlternates(int page) {
    if (m_alternates == nullptr)
        return;
    m_alternates->ResetIcons(-1);
    if (page >= 0)
        m_alternates->LoadContentImages(page);
}

void CVaranoInnerMake::ImportPictures() {
    CVaranoDoc* doc = GetMainDoc();
    if (doc == nullptr || ProjectXml() == nullptr)
        return;
    const ui::FileDialogResult answer = AskForPictureFiles("Image File (*.jpg)|*.jpg||");
    if (!answer.ok || answer.paths.empty())
        return;
    if (answer.paths.size() > kMaxImport) {
        ui::MessageBox(2153);
        return;
    }
    CProjFolderListCtrl* list = m_bar->GetListCtrl();
    std::vector<std::string> notJpg;
    RefusedPictures refused;
    bool added = false;
    for (const std::string& path : answer.paths) {
        if (list->GetItemCount() >= CMakeWorkToolBar::kMaxPages) {
            ui::MessageBox(2004);
            break;
        }
        const std::string name = PageFileName(path);
        std::string why;
        if (!IsJpgName(name))
            notJpg.push_back(name);
        else if (const PictureCopy result = m_bar->ImportPicture(path, &why);
                 result == PictureCopy::Copied || result == PictureCopy::Reduced)
            added = true;
        else
            refused.Add(result, name, why);
    }
    if (!notJpg.empty()) {
        std::string text = "These files have not JPG extension.\n\n";
        for (const std::string& name : notJpg)
            text += name + "\n";
        ui::MessageBox(text);
    }
    refused.Report();
    m_picture->Show();
    SelectPage(list->GetItemCount() - 1);
    if (added)
        doc->SetModifiedFlag(TRUE);
    ReloadAlternates(GetSelectedPageIndex());
}

void CVaranoInnerMake::LinkFiles() {
    CVaranoDoc* doc = GetMainDoc();
    const int page = GetSelectedPageIndex();
    if (doc == nullptr || ProjectXml() == nullptr || page < 0) {
        ui::MessageBox(2160);
        return;
    }
    CLinkFilesDlg dialog(this);
    dialog.SetPageIndex(page);
    if (dialog.ShowModal() != wxID_OK)
        return;
    ReloadAlternates(page);
    ShowPageLinks(page);
    doc->SetModifiedFlag(TRUE);
}

void CVaranoInnerMake::DrawPreview() {
    if (m_cameraView == nullptr || !m_cameraView->IsShownOnScreen())
        return;
    DrawRecognitionBits(m_cameraView, GetPageRecognizer().GetDisplayBits(0),
                        m_cameraView->GetClientSize());
    ++m_previewDraws;
}

// ---- Background ---------------------------------------------------------------------------

void CVaranoInnerMake::LoadSkinBitmaps() {
    // A piece that does not load is left out of the drawing.
    for (UINT id = kFirstSkin; id <= kLastSkin; ++id)
        m_skin[id - kFirstSkin] = ui::LoadBitmapResource(id);
}

BOOL CVaranoInnerMake::LoadBackgroundBitmap(UINT id) {
    m_background = ui::LoadBitmapResource(id);
    m_backgroundSize = m_background.IsOk() ? m_background.GetSize() : wxSize();
    return m_background.IsOk();
}

BOOL CVaranoInnerMake::LoadBackgroundFile(std::string) {
    wxImage image;
    if (!LoadPictureImage(kDevelopmentBackground, image))
        return FALSE;
    m_background = wxBitmap(image);
    m_backgroundSize = m_background.GetSize();
    return TRUE;
}

void CVaranoInnerMake::DrawBackground(wxDC& target, const wxRect& rect) {
    wxBitmap buffer(std::max(1, rect.width), std::max(1, rect.height));
    wxMemoryDC dc(buffer);
    dc.SetBackground(wxBrush(wxColour(0xF4, 0xF7, 0xFC)));
    dc.Clear();
    if (m_background.IsOk())
        dc.DrawBitmap(m_background, 0, 0, false);
    // Integer halves of what the window has more than its design size, as the layout uses.
    const int a = (rect.width - 1008) / 2, b = (rect.height - 670) / 2;
    auto piece = [this](UINT id) -> const wxBitmap& { return m_skin[id - kFirstSkin]; };
    auto size = [&](UINT id) { return piece(id).IsOk() ? piece(id).GetSize() : wxSize(); };
    auto once = [&](UINT id, int x, int y) {
        if (piece(id).IsOk())
            dc.DrawBitmap(piece(id), x, y, false);
    };
    auto right = [&](UINT id, int x, int y, int until) {
        for (const int step = size(id).x; step > 0 && x < until; x += step)
            once(id, x, y);
    };
    auto down = [&](UINT id, int x, int y, int until) {
        for (const int step = size(id).y; step > 0 && y < until; y += step)
            once(id, x, y);
    };
    // The camera window's frame.
    once(161, 19, 12);
    once(163, a + 419, 12);
    right(162, 35, 12, a + 419);
    once(165, 19, b + 318);
    down(164, 19, 28, b + 318);
    right(167, 35, b + 318, a + 419);
    down(168, a + 419, 28, b + 318);
    once(166, a + 419, b + 318);
    // The page list's panel.
    const int panelTop = b + 363, panelRight = a + 573, panelBottom = 2 * b + 571;
    once(169, 18, panelTop);
    once(170, panelRight, panelTop);
    right(171, 25, panelTop, panelRight);
    once(172, 18, panelBottom);
    down(173, 18, panelTop + size(169).y, panelBottom);
    right(171, 18 + size(172).x, panelBottom + 4, panelRight);
    down(176, panelRight, panelTop + size(170).y, panelBottom);
    once(177, panelRight, panelBottom);
    once(178, 18, panelBottom + 7);
    // The page picture's frame and the links' title.
    const int pictureLeft = a + 602, pictureRight = 2 * a + 996, pictureBottom = b + 319;
    once(180, pictureLeft, 22);
    once(181, pictureRight, 22);
    right(182, pictureLeft + size(180).x, 22, pictureRight);
    once(183, pictureLeft, pictureBottom);
    down(185, pictureLeft, 22 + size(180).y, pictureBottom);
    once(186, pictureRight, pictureBottom);
    down(185, pictureRight, 22 + size(181).y, pictureBottom);
    right(182, pictureLeft + size(183).x, pictureBottom, pictureRight);
    once(187, a + 606, b + 364);
    dc.SelectObject(wxNullBitmap);
    target.DrawBitmap(buffer, rect.x, rect.y, false);
}
