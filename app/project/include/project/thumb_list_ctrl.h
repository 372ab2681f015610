// The lists of page thumbnails: every item shows its own slot of the image list, grey until its
// thumbnail comes from the source's worker, faded over the grey while the item is selected.
#pragma once

#include "project/thumb_source.h"

#include <wx/imaglist.h>
#include <wx/listctrl.h>

#include <memory>

class CThumbBaseListCtrl : public wxListCtrl, public ThumbList {
public:
    static constexpr unsigned long kGrey = 0xD9D9D9;

    // A list filled from a folder's pictures.
    CThumbBaseListCtrl(wxWindow* parent, int id);
    ~CThumbBaseListCtrl() override;

    // Creates the image list of that size (replacing any) for the thumbnails.
    void SetThumbnailSize(int width, int height);
    // Fills the list from the folder's ".jpg" pictures; returns the number of items.
    int SetPath(const std::string& folder);

    // The item whose entry is `key` (from the last item down), -1 for none.
    long FindItemOf(LPARAM key) const;
    ThumbFileInfo* GetEntry(long item) const;
    // The pixels the item's image-list slot shows.
    wxImage GetItemPicture(long item) const;

    // ThumbList.
    int ThumbItemCount() override { return GetItemCount(); }
    void DeleteThumbItems() override;
    void InsertThumbItem(int index, const std::string& text, ThumbFileInfo* entry) override;
    void NotifyThumbnail(ThumbFileInfo* entry) override;

protected:
    CThumbBaseListCtrl(wxWindow* parent, int id, bool projectPages);
    CFolderThumbSource& Source() { return *m_source; }
    // Ends the worker, which reaches this object through its ThumbList side until it ends: the
    // most derived list calls it first in its destructor, before any part of it goes.
    void StopWorker() { m_source.reset(); }

private:
    void OnThumbnailReady(LPARAM key);
    void OnDeleteItem(wxListEvent& event);
    void OnDeleteAllItems(wxListEvent& event);
    void OnSelection(wxListEvent& event);
    // Draws the item's slot from its entry and selection.
    void Compose(long item);
    void ReleaseAllEntries();

    std::unique_ptr<CFolderThumbSource> m_source;
    std::unique_ptr<wxImageList> m_images;
    int m_thumbWidth = 80, m_thumbHeight = 60;
    HWND m_handle = nullptr;
};

// Make mode's page list: filled from the project's pages, and a page at a time.
class CProjFolderListCtrl : public CThumbBaseListCtrl {
public:
    static constexpr int kControlId = 11101;

    CProjFolderListCtrl(wxWindow* parent, int id = kControlId);
    ~CProjFolderListCtrl() override { StopWorker(); }
    int SetPath(const CProjectXml& xml);
    void LoadThumbnail(const std::string& path, const std::string& name);
};
