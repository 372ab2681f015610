#include "make_page_bar.h"

#include <camera/app_access.h>
#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>
#include <platform/ui/tool_tip.h>
#include <platform/ui/wx_resources.h>
#include <project/file_ops.h>
#include <project/path_helpers.h>
#include <project/thumb_list_ctrl.h>
#include <project/varano_doc.h>

#include <wx/dcclient.h>
#include <wx/dnd.h>
#include <wx/menu.h>

#include <algorithm>
#include <functional>

std::string PageFileName(const std::string& path) {
    return path.substr(path.find_last_of("\\/") + 1);
}

bool IsJpgName(const std::string& name) {
    if (name.size() < 4)
        return false;
    std::string end = name.substr(name.size() - 4);
    std::transform(end.begin(), end.end(), end.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return end == ".jpg";
}

namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

class PageDropTarget : public wxFileDropTarget {
public:
    explicit PageDropTarget(CMakeWorkToolBar* bar) : m_bar(bar) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        std::vector<std::string> paths;
        for (const wxString& name : names)
            paths.push_back(name.utf8_string());
        m_bar->OnDropFiles(paths);
        return true;
    }

private:
    CMakeWorkToolBar* m_bar;
};

} // namespace

bool CMakeWorkToolBar::Create(wxWindow* parent, int id, MakePageOwner* owner) {
    if (!wxWindow::Create(parent, id))
        return false;
    m_owner = owner;
    m_list = new CProjFolderListCtrl(this);
    // Several pages are deleted or renamed at once.
    m_list->SetSingleStyle(wxLC_SINGLE_SEL, false);
    m_list->SetSingleStyle(wxLC_EDIT_LABELS, true);
    m_list->SetThumbnailSize(80, 60);
    // The list is wide and low: its tip stands by the pointer, inside the main window.
    new ui::ToolTip(m_list, wxString::FromUTF8(ui::LoadString(2149)));
    SetDropTarget(new PageDropTarget(this));
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        m_list->SetSize(GetClientSize());
        event.Skip();
    });
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        SelectPendingPage();
    });
    m_list->Bind(wxEVT_LIST_END_LABEL_EDIT, [this](wxListEvent& event) {
        // The handler names the page itself; the list's own edit is always refused.
        event.Veto();
        if (!event.IsEditCancelled())
            OnEndLabelEdit(event.GetIndex(), event.GetLabel().utf8_string());
    });
    // The menu works on the selection: a page pressed that is not selected becomes the selection
    // before the menu opens. The list does so itself only after its menu has closed while it has
    // no current item (as when it was just filled), which offered Rename and Delete greyed.
    m_list->Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& event) {
        SelectOnlyPressedPage(event.GetPosition());
        event.Skip();
    });
    m_list->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& event) {
        // From the keyboard (the menu key) the menu is for the current page, as a right click is
        // for the page pressed, and opens under it, not at the pointer, which may be anywhere.
        const bool fromKeyboard = event.GetPosition() == wxDefaultPosition;
        const long item = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
        if (fromKeyboard)
            SelectOnlyPage(item);
        std::unique_ptr<wxMenu> menu = CreateContextMenu();
        if (!menu)
            return;
        wxRect rect;
        if (fromKeyboard && item >= 0 && m_list->GetItemRect(item, rect))
            PopupMenu(menu.get(), ScreenToClient(m_list->ClientToScreen(rect.GetBottomLeft())));
        else
            PopupMenu(menu.get());
    });
    Bind(wxEVT_MENU,
         [this](wxCommandEvent& event) { OnCommand(ui::CommandFromToolkitId(event.GetId())); });
    m_list->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
        CallAfter([this] { OnListClick(); });
        event.Skip();
    });
    // Moving through the list by keyboard shows the page as a click does.
    m_list->Bind(wxEVT_KEY_UP, [this](wxKeyEvent& event) {
        switch (event.GetKeyCode()) {
        case WXK_UP:
        case WXK_DOWN:
        case WXK_LEFT:
        case WXK_RIGHT:
        case WXK_HOME:
        case WXK_END:
        case WXK_PAGEUP:
        case WXK_PAGEDOWN:
        case WXK_NUMPAD_UP:
        case WXK_NUMPAD_DOWN:
        case WXK_NUMPAD_LEFT:
        case WXK_NUMPAD_RIGHT:
        case WXK_NUMPAD_HOME:
        case WXK_NUMPAD_END:
        case WXK_NUMPAD_PAGEUP:
        case WXK_NUMPAD_PAGEDOWN:
            CallAfter([this] { OnListClick(); });
            break;
        default:
            break;
        }
        event.Skip();
    });
    return true;
}

std::unique_ptr<wxMenu> CMakeWorkToolBar::CreateContextMenu() const {
    std::unique_ptr<wxMenu> menu(ui::CreatePopupMenu(137, 0));
    if (!menu)
        return menu;
    const size_t selected = GetSelectedPages().size();
    menu->Enable(ui::ToolkitCommandId(32776), selected >= 1);
    menu->Enable(ui::ToolkitCommandId(32777), selected == 1);
    return menu;
}

void CMakeWorkToolBar::OnCommand(UINT command) {
    if (command == 32776)
        DeleteSelectedPages();
    else if (command == 32777)
        RenameSelectedPages();
}

void CMakeWorkToolBar::SelectOnlyPressedPage(const wxPoint& point) {
    int flags = 0;
    SelectOnlyPage(m_list->HitTest(point, flags));
}

void CMakeWorkToolBar::SelectOnlyPage(long item) {
    if (item < 0 || m_list->GetItemState(item, wxLIST_STATE_SELECTED) != 0)
        return;
    for (long page : GetSelectedPages())
        m_list->SetItemState(page, 0, wxLIST_STATE_SELECTED);
    m_list->SetItemState(item, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

void CMakeWorkToolBar::OnListClick() {
    const std::vector<long> pages = GetSelectedPages();
    if (pages.size() != 1 || m_owner == nullptr)
        return;
    m_owner->SelectPage(int(pages.front()));
    m_owner->ReloadAlternates(int(pages.front()));
}

CProjectXml* CMakeWorkToolBar::ProjectXml() const {
    CVaranoDoc* doc = GetMainDoc();
    return doc != nullptr && doc->IsProjectOpen() ? &doc->GetProjectXml() : nullptr;
}

void CMakeWorkToolBar::ReloadPageList() {
    m_list->DeleteAllItems();
    if (CProjectXml* xml = ProjectXml(); xml != nullptr && !xml->IsEmpty())
        m_list->SetPath(*xml);
}

void CMakeWorkToolBar::SelectPendingPage() {
    if (!m_selectOnPaint)
        return;
    m_selectOnPaint = FALSE;
    if (m_owner != nullptr)
        m_owner->SelectPage(m_pageToSelect);
}

std::vector<long> CMakeWorkToolBar::GetSelectedPages() const {
    std::vector<long> pages;
    for (long item = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
         item = m_list->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        pages.push_back(item);
    std::sort(pages.begin(), pages.end(), std::greater<long>());
    return pages;
}

// The page's own files, by the names the project stores (the item text may have been renamed).
void CMakeWorkToolBar::QueueFilesOfPage(int page) {
    CVaranoDoc* doc = GetMainDoc();
    CProjectXml& xml = doc->GetProjectXml();
    std::list<std::string>& removed = doc->GetRemovedFileList();
    const std::string name = PageFileName(xml.GetCameraImageFullPath(page));
    removed.push_back(doc->GetImageFolder() + "\\" + name);
    if (name.size() >= 3)
        removed.push_back(doc->GetSoundFolder() + "\\" + name.substr(0, name.size() - 3) + "mp3");
    const std::string data = doc->GetDataFolder() + "\\";
    for (int c = 0; c < xml.GetContentListCount(page); ++c) {
        const std::string path = xml.GetImagePath(page, c);
        if (!path.empty() && path == data + PageFileName(path))
            removed.push_back(path);
    }
    for (int j = 0; j < xml.GetLinkItemCount(page, 0); ++j) {
        const std::string path = xml.GetLinkPath(page, 0, j);
        if (!path.empty() && path == data + PageFileName(path))
            removed.push_back(path);
    }
}

void CMakeWorkToolBar::DeleteSelectedPages() {
    CVaranoDoc* doc = GetMainDoc();
    CProjectXml* xml = ProjectXml();
    if (xml == nullptr)
        return;
    const std::vector<long> pages = GetSelectedPages();
    if (pages.empty())
        return;
    for (long p : pages)
        doc->GetRemovedPageSet().insert(xml->GetCameraImageFullPath(int(p)));
    for (long p : pages) {
        const int n = xml->GetFileInfoCount();
        if (n == 1) {
            if (m_owner)
                m_owner->SelectPage(-1);
            m_pageToSelect = -1;
            doc->ResetPictureCounter();
            if (m_owner)
                m_owner->ShowNoPagePicture();
        } else if (p + 1 != n) {
            m_list->SetItemState(p + 1, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
            if (m_owner)
                m_owner->SelectPage(int(p + 1));
            m_pageToSelect = int(p);
        } else {
            m_list->SetItemState(p - 1, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
            if (m_owner)
                m_owner->SelectPage(int(p - 1));
            m_pageToSelect = int(p - 1);
        }
        m_selectOnPaint = TRUE;
        QueueFilesOfPage(int(p));
        m_list->DeleteItem(p);
        xml->RemoveFileInfo(int(p));
    }
    ReloadPageList();
    doc->SetModifiedFlag(TRUE);
    if (m_owner)
        m_owner->ReloadAlternates(m_pageToSelect);
    Refresh();
}

void CMakeWorkToolBar::RenameSelectedPages() {
    for (long p : GetSelectedPages())
        m_list->EditLabel(p);
}

bool CMakeWorkToolBar::OnEndLabelEdit(long item, const std::string& edited) {
    CProjectXml* xml = ProjectXml();
    if (xml == nullptr || item < 0)
        return false;
    const std::string text = trimmed(edited);
    if (text == m_list->GetItemText(item).utf8_string())
        return false;
    if (text.empty()) {
        ui::MessageBox(2157, MB_ICONSTOP);
        CallAfter([this, item] { m_list->EditLabel(item); });
        return false;
    }
    if (text.size() > kMaxNameLength) {
        ui::MessageBox(2158);
        return false;
    }
    xml->SetCameraImageName(int(item), text);
    m_list->SetItemText(item, wxString::FromUTF8(text));
    GetMainDoc()->SetModifiedFlag(TRUE);
    return true;
}

void CMakeWorkToolBar::AddPage(const std::string& picture) {
    CProjectXml* xml = ProjectXml();
    if (xml == nullptr)
        return;
    const std::string name = PageFileName(picture);
    m_list->LoadThumbnail(picture, name);
    xml->AddFileInfo(picture);
    const int page = xml->GetFileInfoCount() - 1;
    xml->SetCameraImageName(page, name);
    xml->AddContentPage(page, kLinkSlots, "");
    for (int j = 0; j < kLinkSlots; ++j)
        xml->AddLinkItem(page, 0, j, "");
}

PictureCopy CMakeWorkToolBar::ImportPicture(const std::string& source, std::string* why) {
    CVaranoDoc* doc = GetMainDoc();
    if (doc == nullptr || ProjectXml() == nullptr)
        return PictureCopy::NotCopied;
    const std::string folder = doc->GetImageFolder();
    const std::string target =
        folder + "\\" + FileOps::GetUniqueFileName(folder, PageFileName(source));
    const PictureCopy result = CopyPictureFile(FromNativePath(source), target, why);
    if (result != PictureCopy::Copied && result != PictureCopy::Reduced)
        return result;
    doc->GetAddedFileList().push_back(target);
    AddPage(target);
    return result;
}

void CMakeWorkToolBar::OnDropFiles(const std::vector<std::string>& paths) {
    CVaranoDoc* doc = GetMainDoc();
    RefusedPictures refused;
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        if (!IsJpgName(PageFileName(*it))) {
            ui::MessageBox(3062);
            break;
        }
        if (doc == nullptr || doc->GetWorkMode() != 1)
            continue;
        if (ProjectXml() == nullptr) {
            ui::MessageBox(2005);
            continue;
        }
        // A project holds at most 100 pages, however they come.
        if (m_list->GetItemCount() >= kMaxPages) {
            ui::MessageBox(2004);
            break;
        }
        std::string why;
        const PictureCopy result = ImportPicture(*it, &why);
        if (result == PictureCopy::Copied || result == PictureCopy::Reduced)
            doc->SetModifiedFlag(TRUE);
        else
            refused.Add(result, PageFileName(*it), why);
    }
    refused.Report();
}
