// The strip of page thumbnails under Make mode's pictures: selecting, renaming and deleting the
// project's pages, and JPG files dropped in as new pages.
#pragma once

#include <platform/ui/win_ui.h>
#include <project/picture_file.h>

#include <wx/window.h>

#include <memory>
#include <string>
#include <vector>

class wxMenu;

class CProjFolderListCtrl;
class CProjectXml;

// The file name of a stored or native path (the text after the last separator).
std::string PageFileName(const std::string& path);
// Whether a file name ends in ".jpg", in any case: only such pictures become pages.
bool IsJpgName(const std::string& name);

// What the bar asks of the Make frame that owns it.
class MakePageOwner {
public:
    virtual ~MakePageOwner() = default;
    // Shows page p (-1: none).
    virtual void SelectPage(int page) = 0;
    // Shows the program's picture for "no page".
    virtual void ShowNoPagePicture() = 0;
    // The alternate-picture strip is reset and refilled for page p.
    virtual void ReloadAlternates(int page) = 0;
};

class CMakeWorkToolBar : public wxWindow {
public:
    static constexpr int kMaxPages = 100;
    static constexpr size_t kMaxNameLength = 36;
    static constexpr int kLinkSlots = 8;

    CMakeWorkToolBar() = default;
    bool Create(wxWindow* parent, int id, MakePageOwner* owner);

    CProjFolderListCtrl* GetListCtrl() const { return m_list; }
    void ReloadPageList();
    // The selected pages, largest index first, so that removing one never moves another.
    std::vector<long> GetSelectedPages() const;
    void DeleteSelectedPages();
    void RenameSelectedPages();
    // An edit of item's label ended with `text`: true when the page took the name.
    bool OnEndLabelEdit(long item, const std::string& text);
    void OnDropFiles(const std::vector<std::string>& paths);
    // Copies a picture file (stored or native path) into the Image folder under its own name or
    // the first free numbered one (reduced when too large to hold) and makes it the project's
    // new last page. Nothing is added for a file that is not a readable picture or could not
    // be copied; `why`, when given, says why a copy could not be written.
    PictureCopy ImportPicture(const std::string& source, std::string* why = nullptr);
    // A new last page of the project showing the picture (a stored path inside the Image
    // folder), named by its file name, with an empty content page of eight link slots.
    void AddPage(const std::string& picture);
    int GetPageToSelect() const { return m_pageToSelect; }
    // Selects the pending page (done at the next paint).
    void SelectPendingPage();
    // The pages' context menu, its commands enabled for the selection now; null when missing.
    std::unique_ptr<wxMenu> CreateContextMenu() const;
    void OnCommand(UINT command);
    // A right button pressed at `point` (in the list), or the menu key on page `item` (the
    // current one): a page there that is not selected becomes the only selected one (and the
    // current one); a selected page keeps the whole selection.
    void SelectOnlyPressedPage(const wxPoint& point);
    void SelectOnlyPage(long item);
    // A click on the list: one selected page is shown with its alternate pictures.
    void OnListClick();

private:
    CProjectXml* ProjectXml() const;
    void QueueFilesOfPage(int page);

    MakePageOwner* m_owner = nullptr;
    CProjFolderListCtrl* m_list = nullptr;
    int m_pageToSelect = -1;
    BOOL m_selectOnPaint = FALSE;
};
