#include "project/alternate_strip.h"

#include "project/file_ops.h"
#include "project/path_helpers.h"
#include "project/picture_file.h"

#include <crvresource/image.h>
#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>
#include <platform/ui/wx_resources.h>
#include <shell/button_ctrl.h>

#include <wx/dcclient.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

constexpr UINT kEmptyBitmap = 142;
constexpr UINT kIconMenu = 144;

bool ends_with_picture_extension(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const auto ends = [&](const char* ending) {
        const size_t n = std::char_traits<char>::length(ending);
        return name.size() >= n && name.compare(name.size() - n, n, ending) == 0;
    };
    return ends(".jpg") || ends(".bmp");
}

wxWindow* window_under_cursor() {
    return wxFindWindowAtPoint(wxGetMousePosition());
}

// Files dropped on an icon go to the strip.
class IconDropTarget : public wxFileDropTarget {
public:
    explicit IconDropTarget(CImageIconViewMgrWnd& strip) : m_strip(strip) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        std::vector<std::string> files;
        for (const wxString& name : names)
            files.push_back(name.utf8_string());
        return m_strip.OnDropFiles(files) != FALSE;
    }

private:
    CImageIconViewMgrWnd& m_strip;
};

} // namespace

// ---- One icon ---------------------------------------------------------------------------------

CImageIconView::CImageIconView(CImageIconViewMgrWnd& strip, int id)
    : wxWindow(&strip, id, wxDefaultPosition, wxSize(kWidth, kHeight)), m_strip(strip) {
    const wxBitmap empty = ui::LoadBitmapResource(kEmptyBitmap);
    m_emptyPicture = empty.IsOk() ? empty.ConvertToImage().Scale(kWidth, kHeight)
                                  : wxImage(kWidth, kHeight, true);
    SetDropTarget(new IconDropTarget(strip));
    Bind(wxEVT_PAINT, &CImageIconView::OnPaint, this);
    Bind(wxEVT_CONTEXT_MENU, &CImageIconView::OnContextMenu, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
        if (!m_empty) {
            m_strip.OnLButtonDown(window_under_cursor());
            CaptureMouse(); // the tracker follows the mouse until the button is released
        }
        event.Skip();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
        if (HasCapture())
            ReleaseMouse();
        event.Skip();
    });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
    Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
        if (!HasCapture() && m_strip.Document().GetIconDragState() == 1)
            m_strip.OnMouseMove(window_under_cursor());
        event.Skip();
    });
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
        if (ui::CommandFromToolkitId(event.GetId()) == CImageIconViewMgrWnd::kRemoveCommand) {
            const int index = m_imageIndex;
            CImageIconViewMgrWnd* strip = &m_strip;
            CallAfter([strip, index] { strip->OnIconRemove(index); });
        }
    });
}

BOOL CImageIconView::LoadPicture(const std::string& path) {
    Vudaviz::Image picture;
    const unsigned long result = ReadImageFile(path, picture);
    Vudaviz::Image rgb;
    if (result == Vudaviz::RESULT_SUCCESS)
        rgb.copy(picture, Vudaviz::FORMAT_RGB24);
    if (result != Vudaviz::RESULT_SUCCESS || rgb.get_raw_data() == nullptr ||
        rgb.get_format() != Vudaviz::FORMAT_RGB24) {
        char text[64 + 4096];
        std::snprintf(text, sizeof text, "Failed - Load image : \n%lx - %s", result,
                      DisplayPath(path).c_str());
        ui::MessageBox(text, MB_OK);
        return FALSE;
    }
    wxImage whole(int(rgb.get_width()), int(rgb.get_height()), rgb.get_raw_data(), true);
    m_picture = whole.Scale(kWidth, kHeight, wxIMAGE_QUALITY_NEAREST);
    return TRUE;
}

void CImageIconView::SetEmpty(bool empty) {
    m_empty = empty;
    Refresh(true);
}

wxImage CImageIconView::GetShownPicture() const {
    return m_empty || !m_picture.IsOk() ? m_emptyPicture : m_picture;
}

void CImageIconView::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.DrawBitmap(wxBitmap(GetShownPicture()), 0, 0);
}

void CImageIconView::OnContextMenu(wxContextMenuEvent& event) {
    if (m_empty)
        return;
    std::unique_ptr<wxMenu> menu(ui::CreatePopupMenu(kIconMenu, 0));
    if (!menu)
        return;
    menu->Enable(ui::ToolkitCommandId(CImageIconViewMgrWnd::kRemoveCommand), true);
    PopupMenu(menu.get(), ScreenToClient(event.GetPosition()));
}

// ---- The strip --------------------------------------------------------------------------------

CImageIconViewMgrWnd::CImageIconViewMgrWnd(wxWindow* parent, CVaranoDoc& doc,
                                           AlternateStripHost& host)
    : wxWindow(parent, wxID_ANY), m_doc(doc), m_host(host) {
    SetBackgroundColour(wxColour(0x8C, 0x8B, 0x8B));
    m_addButton = new ButtonCtrl();
    if (m_addButton->Create(this, kAddButtonId, RECT{493, 585, 568, 648})) {
        m_addButton->SetBitmaps(148, 147, 145, 146, TRUE, 0xFFFFFF, FALSE);
        m_addButton->SetToolTipText(3055);
    }
    for (int i = 0; i < kIcons; ++i) {
        m_icons[i] = new CImageIconView(*this, kFirstIconId + i);
        m_icons[i]->SetImageIndex(i + 1);
    }
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddButton(); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        Layout(GetClientSize().GetHeight());
        event.Skip();
    });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
        OnLButtonDown(window_under_cursor());
        event.Skip();
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
        OnMouseMove(window_under_cursor());
        event.Skip();
    });
    Layout(GetClientSize().GetHeight());
}

void CImageIconViewMgrWnd::Layout(int clientHeight) {
    const int dy = (clientHeight - 670) / 2;
    if (m_addButton != nullptr)
        m_addButton->SetSize(472, 598 + 2 * dy, 75, 63);
    for (int i = 0; i < kIcons; ++i)
        m_icons[i]->SetSize(11 + 92 * i, 599 + 2 * dy, CImageIconView::kWidth,
                            CImageIconView::kHeight);
}

int CImageIconViewMgrWnd::AlternateCount(int page) {
    return m_doc.GetProjectXml().GetContentListCount(page) - 1;
}

int CImageIconViewMgrWnd::IconIndexOf(wxWindow* window) const {
    for (int i = 0; i < kIcons; ++i)
        if (window != nullptr && window == m_icons[i])
            return i;
    return -1;
}

void CImageIconViewMgrWnd::LoadContentImages(int page) {
    ResetIcons(-1);
    const CProjectXml& xml = m_doc.GetProjectXml();
    const int count = xml.GetContentListCount(page);
    for (int j = 0; j < kIcons && j < count; ++j) {
        const std::string path = xml.GetImagePath(page, j + 1);
        // A picture that does not load keeps its icon empty rather than showing another one.
        if (!path.empty() && m_icons[j]->LoadPicture(path))
            m_icons[j]->SetEmpty(false);
    }
}

void CImageIconViewMgrWnd::ResetIcons(int index) {
    for (int i = 0; i < kIcons; ++i)
        if (index == -1 || index == i)
            m_icons[i]->SetEmpty(true);
}

BOOL CImageIconViewMgrWnd::AddAlternateImage(const std::string& path) {
    const int page = m_host.GetSelectedPageIndex();
    int icon = 0;
    while (icon < kIcons && !m_icons[icon]->IsEmptyIcon())
        ++icon;
    if (icon == kIcons)
        return FALSE; // no place: nothing is copied or recorded
    wxBusyCursor wait;
    const std::string dataFolder = m_doc.GetDataFolder();
    std::string name = GetFileNameFromPath(path);
    if (FileOps::ExistsInFolder(dataFolder, name))
        name = FileOps::GetUniqueFileName(dataFolder, name);
    const std::string copy = dataFolder + "\\" + name;
    std::string why;
    const PictureCopy result = CopyPictureFile(path, copy, &why);
    if (result == PictureCopy::NotCopied) {
        char text[64 + 4096];
        std::snprintf(text, sizeof text, "Failed - Copy image : \n%s", DisplayPath(path).c_str());
        ui::MessageBox(text, MB_OK);
        return FALSE;
    }
    // A file no icon, preview or print could show is not recorded.
    if (result != PictureCopy::Copied && result != PictureCopy::Reduced) {
        RefusedPictures refused;
        refused.Add(result, GetFileNameFromPath(path), why);
        refused.Report();
        return FALSE;
    }
    // A project that is abandoned discards the copy as it does captured pictures.
    m_doc.GetAddedFileList().push_back(copy);
    if (m_icons[icon]->LoadPicture(copy))
        m_icons[icon]->SetEmpty(false);
    m_doc.GetProjectXml().InsertContentPage(page, icon + 1, copy);
    return TRUE;
}

void CImageIconViewMgrWnd::OnAddButton() {
    if (!m_doc.IsProjectOpen())
        return;
    const int page = m_host.GetSelectedPageIndex();
    if (page < 0) {
        ui::MessageBox(2160, MB_OK);
        return;
    }
    if (AlternateCount(page) >= kIcons) {
        ui::MessageBox(3065, MB_OK);
        return;
    }
    const ui::FileDialogResult chosen =
        AskForPictureFiles("Image File (*.jpg, *.bmp)|*.jpg;*.bmp||");
    if (!chosen.ok || chosen.paths.empty())
        return;
    if (AlternateCount(page) + int(chosen.paths.size()) > kIcons) {
        ui::MessageBox(2159, MB_OK);
        return;
    }
    bool added = false;
    for (const std::string& path : chosen.paths)
        added = AddAlternateImage(FromNativePath(path)) || added;
    if (added)
        m_doc.SetModifiedFlag(TRUE);
}

BOOL CImageIconViewMgrWnd::OnDropFiles(const std::vector<std::string>& files) {
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        const std::string path = FromNativePath(*it);
        if (!ends_with_picture_extension(GetFileNameFromPath(path))) {
            ui::MessageBox(3062, MB_OK);
            return FALSE;
        }
        if (m_doc.GetWorkMode() == 1 && m_doc.IsProjectOpen()) {
            const int page = m_host.GetSelectedPageIndex();
            if (page < 0) {
                ui::MessageBox(2160, MB_OK);
                return FALSE;
            }
            if (AlternateCount(page) >= kIcons) {
                ui::MessageBox(2159, MB_OK);
                return FALSE;
            }
            if (AddAlternateImage(path))
                m_doc.SetModifiedFlag(TRUE);
        }
    }
    return TRUE;
}

void CImageIconViewMgrWnd::OnLButtonDown(wxWindow* under) {
    m_doc.SetIconDragState(1);
    const int index = IconIndexOf(under);
    if (index < 0)
        return;
    m_pressedIcon = m_icons[index];
    m_pressedIndex = index;
    m_pressedPath = m_doc.GetProjectXml().GetImagePath(m_host.GetSelectedPageIndex(), index + 1);
    m_host.ShowPicture(m_pressedPath);
}

void CImageIconViewMgrWnd::OnMouseMove(wxWindow* under) {
    if (m_doc.GetIconDragState() != 1)
        return;
    m_doc.SetIconDragState(0);
    const int target = IconIndexOf(under);
    if (m_pressedIcon != nullptr && target >= 0 && target != m_pressedIndex) {
        const int page = m_host.GetSelectedPageIndex();
        CProjectXml& xml = m_doc.GetProjectXml();
        // Out of its place, then in at the target icon's image index as the list stands
        // without it.
        xml.RemoveContentPage(page, m_pressedIndex + 1);
        xml.InsertContentPage(page, target + 1, m_pressedPath);
        LoadContentImages(page);
        m_doc.SetModifiedFlag(TRUE);
    }
    m_pressedIcon = nullptr;
    m_pressedIndex = -1;
    m_pressedPath.clear();
}

LRESULT CImageIconViewMgrWnd::OnIconRemove(int imageIndex) {
    wxBusyCursor wait;
    const int page = m_host.GetSelectedPageIndex();
    CProjectXml& xml = m_doc.GetProjectXml();
    // The file goes when the project is saved.
    m_doc.GetRemovedFileList().push_back(xml.GetImagePath(page, imageIndex));
    xml.RemoveContentPage(page, imageIndex);
    LoadContentImages(page);
    m_doc.SetModifiedFlag(TRUE);
    return 0;
}
