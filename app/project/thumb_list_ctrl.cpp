#include "project/thumb_list_ctrl.h"

#include <platform/ui/messages.h>
#include <platform/ui/wx_window.h>

#include <wx/bitmap.h>

#include <cmath>

namespace {

constexpr uint8_t kGreyLevel = 0xD9;
// A selected item's thumbnail is laid over the grey at this opacity.
constexpr double kSelectedAlpha = 0.4;

} // namespace

CThumbBaseListCtrl::CThumbBaseListCtrl(wxWindow* parent, int id)
    : CThumbBaseListCtrl(parent, id, false) {}

CThumbBaseListCtrl::CThumbBaseListCtrl(wxWindow* parent, int id, bool projectPages)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxLC_ICON | wxLC_SINGLE_SEL) {
    m_handle = ui::HandleOf(this);
    if (projectPages)
        m_source = std::make_unique<CFileListThumbSource>(*this, m_thumbWidth, m_thumbHeight);
    else
        m_source = std::make_unique<CFolderThumbSource>(*this, m_thumbWidth, m_thumbHeight);
    ui::BindMessage(this, WM_THUMBNAIL_READY, [this](WPARAM, LPARAM key) {
        OnThumbnailReady(key);
        return LRESULT(0);
    });
    // wx's own list deletes all items with one event and no event per item.
    Bind(wxEVT_LIST_DELETE_ITEM, &CThumbBaseListCtrl::OnDeleteItem, this);
    Bind(wxEVT_LIST_DELETE_ALL_ITEMS, &CThumbBaseListCtrl::OnDeleteAllItems, this);
    Bind(wxEVT_LIST_ITEM_SELECTED, &CThumbBaseListCtrl::OnSelection, this);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &CThumbBaseListCtrl::OnSelection, this);
    SetThumbnailSize(m_thumbWidth, m_thumbHeight);
}

CThumbBaseListCtrl::~CThumbBaseListCtrl() {
    // The worker goes first; the items' entries after it. The toolkit's own teardown of the
    // items comes when this part of the object is gone and must not reach it.
    m_source.reset();
    ReleaseAllEntries();
    Unbind(wxEVT_LIST_DELETE_ITEM, &CThumbBaseListCtrl::OnDeleteItem, this);
    Unbind(wxEVT_LIST_DELETE_ALL_ITEMS, &CThumbBaseListCtrl::OnDeleteAllItems, this);
    Unbind(wxEVT_LIST_ITEM_SELECTED, &CThumbBaseListCtrl::OnSelection, this);
    Unbind(wxEVT_LIST_ITEM_DESELECTED, &CThumbBaseListCtrl::OnSelection, this);
}

void CThumbBaseListCtrl::OnDeleteItem(wxListEvent& event) {
    ReleaseFileInfo(GetEntry(event.GetIndex()));
    SetItemPtrData(event.GetIndex(), 0);
    event.Skip();
}

void CThumbBaseListCtrl::OnDeleteAllItems(wxListEvent& event) {
    ReleaseAllEntries();
    event.Skip();
}

void CThumbBaseListCtrl::OnSelection(wxListEvent& event) {
    Compose(event.GetIndex());
    event.Skip();
}

void CThumbBaseListCtrl::SetThumbnailSize(int width, int height) {
    m_thumbWidth = width, m_thumbHeight = height;
    m_source->SetThumbnailSize(width, height);
    m_images = std::make_unique<wxImageList>(width, height, true, 1);
    SetImageList(m_images.get(), wxIMAGE_LIST_NORMAL);
    SetImageList(m_images.get(), wxIMAGE_LIST_SMALL);
    for (long item = 0; item < GetItemCount(); ++item) {
        SetItemImage(item, m_images->Add(wxBitmap(width, height, 24)));
        Compose(item);
    }
}

int CThumbBaseListCtrl::SetPath(const std::string& folder) {
    return m_source->SetPath(folder);
}

long CThumbBaseListCtrl::FindItemOf(LPARAM key) const {
    for (long item = GetItemCount() - 1; item >= 0; --item)
        if (GetItemData(item) == wxUIntPtr(key))
            return item;
    return -1;
}

ThumbFileInfo* CThumbBaseListCtrl::GetEntry(long item) const {
    if (item < 0 || item >= GetItemCount())
        return nullptr;
    return reinterpret_cast<ThumbFileInfo*>(GetItemData(item));
}

wxImage CThumbBaseListCtrl::GetItemPicture(long item) const {
    wxListItem info;
    info.SetId(item);
    info.SetMask(wxLIST_MASK_IMAGE);
    if (!GetItem(info) || info.GetImage() < 0)
        return wxImage();
    return m_images->GetBitmap(info.GetImage()).ConvertToImage();
}

void CThumbBaseListCtrl::DeleteThumbItems() {
    wxListCtrl::DeleteAllItems();
    m_images->RemoveAll();
}

void CThumbBaseListCtrl::InsertThumbItem(int index, const std::string& text, ThumbFileInfo* entry) {
    const int slot = m_images->Add(wxBitmap(m_thumbWidth, m_thumbHeight, 24));
    const long item = wxListCtrl::InsertItem(index, wxString::FromUTF8(text), slot);
    SetItemPtrData(item, wxUIntPtr(entry));
    Compose(item);
}

void CThumbBaseListCtrl::NotifyThumbnail(ThumbFileInfo* entry) {
    // Worker thread: the entry goes only as a key, to be looked up among the items.
    ui::PostMessage(m_handle, WM_THUMBNAIL_READY, 0, LPARAM(entry));
}

void CThumbBaseListCtrl::OnThumbnailReady(LPARAM key) {
    const long item = FindItemOf(key);
    if (item >= 0) {
        Compose(item);
        RefreshItem(item);
    }
}

void CThumbBaseListCtrl::Compose(long item) {
    wxListItem info;
    info.SetId(item);
    info.SetMask(wxLIST_MASK_IMAGE);
    if (!GetItem(info) || info.GetImage() < 0 || info.GetImage() >= m_images->GetImageCount())
        return;
    const int w = m_thumbWidth, h = m_thumbHeight;
    wxImage picture(w, h, false);
    uint8_t* out = picture.GetData();
    std::fill(out, out + size_t(w) * h * 3, kGreyLevel);
    int tw = 0, th = 0;
    std::vector<uint8_t> thumbnail;
    ThumbFileInfo* entry = GetEntry(item);
    if (entry != nullptr && entry->GetThumbnail(tw, th, thumbnail) && tw == w && th == h) {
        const bool selected = GetItemState(item, wxLIST_STATE_SELECTED) != 0;
        for (size_t k = 0; k < thumbnail.size(); ++k)
            out[k] = selected ? uint8_t(std::lround(kSelectedAlpha * thumbnail[k] +
                                                    (1 - kSelectedAlpha) * kGreyLevel))
                              : thumbnail[k];
    }
    m_images->Replace(info.GetImage(), wxBitmap(picture, 24));
}

void CThumbBaseListCtrl::ReleaseAllEntries() {
    for (long item = 0; item < GetItemCount(); ++item) {
        ReleaseFileInfo(GetEntry(item));
        SetItemPtrData(item, 0);
    }
}

CProjFolderListCtrl::CProjFolderListCtrl(wxWindow* parent, int id)
    : CThumbBaseListCtrl(parent, id, true) {}

int CProjFolderListCtrl::SetPath(const CProjectXml& xml) {
    return static_cast<CFileListThumbSource&>(Source()).SetPath(xml);
}

void CProjFolderListCtrl::LoadThumbnail(const std::string& path, const std::string& name) {
    static_cast<CFileListThumbSource&>(Source()).AddFile(path, name);
}
