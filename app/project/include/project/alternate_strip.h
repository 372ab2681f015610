// The strip of a page's alternate pictures under Make mode's page: five icons for the
// pictures with image index 1 to 5, an add button, drops of picture files onto an icon,
// reordering by dragging one icon onto another, removal through an icon's menu. Added pictures
// are copied into the project's Data folder.
#pragma once

#include "project/varano_doc.h"

#include <wx/image.h>
#include <wx/window.h>

#include <string>
#include <vector>

class ButtonCtrl;
class CImageIconViewMgrWnd;

// What the strip asks of the Make frame it lives in.
class AlternateStripHost {
public:
    virtual ~AlternateStripHost() = default;
    // The page selected in the frame's page list, -1 for none.
    virtual int GetSelectedPageIndex() = 0;
    // Shows the picture in the frame's main picture window.
    virtual void ShowPicture(const std::string& path) = 0;
};

// One icon of the strip: the empty picture, or an alternate picture made 83 × 62.
class CImageIconView : public wxWindow {
public:
    static constexpr int kWidth = 83;
    static constexpr int kHeight = 62;

    CImageIconView(CImageIconViewMgrWnd& strip, int id);

    // Reads the picture and makes it the icon's picture; FALSE (after a message) when it cannot
    // be read. The empty state is not changed here.
    BOOL LoadPicture(const std::string& path);
    void SetEmpty(bool empty);
    bool IsEmptyIcon() const { return m_empty; }
    int GetImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int index) { m_imageIndex = index; }
    // The 83 × 62 pixels the icon shows.
    wxImage GetShownPicture() const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);

    CImageIconViewMgrWnd& m_strip;
    wxImage m_picture;
    wxImage m_emptyPicture;
    bool m_empty = true;
    int m_imageIndex = -1;
};

class CImageIconViewMgrWnd : public wxWindow {
public:
    static constexpr int kAddButtonId = 11116;
    static constexpr int kFirstIconId = 11111;
    static constexpr int kIcons = 5;
    static constexpr UINT kRemoveCommand = 32779;

    CImageIconViewMgrWnd(wxWindow* parent, CVaranoDoc& doc, AlternateStripHost& host);

    // The icons show the page's alternate pictures; the others are empty.
    void LoadContentImages(int page);
    // -1: every icon empty; else that icon.
    void ResetIcons(int index);
    // Copies the picture into the Data folder (reduced when too large to hold) and records it in
    // the first empty icon's place. FALSE, with its message and nothing recorded, for a file
    // that is not a readable picture or could not be copied; FALSE without a word when no icon
    // is empty.
    BOOL AddAlternateImage(const std::string& path);

    // The add button.
    void OnAddButton();
    // Files dropped on an icon (stored or native paths): TRUE when every file was taken.
    BOOL OnDropFiles(const std::vector<std::string>& files);
    // A press and the next move, with the window under the cursor at that moment.
    void OnLButtonDown(wxWindow* under);
    void OnMouseMove(wxWindow* under);
    // The icon's menu asked to remove the alternate picture of that image index.
    LRESULT OnIconRemove(int imageIndex);

    CImageIconView& Icon(int i) { return *m_icons[i]; }
    ButtonCtrl* AddButton() { return m_addButton; }
    CVaranoDoc& Document() { return m_doc; }

private:
    void Layout(int clientHeight);
    // Alternate pictures the page has.
    int AlternateCount(int page);
    int IconIndexOf(wxWindow* window) const;

    CVaranoDoc& m_doc;
    AlternateStripHost& m_host;
    ButtonCtrl* m_addButton = nullptr;
    CImageIconView* m_icons[kIcons] = {};
    int m_pressedIndex = -1;
    std::string m_pressedPath;
    CImageIconView* m_pressedIcon = nullptr;
};
